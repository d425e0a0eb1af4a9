// The unit records, the unit address map and the eight input-output
// instructions. What lies behind each kind of unit is in cards.cpp,
// tapes.cpp, drums.cpp and printer.cpp; file names come from media.cpp.
//
// A selection (READ, READB, WRITE) resets the record, resolves the unit's
// file the first time and keeps it open from then on, so that later
// selections and later runs go on where the file stands. Every COPY then
// moves one word. End of record and end of file reach the program only as
// skips: skip one (IC + 1) or skip two (IC + 2).
#include "io/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/media.h"
#include "io/unit_transfer.h"

IOComponent cardReader;
IOComponent cardPunch;
IOComponent printer;
IOComponent tapes[4];
IOComponent drums[4];
IOComponent* selectedUnit = nullptr;

// --- the address map ---------------------------------------------------------

IOComponent* UnitForAddress(uint32_t address) {
  if (address >= kDrumBase && address < kDrumBase + 4) return &drums[address - kDrumBase];
  if (address >= kTapeBase && address < kTapeBase + 4) return &tapes[address - kTapeBase];
  switch (address) {
    case kPrinterAddress: return &printer;
    case kPunchAddress: return &cardPunch;
    case kReaderAddress: return &cardReader;
    default: return nullptr;
  }
}

bool IsTape(const IOComponent* unit) {
  return unit != nullptr && unit >= &tapes[0] && unit < &tapes[4];
}

bool IsDrum(const IOComponent* unit) {
  return unit != nullptr && unit >= &drums[0] && unit < &drums[4];
}

// --- shared helpers ------------------------------------------------------------

void StoreUnitWord(uint64_t word, bool fullWord, uint32_t address) {
  address &= kAddressMask;
  const bool whole = fullWord && (address & 1) == 0;
  const uint64_t v = whole ? word : (word & kHwordMask) << 18;
  Machine.mq = UnpackWord(v);
  const uint32_t left = static_cast<uint32_t>(v >> 18) & kHwordMask;
  if (fullWord) {
    Machine.memory[address & ~1u] = left;
    Machine.memory[address | 1u] = static_cast<uint32_t>(v) & kHwordMask;
  } else {
    Machine.memory[address] = left;
  }
}

uint64_t OperandUnitWord(bool fullWord, uint32_t address) {
  ReadOperand(fullWord ? 1 : 0, address & kAddressMask);
  Machine.mq = Machine.mr;
  return PackWord(Machine.mr.sign, Machine.mr.magnitude);
}

void SkipInstructions(uint32_t count) {
  Machine.ic = (Machine.ic + count) & kAddressMask;
}

void RaiseCopyCheck(const char* message) {
  Machine.copyCheck = true;
  LogPrint("%s", message);
  StopMachine();
}

void ReportWriteError(int error) {
  LogPrint("*** Write error\n");
  DebugPrint("*** Write error [%s]\n", SystemErrorText(error).c_str());
  RaiseCopyCheck("*** Copy check - write error\n");
}

std::string SystemErrorText(int error) {
  if (error == 0) return "end of file";
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

bool SeekToWord(FILE* file, uint64_t wordIndex) {
  // A drum address runs on without bound and SETDR reaches the card reader's
  // word index too: refuse an offset off_t cannot hold instead of wrapping.
  constexpr uint64_t kMaxWordIndex = static_cast<uint64_t>(LLONG_MAX) / 8;
  static_assert(sizeof(off_t) == 8, "large file offsets are needed");
  if (wordIndex > kMaxWordIndex) {
    errno = EOVERFLOW;
    return false;
  }
  return fseeko(file, static_cast<off_t>(wordIndex * 8), SEEK_SET) == 0;
}

FILE* OpenUnitFile(const std::string& path, const char* mode) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  // Close-on-exec: a browser or helper the GUI starts inherits no medium.
  return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
}

