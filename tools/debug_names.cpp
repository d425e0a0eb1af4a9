// The operator's debugger words: parsed, resolved in a program's source
// map, and kept as asked.
#include "tools/debug_names.h"

#include <algorithm>
#include <cctype>

#include "core/debug.h"

namespace {

// Lines of a source count from 1; no source the assembler takes is longer.
constexpr uint64_t kMaxSourceLine = 1u << 20;

// Empty text counts as no digits, so a lone "-" or the nothing after the colon in "primes.pl0:" is
// not taken for a number.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The value of a string of digits in `base`, or false past `limit` (a
// number of any length is read without overflow).
bool DigitsValue(const std::string& digits, unsigned base, uint64_t limit, uint64_t* value) {
  uint64_t v = 0;
  for (char c : digits) {
    // A character below '0' wraps to a huge unsigned value, so the one test against base refuses
    // it along with digits too large, such as the 8 in octal "08".
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (digit >= base) return false;
    v = v * base + digit;
    // Testing after every digit keeps v at or below limit before the next multiplication: with
    // limit 4095 and base 10, v never passes 40959. *value is written only on success.
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

const char* Title(DebugPointKind kind) {
  return kind == DebugPointKind::kBreakpoint ? "Breakpoint" : "Watchpoint";
}

// "135", "1234 and 1235".
std::string Addresses(const std::vector<uint32_t>& addresses) {
  std::string text;
  for (size_t i = 0; i < addresses.size(); ++i) {
    // The last separator is " and ", the earlier ones commas: 1, 2, 3 gives "1, 2 and 3".
    if (i > 0) text += i + 1 == addresses.size() ? " and " : ", ";
    text += std::to_string(addresses[i]);
  }
  return text;
}

// Why words don't resolve in a new program, said of the program: "no
// label loop in the program" becomes "primes.pl0 has no label loop".
std::string DropReason(const std::string& error, const std::string& program) {
  // These phrases must match the wording of the resolver's errors. A message that fits neither
  // form is still reported whole, with the program in parentheses.
  static const std::string kInTheProgram = " in the program";
  if (error.rfind("no ", 0) == 0 && error.size() > kInTheProgram.size() &&
      error.compare(error.size() - kInTheProgram.size(), kInTheProgram.size(), kInTheProgram) == 0) {
    return program + " has " + error.substr(0, error.size() - kInTheProgram.size());
  }
  static const std::string kNoCode = " made no code";
  if (error.size() > kNoCode.size() &&
      error.compare(error.size() - kNoCode.size(), kNoCode.size(), kNoCode) == 0) {
    // "primes.pl0:7 made no code" becomes "primes.pl0 has no code at primes.pl0:7".
    return program + " has no code at " + error.substr(0, error.size() - kNoCode.size());
  }
  return error + " (" + program + ")";
}

}  // namespace

// --- the words ---------------------------------------------------------------------

bool ParseDebugWords(const std::string& input, DebugWords* words, std::string* error) {
  // Blanks at either end are dropped here, and words->text holds the trimmed form.
  // ParseBreakpoints relies on this to notice stray blanks in a saved line.
  const std::string text = Trimmed(input);
  *words = DebugWords{text, DebugWordsKind::kAddress, 0};
  if (text.empty()) {
    *error = "an address, a label, FILE:LINE or a variable is needed";
    return false;
  }
  // A signed number is recognised only so that it can be refused with the address message;
  // otherwise "-5" would pass as a name.
  const bool signedNumber = (text[0] == '-' || text[0] == '+') && AllDigits(text.substr(1));
  if (AllDigits(text) || signedNumber) {
    // A leading 0 means octal, as in C: "010" is address 8 and "07777" is 4095, while "10" is ten.
    // A single "0" is zero either way.
    const bool octal = text.size() > 1 && text[0] == '0';
    uint64_t value = 0;
    if (signedNumber || !DigitsValue(text, octal ? 8 : 10, kMemorySize - 1, &value)) {
      *error = "an address from 0 to 4095 (07777), not " + text;
      return false;
    }
    words->address = static_cast<uint32_t>(value);
    return true;
  }
  // Blanks and control characters inside the words are refused. A newline would also split the
  // entry in the saved form, which has one point to a line.
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) {
      *error = "not an address, a label, FILE:LINE or a variable: " + text;
      return false;
    }
  }
  // The last colon is the one that counts, so the file part may itself contain colons. Text after
  // it that is not all digits leaves the words to be read as a name.
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && AllDigits(text.substr(colon + 1))) {
    uint64_t line = 0;
    if (colon == 0 || !DigitsValue(text.substr(colon + 1), 10, kMaxSourceLine, &line) || line == 0) {
      *error = "a source line is FILE:LINE with LINE from 1 to " + std::to_string(kMaxSourceLine) +
               ", not " + text;
      return false;
    }
    words->kind = DebugWordsKind::kSourceLine;
    return true;
  }
  // Without a colon, npos + 1 wraps to 0, which cannot equal the size of the non-empty text, so a
  // plain name passes. ":loop" and "loop:" are refused.
  if (colon == 0 || colon + 1 == text.size()) {
    *error = "not an address, a label, FILE:LINE or a variable: " + text;
    return false;
  }
  words->kind = DebugWordsKind::kName;
  return true;
}

