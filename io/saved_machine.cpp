// A machine put away in a file and taken up again.
//
// Every field is named once, in the walks below (WalkMachine and the walks
// it calls, one per owner of state: the panel, the registers, the
// indicators, the run, each unit, the media, the memory). The writer runs
// the walk over the machine; the reader runs the same walk over the file,
// first into a staging machine, to decode and check every field, and then,
// when the media are in order, into the machine itself. So the writer, the
// reader and the install can't name different fields.
//
// Restoring goes in steps, and only the last touches the machine: the whole
// file is read and walked into the staging machine; the media it names are
// looked at, and what the carried media would replace is weighed; the
// carried media are written and the unit files opened and placed; then,
// under machine access, the old unit files are closed and the file walked
// into the machine. A refusal before the media are written leaves the
// machine and its media as they were.
#include "io/saved_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/base64.h"
#include "io/json.h"
#include "io/media.h"
#include "io/unit_transfer.h"
#include "io/units.h"
#include "io/whole_file.h"

namespace {

constexpr char kFormat[] = "dravik-saved-machine";
constexpr int kMemoryRowCells = 8;
constexpr int kUnitCount = 3 + kTapeUnits + kDrumUnits;
constexpr int kFirstTape = 3;
constexpr int kFirstDrum = 3 + kTapeUnits;
// A carried medium larger than this is refused at the save.
constexpr size_t kMaxCarriedBytes = 32u << 20;
constexpr uint64_t kCardBytes = 8 * kDeckWordsPerCard;

const char* const kSelectorNames[] = {"card", "tape", "drum"};
const char* const kModeNames[] = {"automatic", "manual"};
const char* const kDirectionNames[] = {"none", "reading", "writing"};
const char* const kTransferNames[] = {"none", "read", "write"};
const char* const kMountNames[] = {"none", "scratch", "saved"};
const char* const kHalfStepNames[] = {"none", "instructionRead", "executed"};
const char* const kDebugStopNames[] = {"none", "breakpoint", "watchpoint", "runstop", "pause"};

// The order matches kMountNames. MachineText works the kind out from the path: a tape mounted from
// its own ScratchTapePath is scratch, any other non-empty path is saved.
enum Mount { kNoMount, kScratchMount, kSavedMount };

// --- helpers -----------------------------------------------------------------------

std::string Octal(uint64_t value, int digits) {
  // The digit count is a minimum, not a limit: Octal(8, 4) gives "0010" and Octal(8, 1) gives
  // "10". The longest 64-bit value takes 22 octal digits, so 32 characters hold every width asked
  // for here.
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", digits, static_cast<unsigned long long>(value));
  return text;
}

bool DecimalText(const std::string& text, uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *out = number;
  return true;
}

bool OctalText(const std::string& text, uint64_t* out) {
  if (text.empty() || text.size() > 22) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    if (number >> 61) return false;
    number = number * 8 + static_cast<uint64_t>(c - '0');
  }
  *out = number;
  return true;
}

// Paths are made absolute so that they mean the same to a process started in another folder. An
// empty path stays empty, which is how an unmounted tape or a unit without a file is recorded.
// Links and ".." are left as they stand, and when the working folder can't be told the relative
// path is kept.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// The unit records in one order: reader, punch, printer, tapes 1-4, drums 1-4.
std::array<IOComponent*, kUnitCount> UnitRecords(Units& units) {
  // These are pointers to the live records inside units, not copies. MachineText finds the
  // selected unit by comparing addresses with them, and RestoreMachine installs the new records
  // through them.
  return {&units.cardReader, &units.cardPunch, &units.printer, &units.tapes[0], &units.tapes[1],
          &units.tapes[2], &units.tapes[3], &units.drums[0], &units.drums[1], &units.drums[2],
          &units.drums[3]};
}

std::string UnitName(int index) {
  if (index == 0) return "reader";
  if (index == 1) return "punch";
  if (index == 2) return "printer";
  if (index < kFirstDrum) return "tape " + std::to_string(index - 2);
  return "drum " + std::to_string(index - 2 - kTapeUnits);
}

bool IsTape(int index) { return index >= kFirstTape && index < kFirstDrum; }

// A medium named by its path, as it stood: present or not, its size,
// modification time and the checksum of its content.
struct MediumState {
  std::string path;
  bool exists = false;
  uint64_t size = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  std::string checksum;   // "" in a version 1 file
};

// FNV-1a over the file's bytes, "fnv1a64:" and 16 hex digits; "" when the
// file can't be read.
std::string Checksum(const std::string& path) {
  FILE* file = OpenUnitFile(path, "rb");
  if (file == nullptr) return "";
  uint64_t hash = 14695981039346656037ULL;
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ULL;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "";
  char text[40];
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(hash));
  return text;
}

MediumState LookAt(const std::string& path, bool withChecksum) {
  MediumState state;
  state.path = path;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    state.exists = true;
    state.size = static_cast<uint64_t>(info.st_size);
    state.seconds = info.st_mtim.tv_sec;
    state.nanoseconds = info.st_mtim.tv_nsec;
    if (withChecksum && S_ISREG(info.st_mode)) state.checksum = Checksum(path);
  }
  return state;
}

// A medium of the media folder carried in the file: its name there and its
// bytes (none: the folder had no such file).
struct CarriedMedium {
  std::string name;
  bool exists = false;
  std::string bytes;
};

