// The four magnetic drums and their drum files.
//
// The word at drum address h (always even) lives at byte 8 x h of the file;
// the 8 bytes at 8 x h + 8 belong to the odd half-word address and are never
// used, so a drum file is twice as long as the words it holds. A transfer
// moves the word at the drum address and advances it by 2, without bound.
// Every word written is flushed, so the file always reflects the drum.
#include <cerrno>

#include "core/cpu.h"
#include "io/unit_transfer.h"
#include "io/unit_word.h"
#include "io/units.h"

// Moves the drum's file to its drum address; false after logging.
bool Units::SeekDrum(IOComponent& drum) {
  if (drum.file == nullptr) {
    log_.Print("*** I/O component not open\n");
    return false;
  }
  drum.position &= ~uint64_t{1};
  if (!SeekToWord(drum.file, drum.position)) {
    log_.Print("*** Seek error\n");
    return false;
  }
  return true;
}

void Units::WriteToDrum(IOComponent& drum, uint64_t word) {
  if (drum.file == nullptr) {
    // No file to take the word: never dropped without a word.
    ReportWriteError(drum, EBADF);
    return;
  }
  if (!SeekDrum(drum)) return;
  errno = 0;
  if (!WriteUnitWord(drum.file, word) || std::fflush(drum.file) != 0) {
    int error = errno;
    std::clearerr(drum.file);
    ReportWriteError(drum, error);
    return;
  }
  drum.position += 2;
}

UnitTransfer Units::ReadFromDrum(IOComponent& drum) {
  if (!SeekDrum(drum)) return UnitTransfer{};
  uint64_t word;
  errno = 0;
  if (ReadUnitWord(drum.file, word) != 8) {  // at or beyond the end of the file
    int error = errno;
    std::clearerr(drum.file);
    log_.Print("*** Read error\n");
    log_.Debug("*** Read error (2) [%s]\n", SystemErrorText(error).c_str());
    RaiseCopyCheck(machine_, "*** Copy check - read error\n");
    return UnitTransfer{};
  }
  drum.position += 2;
  return UnitTransfer{UnitTransfer::kWord, word};
}
