// The unit records, the unit address map, selection and COPY's unit side.
// What lies behind each kind of unit is in cards.cpp, tapes.cpp, drums.cpp
// and printer.cpp; file names come from media.cpp.
//
// A selection (READ, READB, WRITE) resets the record, resolves the unit's
// file the first time and keeps it open from then on, so that later
// selections and later runs go on where the file stands. Every COPY then
// moves one word. End of record and end of file reach the program only as
// skips, which the machine makes from what ReadWord returns.
#include "io/units.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/cpu.h"
#include "core/run.h"
#include "io/unit_transfer.h"

Units::Units(Machine& machine, std::string mediaFolder)
    : machine_(machine), log_(machine.log), mediaFolder_(std::move(mediaFolder)) {}

Units::~Units() {
  CloseAll();
  if (claimFd_ >= 0) ::close(claimFd_);
}

Units& AttachUnits(Machine& machine, std::string mediaFolder) {
  auto units = std::make_unique<Units>(machine, std::move(mediaFolder));
  Units& attached = *units;
  MachineAccess access(machine);
  machine.units = std::move(units);
  return attached;
}

Units& UnitsOf(Machine& machine) { return static_cast<Units&>(*machine.units); }

// --- the address map ---------------------------------------------------------

IOComponent* Units::UnitForAddress(uint32_t address) {
  if (address >= kDrumBase && address < kDrumBase + kDrumUnits) return &drums[address - kDrumBase];
  if (address >= kTapeBase && address < kTapeBase + kTapeUnits) return &tapes[address - kTapeBase];
  switch (address) {
    case kPrinterAddress: return &printer;
    case kPunchAddress: return &cardPunch;
    case kReaderAddress: return &cardReader;
    default: return nullptr;
  }
}

// --- shared helpers ------------------------------------------------------------

void Units::ReportWriteError(const IOComponent& unit, int error) {
  log_.Print("*** Write error\n");
  log_.Debug("*** Write error [%s]\n", SystemErrorText(error).c_str());
  RaiseCopyCheck(machine_, "*** Copy check - write error\n");
  NoteLost(unit, error);
}

void Units::NoteLost(const IOComponent& unit, int error) {
  lostOutput_.fetch_add(1);
  const std::string& path = unit.path;
  if (std::find(lostFiles_.begin(), lostFiles_.end(), path) != lostFiles_.end()) return;
  lostFiles_.push_back(path);
  log_.Print("*** Output lost: %s (%s)\n", path.c_str(), SystemErrorText(error).c_str());
}

std::vector<std::string> Units::LostFiles() {
  MachineAccess access(machine_);
  return lostFiles_;
}

// Closing a file puts out what its stream still holds: a failure there is
// output lost too.
void Units::CloseUnitFile(IOComponent& unit) {
  if (unit.file == nullptr) return;
  errno = 0;
  if (std::fclose(unit.file) != 0) NoteLost(unit, errno);
  unit.file = nullptr;
}