// The address of the first hword that does not come from the loader, or -1 when the program does
// not begin with self-load.a. If hwords 0 to 19 come from the loader and hword 20 from another
// file, the result is 20.
int LoaderHandOver(const SourceMap* map) {
  if (!map || map->hwords.empty()) return -1;
  const int loader = map->hwords[0].file;
  // An origin may carry a negative file index, so the index is checked before it is used.
  if (loader < 0 || static_cast<size_t>(loader) >= map->files.size() ||
      map->files[static_cast<size_t>(loader)].name != "self-load.a") {
    return -1;
  }
  uint32_t start = 0;
  while (start < map->hwords.size() && map->hwords[start].file == loader) ++start;
  return start < kMemorySize ? static_cast<int>(start) : -1;
}

// An address resolves to itself and needs no map; every other form does. *place is emptied first,
// so a failed call leaves no addresses from an earlier resolution.
bool ResolveDebugPoint(DebugPointKind kind, const DebugWords& words, const SourceMap* map,
                       DebugPlace* place, std::string* error) {
  *place = DebugPlace{};
  if (words.kind == DebugWordsKind::kAddress) {
    place->addresses = {words.address};
    return true;
  }
  if (!map) {
    *error = "no source names for " + words.text + ": the program has no source map";
    return false;
  }
  if (kind == DebugPointKind::kWatchpoint) {
    if (words.kind == DebugWordsKind::kSourceLine) {
      *error = "a watchpoint is on an address, a label or a variable, not a source line (" +
               words.text + ")";
      return false;
    }
    // Variables are searched before labels, so a variable hides a label of the same name from
    // watchpoints. It covers two hwords: one at 100 watches 100 and 101. Breakpoints skip this
    // search and resolve through ResolveCode alone.
    for (const SourceMapVariable& variable : map->variables) {
      if (variable.name == words.text) {
        place->addresses = {variable.address, variable.address + 1};
        place->variable = true;
        return true;
      }
    }
  }
  uint32_t address = 0;
  if (!map->ResolveCode(words.text, &address, error)) {
    // For a watchpoint the variables were searched too, so the message about a missing label is
    // widened to say so. Other errors pass through unchanged.
    if (kind == DebugPointKind::kWatchpoint && error->rfind("no label ", 0) == 0) {
      *error = "no variable or label " + words.text + " in the program";
    }
    return false;
  }
  place->addresses = {address};
  // A watched label on a full word covers both its hwords, so that a store into the second half is
  // covered too. A breakpoint keeps the single address.
  if (kind == DebugPointKind::kWatchpoint && map->FullWordAt(address)) place->addresses.push_back(address + 1);
  return true;
}

// --- the saved form ------------------------------------------------------------------

std::string SerializeBreakpoints(const std::vector<DebugRequest>& requests) {
  std::string text;
  for (const DebugRequest& r : requests) {
    text += r.kind == DebugPointKind::kBreakpoint ? "break " : "watch ";
    text += r.words + "\n";
  }
  return text;
}

// Reads what SerializeBreakpoints writes. It is all or nothing: one bad line empties *requests and
// the error gives its number. Empty text yields an empty list, but an empty line among others is
// an error.
bool ParseBreakpoints(const std::string& text, std::vector<DebugRequest>* requests, std::string* error) {
  requests->clear();
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    // The last line may lack its newline; at then moves past the end of the text and the loop
    // stops.
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    DebugRequest request;
    if (line.rfind("break ", 0) == 0) {
      request.kind = DebugPointKind::kBreakpoint;
    } else if (line.rfind("watch ", 0) == 0) {
      request.kind = DebugPointKind::kWatchpoint;
    } else {
      *error = "line " + std::to_string(number) + ": not a breakpoint or watchpoint";
      requests->clear();
      return false;
    }
    // Both "break " and "watch " are six characters long.
    request.words = line.substr(6);
    DebugWords words;
    std::string why;
    // The words are only checked for form here, since names need a source map, which Restore
    // applies. When parsing succeeds but trimming changed the text, why is still empty and the
    // message speaks of blanks: "break  loop" with two spaces fails this way.
    if (!ParseDebugWords(request.words, &words, &why) || words.text != request.words) {
      *error = "line " + std::to_string(number) + ": " + (why.empty() ? "blanks around " + request.words : why);
      requests->clear();
      return false;
    }
    requests->push_back(request);
  }
  return true;
}

