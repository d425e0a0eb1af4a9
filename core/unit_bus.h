// What the machine asks of its input-output units.
//
// The core owns this interface and io/ implements it. The eight
// input-output instructions reach the units only through it: a selection
// (READ, READB, WRITE), WRITEEF, REWIND and SETDR pass their address on; a
// COPY asks what the selected unit is doing and then moves one word. The
// memory side of COPY (the operand, the store rule, the skips, COPY CHECK)
// and SENSE stay in the core.
//
// Every call comes with machine access held, from the worker or from a
// panel operation.
#pragma once

#include <cstdint>

// What a COPY finds at the selected unit.
enum class CopyState {
  kNoUnit,     // nothing selected: COPY CHECK
  kNotReady,   // selected but not ready (or a writing unit's record full)
  kReading,
  kWriting,
};

// What a reading unit gives one COPY.
struct UnitTransfer {
  enum Kind {
    kWord,          // `word` is stored
    kEndOfFile,     // skip one instruction
    kEndOfRecord,   // skip two instructions
    kNoWord,        // nothing stored, nothing skipped (the unit has logged why)
  };
  Kind kind = kNoWord;
  uint64_t word = 0;   // packed unit word
};

class UnitBus {
 public:
  virtual ~UnitBus() = default;

  virtual void SelectForReading(uint32_t address, bool backward) = 0;   // READ, READB
  virtual void SelectForWriting(uint32_t address) = 0;                  // WRITE
  virtual void WriteEndOfFile(uint32_t address) = 0;                    // WRITEEF
  virtual void Rewind(uint32_t address) = 0;                            // REWIND
  virtual void SetDrumAddress(uint32_t address) = 0;                    // SETDR
  // LOAD from a tape: the record still being written there is ended with
  // its gap, then the tape rewinds, so that the READ that follows reads it
  // from its start. Other units: a rewind (nothing).
  virtual void EndRecordAndRewind(uint32_t address) { Rewind(address); }

  virtual CopyState SelectedState() = 0;
  virtual UnitTransfer ReadWord() = 0;         // CopyState::kReading
  virtual void WriteWord(uint64_t word) = 0;   // CopyState::kWriting

  // The machine has stopped itself (a STOP, a check, the operator's
  // MANUAL, RESET or POWER OFF): the selected unit is no longer ready. A
  // debugger's stop (core/run.h) calls neither of these.
  virtual void MachineStopped() = 0;
  // The end of a run: the printer's, the punch's and the tapes' flushes.
  // Does nothing when nothing is half made, so it may come again.
  virtual void EndOfRun() = 0;
};
