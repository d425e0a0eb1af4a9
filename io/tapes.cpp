// The four tape units and their tape files.
//
// A tape file is a run of unit words with no header. Records are separated
// by an end-of-record gap word and a file ends with an end-of-file gap word:
//
//   record, EOR_GAP, record, EOR_GAP, ..., last record, EOF_GAP
//
// Reading and writing use the stream's own position; the record's
// `position` is not used. Writing never shortens a file.
#include <stdio_ext.h>
#include <sys/types.h>

#include <cerrno>

#include "core/cpu.h"
#include "io/unit_transfer.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

// A C stream that is both read and written needs a seek between a read and
// a following write (and the other way round). Tape COPYs may alternate
// (a record read forward up to its gap, a gap written after words read...),
// so each tape remembers how its stream last moved data.
void PrepareTransfer(IOComponent& tape, TapeTransfer next) {
  if (tape.lastTransfer != next && tape.lastTransfer != TapeTransfer::kNone) {
    fseeko(tape.file, 0, SEEK_CUR);
  }
  tape.lastTransfer = next;
}

// Every explicit seek leaves the stream free for either direction.
bool SeekTape(IOComponent& tape, off_t offset) {
  tape.lastTransfer = TapeTransfer::kNone;
  return fseeko(tape.file, offset, SEEK_SET) == 0;
}

bool ReadTapeWord(IOComponent& tape, uint64_t& word, size_t& got) {
  PrepareTransfer(tape, TapeTransfer::kRead);
  errno = 0;
  got = ReadUnitWord(tape.file, word);
  return got == 8;
}

bool WriteTapeWord(IOComponent& tape, uint64_t word) {
  PrepareTransfer(tape, TapeTransfer::kWrite);
  return WriteUnitWord(tape.file, word);
}

}  // namespace

// Tape words are buffered until a gap is written, the tape is rewound or
// its file is closed. Each of these puts them out here first and checks:
// a file that refuses them (a full disk) has lost them, which is reported
// and counted, and the words are dropped from the stream so that it stands
// where the file ends and a REWIND after them still goes to the load point.
bool Units::PutOutTapeWords(IOComponent& tape) {
  if (tape.file == nullptr || tape.lastTransfer != TapeTransfer::kWrite) return true;
  errno = 0;
  if (std::fflush(tape.file) == 0) return true;
  const int error = errno;
  __fpurge(tape.file);
  std::clearerr(tape.file);
  tape.lastTransfer = TapeTransfer::kNone;
  log_.Print("*** Write error\n");
  NoteLost(tape, error);
  return false;
}

// A run that ends with another unit selected writes no gap, so without this
// the last words of a tape would stay in the buffer after the run, and a
// copy of the file (Save Scratch) would lack them.
void Units::FlushTapeWords() {
  MachineAccess access(machine_);
  for (IOComponent& tape : tapes) PutOutTapeWords(tape);
}

void Units::UnmountTape(IOComponent& tape) {
  MachineAccess access(machine_);
  CloseUnitFile(tape);
  tape.path.clear();
  tape.tapeDirection = TapeDirection::kNone;
  tape.ready = false;
  tape.lastTransfer = TapeTransfer::kNone;
}

// Ends the record being written on `tape` (any unit: only a tape has
// records). Only a tape that is writing has a record open: after REWIND (or
// on a tape being read) the stream stands somewhere else, and a gap there
// would overwrite data.
void Units::WriteRecordGap(IOComponent* tape) {
  if (!IsTape(tape) || tape->file == nullptr || tape->gapWritten || tape->reading ||
      tape->tapeDirection != TapeDirection::kWriting) {
    return;
  }
  errno = 0;
  bool written = WriteTapeWord(*tape, EOR_GAP);
  if (written) tape->gapWritten = true;
  if (std::fflush(tape->file) != 0) written = false;
  if (!written) {
    const int error = errno;
    __fpurge(tape->file);   // dropped here, not met again at the next flush
    std::clearerr(tape->file);
    tape->lastTransfer = TapeTransfer::kNone;
    log_.Print("*** Error writing EOR gap\n");
    NoteLost(*tape, error);
  }
  log_.Debug("Wrote EOR on tape\n");
}