// The names a carried medium may have: the units' own files.
bool CarriedName(const std::string& name) {
  if (name == "card-reader.deck" || name == "card-punch.deck") return true;
  for (int k = 1; k <= kDrumUnits; ++k) {
    if (name == "drum-" + std::to_string(k) + ".drum") return true;
  }
  for (int t = 1; t <= kTapeUnits; ++t) {
    if (name == "scratch-" + std::to_string(t) + ".tape") return true;
  }
  return false;
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// --- the state walked ----------------------------------------------------------------

// What a walk reads or fills: the machine's own fields, its unit records,
// and the state the units keep behind their interface.
struct SavedState {
  Machine* m = nullptr;
  std::array<IOComponent*, kUnitCount> records{};
  std::array<bool, kUnitCount> open{};
  std::array<uint64_t, kUnitCount> offset{};
  std::array<Mount, kTapeUnits> mount{};
  std::array<std::string, kTapeUnits> mountPath;
  std::string selected = "none";
  int readerCards = 0, readerDeckCards = 0, punchCards = 0;
  uint64_t instructions = 0;
  std::string mediaFolder;
  std::vector<MediumState> media;
  std::vector<CarriedMedium> carried;
  std::vector<SavedSection> sections;
};

// Both walkers offer the same calls; a walk is written once against them.
//   Object(key, body)           a member that is an object
//   Units(key, n, body(i))      a member that is a list of n objects
//   Items(key, vector, body(x)) a member that is a list of objects, any number
//   Flag, Flags, Count, Signed, Octal, Reg, Choice, Text, Bank, Words, Bytes, Texts
//   version                     the file's format version

// Pretty-printed JSON, one member a line.
class Writer {
 public:
  int version = kSavedMachineVersion;

  template <typename F>
  void Object(const char* key, F&& body) {
    Open(key, '{');
    body();
    Close('}');
  }
  template <typename F>
  void Units(const char* key, int count, F&& body) {
    Open(key, '[');
    for (int i = 0; i < count; ++i) Object(nullptr, [&] { body(i); });
    Close(']');
  }
  template <typename T, typename F>
  void Items(const char* key, std::vector<T>& items, F&& body) {
    Open(key, '[');
    for (T& item : items) Object(nullptr, [&] { body(item); });
    Close(']');
  }
  void Flag(const char* key, bool& value) { Field(key, value ? "true" : "false"); }
  void Flags(const char* key, bool* values, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += std::string(i ? ", " : "") + (values[i] ? "true" : "false");
    Field(key, list + "]");
  }
  template <typename T>
  void Count(const char* key, T& value, uint64_t) {
    Field(key, std::to_string(static_cast<uint64_t>(value)));
  }
  void Signed(const char* key, int64_t& value) { Field(key, std::to_string(value)); }
  template <typename T>
  void Octal(const char* key, T& value, int digits, uint64_t) {
    Field(key, JsonQuote(::Octal(static_cast<uint64_t>(value), digits)));
  }
  void Reg(const char* key, Register& value, int digits, uint64_t) {
    Field(key, JsonQuote((value.sign ? "-" : "+") + ::Octal(value.magnitude, digits)));
  }
  template <typename E, size_t N>
  void Choice(const char* key, E& value, const char* const (&names)[N]) {
    const size_t at = static_cast<size_t>(value);
    Field(key, JsonQuote(names[at < N ? at : 0]));
  }
  void Text(const char* key, std::string& value) { Field(key, JsonQuote(value)); }
  void Bank(const char* key, bool (&bank)[18]) {
    uint32_t value = 0;
    for (int k = 0; k < 18; ++k) value |= static_cast<uint32_t>(bank[k]) << (17 - k);
    Field(key, JsonQuote(::Octal(value, 6)));
  }
  template <typename T>
  void Words(const char* key, T* words, int count, int digits, uint64_t) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + ::Octal(static_cast<uint64_t>(words[i]), digits);
    Field(key, JsonQuote(text));
  }
  void Bytes(const char* key, std::string& bytes) { Field(key, "\"" + Base64Encode(bytes) + "\""); }
  void Texts(const char* key, std::vector<SavedSection>& texts) {
    Open(key, '{');
    for (SavedSection& section : texts) Field(section.name.c_str(), JsonQuote(section.text));
    Close('}');
  }

  void Begin() { Open(nullptr, '{'); }
  std::string End() {
    Close('}');
    text_ += '\n';
    return std::move(text_);
  }
  void Field(const char* key, const std::string& json) {
    Start(key);
    text_ += json;
  }

 private:
  void Open(const char* key, char bracket) {
    Start(key);
    text_ += bracket;
    first_.push_back(true);
  }
  void Close(char bracket) {
    first_.pop_back();
    text_ += '\n' + std::string(2 * first_.size(), ' ') + bracket;
  }
  void Start(const char* key) {
    if (!first_.empty()) {
      text_ += first_.back() ? "\n" : ",\n";
      first_.back() = false;
      text_ += std::string(2 * first_.size(), ' ');
    }
    if (key != nullptr) text_ += JsonQuote(key) + ": ";
  }
  std::string text_;
  std::vector<bool> first_;
};

// Reads the fields from a parsed file; the first field that is missing or
// out of its range stops the walk with the reason ("registers.ac: ...").
class Reader {
 public:
  Reader(const JsonValue& root, int fileVersion) : version(fileVersion) { at_.push_back({&root, ""}); }
  int version;
  std::string error;

