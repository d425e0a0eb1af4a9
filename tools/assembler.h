// The two-pass assembler: 701 assembler source to a memory image, and the
// image as a binary card deck.
//
// The first pass reads the source and its `incl` files into the statement
// table, one row per hword; the second evaluates the operands, places the
// literals and builds the image (hword i of the program is memory hword i).
// Each assembly has its own table, so assemblies on several threads do not
// meet. The assembler touches no machine: the caller loads the image or
// writes it as a deck with WriteAssembledDeck.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/output_file.h"

// Messages are cut to kErrorTextSize - 1 characters.
constexpr int kErrorTextSize = 512;

// Limits, each named in the message of the failure that reaches it.
constexpr int kAsmRows = 4096;          // statement table rows = memory hwords
constexpr int kAsmMaxInclDepth = 16;    // files open at once through `incl`
constexpr int kAsmLineLimit = 999;      // characters in one source line

struct AsmOptions {
  // Where an `incl` file not found beside the including file is looked
  // up; empty: nowhere else.
  std::string libraryFolder;
  // The text of the source file itself, when given: assembled as it is
  // instead of what its file holds (a compiler's output, which another
  // compilation may write again before it would be read back). Its `incl`
  // files are still found beside its path. Not owned.
  const std::string* sourceText = nullptr;
};

// A file read by an assembly, by device and inode.
using AsmFileId = FileId;

// Where a hword of the image came from: the source line that made it
// (file: an index into AsmResult::files, line from 1), and whether it is a
// constant of the literal pool (placed for the statement on that line).
// file -1: the assembly made nothing there.
struct AsmOrigin {
  int file = -1;
  int line = 0;
  bool literal = false;
};

// A label and the address it names; the name as stored (qualified with its
// file's base name unless it begins with ".").
struct AsmLabel {
  std::string name;
  unsigned address = 0;
};

struct AsmResult {
  bool ok = false;
  std::string error;                 // the one message on failure
  // kAsmRows hwords, hword i = memory cell i; 0 where the program puts
  // nothing. After a failure in the second pass it holds the hwords and
  // literals made before the failing row; otherwise all zero on failure.
  std::vector<uint32_t> image;
  unsigned used = 0;                 // hwords 0 .. used-1: statements, then the literal pool
  unsigned statementHwords = 0;      // of those, made by statements (fillers included)
  std::string labels;                // the label listing: "label: n\n" in address order
  std::string diagnostics;           // "Assembled %u instr hwords; %u constant hwords\n"
  std::vector<AsmFileId> sources;    // every file read: the deck must not replace one
  // The source map: every file read (paths as opened, each once), every
  // label in address order, and kAsmRows origins, one per hword.
  std::vector<std::string> files;
  std::vector<AsmLabel> symbols;
  std::vector<AsmOrigin> origins;
};

// Assembles sourcePath with its `incl` files. A failure at a source line is
// reported as "FILE:LINE: message", FILE the path as opened.
AsmResult AssembleSource(const std::string& sourcePath, const AsmOptions& options);

// Writes an assembled image to deckPath as a binary deck: hwords 0 to
// used - 1, rounded up to whole cards (an empty file for an empty
// program). Refuses a deck path that is one of the files the assembly read
// (the same device and inode: a hard link is caught). On failure returns
// false with the message in *error.
bool WriteAssembledDeck(const AsmResult& assembled, const std::string& deckPath,
                        std::string* error);

// True when path is one of the files the assembly read (device and inode).
// A caller that empties the deck after a failed assembly checks it first.
bool AssemblyRead(const AsmResult& assembled, const std::string& path);

// The run-time library folder that the entry points hand to the
// assembler: $DRAVIK_LIBRARY when set, else the project's runtime/ folder.
std::string AsmDefaultLibraryFolder();