namespace {

void CloseUnitFile(IOComponent& unit) {
  if (unit.file != nullptr) std::fclose(unit.file);
  unit.file = nullptr;
}

void ResetForSelection(IOComponent& unit, uint32_t address, bool reading, bool backward) {
  unit.ready = false;
  unit.backward = backward;
  unit.wordCount = 0;
  std::fill(std::begin(unit.cardBuffer), std::end(unit.cardBuffer), 0);
  unit.unitAddress = address;
  unit.reading = reading;
  unit.everSelected = true;
  Machine.copyCheck = false;
  Machine.ioIndicator = false;
}

void MarkReady(IOComponent& unit) {
  unit.ready = true;
  Machine.ioIndicator = true;
}

// Opens a unit file for a reading selection. Drums and tapes are opened for
// update; a file the user may only read (a saved tape without its write
// permission, a deck copied from a read-only place) is still read, and a
// later write to it fails with a copy check. The card reader never writes.
FILE* OpenForReading(const IOComponent& unit) {
  if (&unit == &cardReader) return OpenUnitFile(unit.path, "rb");
  FILE* file = OpenUnitFile(unit.path, "r+b");
  if (file == nullptr && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    file = OpenUnitFile(unit.path, "rb");
  }
  return file;
}

// Creates an empty file at `path` when none exists; never truncates.
void CreateIfMissing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

}  // namespace

// --- selection -------------------------------------------------------------------

void SelectForReading(uint32_t address, bool backward) {
  IOComponent* unit = UnitForAddress(address);
  if (unit == nullptr || unit == &printer || unit == &cardPunch) {
    selectedUnit = nullptr;
    return;
  }
  if (IsDrum(unit)) {
    unit->position = 0;
  } else if (IsTape(unit)) {
    unit->everSelected = true;
    if (unit->tapeDirection == 2) {
      // A tape being written only becomes the selected unit: later COPYs
      // go on writing.
      selectedUnit = unit;
      return;
    }
    unit->tapeDirection = 1;
    Machine.mq = Register{};
  } else {
    // The card reader passes over the rest of a partly read card.
    const uint64_t rest = unit->position % 24;
    if (rest != 0 && unit->position <= UINT64_MAX - 24) unit->position += 24 - rest;
  }

  selectedUnit = unit;
  ResetForSelection(*unit, address, true, backward);

  if (!unit->path.empty()) {
    MarkReady(*unit);
    SkipToNextRecord();
  } else {
    std::string path = MediaPath(address);
    if (path.empty()) {
      if (IsTape(unit)) UnmountTape(*unit);
      LogPrint("*** No I/O device mounted\n");
    } else {
      unit->path = path;
      CloseUnitFile(*unit);
      if (IsTape(unit)) ForgetTapeTransfer(*unit);
      unit->file = OpenForReading(*unit);
      if (unit->file != nullptr) {
        MarkReady(*unit);
        LogPrint("Reading from %s\n", path.c_str());
        DebugPrint("Reading from %s\n", path.c_str());
      } else {
        DebugPrint("fopen failed (%s) [path = %s]\n", SystemErrorText(errno).c_str(),
                   path.c_str());
      }
    }
  }

  if (unit == &cardReader && unit->ready && unit->file != nullptr) UpdateReaderCardCounter();
}

void SelectForWriting(uint32_t address) {
  IOComponent* unit = UnitForAddress(address);
  if (unit == nullptr || unit == &cardReader) {
    selectedUnit = nullptr;
    return;
  }
  const char* mode = nullptr;
  if (IsDrum(unit)) {
    unit->position = 0;
    mode = "r+b";
  } else if (IsTape(unit)) {
    WriteRecordGap();  // ends the record of the tape selected until now
    selectedUnit = unit;
    unit->everSelected = true;
    if (unit->tapeDirection == 1) return;  // being read: COPYs go on reading
    unit->tapeDirection = 2;
    unit->gapWritten = false;
    mode = "r+b";
  } else if (unit == &printer) {
    CloseUnitFile(*unit);  // the printer never has one
  } else {
    mode = "wb";  // the punch: created or truncated at its first WRITE
  }

  selectedUnit = unit;
  ResetForSelection(*unit, address, false, false);

  if (mode == nullptr || !unit->path.empty()) {
    MarkReady(*unit);
    return;
  }

  std::string path = MediaPath(address);
  if (path.empty()) {
    if (IsTape(unit)) UnmountTape(*unit);
    LogPrint("*** No I/O device mounted\n");
    return;
  }
  CloseUnitFile(*unit);
  if (IsTape(unit)) ForgetTapeTransfer(*unit);
  if (std::strcmp(mode, "wb") != 0) CreateIfMissing(path);
  unit->file = OpenUnitFile(path, mode);
  if (unit->file != nullptr) {
    unit->path = path;
    MarkReady(*unit);
    LogPrint("Writing to %s\n", path.c_str());
    DebugPrint("Writing to %s\n", path.c_str());
  } else {
    // The path is not kept: the next WRITE tries the file again and reports
    // again, rather than taking words it has nowhere to put.
    int error = errno;
    LogPrint("*** Error opening I/O component\n");
    DebugPrint("*** Error opening I/O component [%s]\n", SystemErrorText(error).c_str());
  }
}

