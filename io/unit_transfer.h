// What the unit families share behind the handlers of units.cpp: the
// store rule, skips and copy checks, the file helpers, and each family's
// side of COPY. Not for use outside io/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/units.h"

// --- shared helpers (units.cpp) --------------------------------------------

// Stores a unit word read from a unit at `address` and copies it to MQ.
// A minus COPY to an even address takes the whole word; otherwise the
// word's right half lands in the left half-word at the address.
void StoreUnitWord(uint64_t word, bool fullWord, uint32_t address);

// The operand of a writing COPY: MR loaded by the operand size rule, then
// MQ <- MR; returns the packed unit word.
uint64_t OperandUnitWord(bool fullWord, uint32_t address);

// Skips `count` instructions (IC advances modulo 4096).
void SkipInstructions(uint32_t count);

// COPY CHECK on, the message to the log, the machine stopped.
void RaiseCopyCheck(const char* message);

// A failed tape or drum word write: the messages and the copy check.
void ReportWriteError(int error);

// The system's text for an error number, or "end of file" for none.
std::string SystemErrorText(int error);

// Moves `file` to byte 8 x `wordIndex`. False (errno set) when the offset
// cannot be represented or the seek fails.
bool SeekToWord(FILE* file, uint64_t wordIndex);

// fopen that refuses folders (errno EISDIR), so a misnamed medium fails at
// its selection instead of at every transfer.
FILE* OpenUnitFile(const std::string& path, const char* mode);

bool IsTape(const IOComponent* unit);
bool IsDrum(const IOComponent* unit);

// --- each family's side of COPY --------------------------------------------

void CopyFromReader(bool fullWord, uint32_t address);          // cards.cpp
void ReportCardCount(uint32_t unitAddress, uint64_t cards);    // cards.cpp
void ForgetCardCounts();  // both counts back to 0, no hook called

void CopyFromTape(IOComponent& tape, bool fullWord, uint32_t address);  // tapes.cpp
void CopyToTape(IOComponent& tape, uint64_t word);
// Forgets which way the stream of a tape last moved data (a new file).
void ForgetTapeTransfer(IOComponent& tape);

void CopyFromDrum(IOComponent& drum, bool fullWord, uint32_t address);  // drums.cpp
void CopyToDrum(IOComponent& drum, uint64_t word);