void Units::SkipToNextRecord() {
  IOComponent* tape = selectedUnit;
  if (!IsTape(tape) || !tape->reading || !tape->ready || tape->file == nullptr) return;
  const off_t start = ftello(tape->file);
  if (start == 0) return;  // at the load point: the first record is ahead
  uint64_t word = 0;
  size_t got = 0;

  if (!tape->backward) {
    for (;;) {
      if (!ReadTapeWord(*tape, word, got)) {
        int error = errno;
        log_.Print(got != 0 ? "*** Read error\n" : "*** Read error - read past EOF on tape\n");
        log_.Debug("*** Read error (1) [%s]\n", SystemErrorText(error).c_str());
        UnmountTape(*tape);
        return;
      }
      if (word == EOR_GAP) return;  // just past the gap
      if (word == EOF_GAP) {        // stay before it
        SeekTape(*tape, ftello(tape->file) - 8);
        return;
      }
    }
  }

  // Backward: stop with the gap just ahead in the forward direction.
  for (off_t at = start;;) {
    if (!ReadTapeWord(*tape, word, got)) {
      int error = errno;
      log_.Print("*** Read error\n");
      log_.Debug("*** Read error (4) [%s]\n", SystemErrorText(error).c_str());
      UnmountTape(*tape);
      return;
    }
    SeekTape(*tape, at);
    if (word == EOR_GAP || word == EOF_GAP) return;
    at = at > 8 ? at - 8 : 0;
    SeekTape(*tape, at);
    if (at == 0) return;
  }
}

void Units::WriteTapeEndOfFile(uint32_t address) {
  if (address < kTapeBase || address >= kTapeBase + kTapeUnits) return;
  IOComponent& tape = tapes[address - kTapeBase];
  // Selecting another tape ends the record being written there, as WRITE
  // does; on this tape the end-of-file gap takes the place of that gap.
  if (selectedUnit != &tape) WriteRecordGap(selectedUnit);
  selectedUnit = &tape;
  tape.everSelected = true;
  if (tape.tapeDirection == TapeDirection::kReading) return;

  tape.gapWritten = true;
  SelectForWriting(address);
  if (selectedUnit == nullptr || !selectedUnit->ready) return;

  if (tape.file == nullptr) {
    log_.Print("*** I/O component not open\n");
  } else {
    errno = 0;
    bool written = WriteTapeWord(tape, EOF_GAP);
    if (std::fflush(tape.file) != 0) written = false;
    if (written) {
      log_.Debug("Wrote EOF on tape\n");
    } else {
      const int error = errno;
      __fpurge(tape.file);
      std::clearerr(tape.file);
      tape.lastTransfer = TapeTransfer::kNone;
      log_.Print("*** Error writing EOF gap\n");
      NoteLost(tape, error);
    }
    UnmountTape(tape);
  }
  selectedUnit = nullptr;
}

void Units::RewindTape(uint32_t address) {
  if (address < kTapeBase || address >= kTapeBase + kTapeUnits) return;
  IOComponent& tape = tapes[address - kTapeBase];
  if (tape.file != nullptr) {
    // std::rewind would put out the buffered words without a word about
    // a failure.
    PutOutTapeWords(tape);
    std::rewind(tape.file);  // also clears end-of-file and error state
    tape.lastTransfer = TapeTransfer::kNone;
  }
  tape.tapeDirection = TapeDirection::kNone;
}

void Units::EndRecordAndRewind(uint32_t address) {
  if (address < kTapeBase || address >= kTapeBase + kTapeUnits) return;
  IOComponent& tape = tapes[address - kTapeBase];
  if (tape.tapeDirection == TapeDirection::kWriting) {
    // The gap goes where the record being written ends, whichever unit is
    // selected now.
    WriteRecordGap(&tape);
  }
  RewindTape(address);
}

