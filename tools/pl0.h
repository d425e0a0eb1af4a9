// The PL/0 compiler: PL/0 source to 701 assembler source (out.a beside it).
//
// One pass, recursive descent: the parser pulls tokens from the scanner,
// keeps the names it can see in a fixed table, and writes assembler lines
// as it recognises each construct. The generated program includes the four
// run-time library files (self-load.a, stack.a, print.a, print-number.a),
// which the assembler finds beside out.a, in $DRAVIK_LIBRARY or in the
// project's runtime folder.
#pragma once

#include <string>
#include <vector>

// Compiles sourcePath; errorText (512 bytes, the caller's) is made empty at
// the start and holds the first error on failure. True when it stays empty.
// Writes out.a (and, while it runs, out2.a) in the source's directory.
bool pl0_compile(const char* sourcePath, char* errorText);

// Token kinds. Kinds 1 to 30 have names (pl0_kind_name); the rest print
// as "???".
namespace pl0 {
enum Kind : int {
  none = 0,
  ident, number, lparen, rparen, times, slash, plus, minus, eql, neq,
  lss, leq, gtr, geq, callsym, beginsym, semicolon, endsym, ifsym, whilesym,
  becomes, thensym, dosym, constsym, comma, varsym, procsym, period, oddsym,
  print,
  lastsym
};
}  // namespace pl0

const char* pl0_kind_name(int kind);

// Limits of the compiler, each reported by name when reached.
constexpr int kPl0ErrorTextSize = 512;
constexpr int kPl0SymbolLimit = 200;   // names visible at one point
constexpr int kPl0WordLimit = 90;      // characters in one identifier or number
// Nesting levels of blocks: the run-time display (.levels in stack.a) holds
// one frame address per level, the main program being level 0.
constexpr int kPl0DisplayLevels = 16;
// Statements inside statements, and parentheses inside parentheses; keeps
// the parser's recursion far from the host's stack limit.
constexpr int kPl0NestingLimit = 100;
// A variable's or procedure's label in out.a: its name, a period and its
// block number. The assembler qualifies the label with "out.a:" and holds
// 39 characters, so a label has room for 33.
constexpr int kPl0LabelLimit = 33;

// One token as the scanner delivers it, for tests and tools.
struct Pl0Token {
  int kind = pl0::none;
  std::string text;   // the scanner's token text after reading it
  int line = 0;       // the scanner's line number after reading it
};

// Scans a whole source file as the compiler does: every token up to the end
// of the input or the first error (the token read then is included, its
// kind `none`). errorText as for pl0_compile. An unreadable file gives an
// empty list and "Can't open".
std::vector<Pl0Token> pl0_scan_file(const char* path, char* errorText);
