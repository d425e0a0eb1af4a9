// The source map: what a debugger needs to speak of a program as it was
// written. Every label with its address, and for every hword the source
// file and line that made it; for a PL/0 program also the PL/0 line (from
// the "# @N" comments of out.a) and the main block's variables.
//
// A map is made from an assembly (BuildSourceMap) and kept beside its deck
// as a text file (WriteSourceMap / ReadSourceMap). The file names the deck
// it belongs to by its size and a checksum; a map read for another deck
// is not to be trusted, and the caller drops it (SourceMapMatches).
//
// The map file, version 1: text, one record a line, fields separated by
// one blank; the last field of `file`, `label`, `var` and `text` is the
// rest of the line. Unknown record kinds are an error.
//
//   dravik-map 1                        first line: the format and version
//   deck WORDS CHECKSUM                 deck length in full words (decimal)
//                                       and its FNV-1a 64-bit checksum
//                                       (16 hex digits) over the deck file's
//                                       bytes (8 per word, as written)
//   file N KIND PATH                    source file N (from 0): KIND asm or
//                                       pl0; PATH as read when the map was made
//   label ADDRESS NAME                  a label as the assembler stores it
//                                       (local ones "file.a:name")
//   hword ADDRESS FILE LINE PL0LINE KIND  where the hword came from: the asm
//                                       file and line, the PL/0 line (0: none)
//                                       and KIND code or literal
//   var ADDRESS NAME                    a PL/0 main-block variable: the even
//                                       address of its full word
//   text FILE LINE TEXT                 the text of a source line that made
//                                       code (for the memory window)
//
// Addresses are decimal, 0 to 4095; lines count from 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debug.h"
#include "tools/assembler.h"

constexpr int kSourceMapVersion = 1;

// Where one hword came from.
struct SourceMapHword {
  int file = -1;        // index into SourceMap::files; -1: made by nothing
  int line = 0;         // line in that file
  int pl0Line = 0;      // line of the PL/0 source (SourceMap::pl0File); 0: none
  bool literal = false; // a constant of the literal pool
};

struct SourceMapFile {
  std::string path;     // as read when the map was made
  std::string name;     // its base name: how lines are shown and named
  bool pl0 = false;     // the PL/0 source of an out.a
};

struct SourceMapVariable {
  std::string name;
  unsigned address = 0;   // the even address of its full word
};

class SourceMap : public AddressNames {
 public:
  SourceMap() : hwords(kAsmRows) {}

  // --- names of addresses (AddressNames) ---
  // "label+offset FILE:LINE"; either part may be missing; "" when the map
  // knows nothing of the address.
  std::string Describe(uint32_t address) const override;
  // The variable or the label that names this cell (a label on a full
  // word names both its halves); "" none.
  std::string DataName(uint32_t address) const override;
  // True when the line that made the hword at this even address made just
  // the two halves of one full word (a `word`, a `res 2`), a filler aside.
  bool FullWordAt(uint32_t address) const;

  // The source line an address is shown by, as a number (-1: none): two
  // addresses with the same number come from the same line.
  int LineOf(uint32_t address) const;
  // The first hword made from each source line, in address order (literals
  // are no line's first hword): where stepping by lines stops.
  std::vector<uint32_t> LineStarts() const;
  // Where a step by source line from `ic` stops: the first hword of every
  // other line. In a PL/0 program only PL/0 lines count, so the run-time
  // library is run through.
  std::vector<uint32_t> StepStops(uint32_t ic) const;

  // The nearest label at or before the address, "label" or "label+3" (the
  // name as written: without its file's prefix); "" when none.
  std::string NearestLabel(uint32_t address) const;
  // "gcd.pl0:14" (the PL/0 line where known, else the assembler line);
  // "" when nothing made the hword. A literal adds " (literal)".
  std::string LineName(uint32_t address) const;
  // The text of that line as written, without its line end; "" unknown.
  std::string LineText(uint32_t address) const;
  // The label that names exactly this address, as written; "" when none.
  std::string LabelAt(uint32_t address) const;