  template <typename F>
  void Object(const char* key, F&& body) {
    const JsonValue* value = Get(key, JsonValue::kObject);
    if (value == nullptr) return;
    at_.push_back({value, Where(key)});
    body();
    at_.pop_back();
  }
  template <typename F>
  void Units(const char* key, int count, F&& body) {
    const JsonValue* value = Get(key, JsonValue::kArray);
    if (value == nullptr) return;
    if (value->items.size() != static_cast<size_t>(count)) {
      Fail(key, "expected " + std::to_string(count) + " of them");
      return;
    }
    for (int i = 0; i < count && error.empty(); ++i) Item(key, value->items[static_cast<size_t>(i)], [&] { body(i); });
  }
  template <typename T, typename F>
  void Items(const char* key, std::vector<T>& items, F&& body) {
    const JsonValue* value = Get(key, JsonValue::kArray);
    if (value == nullptr) return;
    items.assign(value->items.size(), T{});
    for (size_t i = 0; i < items.size() && error.empty(); ++i) {
      Item(key, value->items[i], [&] { body(items[i]); });
    }
  }
  void Flag(const char* key, bool& out) {
    if (const JsonValue* value = Get(key, JsonValue::kBool)) out = value->boolean;
  }
  void Flags(const char* key, bool* out, int count) {
    const JsonValue* value = Get(key, JsonValue::kArray);
    if (value == nullptr) return;
    bool good = value->items.size() == static_cast<size_t>(count);
    for (const JsonValue& item : value->items) good = good && item.kind == JsonValue::kBool;
    if (!good) {
      Fail(key, "expected " + std::to_string(count) + " of true or false");
      return;
    }
    for (int i = 0; i < count; ++i) out[i] = value->items[static_cast<size_t>(i)].boolean;
  }
  template <typename T>
  void Count(const char* key, T& out, uint64_t high) {
    const JsonValue* value = Get(key, JsonValue::kNumber);
    if (value == nullptr) return;
    uint64_t number = 0;
    if (!DecimalText(value->text, &number) || number > high) {
      Fail(key, "expected a whole number from 0 to " + std::to_string(high));
      return;
    }
    out = static_cast<T>(number);
  }
  void Signed(const char* key, int64_t& out) {
    const JsonValue* value = Get(key, JsonValue::kNumber);
    if (value == nullptr) return;
    const std::string& text = value->text;
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t number = 0;
    if (!DecimalText(negative ? text.substr(1) : text, &number) || number > INT64_MAX) {
      Fail(key, "expected a whole number");
      return;
    }
    out = negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
  }
  template <typename T>
  void Octal(const char* key, T& out, int, uint64_t high) {
    const JsonValue* value = Get(key, JsonValue::kString);
    if (value == nullptr) return;
    uint64_t number = 0;
    if (!OctalText(value->text, &number) || number > high) {
      Fail(key, "expected octal digits up to " + ::Octal(high, 1));
      return;
    }
    out = static_cast<T>(number);
  }
  void Reg(const char* key, Register& out, int, uint64_t high) {
    const JsonValue* value = Get(key, JsonValue::kString);
    if (value == nullptr) return;
    const std::string& text = value->text;
    uint64_t magnitude = 0;
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-') || !OctalText(text.substr(1), &magnitude) ||
        magnitude > high) {
      Fail(key, "expected a sign and octal digits up to " + ::Octal(high, 1));
      return;
    }
    out = Register{text[0] == '-' ? 1u : 0u, magnitude};
  }
  template <typename E, size_t N>
  void Choice(const char* key, E& out, const char* const (&names)[N]) {
    const JsonValue* value = Get(key, JsonValue::kString);
    if (value == nullptr) return;
    for (size_t i = 0; i < N; ++i) {
      if (value->text == names[i]) {
        out = static_cast<E>(i);
        return;
      }
    }
    std::string allowed;
    for (size_t i = 0; i < N; ++i) allowed += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
    Fail(key, "expected one of " + allowed);
  }
  void Text(const char* key, std::string& out) {
    if (const JsonValue* value = Get(key, JsonValue::kString)) out = value->text;
  }
  void Bank(const char* key, bool (&bank)[18]) {
    uint32_t value = 0;
    Octal(key, value, 6, kHwordMask);
    for (int k = 0; k < 18; ++k) bank[k] = (value >> (17 - k)) & 1;
  }
  template <typename T>
  void Words(const char* key, T* out, int count, int digits, uint64_t high) {
    const JsonValue* value = Get(key, JsonValue::kString);
    if (value == nullptr) return;
    const std::string& text = value->text;
    const std::string reason = "expected " + std::to_string(count) + " words of " + std::to_string(digits) +
                               " octal digits";
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      const size_t end = std::min(text.find(' ', at), text.size());
      uint64_t word = 0;
      if (at >= text.size() || !OctalText(text.substr(at, end - at), &word) || word > high) {
        Fail(key, reason);
        return;
      }
      out[i] = static_cast<T>(word);
      at = end + 1;
    }
    if (at < text.size() + 1) Fail(key, reason);
  }
  void Bytes(const char* key, std::string& out) {
    const JsonValue* value = Get(key, JsonValue::kString);
    if (value != nullptr && !Base64Decode(value->text, &out)) Fail(key, "expected base64");
  }
  void Texts(const char* key, std::vector<SavedSection>& out) {
    const JsonValue* value = Get(key, JsonValue::kObject);
    if (value == nullptr) return;
    out.clear();
    for (const JsonMember& member : value->members) {
      if (member.value.kind != JsonValue::kString) {
        Fail(key, "expected texts");
        return;
      }
      out.push_back({member.name, member.value.text});
    }
  }

  void Fail(const std::string& key, const std::string& reason) {
    if (error.empty()) error = Where(key) + ": " + reason;
  }

 private:
  std::string Where(const std::string& key) const {
    const std::string& here = at_.back().second;
    return here.empty() ? key : here + "." + key;
  }
  const JsonValue* Get(const char* key, JsonValue::Kind kind) {
    if (!error.empty()) return nullptr;
    const JsonValue* value = at_.back().first->Find(key);
    if (value == nullptr) {
      Fail(key, "missing");
      return nullptr;
    }
    if (value->kind != kind) {
      static const char* const kKinds[] = {"null", "true or false", "a number", "a string", "a list",
                                           "an object"};
      Fail(key, std::string("expected ") + kKinds[kind]);
      return nullptr;
    }
    return value;
  }
  template <typename F>
  void Item(const char* key, const JsonValue& item, F&& body) {
    if (item.kind != JsonValue::kObject) {
      Fail(key, "expected objects");
      return;
    }
    at_.push_back({&item, Where(key)});
    body();
    at_.pop_back();
  }
  std::vector<std::pair<const JsonValue*, std::string>> at_;
};