// --- the list ------------------------------------------------------------------------

std::string DebugPoints::ProgramName() const {
  // The name shown to the operator: the map's pl0File when there is one, else the first file other
  // than the loader, else the first file. Without a map it is the name given to ProgramLoaded.
  if (!map_) return program_;
  if (map_->pl0File >= 0) return map_->files[static_cast<size_t>(map_->pl0File)].name;
  for (const SourceMapFile& file : map_->files) {
    if (file.name != "self-load.a") return file.name;
  }
  return map_->files.empty() ? program_ : map_->files[0].name;
}

// Every change to points_ ends with a call here, which sets the points again from the whole list.
// Add does not look for duplicates, so two points may share an address; rebuilding keeps that
// address set when only one of them is removed.
void DebugPoints::Install(Machine& m) const {
  MachineAccess access(m);
  ClearBreakpoints(m);
  // LoaderHandOver's -1, for no loader, becomes 0.
  SetLoaderEnd(m, static_cast<uint32_t>(std::max(0, LoaderHandOver(map_.get()))));
  for (const DebugPoint& point : points_) {
    for (uint32_t address : point.place.addresses) {
      if (point.kind == DebugPointKind::kBreakpoint) {
        SetBreakpoint(m, address);
      } else {
        SetWatchpoint(m, address);
      }
    }
  }
}

// Words that do not parse or resolve leave both the list and the machine as they were.
bool DebugPoints::Add(Machine& m, DebugPointKind kind, const std::string& text, std::string* error) {
  DebugPoint point;
  point.kind = kind;
  if (!ParseDebugWords(text, &point.words, error) ||
      !ResolveDebugPoint(kind, point.words, map_.get(), &point.place, error)) {
    return false;
  }
  point.program = map_ ? ProgramName() : "";
  points_.push_back(point);
  Install(m);
  return true;
}

bool DebugPoints::Toggle(Machine& m, DebugPointKind kind, const std::string& text, bool* set,
                         std::string* error) {
  DebugPoint point;
  point.kind = kind;
  if (!ParseDebugWords(text, &point.words, error) ||
      !ResolveDebugPoint(kind, point.words, map_.get(), &point.place, error)) {
    return false;
  }
  // Points are compared by resolved address, not by text, and only within one kind. With a
  // variable watched at 100 and 101, toggling a watchpoint on 101 removes the variable's point.
  const auto overlaps = [&](const DebugPoint& p) {
    if (p.kind != kind) return false;
    for (uint32_t a : p.place.addresses) {
      if (std::find(point.place.addresses.begin(), point.place.addresses.end(), a) !=
          point.place.addresses.end()) {
        return true;
      }
    }
    return false;
  };
  // An unchanged size after the erase means nothing overlapped, so the new point is added.
  // Otherwise the toggle only removes, possibly several points at once.
  const size_t before = points_.size();
  points_.erase(std::remove_if(points_.begin(), points_.end(), overlaps), points_.end());
  *set = points_.size() == before;
  if (*set) {
    point.program = map_ ? ProgramName() : "";
    points_.push_back(point);
  }
  Install(m);
  return true;
}

bool DebugPoints::ToggleAddress(Machine& m, uint32_t address) {
  // Toggle leaves set alone when it fails, so it needs a starting value.
  bool set = false;
  std::string error;
  // std::to_string writes no leading zero, so ParseDebugWords reads the address as decimal, not
  // octal.
  Toggle(m, DebugPointKind::kBreakpoint, std::to_string(address & kAddressMask), &set, &error);
  return set;
}

// index counts through points_, where both kinds are mixed in the order they were added; ListText
// groups them by kind, so its order can differ.
bool DebugPoints::Remove(Machine& m, size_t index) {
  if (index >= points_.size()) return false;
  points_.erase(points_.begin() + static_cast<long>(index));
  Install(m);
  return true;
}

void DebugPoints::Clear(Machine& m) {
  points_.clear();
  Install(m);
}

