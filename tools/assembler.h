// The two-pass assembler: 701 assembler source to a memory image and a
// binary card deck.
#pragma once

constexpr int kErrorTextSize = 512;

// Assembles sourcePath (with its `incl` files) into the machine's memory
// and writes the deck to deckPath. On failure returns false and leaves one
// message in errorText (kErrorTextSize bytes, owned by the caller).
// Refused ("Can't assemble while the machine is running") during a run.
bool AssembleFile(const char* sourcePath, const char* deckPath, char* errorText);
