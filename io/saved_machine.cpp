// A machine put away in a file and taken up again: the writer, the reader
// and the check of the media it names.
//
// Restoring goes in three steps, and only the last touches the machine:
// the whole file is read and every field decoded and checked into a
// MachineImage; the media are looked at and the unit files the image has
// open are opened and placed; then, under machine access, the old unit
// files are closed and the image installed. A refusal at any earlier step
// closes what it opened and leaves the machine as it was.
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
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/json.h"
#include "io/unit_transfer.h"
#include "io/units.h"

namespace {

constexpr char kFormat[] = "dravik-saved-machine";
// Far above any saved machine (some 40 KiB), far below trouble.
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr int kMemoryRowCells = 8;
constexpr int kUnitCount = 3 + kTapeUnits + kDrumUnits;

const char* const kSelectorNames[] = {"card", "tape", "drum"};
const char* const kDirectionNames[] = {"none", "reading", "writing"};
const char* const kMountNames[] = {"none", "scratch", "saved"};
const char* const kHalfStepNames[] = {"none", "instructionRead", "executed"};
const char* const kDebugStopNames[] = {"none", "breakpoint", "watchpoint", "runstop", "pause"};

enum Mount { kNoMount, kScratchMount, kSavedMount };

// --- helpers -----------------------------------------------------------------------

std::string Octal(uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string SignedOctal(const Register& r, int digits) {
  return (r.sign ? "-" : "+") + Octal(r.magnitude, digits);
}

uint32_t BankValue(const bool (&bank)[18]) {
  uint32_t value = 0;
  for (int k = 0; k < 18; ++k) value |= static_cast<uint32_t>(bank[k]) << (17 - k);
  return value;
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// The unit records in one order: reader, punch, printer, tapes 1-4, drums 1-4.
std::array<IOComponent*, kUnitCount> UnitRecords(Units& units) {
  return {&units.cardReader, &units.cardPunch, &units.printer, &units.tapes[0], &units.tapes[1],
          &units.tapes[2], &units.tapes[3], &units.drums[0], &units.drums[1], &units.drums[2],
          &units.drums[3]};
}

std::string UnitName(int index) {
  if (index == 0) return "reader";
  if (index == 1) return "punch";
  if (index == 2) return "printer";
  if (index < 3 + kTapeUnits) return "tape " + std::to_string(index - 2);
  return "drum " + std::to_string(index - 2 - kTapeUnits);
}

// A medium as it stood: present or not, its size and modification time.
struct MediumState {
  std::string path;
  bool exists = false;
  uint64_t size = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

MediumState LookAt(const std::string& path) {
  MediumState state;
  state.path = path;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    state.exists = true;
    state.size = static_cast<uint64_t>(info.st_size);
    state.seconds = info.st_mtim.tv_sec;
    state.nanoseconds = info.st_mtim.tv_nsec;
  }
  return state;
}

// --- writing -------------------------------------------------------------------------

// Pretty-printed JSON, one member a line.
class JsonOut {
 public:
  void Open(const char* key, char bracket) {
    Start(key);
    text += bracket;
    first_.push_back(true);
  }
  void Close(char bracket) {
    first_.pop_back();
    text += '\n' + std::string(2 * first_.size(), ' ') + bracket;
  }
  // `value` is JSON already.
  void Field(const char* key, const std::string& value) {
    Start(key);
    text += value;
  }
  std::string text;

 private:
  void Start(const char* key) {
    if (!first_.empty()) {
      text += first_.back() ? "\n" : ",\n";
      first_.back() = false;
      text += std::string(2 * first_.size(), ' ');
    }
    if (key != nullptr) text += JsonQuote(key) + ": ";
  }
  std::vector<bool> first_;
};

std::string Flag(bool value) { return value ? "true" : "false"; }
std::string Number(uint64_t value) { return std::to_string(value); }

std::string FlagList(const bool* flags, int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) list += std::string(i ? ", " : "") + Flag(flags[i]);
  return list + "]";
}

void PutUnit(JsonOut& out, const char* key, const IOComponent& unit, int index, Mount mount,
             const std::string& mountPath) {
  out.Open(key, '{');
  out.Field("unit", JsonQuote(UnitName(index)));
  out.Field("path", JsonQuote(Absolute(unit.path)));
  const off_t offset = unit.file != nullptr ? ftello(unit.file) : 0;
  out.Field("open", Flag(unit.file != nullptr));
  out.Field("offset", Number(offset < 0 ? 0 : static_cast<uint64_t>(offset)));
  out.Field("ready", Flag(unit.ready));
  out.Field("reading", Flag(unit.reading));
  out.Field("backward", Flag(unit.backward));
  out.Field("wordCount", Number(unit.wordCount));
  out.Field("unitAddress", Number(unit.unitAddress));
  out.Field("position", Number(unit.position));
  out.Field("gapWritten", Flag(unit.gapWritten));
  out.Field("direction", JsonQuote(kDirectionNames[static_cast<int>(unit.tapeDirection)]));
  out.Field("everSelected", Flag(unit.everSelected));
  std::string record;
  for (int i = 0; i < kDeckWordsPerCard; ++i) {
    record += (i ? " " : "") + Octal(unit.cardBuffer[i], 12);
  }
  out.Field("record", JsonQuote(record));
  if (index >= 3 && index < 3 + kTapeUnits) {
    out.Field("mount", JsonQuote(kMountNames[mount]));
    out.Field("mountPath", JsonQuote(Absolute(mountPath)));
  }
  out.Close('}');
}

std::string MachineText(Machine& m, Units& units, std::vector<MediumState>* media) {
  JsonOut out;
  out.Open(nullptr, '{');
  out.Field("format", JsonQuote(kFormat));
  out.Field("version", Number(kSavedMachineVersion));
  out.Field("mediaFolder", JsonQuote(Absolute(units.MediaFolder())));

  out.Open("panel", '{');
  out.Field("power", Flag(m.power));
  out.Field("mode", JsonQuote(m.manualMode ? "manual" : "automatic"));
  out.Field("loadSelector", JsonQuote(kSelectorNames[m.loadSelector >= 0 && m.loadSelector < 3
                                                         ? m.loadSelector
                                                         : 0]));
  out.Field("senseSwitches", FlagList(m.senseSwitches, 6));
  out.Field("instructionEntry", JsonQuote(Octal(BankValue(m.instructionEntry), 6)));
  out.Field("mqEntry", JsonQuote(Octal(BankValue(m.mqEntry), 6)));
  out.Close('}');

  out.Open("registers", '{');
  out.Field("ic", JsonQuote(Octal(m.ic, 4)));
  out.Field("ir", JsonQuote(Octal(m.ir, 6)));
  out.Field("ac", JsonQuote(SignedOctal(m.ac, 13)));
  out.Field("mq", JsonQuote(SignedOctal(m.mq, 12)));
  out.Field("mr", JsonQuote(SignedOctal(m.mr, 12)));
  out.Close('}');

  out.Open("indicators", '{');
  out.Field("programStop", Flag(m.stopped));
  out.Field("overflow", Flag(m.overflow));
  out.Field("copyCheck", Flag(m.copyCheck));
  out.Field("tapeCheck", Flag(m.tapeCheck));
  out.Field("divideCheck", Flag(m.divideCheck));
  out.Field("inputOutput", Flag(m.ioIndicator));
  out.Field("senseLights", FlagList(m.senseLights, 4));
  out.Close('}');

  out.Open("run", '{');
  out.Field("instructions", Number(m.run.executedTotal.load()));
  out.Field("halfStep", JsonQuote(kHalfStepNames[static_cast<int>(m.debug.halfStep)]));
  out.Field("halfStepLocation", JsonQuote(Octal(m.debug.halfStepLocation & kAddressMask, 4)));
  out.Field("debugStop", JsonQuote(kDebugStopNames[static_cast<int>(m.debug.lastStop)]));
  out.Field("debugAddress", JsonQuote(Octal(m.debug.stopAddress & kAddressMask, 4)));
  out.Field("debugLocation", JsonQuote(Octal(m.debug.stopLocation & kAddressMask, 4)));
  out.Close('}');

  const auto records = UnitRecords(units);
  out.Open("units", '{');
  std::string selected = "none";
  for (int i = 0; i < kUnitCount; ++i) {
    if (units.selectedUnit == records[i]) selected = UnitName(i);
  }
  out.Field("selected", JsonQuote(selected));
  std::vector<std::string> named;   // media, each once
  auto name = [&named](const std::string& path) {
    const std::string absolute = Absolute(path);
    for (const std::string& seen : named) {
      if (seen == absolute) return;
    }
    named.push_back(absolute);
  };
  for (int i = 0; i < kUnitCount; ++i) {
    if (i == 3) out.Open("tapes", '[');
    if (i == 3 + kTapeUnits) {
      out.Close(']');
      out.Open("drums", '[');
    }
    const IOComponent& unit = *records[i];
    Mount mount = kNoMount;
    std::string mountPath;
    if (i >= 3 && i < 3 + kTapeUnits) {
      const int tape = i - 2;
      mountPath = units.MountedPath(tape);
      if (!mountPath.empty()) {
        mount = mountPath == units.ScratchTapePath(tape) ? kScratchMount : kSavedMount;
        name(mountPath);
      }
    }
    if (unit.file != nullptr) name(unit.path);
    // Reader, punch and printer stand under their own names, tapes and
    // drums in their lists.
    PutUnit(out, i < 3 ? UnitName(i).c_str() : nullptr, unit, i, mount, mountPath);
  }
  out.Close(']');
  out.Open("counters", '{');
  out.Field("readerCards", Number(static_cast<uint64_t>(units.ReaderCardCount())));
  out.Field("readerDeckCards", Number(static_cast<uint64_t>(units.ReaderDeckCardCount())));
  out.Field("punchCards", Number(static_cast<uint64_t>(units.PunchCardCount())));
  out.Close('}');
  out.Close('}');

  out.Open("media", '[');
  for (const std::string& path : named) {
    const MediumState state = LookAt(path);
    media->push_back(state);
    out.Open(nullptr, '{');
    out.Field("path", JsonQuote(path));
    out.Field("exists", Flag(state.exists));
    out.Field("size", Number(state.size));
    out.Field("modifiedSeconds", std::to_string(state.seconds));
    out.Field("modifiedNanoseconds", std::to_string(state.nanoseconds));
    out.Close('}');
  }
  out.Close(']');

  out.Open("memory", '{');
  for (unsigned row = 0; row < kMemorySize; row += kMemoryRowCells) {
    std::string cells;
    for (int i = 0; i < kMemoryRowCells; ++i) {
      cells += (i ? " " : "") + Octal(m.memory[row + i] & kHwordMask, 6);
    }
    out.Field(Octal(row, 4).c_str(), JsonQuote(cells));
  }
  out.Close('}');
  out.Close('}');
  out.text += '\n';
  return out.text;
}

// Writes `text` into a new file beside `target` and renames it over the
// target. "" or the reason.
std::string WriteBeside(const std::string& target, const std::string& text) {
  // A symbolic link keeps pointing at the saved machine: the file it names
  // is the one replaced.
  std::string real = target;
  char resolved[PATH_MAX];
  struct stat link;
  if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      ::realpath(target.c_str(), resolved) != nullptr) {
    real = resolved;
  }
  struct stat info;
  if (::stat(real.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = real + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return SystemErrorText(errno);
  size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), real.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return SystemErrorText(error);
  }
  return "";
}

// --- reading -------------------------------------------------------------------------

// One unit as the file has it.
struct UnitImage {
  IOComponent record;   // its file not yet opened
  bool open = false;
  uint64_t offset = 0;
  Mount mount = kNoMount;
  std::string mountPath;
};

// Everything the file holds, decoded and checked.
struct MachineImage {
  uint32_t memory[kMemorySize] = {};
  bool power = false, manualMode = false;
  int loadSelector = 0;
  bool senseSwitches[6] = {};
  uint32_t instructionEntry = 0, mqEntry = 0;
  uint32_t ic = 0;
  uint64_t ir = 0;
  Register ac, mq, mr;
  bool stopped = false, overflow = false, copyCheck = false, tapeCheck = false,
       divideCheck = false, ioIndicator = false;
  bool senseLights[4] = {};
  uint64_t instructions = 0;
  HalfStepPhase halfStep = HalfStepPhase::kNone;
  uint32_t halfStepLocation = 0;
  DebugStop debugStop = DebugStop::kNone;
  uint32_t debugAddress = 0, debugLocation = 0;
  std::string mediaFolder;
  UnitImage units[kUnitCount];
  int selected = -1;
  int readerCards = 0, readerDeckCards = 0, punchCards = 0;
  std::vector<MediumState> media;
};

// Field access with the reason for a refusal: "registers.ac: expected ...".
class Decoder {
 public:
  const JsonValue* Get(const JsonValue& object, const std::string& where, const char* key,
                       JsonValue::Kind kind) {
    const JsonValue* value = object.Find(key);
    if (value == nullptr) {
      Fail(where, key, "missing");
      return nullptr;
    }
    if (value->kind != kind) {
      static const char* const kKinds[] = {"null", "true or false", "a number", "a string",
                                           "a list", "an object"};
      Fail(where, key, std::string("expected ") + kKinds[kind]);
      return nullptr;
    }
    return value;
  }