void DebugPoints::ProgramLoaded(Machine& m, std::shared_ptr<const SourceMap> map, const std::string& program) {
  // The new map and name go in first, because ProgramName and the resolving below must speak of
  // the new program.
  map_ = std::move(map);
  program_ = program;
  const std::string name = ProgramName();
  std::vector<DebugPoint> kept;
  for (DebugPoint& point : points_) {
    // A bare address says nothing about what it meant in the old program, so it is not carried
    // over. Points set by name or source line are looked up again and may land on other addresses.
    if (point.words.kind == DebugWordsKind::kAddress) {
      m.log.Print("%s %s cleared: set by address, and %s is another program\n", Title(point.kind),
                  point.words.text.c_str(), name.c_str());
      continue;
    }
    std::string why;
    if (!map_) {
      m.log.Print("%s %s dropped: %s has no source map\n", Title(point.kind), point.words.text.c_str(),
                  name.c_str());
      continue;
    }
    if (!ResolveDebugPoint(point.kind, point.words, map_.get(), &point.place, &why)) {
      m.log.Print("%s %s dropped: %s\n", Title(point.kind), point.words.text.c_str(),
                  DropReason(why, name).c_str());
      continue;
    }
    point.program = name;
    m.log.Print("%s %s set at %s\n", Title(point.kind), point.words.text.c_str(),
                Addresses(point.place.addresses).c_str());
    kept.push_back(point);
  }
  points_ = std::move(kept);
  Install(m);
}

// Gives back the words as asked, not the resolved addresses, so that Restore can resolve them
// against whatever map is then in place. The text is already trimmed and so passes
// ParseBreakpoints' check for blanks.
std::vector<DebugRequest> DebugPoints::Requests() const {
  std::vector<DebugRequest> requests;
  for (const DebugPoint& point : points_) requests.push_back(DebugRequest{point.kind, point.words.text});
  return requests;
}

// Replaces the whole list, resolving against the current map. Names therefore need ProgramLoaded
// to have run first with a map; without one only addresses survive. A request that fails is logged
// and skipped, and the rest go on.
void DebugPoints::Restore(Machine& m, const std::vector<DebugRequest>& requests) {
  points_.clear();
  for (const DebugRequest& request : requests) {
    DebugPoint point;
    point.kind = request.kind;
    std::string why;
    if (!ParseDebugWords(request.words, &point.words, &why) ||
        !ResolveDebugPoint(point.kind, point.words, map_.get(), &point.place, &why)) {
      m.log.Print("%s %s dropped: %s\n", Title(point.kind), request.words.c_str(), why.c_str());
      continue;
    }
    point.program = map_ ? ProgramName() : "";
    points_.push_back(point);
  }
  Install(m);
}

std::string DebugPoints::ListText(Machine& m) const {
  MachineAccess access(m);
  // The loader has not handed over yet: before LOAD, or during it.
  const bool beforeHandOver = (m.ic & kAddressMask) < m.debug.loaderEnd;
  std::string text;
  for (const DebugPointKind kind : {DebugPointKind::kBreakpoint, DebugPointKind::kWatchpoint}) {
    text += kind == DebugPointKind::kBreakpoint ? "Breakpoints:" : "Watchpoints:";
    bool any = false;
    for (const DebugPoint& point : points_) {
      if (point.kind != kind) continue;
      any = true;
      // An address in the machine's decimal, as the stops name it.
      text += " " + (point.words.kind == DebugWordsKind::kAddress ? std::to_string(point.words.address)
                                                                   : point.words.text);
      // Until the loader hands over, a watchpoint is marked as waiting and a variable's value is
      // left out. With a loader end of 0 the comparison above cannot hold, so nothing is pending.
      const bool pending = kind == DebugPointKind::kWatchpoint && beforeHandOver;
      if (point.place.variable && !pending) {
        const uint32_t a = point.place.addresses[0];
        text += " = " + std::to_string(FullWordValue(m.memory, a));
      }
      // The notes go in one pair of parentheses: a breakpoint on a label reads " loop (primes.pl0,
      // at 135)", a watched variable " x = 7 (primes.pl0)". An address set without a map has no
      // notes and gets no parentheses.
      std::vector<std::string> notes;
      if (!point.program.empty()) notes.push_back(point.program);
      if (point.words.kind != DebugWordsKind::kAddress && !point.place.variable) {
        notes.push_back("at " + Addresses(point.place.addresses));
      }
      if (pending) notes.push_back("from the program's start");
      if (!notes.empty()) {
        text += " (";
        for (size_t i = 0; i < notes.size(); ++i) text += (i ? ", " : "") + notes[i];
        text += ")";
      }
    }
    text += any ? "\n" : " none\n";
  }
  return text;
}

void DebugPoints::LogList(Machine& m) const { m.log.Append(ListText(m)); }