template <typename S>
void WalkUnit(S& s, SavedState& st, int i) {
  IOComponent& u = *st.records[static_cast<size_t>(i)];
  std::string name = UnitName(i);
  s.Text("unit", name);
  s.Text("path", u.path);
  s.Flag("open", st.open[static_cast<size_t>(i)]);
  s.Count("offset", st.offset[static_cast<size_t>(i)], static_cast<uint64_t>(INT64_MAX));
  s.Flag("ready", u.ready);
  s.Flag("reading", u.reading);
  s.Flag("backward", u.backward);
  s.Count("wordCount", u.wordCount, kDeckWordsPerCard);
  s.Count("unitAddress", u.unitAddress, kAddressMask);
  s.Count("position", u.position, UINT64_MAX);
  s.Flag("gapWritten", u.gapWritten);
  s.Choice("direction", u.tapeDirection, kDirectionNames);
  s.Flag("everSelected", u.everSelected);
  if (s.version >= 2) s.Choice("lastTransfer", u.lastTransfer, kTransferNames);
  s.Words("record", u.cardBuffer, kDeckWordsPerCard, 12, UINT64_MAX);
  if (IsTape(i)) {
    s.Choice("mount", st.mount[static_cast<size_t>(i - kFirstTape)], kMountNames);
    s.Text("mountPath", st.mountPath[static_cast<size_t>(i - kFirstTape)]);
  }
}

template <typename S>
void WalkMachine(S& s, SavedState& st) {
  Machine& m = *st.m;
  s.Text("mediaFolder", st.mediaFolder);
  s.Object("panel", [&] {
    s.Flag("power", m.power);
    s.Choice("mode", m.manualMode, kModeNames);
    s.Choice("loadSelector", m.loadSelector, kSelectorNames);
    s.Flags("senseSwitches", m.senseSwitches, 6);
    s.Bank("instructionEntry", m.instructionEntry);
    s.Bank("mqEntry", m.mqEntry);
  });
  s.Object("registers", [&] {
    s.Octal("ic", m.ic, 4, kAddressMask);
    s.Octal("ir", m.ir, 6, kHwordMask);
    s.Reg("ac", m.ac, 13, kAcMagnitudeMask);
    s.Reg("mq", m.mq, 12, kMagnitudeMask);
    s.Reg("mr", m.mr, 12, kMagnitudeMask);
  });
  s.Object("indicators", [&] {
    s.Flag("programStop", m.stopped);
    s.Flag("overflow", m.overflow);
    s.Flag("copyCheck", m.copyCheck);
    s.Flag("tapeCheck", m.tapeCheck);
    s.Flag("divideCheck", m.divideCheck);
    s.Flag("inputOutput", m.ioIndicator);
    s.Flags("senseLights", m.senseLights, 4);
  });
  s.Object("run", [&] {
    s.Count("instructions", st.instructions, UINT64_MAX);
    s.Choice("halfStep", m.debug.halfStep, kHalfStepNames);
    s.Octal("halfStepLocation", m.debug.halfStepLocation, 4, kAddressMask);
    s.Choice("debugStop", m.debug.lastStop, kDebugStopNames);
    s.Octal("debugAddress", m.debug.stopAddress, 4, kAddressMask);
    s.Octal("debugLocation", m.debug.stopLocation, 4, kAddressMask);
  });
  s.Object("units", [&] {
    s.Text("selected", st.selected);
    s.Object("reader", [&] { WalkUnit(s, st, 0); });
    s.Object("punch", [&] { WalkUnit(s, st, 1); });
    s.Object("printer", [&] { WalkUnit(s, st, 2); });
    s.Units("tapes", kTapeUnits, [&](int t) { WalkUnit(s, st, kFirstTape + t); });
    s.Units("drums", kDrumUnits, [&](int k) { WalkUnit(s, st, kFirstDrum + k); });
    s.Object("counters", [&] {
      s.Count("readerCards", st.readerCards, INT_MAX);
      s.Count("readerDeckCards", st.readerDeckCards, INT_MAX);
      s.Count("punchCards", st.punchCards, INT_MAX);
    });
  });
  s.Items("media", st.media, [&](MediumState& medium) {
    s.Text("path", medium.path);
    s.Flag("exists", medium.exists);
    s.Count("size", medium.size, static_cast<uint64_t>(INT64_MAX));
    s.Signed("modifiedSeconds", medium.seconds);
    s.Signed("modifiedNanoseconds", medium.nanoseconds);
    if (s.version >= 2) s.Text("checksum", medium.checksum);
  });
  s.Object("memory", [&] {
    for (unsigned row = 0; row < kMemorySize; row += kMemoryRowCells) {
      s.Words(::Octal(row, 4).c_str(), &m.memory[row], kMemoryRowCells, 6, kHwordMask);
    }
  });
  if (s.version >= 2) {
    s.Items("carried", st.carried, [&](CarriedMedium& medium) {
      s.Text("name", medium.name);
      s.Flag("exists", medium.exists);
      s.Bytes("bytes", medium.bytes);
    });
    s.Texts("sections", st.sections);
  }
}

