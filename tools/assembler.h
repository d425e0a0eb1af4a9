// The two-pass assembler: 701 assembler source to a memory image and a
// binary card deck.
//
// The first pass (AsmReadSource) reads the source and its `incl` files into
// the statement table, one row per hword; the second (AsmGenerate) evaluates
// the operands, places the literals, builds the image in Machine.memory
// (hword i of the program is memory hword i) and writes it as a deck.
#pragma once

#include <string>

constexpr int kErrorTextSize = 512;

// Limits, each named in the message of the failure that reaches it.
constexpr int kAsmRows = 4096;          // statement table rows = memory hwords
constexpr int kAsmMaxInclDepth = 16;    // files open at once through `incl`

// Assembles sourcePath (with its `incl` files) into the machine's memory
// and writes the deck to deckPath. On failure returns false and leaves one
// message in errorText (kErrorTextSize bytes, owned by the caller).
// Refused ("Can't assemble while the machine is running") during a run.
// A null deckPath builds the image in memory only and writes no deck.
bool AssembleFile(const char* sourcePath, const char* deckPath, char* errorText);

// The first pass over one file, appending to the statement table; `incl`
// lines run it on the included file. An `incl` file not found beside the
// including file is looked up in the run-time library folder.
bool AsmReadSource(const char* path, char* errorText);

// The second pass and the writing of the deck (null: no deck).
bool AsmGenerate(const char* deckPath, char* errorText);

// The run-time library folder: the one set by the program's entry point
// (from its data folder or $DRAVIK_LIBRARY), else the project's runtime/
// folder. An empty folder sets the default back.
void SetAsmLibraryFolder(const std::string& folder);
const char* AsmLibraryFolder();