  // --- names to addresses ---
  // A place in the code: LABEL (as written when it is the only one of that
  // name, or qualified "file.a:name") or FILE:LINE (a base name; the first
  // hword made from that line). False with the reason naming it. The
  // operator's words for breakpoints and watchpoints are read in
  // tools/debug_names.
  bool ResolveCode(const std::string& name, uint32_t* address, std::string* error) const;

  // --- the deck it belongs to ---
  unsigned deckWords = 0;
  uint64_t deckChecksum = 0;

  std::vector<SourceMapFile> files;
  std::vector<AsmLabel> labels;          // in address order
  std::vector<SourceMapHword> hwords;    // kAsmRows
  int pl0File = -1;                      // index of the PL/0 source, or -1
  std::vector<SourceMapVariable> variables;
  std::map<std::pair<int, int>, std::string> texts;   // (file, line) -> text

 private:
  // The line an address is shown by: (file, line), PL/0 first; file -1 none.
  std::pair<int, int> ShownLine(uint32_t address) const;
};

// The deck's signature as WriteAssembledDeck writes it: its length in full
// words and the checksum of its bytes.
void AssembledDeckSignature(const AsmResult& assembled, unsigned* words, uint64_t* checksum);
// The same for a deck file; false when it can't be read.
bool DeckFileSignature(const std::string& path, unsigned* words, uint64_t* checksum);

// Builds the map of a successful assembly. The PL/0 source is the one the
// out.a's header names, beside it; pl0Path overrides it (out.a kept
// elsewhere). Reads the sources again for the texts of the lines that
// made hwords (a line at a time: the map's size is bounded by the
// program's, not by its sources'); a source that can no longer be read
// just has no texts. `sourceText`: the first source's text as it was
// assembled (AsmOptions::sourceText), not read again.
std::shared_ptr<SourceMap> BuildSourceMap(const AsmResult& assembled,
                                          const std::string& pl0Path = "",
                                          const std::string* sourceText = nullptr);

// The map file's text, and the map file itself. WriteSourceMap refuses a
// path that is one of the assembly's inputs (the caller passes them).
std::string SourceMapText(const SourceMap& map);
bool WriteSourceMap(const SourceMap& map, const std::string& path,
                    const std::vector<FileId>& inputs, std::string* error);
// Reads a map file; false with "FILE:LINE: reason" (or "Can't open FILE")
// when it is not a map this program can trust.
bool ReadSourceMap(const std::string& path, SourceMap* map, std::string* error);
// The same for the map of one deck (its deckWords and deckChecksum): a map
// whose deck line names another deck is refused there, "made for another
// deck ...", the rest unread.
bool ReadSourceMapFor(const std::string& path, const SourceMap* deck, SourceMap* map,
                      std::string* error);
// The same from the map's text (SourceMapText); `name` names it in errors.
bool ReadSourceMapText(const std::string& text, const std::string& name, SourceMap* map, std::string* error);
// The largest map file read (a larger one is refused after its deck line):
// a map of a whole memory, every line with its text, is far smaller.
constexpr uint64_t kSourceMapSizeLimit = 16ULL << 20;

// True when the map was made for a deck of this signature.
bool SourceMapMatches(const SourceMap& map, unsigned deckWords, uint64_t deckChecksum);

// What an operator types into a memory cell: an octal hword ("0123456",
// at most 0777777), or an instruction in assembler form ("-radd 100",
// "tr loop": a mnemonic or extr, a decimal address or a label the map
// knows). False with the reason.
bool ParseCellText(const std::string& text, const SourceMap* map, uint32_t* hword,
                   std::string* error);

// A deck's map, read from DECK.map beside it when there is one and it was
// made for this very deck. Null when there is none; null with *warning set
// ("Source map FILE ignored: ...") when there is one that doesn't fit.
std::shared_ptr<SourceMap> LoadDeckSourceMap(const std::string& deckPath, std::string* warning);