// --- reading: the checks after the walk ------------------------------------------------

// The saving machine's media folder is the restoring machine's.
std::string Rebased(const std::string& path, const std::string& savedFolder, const std::string& folder) {
  if (savedFolder.empty() || path.compare(0, savedFolder.size() + 1, savedFolder + "/") != 0) return path;
  return folder + path.substr(savedFolder.size());
}

const CarriedMedium* FindCarried(const SavedState& st, const std::string& name) {
  for (const CarriedMedium& medium : st.carried) {
    if (medium.name == name) return &medium;
  }
  return nullptr;
}

// The checks a walk can't make field by field, and the media paths taken
// into `folder`. "" or the reason the file is damaged.
std::string CheckAndRebase(SavedState& st, Units& units, const std::string& folder) {
  for (MediumState& medium : st.media) medium.path = Rebased(medium.path, st.mediaFolder, folder);
  for (int i = 0; i < kUnitCount; ++i) {
    IOComponent& u = *st.records[static_cast<size_t>(i)];
    u.path = Rebased(u.path, st.mediaFolder, folder);
    const std::string where = "units." + UnitName(i);
    if (st.open[static_cast<size_t>(i)] && u.path.empty()) return where + ".open: an open unit needs a path";
    if (st.open[static_cast<size_t>(i)] && i == 2) return where + ".open: the printer has no file";
  }
  for (int t = 0; t < kTapeUnits; ++t) {
    std::string& path = st.mountPath[static_cast<size_t>(t)];
    path = Rebased(path, st.mediaFolder, folder);
    const std::string where = "units.tape " + std::to_string(t + 1) + ".mountPath";
    if ((st.mount[static_cast<size_t>(t)] == kNoMount) != path.empty()) {
      return where + ": a mounted tape needs a path, an empty unit none";
    }
    if (st.mount[static_cast<size_t>(t)] == kScratchMount && path != units.ScratchTapePath(t + 1)) {
      return where + ": a scratch tape is the media folder's scratch-" + std::to_string(t + 1) + ".tape";
    }
  }
  // A unit names its own medium or none: a later selection or transfer
  // writes nowhere the file chose.
  for (int i = 0; i < kUnitCount; ++i) {
    const std::string& path = st.records[static_cast<size_t>(i)]->path;
    if (path.empty()) continue;
    const std::string own = i == 0   ? units.ReaderDeckPath()
                            : i == 1 ? units.PunchDeckPath()
                            : i == 2 ? std::string()
                            : IsTape(i) ? st.mountPath[static_cast<size_t>(i - kFirstTape)]
                                        : units.DrumPath(i - kFirstDrum + 1);
    if (path != own) return "units." + UnitName(i) + ".path: " + path + " is not the unit's medium";
  }
  bool known = st.selected == "none";
  for (int i = 0; i < kUnitCount; ++i) known = known || st.selected == UnitName(i);
  if (!known) return "units.selected: no unit is named \"" + st.selected + "\"";
  for (size_t c = 0; c < st.carried.size(); ++c) {
    const CarriedMedium& medium = st.carried[c];
    if (!CarriedName(medium.name)) return "carried: \"" + medium.name + "\" is not a medium of the media folder";
    for (size_t e = 0; e < c; ++e) {
      if (st.carried[e].name == medium.name) return "carried: " + medium.name + " is there twice";
    }
    if (!medium.exists && !medium.bytes.empty()) return "carried: " + medium.name + " has bytes but no file";
  }
  // Every medium a unit holds is one the file carries or vouches for, and
  // a stream stands within what the medium held.
  for (int i = 0; i < kUnitCount; ++i) {
    const IOComponent& u = *st.records[static_cast<size_t>(i)];
    const bool open = st.open[static_cast<size_t>(i)];
    const std::string* mountPath = IsTape(i) && st.mount[static_cast<size_t>(i - kFirstTape)] != kNoMount
                                       ? &st.mountPath[static_cast<size_t>(i - kFirstTape)]
                                       : nullptr;
    for (const std::string* path : {open ? &u.path : nullptr, mountPath}) {
      if (path == nullptr) continue;
      uint64_t size = 0;
      bool exists = false, listed = false;
      if (path->compare(0, folder.size() + 1, folder + "/") == 0) {
        if (const CarriedMedium* medium = FindCarried(st, path->substr(folder.size() + 1))) {
          listed = true;
          exists = medium->exists;
          size = medium->bytes.size();
        }
      }
      for (const MediumState& medium : st.media) {
        if (!listed && medium.path == *path) {
          listed = true;
          exists = medium.exists;
          size = medium.size;
        }
      }
      if (!listed) return "media: the medium " + *path + " is not listed";
      if (!exists) return "media: the medium " + *path + " was missing at the save";
      if (path == &u.path && st.offset[static_cast<size_t>(i)] > size) {
        return "units." + UnitName(i) + ".offset: " + std::to_string(st.offset[static_cast<size_t>(i)]) +
               " is beyond the end of " + *path + " (" + std::to_string(size) + " bytes)";
      }
    }
  }
  return "";
}

