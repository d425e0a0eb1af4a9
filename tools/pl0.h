// The PL/0 compiler: PL/0 source to 701 assembler source, returned as text;
// WritePl0Output puts it in out.a beside the source.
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

// What a compilation makes.
struct Pl0Result {
  bool ok = false;
  // The first error, "PATH:LINE: message" as the assembler reports one
  // (PATH the source as given; LINE the line of the token at fault, a
  // name's own line for a name not declared or misused); a file that can't
  // be read has no line: "Can't open PATH". Empty on success.
  std::string error;
  int line = 0;          // the error's line; 0: none
  std::string message;   // the error without "PATH:LINE: "
  std::string text;    // the generated assembler source (not usable after an error)
};

// Compiles sourcePath. Writes no file. out.a's header names the source
// ("# PL/0 source: NAME", which a source map follows from out.a's folder):
// by its base name, or `nameInHeader` when given (the source's absolute
// path, for an out.a kept away from its source).
Pl0Result CompilePl0(const std::string& sourcePath, const std::string& nameInHeader = "");

// out.a beside the source (in the working directory when the path names
// no directory). "\" is an ordinary character in a file name.
std::string Pl0OutputPath(const std::string& sourcePath);

// Writes text as out.a beside sourcePath: into a new file of its own beside
// out.a, renamed into place when whole (out.a keeps its mode; through a
// link, the file it names is replaced), so that out.a is always one whole
// program whoever else compiles beside it. Refuses when out.a is the source
// itself (the same device and inode) or is not a regular file. On failure returns false with the
// message, which names out.a's path and the reason, in *error.
bool WritePl0Output(const std::string& sourcePath, const std::string& text, std::string* error);

// Where a compilation's out.a goes, the console's and dravik-cli's rule.
// Beside the source as a rule; in `userFolder` when the source's folder
// can't be written (an installed, read-only copy) or lies inside one of
// `neverWritten` (the shipped examples, which the program never writes
// into), so that such a source compiles all the same: in a folder of its
// own there, NAME-HASH (the source's name without .pl0 and the hash of its
// real path), made when missing, so that two such sources never share an
// out.a. `note` then says where out.a went and why, for the
// log; it is "" beside the source.
struct Pl0OutputPlace {
  std::string path;
  std::string note;
};
Pl0OutputPlace Pl0OutputPlaceFor(const std::string& sourcePath, const std::string& userFolder,
                                 const std::vector<std::string>& neverWritten);

// The per-user folder for out.a: dravik/pl0 in the user's data folder
// ($XDG_DATA_HOME or ~/.local/share). For the entry points only.
std::string DefaultPl0Folder();

// Writes text as out.a at `outPath` for sourcePath; refuses as
// WritePl0Output does.
bool WritePl0OutputAt(const std::string& outPath, const std::string& sourcePath,
                      const std::string& text, std::string* error);

// Token kinds. Kinds 1 to 30 have names in messages (Pl0KindName: "ident",
// "becomes", ...); the rest print as "???".
namespace pl0 {
enum Kind : int {
  kNone = 0,
  kIdent, kNumber, kLeftParen, kRightParen, kTimes, kSlash, kPlus, kMinus, kEqual, kNotEqual,
  kLess, kLessEqual, kGreater, kGreaterEqual, kCall, kBegin, kSemicolon, kEnd, kIf, kWhile,
  kBecomes, kThen, kDo, kConst, kComma, kVar, kProcedure, kPeriod, kOdd,
  kPrint,
  kLastKind
};
}  // namespace pl0

const char* Pl0KindName(int kind);

// Limits of the compiler, each reported by name when reached.
constexpr int kPl0ErrorTextSize = 512;   // messages are cut to 511 characters
// The largest number: a full word holds a 35-bit magnitude.
constexpr long long kPl0NumberLimit = (1LL << 35) - 1;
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
// The machine's memory: a program whose own instructions and variables
// need more half-words can never run.
constexpr int kPl0MemoryLimit = 4096;

// One token as the scanner delivers it, for tests and tools.
struct Pl0Token {
  int kind = pl0::kNone;
  std::string text;   // the scanner's token text after reading it
  int line = 0;       // the scanner's line number after reading it
};

// Scans a whole source file as the compiler does: every token up to the end
// of the input or the first error (the token read then is included, its
// kind `none`). *error gets the first error ("" when none). An unreadable
// file gives an empty list and "Can't open".
std::vector<Pl0Token> ScanPl0File(const std::string& path, std::string* error);
