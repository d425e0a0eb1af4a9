// The assembler listing: the program as the machine will hold it, one line
// per half-word, beside the source that made it, and the label table, the
// way a programmer of the time read an assembly. dravik-cli asm --listing
// and the console's Listing tab print the same text.
#pragma once

#include <string>

#include "tools/assembler.h"
#include "tools/source_map.h"

// The listing of a successful assembly; `map` is its source map
// (BuildSourceMap), which gives the lines' texts and the PL/0 lines.
//
//   Listing of SOURCE
//   DEC   OCT  WORD     LINE             SOURCE
//   0000  0000 +05 0012  hello.a:3        start  radd ten
//   0001  0001 +00 0000  hello.a:3        (a line's further half-words: no text)
//   ...
//   Labels
//   NAME                           DEC   OCT
//
// WORD is the half-word in octal as the machine's order: its sign, the
// operation (two octal digits) and the address (four); LINE the file and
// line that made it (for a PL/0 program also the PL/0 line). A literal
// says "(literal)". A line that made several half-words shows its text on
// the first only.
std::string AssemblyListing(const std::string& source, const AsmResult& assembled, const SourceMap& map);

// Assembles `source` (its `incl` files beside it or in libraryFolder) and
// lists it; on failure *error gets the assembler's message and "" is
// returned. `pl0Source`: the PL/0 program an out.a was compiled from.
std::string ListSource(const std::string& source, const std::string& libraryFolder,
                       std::string* error, const std::string& pl0Source = "");