// The file's text read, parsed and walked into `st` (a staging machine's);
// "" or the reason, which names no file.
std::string Decode(const std::string& path, JsonValue* root, int* version) {
  std::string text;
  if (std::string why = ReadWholeFile(path, kSavedMachineMaxBytes, &text); !why.empty()) {
    return why.rfind("larger than", 0) == 0 ? why + ": too large to be a saved machine" : why;
  }
  std::string error;
  if (!ParseJson(text, root, &error)) return "the file is damaged or cut short (" + error + ")";
  text.clear();
  text.shrink_to_fit();
  const JsonValue* format = root->Find("format");
  if (root->kind != JsonValue::kObject || format == nullptr || format->kind != JsonValue::kString ||
      format->text != kFormat) {
    return "not a saved machine";
  }
  const JsonValue* number = root->Find("version");
  if (number == nullptr || number->kind != JsonValue::kNumber) return "the file is damaged (no format version)";
  if (number->text != "1" && number->text != "2") {
    return "it is of format version " + number->text + "; this Dravik reads versions 1 and 2";
  }
  *version = number->text[0] - '0';
  return "";
}

// A staging machine and records for the first walk over a file.
struct Staging {
  Machine m;
  std::array<IOComponent, kUnitCount> records;
  SavedState st;
  Staging() {
    st.m = &m;
    for (int i = 0; i < kUnitCount; ++i) st.records[static_cast<size_t>(i)] = &records[static_cast<size_t>(i)];
  }
};

std::string Walked(const JsonValue& root, int version, SavedState& st, Units& units, const std::string& folder) {
  Reader reader(root, version);
  WalkMachine(reader, st);
  if (!reader.error.empty()) return "the file is damaged (" + reader.error + ")";
  if (std::string why = CheckAndRebase(st, units, folder); !why.empty()) return "the file is damaged (" + why + ")";
  return "";
}