  bool Flag(const JsonValue& object, const std::string& where, const char* key, bool* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kBool);
    if (value == nullptr) return false;
    *out = value->boolean;
    return true;
  }

  template <typename T>
  bool Unsigned(const JsonValue& object, const std::string& where, const char* key, uint64_t high,
                T* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kNumber);
    if (value == nullptr) return false;
    uint64_t number = 0;
    if (!Decimal(value->text, &number) || number > high) {
      return Fail(where, key, "expected a whole number from 0 to " + std::to_string(high));
    }
    *out = static_cast<T>(number);
    return true;
  }

  bool Signed64(const JsonValue& object, const std::string& where, const char* key, int64_t* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kNumber);
    if (value == nullptr) return false;
    const std::string& text = value->text;
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t number = 0;
    if (!Decimal(negative ? text.substr(1) : text, &number) || number > INT64_MAX) {
      return Fail(where, key, "expected a whole number");
    }
    *out = negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
    return true;
  }

  template <typename T>
  bool OctalField(const JsonValue& object, const std::string& where, const char* key,
                  uint64_t high, T* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kString);
    if (value == nullptr) return false;
    uint64_t number = 0;
    if (!OctalText(value->text, &number) || number > high) {
      return Fail(where, key, "expected octal digits up to " + Octal(high, 1));
    }
    *out = static_cast<T>(number);
    return true;
  }

  bool RegisterField(const JsonValue& object, const std::string& where, const char* key,
                     uint64_t high, Register* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kString);
    if (value == nullptr) return false;
    const std::string& text = value->text;
    uint64_t magnitude = 0;
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-') ||
        !OctalText(text.substr(1), &magnitude) || magnitude > high) {
      return Fail(where, key, "expected a sign and octal digits up to " + Octal(high, 1));
    }
    *out = Register{text[0] == '-' ? 1u : 0u, magnitude};
    return true;
  }

  bool Choice(const JsonValue& object, const std::string& where, const char* key,
              const char* const* names, int count, int* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kString);
    if (value == nullptr) return false;
    for (int i = 0; i < count; ++i) {
      if (value->text == names[i]) {
        *out = i;
        return true;
      }
    }
    std::string allowed;
    for (int i = 0; i < count; ++i) allowed += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
    return Fail(where, key, "expected one of " + allowed);
  }

  bool Text(const JsonValue& object, const std::string& where, const char* key, std::string* out) {
    const JsonValue* value = Get(object, where, key, JsonValue::kString);
    if (value == nullptr) return false;
    *out = value->text;
    return true;
  }

  bool Flags(const JsonValue& object, const std::string& where, const char* key, bool* out,
             size_t count) {
    const JsonValue* value = Get(object, where, key, JsonValue::kArray);
    if (value == nullptr) return false;
    if (value->items.size() != count) {
      return Fail(where, key, "expected " + std::to_string(count) + " of true or false");
    }
    for (size_t i = 0; i < count; ++i) {
      if (value->items[i].kind != JsonValue::kBool) {
        return Fail(where, key, "expected " + std::to_string(count) + " of true or false");
      }
      out[i] = value->items[i].boolean;
    }
    return true;
  }

  bool Fail(const std::string& where, const std::string& key, const std::string& reason) {
    if (error.empty()) error = (where.empty() ? "" : where + ".") + key + ": " + reason;
    return false;
  }

  static bool Decimal(const std::string& text, uint64_t* out) {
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

  static bool OctalText(const std::string& text, uint64_t* out) {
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

  std::string error;
};

bool DecodeUnit(Decoder& d, const JsonValue& unit, int index, UnitImage* out) {
  const std::string where = "units." + UnitName(index);
  if (unit.kind != JsonValue::kObject) return d.Fail("units", UnitName(index), "expected an object");
  IOComponent& r = out->record;
  int direction = 0;
  std::string record;
  if (!d.Text(unit, where, "path", &r.path) || !d.Flag(unit, where, "open", &out->open) ||
      !d.Unsigned(unit, where, "offset", static_cast<uint64_t>(INT64_MAX), &out->offset) ||
      !d.Flag(unit, where, "ready", &r.ready) || !d.Flag(unit, where, "reading", &r.reading) ||
      !d.Flag(unit, where, "backward", &r.backward) ||
      !d.Unsigned(unit, where, "wordCount", kDeckWordsPerCard, &r.wordCount) ||
      !d.Unsigned(unit, where, "unitAddress", kAddressMask, &r.unitAddress) ||
      !d.Unsigned(unit, where, "position", UINT64_MAX, &r.position) ||
      !d.Flag(unit, where, "gapWritten", &r.gapWritten) ||
      !d.Choice(unit, where, "direction", kDirectionNames, 3, &direction) ||
      !d.Flag(unit, where, "everSelected", &r.everSelected) ||
      !d.Text(unit, where, "record", &record)) {
    return false;
  }
  r.tapeDirection = static_cast<TapeDirection>(direction);
  // 24 words of octal digits, one space apart.
  size_t at = 0;
  for (int i = 0; i < kDeckWordsPerCard; ++i) {
    const size_t end = std::min(record.find(' ', at), record.size());
    if (at >= record.size() || !Decoder::OctalText(record.substr(at, end - at), &r.cardBuffer[i])) {
      return d.Fail(where, "record", "expected 24 words in octal");
    }
    at = end + 1;
  }
  if (at < record.size() + 1) return d.Fail(where, "record", "expected 24 words in octal");
  if (out->open && r.path.empty()) return d.Fail(where, "open", "an open unit needs a path");
  if (out->open && index == 2) return d.Fail(where, "open", "the printer has no file");
  if (index >= 3 && index < 3 + kTapeUnits) {
    int mount = 0;
    if (!d.Choice(unit, where, "mount", kMountNames, 3, &mount) ||
        !d.Text(unit, where, "mountPath", &out->mountPath)) {
      return false;
    }
    out->mount = static_cast<Mount>(mount);
    if ((out->mount == kNoMount) != out->mountPath.empty()) {
      return d.Fail(where, "mountPath", "a mounted tape needs a path, an empty unit none");
    }
  }
  return true;
}

bool DecodeMachine(Decoder& d, const JsonValue& root, MachineImage* image) {
  const JsonValue* panel = d.Get(root, "", "panel", JsonValue::kObject);
  if (panel == nullptr) return false;
  int mode = 0;
  static const char* const kModes[] = {"automatic", "manual"};
  if (!d.Flag(*panel, "panel", "power", &image->power) ||
      !d.Choice(*panel, "panel", "mode", kModes, 2, &mode) ||
      !d.Choice(*panel, "panel", "loadSelector", kSelectorNames, 3, &image->loadSelector) ||
      !d.Flags(*panel, "panel", "senseSwitches", image->senseSwitches, 6) ||
      !d.OctalField(*panel, "panel", "instructionEntry", kHwordMask, &image->instructionEntry) ||
      !d.OctalField(*panel, "panel", "mqEntry", kHwordMask, &image->mqEntry)) {
    return false;
  }
  image->manualMode = mode == 1;

  const JsonValue* registers = d.Get(root, "", "registers", JsonValue::kObject);
  if (registers == nullptr ||
      !d.OctalField(*registers, "registers", "ic", kAddressMask, &image->ic) ||
      !d.OctalField(*registers, "registers", "ir", kHwordMask, &image->ir) ||
      !d.RegisterField(*registers, "registers", "ac", kAcMagnitudeMask, &image->ac) ||
      !d.RegisterField(*registers, "registers", "mq", kMagnitudeMask, &image->mq) ||
      !d.RegisterField(*registers, "registers", "mr", kMagnitudeMask, &image->mr)) {
    return false;
  }

  const JsonValue* indicators = d.Get(root, "", "indicators", JsonValue::kObject);
  if (indicators == nullptr ||
      !d.Flag(*indicators, "indicators", "programStop", &image->stopped) ||
      !d.Flag(*indicators, "indicators", "overflow", &image->overflow) ||
      !d.Flag(*indicators, "indicators", "copyCheck", &image->copyCheck) ||
      !d.Flag(*indicators, "indicators", "tapeCheck", &image->tapeCheck) ||
      !d.Flag(*indicators, "indicators", "divideCheck", &image->divideCheck) ||
      !d.Flag(*indicators, "indicators", "inputOutput", &image->ioIndicator) ||
      !d.Flags(*indicators, "indicators", "senseLights", image->senseLights, 4)) {
    return false;
  }

  const JsonValue* run = d.Get(root, "", "run", JsonValue::kObject);
  int halfStep = 0, debugStop = 0;
  if (run == nullptr || !d.Unsigned(*run, "run", "instructions", UINT64_MAX, &image->instructions) ||
      !d.Choice(*run, "run", "halfStep", kHalfStepNames, 3, &halfStep) ||
      !d.OctalField(*run, "run", "halfStepLocation", kAddressMask, &image->halfStepLocation) ||
      !d.Choice(*run, "run", "debugStop", kDebugStopNames, static_cast<int>(std::size(kDebugStopNames)), &debugStop) ||
      !d.OctalField(*run, "run", "debugAddress", kAddressMask, &image->debugAddress) ||
      !d.OctalField(*run, "run", "debugLocation", kAddressMask, &image->debugLocation)) {
    return false;
  }
  image->halfStep = static_cast<HalfStepPhase>(halfStep);
  image->debugStop = static_cast<DebugStop>(debugStop);

  const JsonValue* units = d.Get(root, "", "units", JsonValue::kObject);
  if (units == nullptr) return false;
  std::string selected;
  if (!d.Text(*units, "units", "selected", &selected)) return false;
  image->selected = -2;
  if (selected == "none") image->selected = -1;
  for (int i = 0; i < kUnitCount; ++i) {
    if (selected == UnitName(i)) image->selected = i;
  }
  if (image->selected == -2) return d.Fail("units", "selected", "no unit is named \"" + selected + "\"");
  for (int i = 0; i < 3; ++i) {
    const JsonValue* unit = d.Get(*units, "units", UnitName(i).c_str(), JsonValue::kObject);
    if (unit == nullptr || !DecodeUnit(d, *unit, i, &image->units[i])) return false;
  }
  const JsonValue* tapes = d.Get(*units, "units", "tapes", JsonValue::kArray);
  const JsonValue* drums = d.Get(*units, "units", "drums", JsonValue::kArray);
  if (tapes == nullptr || drums == nullptr) return false;
  if (tapes->items.size() != kTapeUnits) return d.Fail("units", "tapes", "expected 4 tapes");
  if (drums->items.size() != kDrumUnits) return d.Fail("units", "drums", "expected 4 drums");
  for (int t = 0; t < kTapeUnits; ++t) {
    if (!DecodeUnit(d, tapes->items[t], 3 + t, &image->units[3 + t])) return false;
  }
  for (int k = 0; k < kDrumUnits; ++k) {
    const int index = 3 + kTapeUnits + k;
    if (!DecodeUnit(d, drums->items[k], index, &image->units[index])) return false;
  }
  const JsonValue* counters = d.Get(*units, "units", "counters", JsonValue::kObject);
  if (counters == nullptr ||
      !d.Unsigned(*counters, "units.counters", "readerCards", INT_MAX, &image->readerCards) ||
      !d.Unsigned(*counters, "units.counters", "readerDeckCards", INT_MAX, &image->readerDeckCards) ||
      !d.Unsigned(*counters, "units.counters", "punchCards", INT_MAX, &image->punchCards)) {
    return false;
  }

  const JsonValue* media = d.Get(root, "", "media", JsonValue::kArray);
  if (media == nullptr) return false;
  for (const JsonValue& medium : media->items) {
    if (medium.kind != JsonValue::kObject) return d.Fail("", "media", "expected objects");
    MediumState state;
    if (!d.Text(medium, "media", "path", &state.path) ||
        !d.Flag(medium, "media", "exists", &state.exists) ||
        !d.Unsigned(medium, "media", "size", static_cast<uint64_t>(INT64_MAX), &state.size) ||
        !d.Signed64(medium, "media", "modifiedSeconds", &state.seconds) ||
        !d.Signed64(medium, "media", "modifiedNanoseconds", &state.nanoseconds)) {
      return false;
    }
    image->media.push_back(state);
  }
  // Every medium a unit holds is one the file vouches for.
  for (const UnitImage& unit : image->units) {
    for (const std::string* path : {unit.open ? &unit.record.path : nullptr,
                                    unit.mount != kNoMount ? &unit.mountPath : nullptr}) {
      if (path == nullptr) continue;
      bool listed = false;
      for (const MediumState& medium : image->media) listed = listed || medium.path == *path;
      if (!listed) return d.Fail("", "media", "the medium " + *path + " is not listed");
    }
  }

  const JsonValue* memory = d.Get(root, "", "memory", JsonValue::kObject);
  if (memory == nullptr) return false;
  if (memory->members.size() != kMemorySize / kMemoryRowCells) {
    return d.Fail("", "memory", "expected 512 rows of 8 cells");
  }
  for (unsigned row = 0; row < kMemorySize; row += kMemoryRowCells) {
    const std::string key = Octal(row, 4);
    std::string cells;
    if (!d.Text(*memory, "memory", key.c_str(), &cells)) return false;
    size_t at = 0;
    for (int i = 0; i < kMemoryRowCells; ++i) {
      const size_t end = std::min(cells.find(' ', at), cells.size());
      uint64_t cell = 0;
      if (at >= cells.size() || !Decoder::OctalText(cells.substr(at, end - at), &cell) ||
          cell > kHwordMask) {
        return d.Fail("memory", key, "expected 8 cells of 6 octal digits");
      }
      image->memory[row + i] = static_cast<uint32_t>(cell);
      at = end + 1;
    }
    if (at < cells.size() + 1) return d.Fail("memory", key, "expected 8 cells of 6 octal digits");
  }
  return true;
}

// The saving machine's media folder is the restoring machine's.
std::string Rebased(const std::string& path, const std::string& savedFolder,
                    const std::string& folder) {
  if (savedFolder.empty() || path.compare(0, savedFolder.size() + 1, savedFolder + "/") != 0) {
    return path;
  }
  return folder + path.substr(savedFolder.size());
}

std::string Describe(const MediumState& state) {
  char text[96];
  std::snprintf(text, sizeof text, "%llu bytes, modified at %lld.%09lld",
                static_cast<unsigned long long>(state.size), static_cast<long long>(state.seconds),
                static_cast<long long>(state.nanoseconds));
  return text;
}

// Why a medium is not as it was saved, or "".
std::string MediumChange(const MediumState& saved) {
  const MediumState now = LookAt(saved.path);
  if (saved.exists && !now.exists) return "the medium " + saved.path + " is missing";
  if (!saved.exists && now.exists) return "the medium " + saved.path + " has appeared since the save";
  if (saved.exists && (now.size != saved.size || now.seconds != saved.seconds ||
                       now.nanoseconds != saved.nanoseconds)) {
    return "the medium " + saved.path + " has changed since the save (now " + Describe(now) +
           "; saved " + Describe(saved) + ")";
  }
  return "";
}

// Opens a unit's saved file where its stream stood, as its selection opened
// it: the reader for reading, the punch for writing (without emptying it),
// tapes and drums for update, or for reading when the file may only be read.
FILE* OpenAt(int index, const UnitImage& unit, std::string* why) {
  const std::string& path = unit.record.path;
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
  if (fseeko(file, static_cast<off_t>(unit.offset), SEEK_SET) != 0) {
    *why = "can't find the place in the medium " + path + " (" + SystemErrorText(errno) + ")";
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::string ReadWhole(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SystemErrorText(errno);
  struct stat info;
  std::string why;
  if (::fstat(fd, &info) != 0) why = SystemErrorText(errno);
  else if (S_ISDIR(info.st_mode)) why = "it is a folder";
  else if (!S_ISREG(info.st_mode)) why = "not a regular file";
  else if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) why = "too large to be a saved machine";
  char buffer[65536];
  while (why.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = SystemErrorText(errno);
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > kMaxFileBytes) why = "too large to be a saved machine";
  }
  ::close(fd);
  return why;
}

// Holds the worker claim for its scope, so that no run starts while the
// machine is being saved or replaced.
class WorkerClaim {
 public:
  explicit WorkerClaim(Machine& m) : m_(m), held_(ClaimWorker(m)) {}
  ~WorkerClaim() {
    if (held_) ReleaseWorker(m_);
  }
  bool Held() const { return held_; }

 private:
  Machine& m_;
  bool held_;
};

}  // namespace

