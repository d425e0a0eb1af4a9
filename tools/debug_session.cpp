// The debugger session: frames, variables, evaluation and runs.
#include "tools/debug_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/disasm.h"
#include "core/run.h"

namespace {

// Bounds the local copy of the display in FramesLocked. A procedure at level 16 or deeper has no
// entry there, so its frame is listed as incomplete instead of reading past the array.
constexpr int kDisplayLevels = 16;
// More frames than the stack area (512 full words, two pushes a call at
// the least) can hold means the walk went wrong: it ends there.
constexpr size_t kFrameLimit = 600;

// The leading 0 is what ParseNumber takes for octal, so a shown value can be typed back: 100
// becomes 0144, and 0 becomes 00.
std::string Octal(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0%llo", static_cast<unsigned long long>(value));
  return text;
}

// The sign comes apart from the magnitude because a register can hold minus zero, shown as "-0
// (-00)". With sign 1 and magnitude 8 the text is "-8 (-010)".
std::string SignedText(uint32_t sign, uint64_t magnitude) {
  const std::string digits = std::to_string(magnitude);
  return (sign ? "-" : "") + digits + " (" + (sign ? "-" : "") + Octal(magnitude) + ")";
}

// A decimal number, or octal with a leading 0, optionally signed.
bool ParseNumber(const std::string& text, int64_t* value, bool* minus) {
  // *value is written only on success, but *minus may already be changed when the parse fails.
  // *minus is reported on its own because "-0" gives the value 0, and a register still needs its
  // sign.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  *minus = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *minus = text[i++] == '-';
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  // Blank text or a lone sign is no number.
  if (i == end) return false;
  const std::string digits = text.substr(i, end - i);
  // A single "0" stays decimal, which comes to the same value. "0144" is read as 1*64 + 4*8 + 4 =
  // 100, and "08" fails because 8 is no octal digit.
  const int base = digits.size() > 1 && digits[0] == '0' ? 8 : 10;
  uint64_t result = 0;
  for (char c : digits) {
    if (c < '0' || c >= '0' + base) return false;
    result = result * base + static_cast<uint64_t>(c - '0');
    // Checked after each digit, not at the end: the result is at most 35 bits before the next
    // multiplication, so the 64-bit product can't wrap round and pass for a small number.
    if (result > kMagnitudeMask) return false;
  }
  *value = *minus ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
  return true;
}

// *on keeps its old value when the text is none of the words; the caller's reason is built from
// the text then.
bool ParseSwitch(const std::string& text, bool* on) {
  if (text == "1" || text == "on" || text == "true" || text == "ON") return *on = true, true;
  if (text == "0" || text == "off" || text == "false" || text == "OFF") return *on = false, true;
  return false;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Works in two passes: the header comments of the generated assembly give the procedures and their
// variables, then the map's hwords, traced back to their assembly lines, give each one's address
// range. The file is read from disk now, so its lines must still be those the map was made from.
// The list is empty when the program has no PL/0 source or the assembly can't be opened.
std::vector<DebugProcedure> ReadProcedures(const SourceMap& map) {
  std::vector<DebugProcedure> procedures;
  if (map.pl0File < 0 || map.files.empty()) return procedures;
  // The compiled program is the assembly's first file.
  int outA = -1;
  for (size_t i = 0; i < map.files.size(); ++i) {
    if (!map.files[i].pl0) {
      outA = static_cast<int>(i);
      break;
    }
  }
  if (outA < 0) return procedures;
  std::ifstream in(map.files[static_cast<size_t>(outA)].path);
  if (!in) return procedures;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string procedureTag = "# PL/0 procedure: ";
  const std::string variableTag = "# PL/0 procedure variable: ";
  for (const std::string& line : lines) {
    // The tags stand in the block of comment lines at the top; the first empty or other line ends
    // the search.
    if (line.empty() || line[0] != '#') break;
    std::istringstream fields;
    if (line.rfind(procedureTag, 0) == 0) {
      fields.str(line.substr(procedureTag.size()));
      DebugProcedure p;
      // The fields are label, level and name, separated by blanks. A line that lacks one or has no
      // number for the level is passed over.
      if (fields >> p.label >> p.level >> p.name) procedures.push_back(p);
    } else if (line.rfind(variableTag, 0) == 0) {
      fields.str(line.substr(variableTag.size()));
      std::string label, name;
      int index;
      if (fields >> label >> index >> name) {
        // A variable joins a procedure already read, so its line has to come after that
        // procedure's line.
        for (DebugProcedure& p : procedures) {
          if (p.label == label) p.variables.emplace_back(index, name);
        }
      }
    }
  }
  // Each procedure's code: from its label through its frame's set-up, its
  // body (after the code of the procedures declared inside it), the
  // restore of the display and the return through .trpop.
  auto textOf = [&](uint32_t address) -> const std::string* {
    const SourceMapHword& h = map.hwords[address];
    // Hwords made from another file, or with a line outside the text read, have no text, so the
    // marker searches below step over them.
    if (h.file != outA || h.line < 1 || static_cast<size_t>(h.line) > lines.size()) return nullptr;
    return &lines[static_cast<size_t>(h.line) - 1];
  };
  // The map may hold the label qualified by the assembly file's name or bare; both forms are
  // accepted.
  const std::string prefix = map.files[static_cast<size_t>(outA)].name + ":";
  std::vector<DebugProcedure> found;
  for (DebugProcedure& p : procedures) {
    bool located = false;
    for (const AsmLabel& label : map.labels) {
      if (label.name == prefix + p.label || label.name == p.label) {
        p.entry = label.address;
        located = true;
      }
    }
    if (!located) continue;
    uint32_t a = p.entry;
    const uint32_t rows = static_cast<uint32_t>(map.hwords.size());
    // The landmarks are found by the text of the assembly lines, comments included. A change in
    // the wording the compiler writes there would leave the procedures without a range.
    auto has = [&](uint32_t address, const char* what) {
      const std::string* text = textOf(address);
      return text && text->find(what) != std::string::npos;
    };
    while (a < rows && !has(a, "set new frame ptr")) ++a;
    // A procedure for which a landmark is missing is left out of the result, so ProcedureAt never
    // sees a half-filled range.
    if (a >= rows) continue;
    p.bodyStart = a + 1;
    // Counts the frames of procedures nested in this stretch, so that their restores are not taken
    // for this one's. With set, restore, restore after bodyStart the depth goes 1, 0, and the
    // second restore, met at 0, is this procedure's own.
    int depth = 0;
    for (a = p.bodyStart; a < rows; ++a) {
      if (has(a, "set new frame ptr")) ++depth;
      if (has(a, "restore frame ptr")) {
        if (depth == 0) break;
        --depth;
      }
    }
    if (a >= rows) continue;
    // Both ends are exclusive: bodyEnd is the first hword of the restore, and end is the one after
    // the transfer to .trpop.
    p.bodyEnd = a;
    while (a < rows && !has(a, "tr .trpop")) ++a;
    if (a >= rows) continue;
    p.end = a + 1;
    found.push_back(p);
  }
  return found;
}

DebugSession::DebugSession(Machine& m) : m_(m) {}

// The worker uses this object, so it must be finished before the members go. The pause comes
// first, or the join would wait for the program to stop by itself.
DebugSession::~DebugSession() {
  if (Running()) Pause();
  Join();
}

void DebugSession::SetProgram(std::shared_ptr<const SourceMap> map) {
  map_ = std::move(map);
  procedures_.clear();
  // 0 stands for no display: FramesLocked then gives a single frame for the whole program, as it
  // does for plain assembly.
  levels_ = 0;
  if (!map_) return;
  procedures_ = ReadProcedures(*map_);
  if (map_->pl0File >= 0) levels_ = LabelAddress(".levels");
}

// 0 also means not found, so a label that really is at address 0 can't be told from a missing one.
uint32_t DebugSession::LabelAddress(const std::string& name) const {
  if (!map_) return 0;
  for (const AsmLabel& label : map_->labels) {
    if (label.name == name) return label.address;
  }
  return 0;
}

// Gives an index into procedures_, or -1 for code outside them, which FramesLocked takes as the
// main block. If one range is 100 to 200 and another inside it 120 to 150, address 130 is in both
// and the entry at 120 wins.
int DebugSession::ProcedureAt(uint32_t address) const {
  // The innermost: the one with the latest entry whose code holds it.
  int best = -1;
  for (size_t i = 0; i < procedures_.size(); ++i) {
    const DebugProcedure& p = procedures_[i];
    if (address >= p.entry && address < p.end &&
        (best < 0 || p.entry > procedures_[static_cast<size_t>(best)].entry)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::vector<DebugFrame> DebugSession::Frames() {
  MachineAccess access(m_);
  return FramesLocked();
}

// The caller holds the machine's access, so that the registers and the stack are read in one
// state. The frames run from the innermost to the main block; RunHere counts them to tell how deep
// the program is in calls.
std::vector<DebugFrame> DebugSession::FramesLocked() {
  std::vector<DebugFrame> frames;
  auto place = [this](DebugFrame* f, uint32_t address) {
    f->address = address & kAddressMask;
    if (!map_) return;
    const SourceMapHword& h = map_->hwords[f->address];
    if (h.file < 0) return;
    // The PL/0 line is preferred. Hwords without one, such as library code, show the line of the
    // file they were assembled from.
    if (h.pl0Line > 0 && map_->pl0File >= 0) {
      f->path = map_->files[static_cast<size_t>(map_->pl0File)].path;
      f->line = h.pl0Line;
    } else {
      f->path = map_->files[static_cast<size_t>(h.file)].path;
      f->line = h.line;
    }
  };
  uint32_t address = m_.ic & kAddressMask;
  if (levels_ != 0) {
    // The display as the innermost call sees it; undone one call at a time.
    uint32_t display[kDisplayLevels];
    // Each entry is a full word, two hwords, so level 3 is at levels_ + 6. The walk changes this
    // copy, never the machine's memory.
    for (int level = 0; level < kDisplayLevels; ++level) {
      display[level] = static_cast<uint32_t>(FullWordValue(m_.memory, levels_ + 2u * level)) & kAddressMask;
    }
    while (frames.size() < kFrameLimit) {
      const int index = ProcedureAt(address);
      if (index < 0) break;
      const DebugProcedure& p = procedures_[static_cast<size_t>(index)];
      DebugFrame f;
      f.name = p.name;
      f.procedure = index;
      place(&f, address);
      if (address < p.bodyStart || address >= p.bodyEnd || p.level >= kDisplayLevels) {
        // Its frame is being built or taken down: no locals to show, and
        // no call to go back through.
        f.complete = false;
        frames.push_back(f);
        break;
      }
      // The display entry of the procedure's level points at its current frame; variables are
      // counted upwards from there and the saved words lie below.
      const uint32_t base = display[p.level];
      f.frameBase = base;
      frames.push_back(f);
      // The two saved words take the four hwords below the base; with a smaller base the unsigned
      // subtraction would wrap.
      if (base < 4) break;
      // With a base of 3000 the return address is at 2996 and the caller's display entry at 2998.
      const uint32_t back = static_cast<uint32_t>(FullWordValue(m_.memory, base - 4)) & kAddressMask;
      // A call replaces just the entry of its own level, so putting that one back gives the
      // display as the caller saw it. Without this a recursive procedure would show the same frame
      // again and again.
      display[p.level] = static_cast<uint32_t>(FullWordValue(m_.memory, base - 2)) & kAddressMask;
      // The caller is shown at its transfer to the procedure, the hword
      // before the one the call returns to.
      address = (back - 1) & kAddressMask;
    }
    DebugFrame main;
    main.name = "main";
    place(&main, address);
    main.frameBase = display[0];
    frames.push_back(main);
    return frames;
  }
  // Without a display there are no calls to follow, so the one frame is named after the first
  // file, or "program" without a map.
  DebugFrame program;
  program.name = map_ && !map_->files.empty() ? map_->files[0].name : "program";
  place(&program, address);
  frames.push_back(program);
  return frames;
}

// Registers need no map or frame; the other scopes are empty without a map. A frame number counts
// from the innermost as the machine stands now, so it no longer fits once the program has moved
// on.
std::vector<DebugVariable> DebugSession::Variables(DebugScope scope, int frame) {
  MachineAccess access(m_);
  std::vector<DebugVariable> out;
  if (scope == DebugScope::kRegisters) {
    auto add = [&out](const std::string& name, const std::string& value) {
      DebugVariable v;
      v.name = name;
      v.value = value;
      v.fullWord = false;
      out.push_back(v);
    };
    // P and Q are kept in the same field above the 35 bits of the magnitude, so they are masked
    // off here and listed as entries of their own.
    add("AC", SignedText(m_.ac.sign, m_.ac.magnitude & kMagnitudeMask));
    add("P", (m_.ac.magnitude & kAcP) ? "1" : "0");
    add("Q", (m_.ac.magnitude & kAcQ) ? "1" : "0");
    add("MQ", SignedText(m_.mq.sign, m_.mq.magnitude));
    add("IC", std::to_string(m_.ic) + " (" + Octal(m_.ic) + ")");
    const uint32_t ir = static_cast<uint32_t>(m_.ir) & kHwordMask;
    add("IR", std::string(HwordSign(ir) ? "-" : "+") + InstructionName(ir) + " " +
                  std::to_string(HwordAddress(ir)) + " (" + Octal(ir) + ")");
    add("OVERFLOW", m_.overflow ? "on" : "off");
    add("DIV. CHECK", m_.divideCheck ? "on" : "off");
    add("COPY CHECK", m_.copyCheck ? "on" : "off");
    add("TAPE CHECK", m_.tapeCheck ? "on" : "off");
    for (int i = 0; i < 6; ++i) add("SENSE SWITCH " + std::to_string(i + 1), m_.senseSwitches[i] ? "on" : "off");
    for (int i = 0; i < 4; ++i) add("SENSE LIGHT " + std::to_string(i + 1), m_.senseLights[i] ? "on" : "off");
    return out;
  }
  if (!map_) return out;
  auto word = [this](const std::string& name, uint32_t address) {
    DebugVariable v;
    v.name = name;
    // A full word starts at an even address, so the last bit is dropped: 135 would be read at 134.
    v.address = address & kAddressMask & ~1u;
    v.value = std::to_string(FullWordValue(m_.memory, v.address));
    return v;
  };
  if (scope == DebugScope::kGlobals) {
    for (const SourceMapVariable& variable : map_->variables) out.push_back(word(variable.name, variable.address));
    return out;
  }
  const std::vector<DebugFrame> frames = FramesLocked();
  if (frame < 0 || static_cast<size_t>(frame) >= frames.size()) return out;
  const DebugFrame& f = frames[static_cast<size_t>(frame)];
  if (f.procedure < 0) {
    // The main block's locals are its globals.
    for (const SourceMapVariable& variable : map_->variables) out.push_back(word(variable.name, variable.address));
    return out;
  }
  // While the frame is being built or taken down its base is not known, so nothing is listed
  // rather than values from the wrong place.
  if (!f.complete) return out;
  for (const auto& [index, name] : procedures_[static_cast<size_t>(f.procedure)].variables) {
    // A variable takes two hwords: index 3 in a frame at 3000 is at 3006.
    out.push_back(word(name, f.frameBase + 2u * static_cast<uint32_t>(index)));
  }
  return out;
}

// Locals are searched first, so a procedure's variable hides a main block variable of the same
// name. *found is left alone when there is no match.
bool DebugSession::FindVariable(const std::string& name, int frame, DebugVariable* found) {
  for (DebugScope scope : {DebugScope::kLocals, DebugScope::kGlobals}) {
    for (const DebugVariable& v : Variables(scope, frame)) {
      if (v.name == name) {
        *found = v;
        return true;
      }
    }
  }
  return false;
}

// Gives "" on success and the reason otherwise. *shown is set only on success and is read back
// from the machine, so the caller displays what is really stored.
std::string DebugSession::SetVariable(DebugScope scope, int frame, const std::string& name,
                                      const std::string& text, std::string* shown) {
  if (Running()) return "the machine is running";
  int64_t value = 0;
  bool minus = false;
  if (scope == DebugScope::kRegisters) {
    MachineAccess access(m_);
    bool on = false;
    // Leaves the target as it was when the text is no switch word; the reason is kept in `why` for
    // the common exit below.
    auto flag = [&](bool* target) -> std::string {
      if (!ParseSwitch(text, &on)) return "not on or off: " + text;
      *target = on;
      return "";
    };
    std::string why;
    // The names must match those Variables lists. For the switches and lights the length and the
    // last digit are checked before indexing: "SENSE SWITCH 3" has 14 characters and its '3' - '1'
    // gives element 2.
    if (name == "OVERFLOW") why = flag(&m_.overflow);
    else if (name == "DIV. CHECK") why = flag(&m_.divideCheck);
    else if (name == "COPY CHECK") why = flag(&m_.copyCheck);
    else if (name == "TAPE CHECK") why = flag(&m_.tapeCheck);
    else if (name.rfind("SENSE SWITCH ", 0) == 0 && name.size() == 14 && name[13] >= '1' && name[13] <= '6')
      why = flag(&m_.senseSwitches[name[13] - '1']);
    else if (name.rfind("SENSE LIGHT ", 0) == 0 && name.size() == 13 && name[12] >= '1' && name[12] <= '4')
      why = flag(&m_.senseLights[name[12] - '1']);
    else if (name == "P" || name == "Q") {
      if (!ParseSwitch(text, &on)) return "not 0 or 1: " + text;
      const uint64_t bit = name == "P" ? kAcP : kAcQ;
      // The bit alone is set or cleared; the 35-bit magnitude beside it stays.
      m_.ac.magnitude = on ? (m_.ac.magnitude | bit) : (m_.ac.magnitude & ~bit);
    } else if (name == "AC" || name == "MQ") {
      if (!ParseNumber(text, &value, &minus)) return "not a number of 35 bits: " + text;
      // The sign comes from `minus`, not from the value, so "-0" stores a minus zero. Setting AC
      // keeps P and Q, which have their own entries.
      Register& r = name == "AC" ? m_.ac : m_.mq;
      r.sign = minus ? 1 : 0;
      r.magnitude = static_cast<uint64_t>(minus ? -value : value) |
                    (name == "AC" ? (m_.ac.magnitude & (kAcP | kAcQ)) : 0);
    } else if (name == "IC") {
      if (!ParseNumber(text, &value, &minus) || minus || value > static_cast<int64_t>(kAddressMask)) {
        return "not an address (0 to 4095): " + text;
      }
      // The run goes on from this address at the next start; the display and the stack are not
      // adjusted to it.
      m_.ic = static_cast<uint32_t>(value);
    } else if (name == "IR") {
      // The text needs its leading 0 to be read as octal: 0777 is 511, while 777 is decimal.
      if (!ParseNumber(text, &value, &minus) || minus || value > static_cast<int64_t>(kHwordMask)) {
        return "not a half-word in octal (0 to 0777777): " + text;
      }
      m_.ir = static_cast<uint64_t>(value);
    } else {
      return "no register " + name;
    }
    if (!why.empty()) return why;
    for (const DebugVariable& v : [&] {
           // The value as the list shows it (access is re-entrant).
           return Variables(DebugScope::kRegisters, 0);
         }()) {
      if (v.name == name) *shown = v.value;
    }
    return "";
  }
  DebugVariable found;
  bool known = false;
  // Looked up through Variables, so a name can be set exactly where it can be shown, and its
  // address comes from the same frame.
  for (const DebugVariable& v : Variables(scope, frame)) {
    if (v.name == name) {
      found = v;
      known = true;
    }
  }
  if (!known) return "no variable " + name + " here";
  if (!ParseNumber(text, &value, &minus)) return "not a number of 35 bits: " + text;
  MachineAccess access(m_);
  SetFullWordValue(m_.memory, found.address, value);
  *shown = std::to_string(FullWordValue(m_.memory, found.address));
  return "";
}

// The first match wins: a variable as written, a register in either case, a number as an address,
// then a label. A variable named p therefore hides the register P, and "100" shows the hword at
// address 100, not the number.
std::string DebugSession::Evaluate(const std::string& expression, int frame, std::string* error) {
  std::string text = expression;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) {
    *error = "nothing to evaluate";
    return "";
  }
  DebugVariable v;
  if (FindVariable(text, frame, &v)) return v.value;
  for (const DebugVariable& r : Variables(DebugScope::kRegisters, 0)) {
    if (Lower(r.name) == Lower(text)) return r.value;
  }
  // Shows the hword both ways, as a signed number from its low 17 bits and as an instruction with
  // its address part.
  auto cell = [this](uint32_t address) {
    MachineAccess access(m_);
    const uint32_t hword = m_.memory[address & kAddressMask] & kHwordMask;
    return std::to_string(address) + ": " + (HwordSign(hword) ? "-" : "+") +
           std::to_string(hword & 0x1ffff) + " (" + Octal(hword) + ")  " + InstructionName(hword) + " " +
           std::to_string(HwordAddress(hword));
  };
  std::string inner = text;
  // "[100]" means the same as "100"; "[]" has nothing inside and is left to fail below.
  if (inner.size() > 2 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
  int64_t number = 0;
  bool minus = false;
  if (ParseNumber(inner, &number, &minus)) {
    // A number out of range is refused at once and not tried as a label.
    if (minus || number > static_cast<int64_t>(kAddressMask)) {
      *error = "not an address (0 to 4095): " + text;
      return "";
    }
    return cell(static_cast<uint32_t>(number));
  }
  if (map_) {
    uint32_t address;
    std::string why;
    // The map's own reason is dropped, since the text may have been meant as something other than
    // a label.
    if (map_->ResolveCode(inner, &address, &why)) return cell(address);
  }
  *error = "not a variable, register, label or address: " + text;
  return "";
}

// --- runs ----------------------------------------------------------------

bool DebugSession::Running() const {
  // running_ and pauseAsked_ are shared by the worker and the calling thread, so both are read and
  // written under this mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

uint64_t DebugSession::Executed() { return InstructionsExecuted(m_); }

void DebugSession::Join() {
  // A thread can't join itself, so a call made on the worker, as from inside `done`, passes by.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

// Test and set happen under one lock, so of two callers just one gets the run. A pause left from
// an earlier run is forgotten here. RunHere clears running_ at its end, so each successful Begin
// needs one RunHere after it.
bool DebugSession::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return false;
  running_ = true;
  pauseAsked_ = false;
  return true;
}

bool DebugSession::Start(DebugRun kind, uint64_t limit, std::function<void(const DebugStopEvent&)> done) {
  if (!Begin()) return false;
  // The last run may be over while its thread is still in `done` or not yet joined. It has to be
  // joined before done_ is replaced, and because assigning to a joinable std::thread ends the
  // process.
  Join();
  done_ = std::move(done);
  worker_ = std::thread([this, kind, limit] {
    const DebugStopEvent event = RunHere(kind, limit, false);
    // running_ is already false here, so the callback finds the session stopped and can change
    // variables.
    if (done_) done_(event);
  });
  return true;
}

// Asks for the stop and returns without waiting for it; with no run going it does nothing.
void DebugSession::Pause() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    // Set before the machine is stopped: if the request falls between two segments, where no
    // instruction is running, RunHere still finds the flag and ends.
    pauseAsked_ = true;
  }
  DebuggerStop();
}

// A pause is the debugger's own stop: the run ends between two
// instructions with every unit as it stands, so a continue goes on with the
// very transfer the pause fell into.
void DebugSession::DebuggerStop() { PauseMachine(m_); }

// One stretch of the machine up to a stop. False means nothing was run, because the worker could
// not be claimed or a pause had come first. `claimed` says that the caller already holds the
// claim.
bool DebugSession::RunSegment(const std::vector<uint32_t>& stops, uint64_t limit, bool claimed) {
  {
    MachineAccess access(m_);
    SetRunStops(m_, stops);
  }
  if (!claimed && !ClaimWorker(m_)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked at after the claim, so a pause asked while the segment was being prepared is not
    // lost; the claim is given back as no run will follow.
    if (pauseAsked_) {
      ReleaseWorker(m_);
      return false;
    }
  }
  SetInstructionLimit(m_, limit);
  RunMachine(m_);
  return true;
}

// Turns the kind of run into a set of stop addresses, then runs segments until one ends for a
// reason to report. A step over or out may need several. A limit of 0 means none.
DebugStopEvent DebugSession::RunHere(DebugRun kind, uint64_t limit, bool claimed) {
  std::vector<uint32_t> stops;
  // The number of frames at the start, against which the steps over and out compare later.
  size_t depth = 0;
  {
    MachineAccess access(m_);
    const uint32_t ic = m_.ic & kAddressMask;
    const std::vector<DebugFrame> frames = FramesLocked();
    depth = frames.size();
    // With a stop at each address the machine halts at the next instruction, wherever a transfer
    // leads.
    auto everyAddress = [&stops] {
      stops.resize(kMemorySize);
      for (uint32_t a = 0; a < kMemorySize; ++a) stops[a] = a;
    };
    switch (kind) {
      // No stops of its own: breakpoints, watchpoints, a pause, the limit or the machine end it.
      case DebugRun::kContinue: break;
      case DebugRun::kInstruction: everyAddress(); break;
      case DebugRun::kNext:
      case DebugRun::kStepIn:
        if (map_) {
          // A procedure's entry and return are no place to stop at: its
          // frame is half made there.
          for (uint32_t a : map_->StepStops(ic)) {
            bool inFrameWork = false;
            for (const DebugProcedure& p : procedures_) {
              if ((a >= p.entry && a < p.bodyStart) || (a >= p.bodyEnd && a < p.end)) inFrameWork = true;
            }
            if (!inFrameWork) stops.push_back(a);
          }
        } else {
          everyAddress();
        }
        break;
      case DebugRun::kStepOut:
        // To the instruction the call returns to; a recursive call may
        // pass it deeper down, so the depth decides.
        if (frames.size() > 1 && frames[0].procedure >= 0 && frames[0].complete) {
          // The caller's frame is shown at its transfer, one before the return: if the call
          // returns to 201, the frame says 200 and the stop is 201. In the main block, or while a
          // frame is half made, no stop is set and the run goes on like a continue.
          stops.push_back((frames[1].address + 1) & kAddressMask);
        }
        break;
    }
  }
  // Kept because a step over swaps `stops` for a return address and needs the line's own stops
  // back afterwards.
  const std::vector<uint32_t> lineStops = stops;
  DebugStopEvent event;
  const uint64_t startCount = InstructionsExecuted(m_);
  for (;;) {
    uint64_t remaining = 0;
    if (limit != 0) {
      // The limit covers the whole step, not each segment: with 1000 allowed and 400 used, the
      // next gets 600. It must end at 1000 here, since a remainder of 0 would be passed on as no
      // limit.
      const uint64_t used = InstructionsExecuted(m_) - startCount;
      if (used >= limit) {
        event.reason = DebugStopReason::kLimit;
        break;
      }
      remaining = limit - used;
    }
    // The caller's claim serves the first segment; later ones claim the worker themselves.
    const bool first = claimed;
    claimed = false;
    if (!RunSegment(stops, remaining, first)) {
      event.reason = DebugStopReason::kPause;
      break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Asked before the machine's own reasons, so a pause is reported as a pause even if a
      // breakpoint was met at the same moment.
      if (pauseAsked_) {
        event.reason = DebugStopReason::kPause;
        break;
      }
    }
    if (InstructionLimitReached(m_)) {
      event.reason = DebugStopReason::kLimit;
      break;
    }
    const DebugStop stop = LastDebugStop(m_);
    if (stop == DebugStop::kBreakpoint) {
      event.reason = DebugStopReason::kBreakpoint;
      break;
    }
    if (stop == DebugStop::kWatchpoint) {
      event.reason = DebugStopReason::kWatchpoint;
      break;
    }
    // Neither a debugger point nor one of this run's stops, so the machine stopped by itself.
    if (stop != DebugStop::kRunStop) {
      event.reason = DebugStopReason::kMachineStop;
      break;
    }
    event.reason = DebugStopReason::kStep;
    if (kind == DebugRun::kNext) {
      // Over a call: once inside it, straight on to where it returns (a
      // stop at each of its lines would be a run and a stop each); back
      // at this depth, on to the next line.
      const std::vector<DebugFrame> frames = Frames();
      if (frames.size() > depth) {
        // Frames count from the innermost, so this index is the frame the step began in: with
        // depth 2 and 4 frames now it is 2, shown at its call, and the hword after it is the
        // return. If recursion passes that address deeper down, the count is still too high and
        // the stop is set again.
        stops = {(frames[frames.size() - depth].address + 1) & kAddressMask};
        continue;
      }
      // Back from a call, the return address is usually in the middle of the line. The step goes
      // on unless that address is itself one of the line's stops.
      if (stops != lineStops &&
          std::find(lineStops.begin(), lineStops.end(), frames[0].address) == lineStops.end()) {
        stops = lineStops;
        continue;
      }
    }
    // The return address was met by a deeper or equal call of a recursive procedure. Begun at 3
    // frames, the step ends when 2 are left and goes on at 3 or more.
    if (kind == DebugRun::kStepOut && Frames().size() >= depth) continue;
    break;
  }
  {
    MachineAccess access(m_);
    // The stops belong to this run; left in the machine they would halt a later one.
    SetRunStops(m_, {});
    event.address = m_.ic & kAddressMask;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared last, after the stops are gone and the address is read, because from here another
    // Begin can succeed.
    running_ = false;
  }
  return event;
}