std::string LocalTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  char text[64];
  if (localtime_r(&t, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

std::string Describe(const MediumState& state) {
  return std::to_string(state.size) + " bytes, modified " + LocalTime(state.seconds);
}

// Why a medium named by path is not as it was saved, or "".
std::string MediumChange(const MediumState& saved) {
  const MediumState now = LookAt(saved.path, !saved.checksum.empty());
  if (saved.exists && !now.exists) return "the medium " + saved.path + " is missing";
  if (!saved.exists && now.exists) return "the medium " + saved.path + " has appeared since the save";
  if (!saved.exists) return "";
  if (now.size != saved.size || now.seconds != saved.seconds || now.nanoseconds != saved.nanoseconds) {
    return "the medium " + saved.path + " has changed since the save (now " + Describe(now) + "; saved " +
           Describe(saved) + ")";
  }
  if (!saved.checksum.empty() && now.checksum != saved.checksum) {
    return "the medium " + saved.path + " has changed since the save (its content differs, at the same size and "
           "time, " + Describe(now) + ")";
  }
  return "";
}

// Opens a unit's saved file where its stream stood, as its selection opened
// it: the reader for reading, the punch for writing (without emptying it),
// tapes and drums for update, or for reading when the file may only be read.
FILE* OpenAt(int index, const std::string& path, uint64_t offset, std::string* why) {
  FILE* file = nullptr;
  if (index == 0) {
    file = OpenUnitFile(path, "rb");
  } else {
    file = OpenUnitFile(path, "r+b");
    if (file == nullptr && index != 1 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      file = OpenUnitFile(path, "rb");
    }
  }
  if (file == nullptr) {
    *why = "can't open the medium " + path + " (" + SystemErrorText(errno) + ")";
    return nullptr;
  }
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    *why = "can't find the place in the medium " + path + " (" + SystemErrorText(errno) + ")";
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// The bytes of a file of the media folder as they are now; false: none.
bool CurrentBytes(const std::string& path, std::string* bytes) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return false;
  return ReadWholeFile(path, kMaxCarriedBytes * 4, bytes).empty();
}

// What replacing the media folder's files by the carried ones would lose:
// punched cards and scratch-tape words not saved that the saved machine
// does not hold too.
std::vector<std::string> Losses(const SavedState& st, Units& units) {
  std::vector<std::string> losses;
  auto heldBy = [](const std::string& now, const CarriedMedium* carried) {
    return carried != nullptr && carried->bytes.compare(0, now.size(), now) == 0 && carried->bytes.size() >= now.size();
  };
  std::string now;
  const std::string punch = units.PunchDeckPath();
  if (st.carried.size() > 0 && CurrentBytes(punch, &now) && !now.empty() &&
      !heldBy(now, FindCarried(st, FileName(punch)))) {
    const uint64_t cards = (now.size() + kCardBytes - 1) / kCardBytes;
    losses.push_back(FileName(punch) + ": " + std::to_string(cards) + " punched card" + (cards == 1 ? "" : "s") +
                     " not saved with Save Deck");
  }
  for (int t = 1; t <= kTapeUnits; ++t) {
    const std::string scratch = units.ScratchTapePath(t);
    const CarriedMedium* carried = FindCarried(st, FileName(scratch));
    if (carried == nullptr) continue;   // the file stays as it is
    const uint64_t words = units.UnsavedScratchWords(t);
    if (words == 0 || !CurrentBytes(scratch, &now) || heldBy(now, carried)) continue;
    losses.push_back(FileName(scratch) + ": " + std::to_string(words) + " word" + (words == 1 ? "" : "s") +
                     " of tape " + std::to_string(t) + " not saved with Save Scratch");
  }
  return losses;
}

// Puts the carried media into the media folder: "" or the reason.
std::string PutCarried(const SavedState& st, Units& units) {
  if (!st.carried.empty() && !units.EnsureMediaFolder()) return "can't create the media folder " + units.MediaFolder();
  std::string now;
  for (const CarriedMedium& medium : st.carried) {
    const std::string path = units.MediaFolder() + "/" + medium.name;
    const bool present = CurrentBytes(path, &now);
    if (!medium.exists) {
      if (present && ::unlink(path.c_str()) != 0) {
        return "can't remove " + path + " (" + SystemErrorText(errno) + ")";
      }
      continue;
    }
    if (present && now == medium.bytes) continue;   // already as saved
    if (std::string why = WriteWholeFile(path, medium.bytes); !why.empty()) {
      return "can't write " + path + " (" + why + ")";
    }
  }
  return "";
}

// Holds the worker claim for its scope, so that no run starts while the
// machine is being saved or replaced.
class WorkerClaim {
 public:
  // Asks for the claim once and remembers the answer. The scope's owner must test Held() before it
  // goes on.
  explicit WorkerClaim(Machine& m) : m_(m), held_(ClaimWorker(m)) {}
  ~WorkerClaim() {
    // Released only when this object obtained it; otherwise a refused save would give back the
    // claim of the program that is running.
    if (held_) ReleaseWorker(m_);
  }
  bool Held() const { return held_; }

 private:
  Machine& m_;
  bool held_;
};

// The media folder's files a saved machine carries: the reader's deck, the
// punch's cards, the drums, and the scratch file of each tape mounted as
// scratch.
std::vector<std::string> CarriedPaths(Units& units, const std::array<Mount, kTapeUnits>& mounts) {
  std::vector<std::string> paths = {units.ReaderDeckPath(), units.PunchDeckPath()};
  for (int k = 1; k <= kDrumUnits; ++k) paths.push_back(units.DrumPath(k));
  for (int t = 1; t <= kTapeUnits; ++t) {
    if (mounts[static_cast<size_t>(t - 1)] == kScratchMount) paths.push_back(units.ScratchTapePath(t));
  }
  return paths;
}

}  // namespace

SavedMachineResult SaveMachine(Machine& m, const std::string& path, const std::vector<SavedSection>& sections) {
  SavedMachineResult result;
  auto refuse = [&](const std::string& why) {
    result.error = "Can't save the machine to " + path + ": " + why;
    return result;
  };
  WorkerClaim claim(m);
  if (!claim.Held()) return refuse("a program is running; stop it first");
  Units& units = UnitsOf(m);
  // The words a tape's stream still holds go into its file, so that the
  // media recorded are the media as the machine leaves them.
  units.FlushTapeWords();

  // The units' state behind their interface, and copies of the records
  // (paths made absolute), under machine access.
  std::array<IOComponent, kUnitCount> copies;
  SavedState st;
  st.m = &m;
  {
    MachineAccess access(m);
    const auto records = UnitRecords(units);
    for (int i = 0; i < kUnitCount; ++i) {
      const size_t at = static_cast<size_t>(i);
      copies[at] = *records[at];
      copies[at].file = nullptr;
      copies[at].path = Absolute(copies[at].path);
      st.records[at] = &copies[at];
      st.open[at] = records[at]->file != nullptr;
      const off_t offset = st.open[at] ? ftello(records[at]->file) : 0;
      st.offset[at] = offset < 0 ? 0 : static_cast<uint64_t>(offset);
      if (units.selectedUnit == records[at]) st.selected = UnitName(i);
    }
    st.instructions = m.run.executedTotal.load();
    st.readerCards = units.ReaderCardCount();
    st.readerDeckCards = units.ReaderDeckCardCount();
    st.punchCards = units.PunchCardCount();
  }
  st.mediaFolder = Absolute(units.MediaFolder());
  for (int t = 1; t <= kTapeUnits; ++t) {
    const std::string mounted = units.MountedPath(t);
    st.mount[static_cast<size_t>(t - 1)] =
        mounted.empty() ? kNoMount : mounted == units.ScratchTapePath(t) ? kScratchMount : kSavedMount;
    st.mountPath[static_cast<size_t>(t - 1)] = Absolute(mounted);
  }
  // The media: the media folder's own carried, the others named.
  const std::vector<std::string> carried = CarriedPaths(units, st.mount);
  for (const std::string& file : carried) {
    CarriedMedium medium;
    medium.name = FileName(file);
    struct stat info;
    if (::stat(file.c_str(), &info) == 0) {
      if (std::string why = ReadWholeFile(file, kMaxCarriedBytes, &medium.bytes); !why.empty()) {
        return refuse("can't take the medium " + file + " along (" + why + ")");
      }
      medium.exists = true;
    }
    st.carried.push_back(std::move(medium));
  }
  const std::string folder = st.mediaFolder + "/";
  auto name = [&](const std::string& medium) {
    if (medium.empty()) return;
    for (const std::string& file : carried) {
      if (Absolute(file) == medium) return;
    }
    for (const MediumState& seen : st.media) {
      if (seen.path == medium) return;
    }
    st.media.push_back(LookAt(medium, true));
  };
  for (int i = 0; i < kUnitCount; ++i) {
    if (st.open[static_cast<size_t>(i)]) name(copies[static_cast<size_t>(i)].path);
  }
  for (const std::string& mounted : st.mountPath) name(mounted);
  st.sections = sections;

  // The file is none of the media, nor the media folder's lock.
  std::vector<std::string> media = carried;
  media.push_back(units.MediaFolder() + "/" + kMediaLockName);
  for (const MediumState& medium : st.media) media.push_back(medium.path);
  for (const std::string& medium : media) {
    if (Absolute(medium) == Absolute(path)) return refuse("it is the medium " + medium);
  }
  struct stat target;
  if (::stat(path.c_str(), &target) == 0) {
    for (const std::string& medium : media) {
      struct stat other;
      if (::stat(medium.c_str(), &other) == 0 && target.st_dev == other.st_dev && target.st_ino == other.st_ino) {
        return refuse("it is the medium " + medium);
      }
    }
  }

  Writer writer;
  writer.Begin();
  writer.Field("format", JsonQuote(kFormat));
  writer.Field("version", std::to_string(kSavedMachineVersion));
  std::string text;
  {
    MachineAccess access(m);
    WalkMachine(writer, st);
    text = writer.End();
  }
  if (std::string why = WriteWholeFile(path, text); !why.empty()) return refuse(why);
  result.ok = true;
  return result;
}

SavedMachineResult RestoreMachine(Machine& m, const std::string& path, const RestoreChoices& choices) {
  SavedMachineResult result;
  auto refuse = [&](const std::string& why) {
    result.error = "Can't open the saved machine " + path + ": " + why;
    return result;
  };
  WorkerClaim claim(m);
  if (!claim.Held()) return refuse("a program is running; stop it first");

  JsonValue root;
  int version = 0;
  if (std::string why = Decode(path, &root, &version); !why.empty()) return refuse(why);
  Units& units = UnitsOf(m);
  const std::string folder = units.MediaFolder();
  // The words the tapes' streams still hold go into their files first, so
  // the media weighed below are the media as they stand (and closing the
  // units later writes nothing into a file put back).
  units.FlushTapeWords();
  auto staging = std::make_unique<Staging>();
  if (std::string why = Walked(root, version, staging->st, units, folder); !why.empty()) return refuse(why);
  const SavedState& image = staging->st;

  // The media named by path are as they were saved; the carried ones
  // replace nothing unasked.
  for (const MediumState& medium : image.media) {
    if (std::string why = MediumChange(medium); !why.empty()) return refuse(why);
  }
  for (int t = 0; t < kTapeUnits; ++t) {
    if (image.mount[static_cast<size_t>(t)] == kNoMount) continue;
    const std::string& mounted = image.mountPath[static_cast<size_t>(t)];
    if (FindCarried(image, FileName(mounted)) == nullptr && ::access(mounted.c_str(), F_OK) != 0) {
      return refuse("the medium " + mounted + " mounted on tape " + std::to_string(t + 1) + " is missing");
    }
  }
  result.wouldLose = Losses(image, units);
  if (!result.wouldLose.empty()) {
    if (!choices.discard || !choices.discard(result.wouldLose)) {
      std::string list;
      for (const std::string& loss : result.wouldLose) list += (list.empty() ? "" : "; ") + loss;
      return refuse("it would replace media in " + folder + " (" + list + ")");
    }
  }
  if (std::string why = PutCarried(image, units); !why.empty()) return refuse(why);

  std::array<FILE*, kUnitCount> files{};
  for (int i = 0; i < kUnitCount; ++i) {
    if (!image.open[static_cast<size_t>(i)]) continue;
    std::string why;
    files[static_cast<size_t>(i)] =
        OpenAt(i, image.records[static_cast<size_t>(i)]->path, image.offset[static_cast<size_t>(i)], &why);
    if (files[static_cast<size_t>(i)] == nullptr) {
      for (FILE* file : files) {
        if (file != nullptr) std::fclose(file);
      }
      return refuse(why);
    }
  }

  // From here on nothing can fail: the walk into the machine reads what
  // the walk into the staging machine read.
  MachineAccess access(m);
  units.CloseAll();
  SavedState st;
  st.m = &m;
  st.records = UnitRecords(units);
  Walked(root, version, st, units, folder);
  m.running = false;
  m.run.executedTotal.store(st.instructions);
  for (int i = 0; i < kUnitCount; ++i) st.records[static_cast<size_t>(i)]->file = files[static_cast<size_t>(i)];
  for (int t = 0; t < kTapeUnits; ++t) units.SetMountedPath(t + 1, st.mountPath[static_cast<size_t>(t)]);
  units.selectedUnit = nullptr;
  for (int i = 0; i < kUnitCount; ++i) {
    if (st.selected == UnitName(i)) units.selectedUnit = st.records[static_cast<size_t>(i)];
  }
  units.SetCardCounts(st.readerCards, st.readerDeckCards, st.punchCards);
  result.sections = std::move(st.sections);
  result.wouldLose.clear();
  result.ok = true;
  return result;
}

bool SavedMachineMedia(const std::string& path, const std::string& mediaFolder, std::vector<std::string>* media,
                       std::string* error) {
  auto refuse = [&](const std::string& why) {
    *error = "Can't open the saved machine " + path + ": " + why;
    return false;
  };
  JsonValue root;
  int version = 0;
  if (std::string why = Decode(path, &root, &version); !why.empty()) return refuse(why);
  auto staging = std::make_unique<Staging>();
  // The scratch tapes' names are the folder's: units of a machine of its own.
  Units& units = AttachUnits(staging->m, mediaFolder);
  if (std::string why = Walked(root, version, staging->st, units, mediaFolder); !why.empty()) return refuse(why);
  const SavedState& st = staging->st;
  media->clear();
  auto add = [media](const std::string& medium) {
    if (!medium.empty() && std::find(media->begin(), media->end(), medium) == media->end()) media->push_back(medium);
  };
  for (const CarriedMedium& medium : st.carried) add(mediaFolder + "/" + medium.name);
  for (const MediumState& medium : st.media) add(medium.path);
  for (int i = 0; i < kUnitCount; ++i) {
    if (st.open[static_cast<size_t>(i)]) add(st.records[static_cast<size_t>(i)]->path);
  }
  for (const std::string& mounted : st.mountPath) add(mounted);
  return true;
}