SavedMachineResult SaveMachine(Machine& m, const std::string& path) {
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
  std::vector<MediumState> media;
  std::string text;
  {
    MachineAccess access(m);
    text = MachineText(m, units, &media);
  }
  for (const MediumState& medium : media) {
    struct stat target, other;
    if (medium.exists && ::stat(path.c_str(), &target) == 0 &&
        ::stat(medium.path.c_str(), &other) == 0 && target.st_dev == other.st_dev &&
        target.st_ino == other.st_ino) {
      return refuse("it is the medium " + medium.path);
    }
  }
  if (std::string why = WriteBeside(path, text); !why.empty()) return refuse(why);
  result.ok = true;
  return result;
}

SavedMachineResult RestoreMachine(Machine& m, const std::string& path) {
  SavedMachineResult result;
  auto refuse = [&](const std::string& why) {
    result.error = "Can't open the saved machine " + path + ": " + why;
    return result;
  };
  WorkerClaim claim(m);
  if (!claim.Held()) return refuse("a program is running; stop it first");

  std::string text;
  if (std::string why = ReadWhole(path, &text); !why.empty()) return refuse(why);
  JsonValue root;
  std::string error;
  if (!ParseJson(text, &root, &error)) return refuse("the file is damaged or cut short (" + error + ")");
  if (root.kind != JsonValue::kObject) return refuse("not a saved machine");
  const JsonValue* format = root.Find("format");
  if (format == nullptr || format->kind != JsonValue::kString || format->text != kFormat) {
    return refuse("not a saved machine");
  }
  const JsonValue* version = root.Find("version");
  if (version == nullptr || version->kind != JsonValue::kNumber) {
    return refuse("the file is damaged (no format version)");
  }
  if (version->text != std::to_string(kSavedMachineVersion)) {
    return refuse("it is of format version " + version->text + "; this Dravik reads version " +
                  std::to_string(kSavedMachineVersion));
  }
  auto image = std::make_unique<MachineImage>();
  Decoder d;
  if (!d.Text(root, "", "mediaFolder", &image->mediaFolder) || !DecodeMachine(d, root, image.get())) {
    return refuse("the file is damaged (" + d.error + ")");
  }

  // The media, looked for in this machine's media folder.
  Units& units = UnitsOf(m);
  const std::string folder = units.MediaFolder();
  for (MediumState& medium : image->media) {
    medium.path = Rebased(medium.path, image->mediaFolder, folder);
  }
  for (UnitImage& unit : image->units) {
    unit.record.path = Rebased(unit.record.path, image->mediaFolder, folder);
    unit.mountPath = Rebased(unit.mountPath, image->mediaFolder, folder);
  }
  for (int t = 0; t < kTapeUnits; ++t) {
    const UnitImage& tape = image->units[3 + t];
    if (tape.mount == kScratchMount && tape.mountPath != units.ScratchTapePath(t + 1)) {
      return refuse("the file is damaged (units.tape " + std::to_string(t + 1) +
                    ".mountPath: a scratch tape is the media folder's scratch-" +
                    std::to_string(t + 1) + ".tape)");
    }
  }
  for (const MediumState& medium : image->media) {
    if (std::string why = MediumChange(medium); !why.empty()) return refuse(why);
  }
  std::array<FILE*, kUnitCount> files{};
  auto closeFiles = [&files] {
    for (FILE*& file : files) {
      if (file != nullptr) std::fclose(file);
      file = nullptr;
    }
  };
  for (int i = 0; i < kUnitCount; ++i) {
    if (!image->units[i].open) continue;
    std::string why;
    files[i] = OpenAt(i, image->units[i], &why);
    if (files[i] == nullptr) {
      closeFiles();
      return refuse(why);
    }
  }

  // From here on nothing can fail.
  MachineAccess access(m);
  units.CloseAll();
  std::copy(std::begin(image->memory), std::end(image->memory), m.memory);
  m.power = image->power;
  m.manualMode = image->manualMode;
  m.loadSelector = image->loadSelector;
  std::copy(std::begin(image->senseSwitches), std::end(image->senseSwitches), m.senseSwitches);
  for (int k = 0; k < 18; ++k) {
    m.instructionEntry[k] = (image->instructionEntry >> (17 - k)) & 1;
    m.mqEntry[k] = (image->mqEntry >> (17 - k)) & 1;
  }
  m.ic = image->ic;
  m.ir = image->ir;
  m.ac = image->ac;
  m.mq = image->mq;
  m.mr = image->mr;
  m.stopped = image->stopped;
  m.running = false;
  m.overflow = image->overflow;
  m.copyCheck = image->copyCheck;
  m.tapeCheck = image->tapeCheck;
  m.divideCheck = image->divideCheck;
  m.ioIndicator = image->ioIndicator;
  std::copy(std::begin(image->senseLights), std::end(image->senseLights), m.senseLights);
  m.run.executedTotal.store(image->instructions);
  m.debug.halfStep = image->halfStep;
  m.debug.halfStepLocation = image->halfStepLocation;
  m.debug.lastStop = image->debugStop;
  m.debug.stopAddress = image->debugAddress;
  m.debug.stopLocation = image->debugLocation;
  const auto records = UnitRecords(units);
  for (int i = 0; i < kUnitCount; ++i) {
    *records[i] = image->units[i].record;
    records[i]->file = files[i];
    records[i]->lastTransfer = TapeTransfer::kNone;
  }
  for (int t = 0; t < kTapeUnits; ++t) units.SetMountedPath(t + 1, image->units[3 + t].mountPath);
  units.selectedUnit = image->selected >= 0 ? records[image->selected] : nullptr;
  units.SetCardCounts(image->readerCards, image->readerDeckCards, image->punchCards);
  result.ok = true;
  return result;
}