// --- SETDR and SENSE -----------------------------------------------------------------

void SetDrumAddress(uint32_t address) {
  // Whatever the selected unit is: the card reader takes it as the index of
  // its next word, tapes ignore it.
  if (selectedUnit != nullptr) selectedUnit->position = address & ~1u;
}

void SenseOperation(uint32_t address) {
  if (address == 64) {
    for (bool& light : Machine.senseLights) light = false;
  } else if (address >= 65 && address <= 68) {
    Machine.senseLights[address - 65] = true;
  } else if (address >= 69 && address <= 74) {
    if (Machine.senseSwitches[address - 69]) SkipInstructions(1);
  }
}

// --- COPY ----------------------------------------------------------------------------

void CopyWord(bool fullWord, uint32_t address) {
  IOComponent* unit = selectedUnit;
  if (unit == nullptr) {
    RaiseCopyCheck("*** Copy check\n");
    return;
  }
  if (!unit->reading) {
    if (!unit->ready || unit->wordCount >= 24) {
      RaiseCopyCheck("*** Copy check - not ready\n");
      return;
    }
    const uint64_t word = OperandUnitWord(fullWord, address);
    if (IsDrum(unit)) {
      CopyToDrum(*unit, word);
    } else if (IsTape(unit)) {
      CopyToTape(*unit, word);
    } else if (unit == &printer || unit == &cardPunch) {
      unit->cardBuffer[unit->wordCount++] = word;
      if (unit->wordCount == 24) {
        if (unit == &printer) PrintLine();
        else PunchCard();
      }
    }
    return;
  }
  if (!unit->ready) {
    RaiseCopyCheck("*** Copy check - not ready\n");
    return;
  }
  if (IsDrum(unit)) CopyFromDrum(*unit, fullWord, address);
  else if (IsTape(unit)) CopyFromTape(*unit, fullWord, address);
  else if (unit == &cardReader) CopyFromReader(fullWord, address);
}

// --- the handler table's entries -------------------------------------------------------

void HandleRead(uint32_t, uint32_t address) { SelectForReading(address, false); }
void HandleReadBackward(uint32_t, uint32_t address) { SelectForReading(address, true); }
void HandleWrite(uint32_t, uint32_t address) { SelectForWriting(address); }
void HandleWriteEndOfFile(uint32_t, uint32_t address) { WriteEndOfFile(address); }
void HandleRewind(uint32_t, uint32_t address) { RewindTape(address); }
void HandleSetDrum(uint32_t, uint32_t address) { SetDrumAddress(address); }
void HandleSense(uint32_t, uint32_t address) { SenseOperation(address); }
void HandleCopy(uint32_t sign, uint32_t address) { CopyWord(sign != 0, address); }

// --- end of run and process end ----------------------------------------------------------

void EndOfRunFlush() {
  PrintLine();
  PunchEndOfRun();
  WriteRecordGap();
  FlushTapeWords();
}

void CloseAllUnits() {
  MachineAccess access;
  auto reset = [](IOComponent& unit) {
    CloseUnitFile(unit);
    unit = IOComponent{};
  };
  reset(cardReader);
  reset(cardPunch);
  reset(printer);
  for (IOComponent& tape : tapes) {
    reset(tape);
    ForgetTapeTransfer(tape);
  }
  for (IOComponent& drum : drums) reset(drum);
  selectedUnit = nullptr;
  tapePaths = {};
  ForgetCardCounts();
}