// --- COPY ----------------------------------------------------------------------

void Units::WriteToTape(IOComponent& tape, uint64_t word) {
  if (tape.file != nullptr && ftello(tape.file) > static_cast<off_t>(kTapeEndByte)) {
    RaiseCopyCheck(machine_, "*** Copy check - read off end of tape\n");  // the word still goes out
  }
  if (tape.file == nullptr) {
    log_.Print("*** I/O component not open\n");
    ReportWriteError(tape, EBADF);
    return;
  }
  errno = 0;
  if (!WriteTapeWord(tape, word)) {
    int error = errno;
    std::clearerr(tape.file);
    ReportWriteError(tape, error);
  }
}

UnitTransfer Units::ReadFromTape(IOComponent& tape) {
  if (tape.file == nullptr) {
    log_.Print("*** I/O component not open\n");
    return UnitTransfer{};
  }
  return tape.backward ? ReadTapeBackward(tape) : ReadTapeForward(tape);
}

// Forward: the word at the position. A gap stays ahead of the tape, so the
// next READ passes an end-of-record gap and finds an end-of-file gap again.
UnitTransfer Units::ReadTapeForward(IOComponent& tape) {
  const off_t p = ftello(tape.file);
  if (p > static_cast<off_t>(kTapeEndByte)) {
    RaiseCopyCheck(machine_, "*** Copy check - read off end of tape\n");  // and the read goes on
  }
  uint64_t word = 0;
  size_t got = 0;
  if (!ReadTapeWord(tape, word, got)) {
    int error = errno;
    log_.Print(got != 0 ? "*** Read error\n" : "*** Read error - no EOF on tape\n");
    log_.Debug("*** Read error (3) [rtn=%ld; %s]\n", static_cast<long>(got),
               SystemErrorText(error).c_str());
    SeekTape(tape, p);  // keep the tape on a word boundary
    RaiseCopyCheck(machine_, "*** Copy check - read error\n");
    return UnitTransfer{};
  }
  if (word == EOR_GAP) {
    tape.ready = false;
    SeekTape(tape, p);
    log_.Print("Copy - EOR\n");
    return UnitTransfer{UnitTransfer::kEndOfRecord};
  }
  if (word == EOF_GAP) {
    tape.ready = false;
    SeekTape(tape, p);
    log_.Print("Copy - EOF\n");
    return UnitTransfer{UnitTransfer::kEndOfFile};
  }
  return UnitTransfer{UnitTransfer::kWord, word};
}

// Backward: the word just before the position, which then stays there, so
// a record comes in last word first.
UnitTransfer Units::ReadTapeBackward(IOComponent& tape) {
  const off_t p = ftello(tape.file);
  if (p == 0) {  // the load point
    log_.Print("Copy - EOF (backward)\n");
    return UnitTransfer{UnitTransfer::kEndOfFile};
  }
  uint64_t word = 0;
  size_t got = 0;
  if (p < 8 || !SeekTape(tape, p - 8) || !ReadTapeWord(tape, word, got)) {
    int error = errno;
    log_.Print("*** Read error\n");
    log_.Debug("*** Read error (5) [%s]\n", SystemErrorText(error).c_str());
    UnmountTape(tape);
    return UnitTransfer{};
  }
  SeekTape(tape, p - 8);
  if (word == EOR_GAP) {
    tape.ready = false;
    log_.Print("Copy - EOR (backward)\n");
    return UnitTransfer{UnitTransfer::kEndOfRecord};
  }
  if (word == EOF_GAP) {
    tape.ready = false;
    log_.Print("*** Read error (EOF_GAP reading backwards)\n");
    log_.Debug("*** Read error (6) (EOF_GAP reading backwards)\n");
    UnmountTape(tape);
    return UnitTransfer{};
  }
  return UnitTransfer{UnitTransfer::kWord, word};
}