// A tape file is locked while its unit has it open: shared while it is
// read, exclusive once it is written, so that two processes (two runs with
// different media folders, a console and a run) never write one tape
// together nor read a tape another writes. False, errno kInUse, when
// another process has it.
bool Units::LockTape(IOComponent& tape, bool writing) {
  if (tape.file == nullptr) return true;
  if (::flock(fileno(tape.file), (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return true;   // a file system without locks
  errno = kInUse;
  return false;
}

std::string SystemErrorText(int error) {
  if (error == 0) return "end of file";
  if (error == kNotRegularFile) return "not a regular file";
  if (error == kInUse) return "in use by another program";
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
  const std::string m(mode);
  const bool write = m == "wb";
  const bool append = m == "ab";
  const int access = write ? O_WRONLY : append ? O_WRONLY | O_APPEND : m == "r+b" ? O_RDWR : O_RDONLY;
  // O_NONBLOCK: a FIFO opens at once (or fails) and is refused below. No
  // O_TRUNC yet: the file is truncated only once it is known to be regular.
  const int fd = ::open(path.c_str(), access | (write || append ? O_CREAT : 0) | O_NONBLOCK | O_CLOEXEC,
                        0666);
  if (fd < 0) {
    if (errno == ENXIO) errno = kNotRegularFile;  // a FIFO with no reader
    return nullptr;
  }
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) error = errno;
  else if (S_ISDIR(info.st_mode)) error = EISDIR;
  else if (!S_ISREG(info.st_mode)) error = kNotRegularFile;
  else if (write && ::ftruncate(fd, 0) != 0) error = errno;
  if (error == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = error == 0 ? ::fdopen(fd, mode) : nullptr;
  if (file == nullptr) {
    if (error == 0) error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

namespace {

// Creates an empty file at `path` when none exists; never truncates, never
// blocks on a FIFO.
void CreateIfMissing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

}  // namespace

void Units::ResetForSelection(IOComponent& unit, uint32_t address, bool reading, bool backward) {
  unit.ready = false;
  unit.backward = backward;
  unit.wordCount = 0;
  std::fill(std::begin(unit.cardBuffer), std::end(unit.cardBuffer), 0);
  unit.unitAddress = address;
  unit.reading = reading;
  unit.everSelected = true;
  machine_.copyCheck = false;
  machine_.ioIndicator = false;
}

void Units::MarkReady(IOComponent& unit) {
  unit.ready = true;
  machine_.ioIndicator = true;
}

// Opens a unit file for a reading selection. Drums and tapes are opened for
// update; a file the user may only read (a saved tape without its write
// permission, a deck copied from a read-only place) is still read, and a
// later write to it fails with a copy check. The card reader never writes.
FILE* Units::OpenForReading(const IOComponent& unit) {
  if (&unit == &cardReader) return OpenUnitFile(unit.path, "rb");
  FILE* file = OpenUnitFile(unit.path, "r+b");
  if (file == nullptr && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    file = OpenUnitFile(unit.path, "rb");
  }
  return file;
}

// The file behind a unit address at its selection: a fixed name in the
// media folder (created first when missing), the mounted tape, or "".
std::string Units::UnitFilePath(uint32_t address) {
  if (address >= kTapeBase && address < kTapeBase + kTapeUnits) {
    return tapePaths_[address - kTapeBase];
  }
  if (!EnsureMediaFolder()) {
    // A run goes no further without its media; the operator has been told.
    StopMachine(machine_);
    return "";
  }
  if (address >= kDrumBase && address < kDrumBase + kDrumUnits) {
    return DrumPath(static_cast<int>(address - kDrumBase) + 1);
  }
  if (address == kPunchAddress) return PunchDeckPath();
  if (address == kReaderAddress) return ReaderDeckPath();
  return "";
}

// A selected unit without a file: a tape unit with nothing mounted, which
// the message names with the way to mount one, or any unit when the media
// folder could not be made (reported already).
void Units::ReportNothingMounted(const IOComponent& unit) {
  if (!IsTape(&unit)) {
    log_.Print("*** No I/O device mounted\n");
    return;
  }
  const int tape = static_cast<int>(&unit - &tapes[0]) + 1;
  UnmountTape(tapes[tape - 1]);
  const std::string hint =
      tapeMountHint ? tapeMountHint(tape) : "mount a scratch tape or a saved tape on it first";
  log_.Print("*** No tape mounted on tape unit %d (%u): %s\n", tape,
             kTapeBase + static_cast<uint32_t>(tape - 1), hint.c_str());
}

// --- selection -------------------------------------------------------------------

void Units::SelectForReading(uint32_t address, bool backward) {
  IOComponent* unit = UnitForAddress(address);
  if (unit == nullptr || unit == &printer || unit == &cardPunch) {
    selectedUnit = nullptr;
    return;
  }
  if (IsDrum(unit)) {
    unit->position = 0;
  } else if (IsTape(unit)) {
    unit->everSelected = true;
    if (unit->tapeDirection == TapeDirection::kWriting) {
      // A tape being written only becomes the selected unit: later COPYs
      // go on writing.
      selectedUnit = unit;
      return;
    }
    unit->tapeDirection = TapeDirection::kReading;
    machine_.mq = Register{};
  } else {
    // The card reader passes over the rest of a partly read card.
    const uint64_t rest = unit->position % kDeckWordsPerCard;
    if (rest != 0 && unit->position <= UINT64_MAX - kDeckWordsPerCard) {
      unit->position += kDeckWordsPerCard - rest;
    }
  }

  selectedUnit = unit;
  ResetForSelection(*unit, address, true, backward);

  // A record with a name but no file (its open failed, or a saved machine
  // named it without opening it) opens it now: the unit is ready only with
  // a file to read.
  if (!unit->path.empty() && unit->file != nullptr) {
    MarkReady(*unit);
    SkipToNextRecord();
  } else {
    std::string path = UnitFilePath(address);
    if (path.empty()) {
      ReportNothingMounted(*unit);
    } else {
      unit->path = path;
      CloseUnitFile(*unit);
      unit->lastTransfer = TapeTransfer::kNone;
      unit->file = OpenForReading(*unit);
      if (unit->file != nullptr && IsTape(unit) && !LockTape(*unit, false)) {
        std::fclose(unit->file);
        unit->file = nullptr;
        errno = kInUse;
      }
      if (unit->file != nullptr) {
        MarkReady(*unit);
        log_.Print("Reading from %s\n", path.c_str());
        log_.Debug("Reading from %s\n", path.c_str());
      } else {
        const int error = errno;
        // A medium that is not a file at all is the operator's to hear of;
        // a missing one is the usual state of an unused unit, but a drum
        // read has nothing to give: its copy check names the file here.
        if (error == kNotRegularFile || error == kInUse || IsDrum(unit)) {
          log_.Print("*** Error opening I/O component: %s (%s)\n", path.c_str(),
                     SystemErrorText(error).c_str());
        }
        log_.Debug("fopen failed (%s) [path = %s]\n", SystemErrorText(error).c_str(), path.c_str());
      }
    }
  }

  if (unit == &cardReader && unit->ready && unit->file != nullptr) UpdateReaderCardCounter();
}

void Units::SelectForWriting(uint32_t address) {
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
    WriteRecordGap(selectedUnit);  // ends the record of the tape selected until now
    selectedUnit = unit;
    unit->everSelected = true;
    if (unit->tapeDirection == TapeDirection::kReading) return;  // being read: COPYs go on reading
    unit->tapeDirection = TapeDirection::kWriting;
    unit->gapWritten = false;
    mode = "r+b";
  } else if (unit == &printer) {
    CloseUnitFile(*unit);  // the printer never has one
  } else {
    // The punch is a stacker: its file holds every card punched since it
    // was last saved or emptied, and new cards go on at its end.
    mode = "ab";
  }

  selectedUnit = unit;
  ResetForSelection(*unit, address, false, false);

  // A record with a name but no file (a READ of a missing drum before, a
  // saved machine's punch named but not open) opens, or creates, its file
  // below: a unit is ready for words only with a file to take them.
  if (mode == nullptr || (!unit->path.empty() && unit->file != nullptr)) {
    if (IsTape(unit) && !LockTape(*unit, true)) {
      // Read so far, and another process reads or writes it too: no record
      // is open here, so no gap may be written for one.
      unit->tapeDirection = TapeDirection::kNone;
      unit->gapWritten = true;
      log_.Print("*** Error opening I/O component: %s (%s)\n", unit->path.c_str(),
                 SystemErrorText(kInUse).c_str());
      return;
    }
    MarkReady(*unit);
    return;
  }

  std::string path = UnitFilePath(address);
  if (path.empty()) {
    ReportNothingMounted(*unit);
    return;
  }
  CloseUnitFile(*unit);
  unit->lastTransfer = TapeTransfer::kNone;
  if (std::strcmp(mode, "wb") != 0 && std::strcmp(mode, "ab") != 0) CreateIfMissing(path);
  unit->file = OpenUnitFile(path, mode);
  if (unit->file != nullptr && IsTape(unit) && !LockTape(*unit, true)) {
    std::fclose(unit->file);
    unit->file = nullptr;
    errno = kInUse;
  }
  if (unit->file != nullptr) {
    unit->path = path;
    if (unit == &cardPunch) {
      // The cards already in the stacker: the next card follows them. A
      // short last card (a write that failed) is completed with blank
      // rows, so that every new card stays a whole card of the deck.
      struct stat info;
      const uint64_t bytes = ::fstat(fileno(unit->file), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
      const uint64_t cardBytes = 8 * kDeckWordsPerCard;
      const uint64_t whole = (bytes + cardBytes - 1) / cardBytes * cardBytes;
      if (whole != bytes) {
        if (::ftruncate(fileno(unit->file), static_cast<off_t>(whole)) == 0) {
          log_.Print("*** Card punch: %s was %llu bytes, not whole cards of %llu bytes; its last card is "
                     "completed with blank rows\n",
                     path.c_str(), static_cast<unsigned long long>(bytes),
                     static_cast<unsigned long long>(cardBytes));
        } else {
          NoteLost(*unit, errno);
        }
      }
      unit->position = whole / 8;
    }
    MarkReady(*unit);
    log_.Print("Writing to %s\n", path.c_str());
    log_.Debug("Writing to %s\n", path.c_str());
  } else {
    // The path is not kept: the next WRITE tries the file again and reports
    // again, rather than taking words it has nowhere to put.
    int error = errno;
    log_.Print("*** Error opening I/O component: %s (%s)\n", path.c_str(),
               SystemErrorText(error).c_str());
    log_.Debug("*** Error opening I/O component [%s]\n", SystemErrorText(error).c_str());
  }
}

void Units::WriteEndOfFile(uint32_t address) { WriteTapeEndOfFile(address); }
void Units::Rewind(uint32_t address) { RewindTape(address); }

void Units::SetDrumAddress(uint32_t address) {
  // Whatever the selected unit is: the card reader takes it as the index of
  // its next word, tapes ignore it.
  if (selectedUnit != nullptr) selectedUnit->position = address & ~1u;
}

// --- COPY ----------------------------------------------------------------------------

CopyState Units::SelectedState() {
  IOComponent* unit = selectedUnit;
  if (unit == nullptr) return CopyState::kNoUnit;
  if (!unit->ready) return CopyState::kNotReady;
  if (unit->reading) return CopyState::kReading;
  // A writing unit takes at most one card's worth after its selection.
  return unit->wordCount >= kDeckWordsPerCard ? CopyState::kNotReady : CopyState::kWriting;
}

void Units::WriteWord(uint64_t word) {
  IOComponent* unit = selectedUnit;
  if (IsDrum(unit)) {
    WriteToDrum(*unit, word);
  } else if (IsTape(unit)) {
    WriteToTape(*unit, word);
  } else if (unit == &printer || unit == &cardPunch) {
    unit->cardBuffer[unit->wordCount++] = word;
    if (unit->wordCount == kDeckWordsPerCard) {
      if (unit == &printer) PrintLine();
      else PunchCard();
    }
  }
}

UnitTransfer Units::ReadWord() {
  IOComponent* unit = selectedUnit;
  if (IsDrum(unit)) return ReadFromDrum(*unit);
  if (IsTape(unit)) return ReadFromTape(*unit);
  if (unit == &cardReader) return ReadFromReader();
  return UnitTransfer{};
}

// --- end of run and the end ----------------------------------------------------------

void Units::MachineStopped() {
  if (selectedUnit) selectedUnit->ready = false;
}

// A tape stops at the end of a run, and a stopping tape ends its record:
// every tape with a record open gets its gap, also one the program left
// for another unit (a WRITE to the printer after the tape's last COPY).
void Units::EndOfRun() {
  PrintLine();
  PunchEndOfRun();
  for (IOComponent& tape : tapes) WriteRecordGap(&tape);
  FlushTapeWords();
  paper.RunEnded();
}

void Units::CloseAll() {
  MachineAccess access(machine_);
  for (IOComponent* unit : {&cardReader, &cardPunch, &printer}) {
    CloseUnitFile(*unit);
    *unit = IOComponent{};
  }
  for (IOComponent& tape : tapes) {
    CloseUnitFile(tape);
    tape = IOComponent{};
  }
  for (IOComponent& drum : drums) {
    CloseUnitFile(drum);
    drum = IOComponent{};
  }
  selectedUnit = nullptr;
  tapePaths_ = {};
  readerCards_ = 0;
  readerDeckCards_ = 0;
  punchCards_ = 0;
}
