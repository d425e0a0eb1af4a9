// The PL/0 compiler: scanner, symbol table, parser and code generator.
//
// The compiler reads like its grammar: one routine per construct, each
// writing the 701 code of its construct through the emitters as it parses.
// Everything one compilation needs lives in one Compiler object; the
// generated text is returned, and the caller writes it where it belongs.
//
// Values at run time are sign-magnitude full words. Every expression routine
// leaves its value in AC with the overflow positions P and Q clear, so that
// sums, relations and the next operation see exactly the 35-bit magnitude
// (see EmitClearPq).
//
// The run-time stack (stack.a) grows upwards; `.stx` holds the address of
// the last pushed full word. A block's locals (constants and variables, in
// order of declaration) are pushed on entry, so local k of the block active
// at level L lives at .levels[L] + 2k. A procedure's frame is:
//
//     return address      <- frame - 4
//     saved display entry <- frame - 2
//     local 0             <- frame  (= .levels[level])
//     local 1             <- frame + 2 ...
#include "tools/pl0.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/media.h"
#include "io/unit_transfer.h"
#include "tools/output_file.h"

namespace {

using namespace pl0;

constexpr int kTextSize = 100;

// Symbol kinds are bits, so that one lookup can accept several.
constexpr int kVariableSymbol = 2;
constexpr int kConstantSymbol = 4;
constexpr int kProcedureSymbol = 8;
constexpr int kVariableOrConstant = kVariableSymbol | kConstantSymbol;

constexpr uint64_t kNumberLimit = kPl0NumberLimit;

struct Pl0Symbol {
  int block;              // the block counter when the entry was made
  int kind;               // kVariableSymbol, kConstantSymbol or kProcedureSymbol
  char name[kTextSize];
  int level;              // nesting level of the declaring block
  int value;              // index of the local in its frame; 0 for procedures
  std::string label;      // the assembler label (procedures and variables)
};

const char* const kKindNames[] = {
    "none", "ident", "number", "lparen", "rparen", "times", "slash", "plus",
    "minus", "eql", "neq", "lss", "leq", "gtr", "geq", "callsym", "beginsym",
    "semicolon", "endsym", "ifsym", "whilesym", "becomes", "thensym", "dosym",
    "constsym", "comma", "varsym", "procsym", "period", "oddsym", "print"};

struct Keyword {
  const char* word;
  int kind;
};
const Keyword kKeywords[] = {
    {"call", kCall}, {"begin", kBegin}, {"end", kEnd}, {"if", kIf},
    {"while", kWhile}, {"then", kThen}, {"do", kDo}, {"const", kConst},
    {"var", kVar}, {"procedure", kProcedure}, {"odd", kOdd}, {"print", kPrint}};

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A word for an error message: bytes that are not printable 7-bit
// characters are shown as \xNN, so that the message stays plain text.
std::string Printable(const std::string& word) {
  std::string shown;
  for (unsigned char c : word) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return shown;
}

// The value of a number's leading digits, saturating just above the limit.
uint64_t LeadingValue(const std::string& word) {
  uint64_t value = 0;
  for (char c : word) {
    if (!IsDigit(c)) break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kNumberLimit) return kNumberLimit + 1;
  }
  return value;
}

std::string Number(int value) { return std::to_string(value); }
std::string Temp(int number) { return "$temp" + Number(number); }

// One compilation: scanner, symbol table, parser and code generator.
class Compiler {
 public:
  // `errorPath` names the source in error messages; `sourceName` in the
  // header of out.a.
  Compiler(FILE* input, std::string errorPath, std::string sourceName = "")
      : input_(input), errorPath_(std::move(errorPath)), sourceName_(std::move(sourceName)) {}

  // The whole program: prologue, main block, final period, epilogue.
  void CompileProgram();
  // Scans to the end of the input or the first error.
  std::vector<Pl0Token> ScanAll();

  // Records the first error, "PATH:LINE: message", at `line`; a line of 0
  // gives "message" alone (a file that can't be read has no line).
  void ErrorAt(int line, const std::string& message);
  bool Failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  int errorLine() const { return errorLine_; }
  const std::string& errorMessage() const { return errorMessage_; }
  std::string TakeText() { return Header() + std::move(out_) + declarations_; }

 private:
  // --- scanner ---
  int ReadChar() {
    if (readAgain_.empty()) return std::getc(input_);
    int c = static_cast<unsigned char>(readAgain_.front());
    readAgain_.erase(0, 1);
    return c;
  }
  void SkipByteOrderMark();
  void ScanWord(int first);
  void NextToken();
  void Skip();
  bool Expect(int kind);
  // The current token as the program spells it ("'then'", "'x'", "the end
  // of the file"), and the line an error at it is shown on.
  std::string Current() const;
  int CurrentLine() const;

  // --- symbol table ---
  const Pl0Symbol* Lookup(int mask);
  std::string Enter(int kind, const char* name, int value, int line);

  // --- temporaries and labels ---
  int TakeTemp();
  void ReleaseTemp() { --tempCounter_; }
  std::string NewLabel() { return "$" + Number(++labelCounter_); }

  // --- emitters ---
  void EmitTo(std::string& text, const std::string& label, const std::string& op,
              const std::string& operand);
  void Emit(const std::string& label, const std::string& op, const std::string& operand = "") {
    EmitTo(out_, label, op, operand);
  }
  void EmitLevelBase(int level);
  void EmitVarAddress(int level, int value);
  void EmitLoadAt();
  void EmitStoreAt(int temp);
  void EmitLoadVariable(int level, int value);
  void EmitStoreVariable(int level, int value, int temp);
  void EmitCall(const std::string& target, const std::string& comment = "");
  void EmitPush(const std::string& comment);
  void EmitSetFrameToStackTop(const std::string& comment);
  void EmitClearPq();
  void EmitProcedureEntry(const std::string& label, int level);
  void EmitProcedureReturn(int level, int locals);
  void EmitPrologue();
  void EmitEpilogue();
  std::string Header() const;

  // --- parser ---
  bool EnterNesting(int& depth, const char* what);
  void Factor();
  void Term();
  void Expression();
  std::string Condition();
  void EmitRelation(int relation, const std::string& falseLabel, const std::string& trueLabel);
  void Statement();
  void Assignment();
  void CallStatement();
  void PrintStatement();
  void BeginStatement();
  void IfStatement();
  void WhileStatement();
  int ConstDeclarations(int locals);
  int VarDeclarations(int locals);
  void ProcedureDeclaration(int level);
  int Block();

  // scanner
  FILE* input_;
  bool hasPending_ = false;
  int pending_ = 0;                 // the character read ahead (EOF included)
  int kind_ = kNone;
  char text_[kTextSize] = {};       // the last identifier, number or keyword
  char previousText_[kTextSize] = {};
  int line_ = 1;                    // the line of the current token
  int previousLine_ = 0;            // the line of the token before it
  int openCommentLine_ = 0;         // where a comment the input ends in began
  bool started_ = false;
  std::string readAgain_;           // bytes read ahead at the start
  // errors
  std::string errorPath_;
  std::string error_;
  std::string errorMessage_;
  int errorLine_ = 0;
  // symbol table
  std::unique_ptr<Pl0Symbol[]> symbols_{new Pl0Symbol[kPl0SymbolLimit]};
  int symbolCount_ = 0;
  int blockCounter_ = 0;
  int level_ = -1;
  // code generation
  std::string out_;
  std::string declarations_;        // the variables' words, after everything else
  int labelCounter_ = 0;
  int tempCounter_ = 0;
  int tempHighest_ = 0;
  int statementDepth_ = 0;
  int statementLine_ = 0;           // the line of the statement being compiled; 0 outside one
  int codeHwords_ = 0;              // half-words emitted so far
  int expressionDepth_ = 0;
  // Labels given to variables so far: a later procedure must not reuse one.
  std::unordered_set<std::string> variableLabels_;
  // For the header: the source's name and the main block's variables with
  // their frame words.
  std::string sourceName_;
  std::vector<std::pair<std::string, int>> mainVariables_;
  // For a debugger: every procedure (its label, level and name) and the
  // variables of each (the procedure's label, the local's index, the name).
  struct ProcedureNote {
    std::string label;
    int level;
    std::string name;
  };
  std::vector<ProcedureNote> procedures_;
  std::vector<std::string> procedureStack_;   // labels of the procedures being compiled
  struct LocalNote {
    std::string procedure;
    int index;
    std::string name;
  };
  std::vector<LocalNote> procedureVariables_;
};

// ---------------------------------------------------------------------------
// Errors

void Compiler::ErrorAt(int line, const std::string& message) {
  if (Failed()) return;
  errorLine_ = line;
  errorMessage_ = message;
  error_ = line > 0 ? errorPath_ + ":" + Number(line) + ": " + message : message;
  if (error_.size() > static_cast<size_t>(kPl0ErrorTextSize - 1)) error_.resize(kPl0ErrorTextSize - 1);
}

// How the program spells each kind of token.
const char* const kSpellings[] = {
    "",     "",      "",    "(",  ")",  "*",     "/",     "+",    "-",    "=",     "#",
    "<",    "<=",    ">",   ">=", "call", "begin", ";",   "end",  "if",   "while", ":=",
    "then", "do",    "const", ",", "var", "procedure", ".", "odd", "print"};

// What an expected token is called in a message.
std::string Wanted(int kind) {
  if (kind == kIdent) return "a name";
  if (kind == kNumber) return "a number";
  if (kind > kNone && kind < kLastKind) return std::string("'") + kSpellings[kind] + "'";
  return "???";
}

std::string Compiler::Current() const {
  if (kind_ == kIdent || kind_ == kNumber) return std::string("'") + text_ + "'";
  if (kind_ > kNone && kind_ < kLastKind) return std::string("'") + kSpellings[kind_] + "'";
  if (openCommentLine_ > 0) {
    return "the end of the file (the comment begun on line " + Number(openCommentLine_) +
           " is never closed)";
  }
  return "the end of the file";
}

// The end of the file is shown on the last token's line (or where the
// comment that swallowed the rest began), not on the empty line after it.
int Compiler::CurrentLine() const {
  if (kind_ != kNone) return line_;
  if (openCommentLine_ > 0) return openCommentLine_;
  return previousLine_ > 0 ? previousLine_ : line_;
}

// ---------------------------------------------------------------------------
// Scanner

// Some editors begin a UTF-8 file with a byte-order mark: skipped. Bytes
// read that turn out not to be one are read again by the scanner.
void Compiler::SkipByteOrderMark() {
  static const int kMark[] = {0xEF, 0xBB, 0xBF};
  for (int c : kMark) {
    int read = std::getc(input_);
    if (read == EOF) break;
    readAgain_.push_back(static_cast<char>(read));
    if (read != c) return;
  }
  if (readAgain_ == "\xEF\xBB\xBF") readAgain_.clear();
}

// Reads the rest of a word that began with `first`: every letter or digit
// that follows. Leaves the first other character pending.
void Compiler::ScanWord(int first) {
  std::string word(1, static_cast<char>(first));
  bool tooLong = false;
  int c = ReadChar();
  while (IsLetter(c) || IsDigit(c)) {
    if (static_cast<int>(word.size()) == kPl0WordLimit) {
      if (!tooLong) {
        ErrorAt(line_, "name or number too long (more than " + Number(kPl0WordLimit) +
                           " characters): " + word);
      }
      tooLong = true;
    } else {
      word += static_cast<char>(c);
    }
    c = ReadChar();
  }
  pending_ = c;
  hasPending_ = true;
  if (tooLong) {
    kind_ = kNone;
    return;
  }
  if (IsDigit(first)) {
    std::snprintf(text_, kTextSize, "%s", word.c_str());
    if (LeadingValue(word) > kNumberLimit) {
      // The assembler would keep only the low 35 bits of the literal.
      ErrorAt(line_, "number too large for 35 bits (34359738367 at most): " + word);
      kind_ = kNone;
      return;
    }
    kind_ = kNumber;
    return;
  }
  if (!IsLetter(first)) {
    ErrorAt(line_, "unknown character '" + Printable(word.substr(0, 1)) + "'");
    kind_ = kNone;
    return;
  }
  std::snprintf(text_, kTextSize, "%s", word.c_str());
  kind_ = kIdent;
  for (const Keyword& keyword : kKeywords) {
    if (word == keyword.word) kind_ = keyword.kind;
  }
}

// Reads the next token into kind_ (and text_ for words).
void Compiler::NextToken() {
  if (!started_) {
    started_ = true;
    SkipByteOrderMark();
  }
  for (;;) {
    if (Failed()) {
      kind_ = kNone;
      return;
    }
    int c = hasPending_ ? pending_ : ReadChar();
    hasPending_ = false;
    while (IsSpace(c)) {
      if (c == '\n') ++line_;
      c = ReadChar();
    }
    switch (c) {
      case '#': kind_ = kNotEqual; return;
      case '(': kind_ = kLeftParen; return;
      case ')': kind_ = kRightParen; return;
      case '*': kind_ = kTimes; return;
      case '+': kind_ = kPlus; return;
      case ',': kind_ = kComma; return;
      case '-': kind_ = kMinus; return;
      case '.': kind_ = kPeriod; return;
      case ';': kind_ = kSemicolon; return;
      case '=': kind_ = kEqual; return;
      case '/': {
        int next = ReadChar();
        if (next != '*') {
          kind_ = kSlash;
          pending_ = next;
          hasPending_ = true;
          return;
        }
        // A comment, up to the next "*/"; an open comment ends the input.
        const int commentLine = line_;
        int previous = 0;
        for (;;) {
          int d = ReadChar();
          if (d == EOF) {
            openCommentLine_ = commentLine;
            kind_ = kNone;
            pending_ = EOF;
            hasPending_ = true;
            return;
          }
          if (d == '\n') ++line_;
          if (previous == '*' && d == '/') break;
          previous = d;
        }
        continue;  // scan again after the comment
      }
      case ':': {
        int next = ReadChar();
        if (next == '=') {
          kind_ = kBecomes;
          return;
        }
        ErrorAt(line_, "expected '=' after ':' (assignment is ':=')");
        kind_ = kNone;
        pending_ = next;
        hasPending_ = true;
        return;
      }
      case '<':
      case '>': {
        int next = ReadChar();
        if (next == '=') {
          kind_ = c == '<' ? kLessEqual : kGreaterEqual;
        } else {
          kind_ = c == '<' ? kLess : kGreater;
          pending_ = next;
          hasPending_ = true;
        }
        return;
      }
      case EOF:
        kind_ = kNone;
        pending_ = EOF;
        hasPending_ = true;
        return;
      default:
        ScanWord(c);
        return;
    }
  }
}

// Accepts the current token: keeps its text as the previous text (names
// are looked up by it) and reads the next one.
void Compiler::Skip() {
  std::memcpy(previousText_, text_, kTextSize);
  previousLine_ = line_;
  NextToken();
}

bool Compiler::Expect(int kind) {
  if (kind_ == kind) {
    Skip();
    return true;
  }
  ErrorAt(CurrentLine(), "expected " + Wanted(kind) + " before " + Current());
  return false;
}

std::vector<Pl0Token> Compiler::ScanAll() {
  std::vector<Pl0Token> tokens;
  do {
    NextToken();
    tokens.push_back({kind_, text_, line_});
  } while (kind_ != kNone);
  return tokens;
}

// ---------------------------------------------------------------------------
// Symbol table

std::string symname(const char* name, int block) {
  return std::string(name) + "." + std::to_string(block);
}

// Adds a symbol of the current block, declared on `line`; returns its
// label ("?" when full).
std::string Compiler::Enter(int kind, const char* name, int value, int line) {
  if (symbolCount_ == kPl0SymbolLimit) {
    ErrorAt(line, "too many names visible at once (" + Number(kPl0SymbolLimit) + " at most): '" +
                      name + "'");
    return "?";
  }
  Pl0Symbol& symbol = symbols_[symbolCount_++];
  symbol.block = blockCounter_;
  symbol.kind = kind;
  std::snprintf(symbol.name, kTextSize, "%s", name);
  symbol.level = level_;
  symbol.value = value;
  symbol.label = symname(name, blockCounter_);
  if (kind == kVariableSymbol) {
    variableLabels_.insert(symbol.label);
  } else if (kind == kProcedureSymbol && variableLabels_.count(symbol.label) != 0) {
    // A procedure takes the block counter at its declaration, which after a
    // sibling procedure is that sibling's block: a variable of that block
    // with the same name already has this label. The procedure gets its own.
    symbol.label += ".proc";
  }
  // A longer label would compile and then fail the assembly of out.a.
  if (kind != kConstantSymbol && static_cast<int>(symbol.label.size()) > kPl0LabelLimit) {
    ErrorAt(line, std::string("name too long for the assembler: '") + name + "' (more than " +
                      Number(kPl0LabelLimit) + " characters with its block number)");
  }
  return symbol.label;
}

// What a symbol kind, or a mask of them, is called in a message.
std::string KindWords(int mask) {
  if (mask == kVariableOrConstant) return "a variable or a constant";
  if (mask == kVariableSymbol) return "a variable";
  if (mask == kConstantSymbol) return "a constant";
  return "a procedure";
}

// Looks up the previous token's text among the kinds in mask, newest
// first. A failure is shown on the name's own line: not declared, or
// declared as something else (the nearest such declaration is named).
const Pl0Symbol* Compiler::Lookup(int mask) {
  const Pl0Symbol* other = nullptr;
  for (int i = symbolCount_ - 1; i >= 0; --i) {
    const Pl0Symbol& symbol = symbols_[i];
    if (std::strcmp(symbol.name, previousText_) != 0) continue;
    if ((symbol.kind & mask) == symbol.kind) return &symbol;
    if (other == nullptr) other = &symbol;
  }
  const std::string name = std::string("'") + previousText_ + "'";
  if (other == nullptr) {
    ErrorAt(previousLine_, name + " is not declared");
  } else {
    ErrorAt(previousLine_, name + " is " + KindWords(other->kind) + ", not " + KindWords(mask));
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Temporaries

int Compiler::TakeTemp() {
  ++tempCounter_;
  if (tempCounter_ > tempHighest_) tempHighest_ = tempCounter_;
  return tempCounter_;
}

// ---------------------------------------------------------------------------
// Emitters: every line of generated code comes through these.

// One line: label, tab, operation and operand, then the source line as a
// comment: the line the statement begins on, outside a statement the
// scanner's line.
void Compiler::EmitTo(std::string& text, const std::string& label, const std::string& op,
                      const std::string& operand) {
  // Nothing that can't run is written: once the program's own code and
  // variables exceed the memory, the compilation stops there (the run-time
  // library and the literals come on top of this count).
  if (Failed()) return;
  if (op.compare(0, 4, "incl") != 0) codeHwords_ += (op == "word" || op == " word") ? 2 : 1;
  if (codeHwords_ > kPl0MemoryLimit) {
    ErrorAt(line_, "program too large for the machine's memory (more than " +
                       Number(kPl0MemoryLimit) + " half-words)");
    return;
  }
  text += label;
  text += '\t';
  text += op;
  text += operand;
  text += " # @" + Number(statementLine_ ? statementLine_ : line_) + "\n";
}

// AC := address of the display entry of level L, in the address position.
void Compiler::EmitLevelBase(int level) {
  Emit("", "-radd =@.levels");
  Emit("", "-add =", Number(2 * level));
  Emit("", "aleft 18");
}

// AC := address of local `value` of the block active at `level`, in the
// address position.
void Compiler::EmitVarAddress(int level, int value) {
  EmitLevelBase(level);
  EmitLoadAt();
  Emit("", "-add =", Number(2 * value));
  Emit("", "aleft 18");
}

// AC := the full word at the address held in AC's address position (the
// address goes into the `-radd` that follows).
void Compiler::EmitLoadAt() {
  Emit("", "storea *+1");
  Emit("", "-radd 0");
}

// The full word in a temporary to the address held in AC's address position.
void Compiler::EmitStoreAt(int temp) {
  Emit("", "storea *+2");
  Emit("", "-radd ", Temp(temp));
  Emit("", "-store 0");
}

void Compiler::EmitLoadVariable(int level, int value) {
  EmitVarAddress(level, value);
  EmitLoadAt();
}

// The value in AC to the local; `temp` holds it meanwhile.
void Compiler::EmitStoreVariable(int level, int value, int temp) {
  Emit("", "-store ", Temp(temp));
  EmitVarAddress(level, value);
  EmitStoreAt(temp);
}

// The calling convention: `radd *` hands the routine its call site.
void Compiler::EmitCall(const std::string& target, const std::string& comment) {
  Emit("", "radd *");
  Emit("", "tr " + target, comment);
}

// Pushes the word in MQ on the run-time stack.
void Compiler::EmitPush(const std::string& comment) { EmitCall(".push", comment); }

// The display entry whose address is in AC's address position := the stack
// pointer plus 2, where the next local will be pushed.
void Compiler::EmitSetFrameToStackTop(const std::string& comment) {
  Emit("", "storea *+3");
  Emit("", "-radd .stx");
  Emit("", "-add =2");
  Emit("", "-store 0", comment);
}

// Clears P and Q of AC, keeping its sign and its 35-bit magnitude. After a
// product or quotient (`lleft 35` brings the high half's or the remainder's
// low bits into P and Q) and after a sum (which can carry into P); the
// additions, subtractions and relations that follow use all 37 bits of AC.
// `aleft 2` pushes P and Q out of AC, `aright 2` brings the magnitude back.
void Compiler::EmitClearPq() {
  Emit("", "aleft 2");
  Emit("", "aright 2");
}

// Entry of a procedure of `level`: AC holds the calling `radd *` hword; its
// address plus 2 is the return address, pushed as a plain number. Then the
// display entry of the level is saved and pointed at the new frame.
void Compiler::EmitProcedureEntry(const std::string& label, int level) {
  Emit(label, "add =2");
  Emit("", "aleft 6");
  Emit("", "aright 6");
  Emit("", "lright 53");
  EmitPush(" # push rtn addr");
  EmitLevelBase(level);
  EmitLoadAt();
  Emit("", "lright 35");
  EmitPush(" # push prev frame ptr");
  EmitLevelBase(level);
  EmitSetFrameToStackTop(" # set new frame ptr to autos");
}

// Exit: restore the saved display entry, drop the frame and return.
void Compiler::EmitProcedureReturn(int level, int locals) {
  Emit("", "noop", " # restore frame ptr");
  EmitLoadVariable(level, -1);
  int b = TakeTemp();
  Emit("", "-store ", Temp(b));
  EmitLevelBase(level);
  EmitStoreAt(b);
  Emit("", "-radd =", Number(2 * locals + 4));
  Emit("", "tr .trpop");
  ReleaseTemp();
}

// The loader first; then the main program's frame starts just above the
// stack pointer.
void Compiler::EmitPrologue() {
  Emit("", "incl self-load.a");
  Emit("", "-radd =@.levels");
  Emit("", "aleft 18");
  EmitSetFrameToStackTop("");
}

// The comment that opens out.a. Its last lines tell a debugger where the
// program came from (the "# @N" comments are its lines) and where the main
// block's variables live: local k of the main block is the k-th full word
// of the first frame on the stack. Then each procedure (its label, its
// block's level and its name) and each procedure's variables (the
// procedure's label, the local's index in its frame, the name), so that
// a debugger can name the frames it finds through the display.
std::string Compiler::Header() const {
  std::string header =
      "# Generated by the PL/0 compiler. Includes the run-time library files\n"
      "# self-load.a, stack.a, print.a and print-number.a, taken from beside\n"
      "# this file, else from $DRAVIK_LIBRARY, else from Dravik's runtime folder.\n";
  if (!sourceName_.empty()) {
    std::string name = sourceName_;
    for (char& c : name) {
      if (c == '\n' || c == '\r') c = '?';
    }
    header += "# PL/0 source: " + name + "\n";
  }
  for (const auto& [name, word] : mainVariables_) {
    header += "# PL/0 main variable: " + name + " " + Number(word) + "\n";
  }
  for (const ProcedureNote& p : procedures_) {
    header += "# PL/0 procedure: " + p.label + " " + Number(p.level) + " " + p.name + "\n";
  }
  for (const LocalNote& v : procedureVariables_) {
    header += "# PL/0 procedure variable: " + v.procedure + " " + Number(v.index) + " " + v.name + "\n";
  }
  return header;
}

void Compiler::EmitEpilogue() {
  Emit("", "stop 1");
  for (int i = 1; i <= tempHighest_; ++i) Emit(Temp(i), " word");
  Emit("", "incl print.a");
  Emit("", "incl print-number.a");
  Emit("", "incl stack.a");
}

// ---------------------------------------------------------------------------
// Parser

// Counts nesting of statements or expressions; false (with the error
// recorded) once the limit is passed.
bool Compiler::EnterNesting(int& depth, const char* what) {
  if (++depth <= kPl0NestingLimit) return true;
  ErrorAt(line_, "nesting too deep (more than " + Number(kPl0NestingLimit) + " levels of " + what +
                     ")");
  return false;
}

void Compiler::Factor() {
  if (kind_ == kIdent) {
    Skip();
    const Pl0Symbol* symbol = Lookup(kVariableOrConstant);
    if (symbol == nullptr) return;
    EmitLoadVariable(symbol->level, symbol->value);
  } else if (kind_ == kNumber) {
    Skip();
    Emit("", "-radd =", previousText_);
  } else if (kind_ == kLeftParen) {
    Skip();
    Expression();
    Expect(kRightParen);
  } else {
    ErrorAt(CurrentLine(), "expected a name, a number or '(' before " + Current());
    Skip();
  }
}

void Compiler::Term() {
  Factor();
  while (kind_ == kTimes || kind_ == kSlash) {
    const bool multiply = kind_ == kTimes;
    Skip();
    int a = TakeTemp();
    Emit("", "-store ", Temp(a));
    Factor();
    if (multiply) {
      // The product's low half is the value.
      Emit("", "lright 35");
      Emit("", "-mpy ", Temp(a));
    } else {
      int b = TakeTemp();
      Emit("", "-store ", Temp(b));
      Emit("", "-radd ", Temp(a));
      Emit("", "lright 35");
      Emit("", "-div ", Temp(b));
    }
    Emit("", "lleft 35");
    EmitClearPq();
    if (!multiply) ReleaseTemp();
    ReleaseTemp();
  }
}

void Compiler::Expression() {
  if (!EnterNesting(expressionDepth_, "parentheses")) {
    --expressionDepth_;
    return;
  }
  int a = TakeTemp();
  int sign = kind_;
  if (sign == kPlus || sign == kMinus) Skip();
  Term();
  if (sign == kMinus) {
    Emit("", "-store ", Temp(a));
    Emit("", "-rsub ", Temp(a));
  }
  while (kind_ == kPlus || kind_ == kMinus) {
    const bool add = kind_ == kPlus;
    Skip();
    Emit("", "-store ", Temp(a));
    Term();
    if (add) {
      Emit("", "-add ", Temp(a));
    } else {
      int b = TakeTemp();
      Emit("", "-store ", Temp(b));
      Emit("", "-radd ", Temp(a));
      Emit("", "-sub ", Temp(b));
    }
    EmitClearPq();
    if (!add) ReleaseTemp();
  }
  ReleaseTemp();
  --expressionDepth_;
}

// The branches of a relation, with AC = second value - first value.
void Compiler::EmitRelation(int relation, const std::string& falseLabel,
                            const std::string& trueLabel) {
  switch (relation) {
    case kEqual:
      Emit("", "trzero ", trueLabel);
      Emit("", "tr ", falseLabel);
      Emit(trueLabel, "noop");
      break;
    case kNotEqual:
      Emit("", "trzero ", falseLabel);
      break;
    case kLess:
      Emit("", "trzero ", falseLabel);
      Emit("", "trplus ", trueLabel);
      Emit("", "tr ", falseLabel);
      Emit(trueLabel, "noop");
      break;
    case kLessEqual:
      Emit("", "trzero ", trueLabel);
      Emit("", "trplus ", trueLabel);
      Emit("", "tr ", falseLabel);
      Emit(trueLabel, "noop");
      break;
    case kGreater:
      Emit("", "trzero ", falseLabel);
      Emit("", "trplus ", falseLabel);
      break;
    case kGreaterEqual:
      Emit("", "trzero ", trueLabel);
      Emit("", "trplus ", falseLabel);
      Emit(trueLabel, "noop");
      break;
    default:
      break;   // Condition has refused any other token
  }
}

// Writes the test of a condition; returns the label taken when it is false.
std::string Compiler::Condition() {
  int a = TakeTemp();
  std::string falseLabel = NewLabel();
  std::string trueLabel = NewLabel();
  if (kind_ == kOdd) {
    Skip();
    Expression();
    // The lowest bit goes to position 1, then into P: the overflow
    // indicator (cleared by the first trov) tells whether it was set.
    Emit("", "aleft 34");
    Emit("", "trov *+1");
    Emit("", "aleft 1");
    Emit("", "trov ", trueLabel);
    Emit("", "tr ", falseLabel);
    Emit(trueLabel, "noop");
  } else {
    Expression();
    Emit("", "-store ", Temp(a));
    int relation = kind_;
    if (relation < kEqual || relation > kGreaterEqual) {
      ErrorAt(CurrentLine(), "expected a comparison (=, #, <, <=, >, >=) before " + Current());
      ReleaseTemp();
      return falseLabel;
    }
    Skip();
    Expression();
    Emit("", "-sub ", Temp(a));  // AC = second value - first value
    EmitRelation(relation, falseLabel, trueLabel);
  }
  ReleaseTemp();
  return falseLabel;
}

void Compiler::Assignment() {
  Skip();
  int a = TakeTemp();
  const Pl0Symbol* target = Lookup(kVariableSymbol);
  if (target == nullptr) return;
  Expect(kBecomes);
  Expression();
  EmitStoreVariable(target->level, target->value, a);
  ReleaseTemp();
}

void Compiler::CallStatement() {
  Skip();
  Expect(kIdent);
  const Pl0Symbol* procedure = Lookup(kProcedureSymbol);
  if (procedure == nullptr) return;
  EmitCall(procedure->label);
}

void Compiler::PrintStatement() {
  Skip();
  Expression();
  Emit("", "lright 35");  // the value to MQ
  EmitCall(".print-number");
}

void Compiler::BeginStatement() {
  do {
    Skip();
    Statement();
  } while (kind_ == kSemicolon);
  Expect(kEnd);
}

void Compiler::IfStatement() {
  Skip();
  std::string falseLabel = Condition();
  Expect(kThen);
  Statement();
  Emit(falseLabel, "noop");
}

void Compiler::WhileStatement() {
  Skip();
  std::string loop = NewLabel();
  Emit(loop, "noop");
  std::string falseLabel = Condition();
  Expect(kDo);
  Statement();
  Emit("", "tr ", loop);
  Emit(falseLabel, "noop");
}

void Compiler::Statement() {
  if (!EnterNesting(statementDepth_, "statements")) {
    --statementDepth_;
    return;
  }
  tempCounter_ = 0;
  // The statement's code carries the line it begins on, also the code
  // written after the scanner has read on to the next line.
  const int outerLine = statementLine_;
  statementLine_ = line_;
  switch (kind_) {
    case kIdent: Assignment(); break;
    case kCall: CallStatement(); break;
    case kPrint: PrintStatement(); break;
    case kBegin: BeginStatement(); break;
    case kIf: IfStatement(); break;
    case kWhile: WhileStatement(); break;
    default:
      ErrorAt(CurrentLine(), "expected a statement before " + Current());
      Skip();
      break;
  }
  statementLine_ = outerLine;
  --statementDepth_;
}

// `const` a = n, ...; each pushed as a local. Returns the local count.
int Compiler::ConstDeclarations(int locals) {
  Skip();
  do {
    if (kind_ == kComma) Skip();
    Expect(kIdent);
    char name[kTextSize];
    std::memcpy(name, previousText_, kTextSize);
    const int nameLine = previousLine_;
    Expect(kEqual);
    Expect(kNumber);
    Enter(kConstantSymbol, name, locals, nameLine);
    Emit("", "-loadmq =", previousText_);
    EmitPush(" # push constant");
    ++locals;
  } while (kind_ == kComma);
  Expect(kSemicolon);
  return locals;
}

// `var` a, ...; each pushed as a local set to 0, and given a word of its
// own after everything else. Returns the local count.
int Compiler::VarDeclarations(int locals) {
  Skip();
  do {
    if (kind_ == kComma) Skip();
    Expect(kIdent);
    std::string label = Enter(kVariableSymbol, previousText_, locals, previousLine_);
    if (level_ == 0 && !Failed()) mainVariables_.emplace_back(previousText_, locals);
    if (level_ > 0 && !Failed() && !procedureStack_.empty()) {
      procedureVariables_.push_back(LocalNote{procedureStack_.back(), locals, previousText_});
    }
    EmitTo(declarations_, label, "word", "");
    Emit("", "-loadmq =0");
    EmitPush(" # push var");
    ++locals;
  } while (kind_ == kComma);
  Expect(kSemicolon);
  return locals;
}

// `procedure` p; block; inside a block of `level`.
void Compiler::ProcedureDeclaration(int level) {
  Skip();
  Expect(kIdent);
  std::string procedure = Enter(kProcedureSymbol, previousText_, 0, previousLine_);
  const int inner = level + 1;
  if (inner >= kPl0DisplayLevels) {
    ErrorAt(previousLine_, "procedures nested too deeply: '" + std::string(previousText_) +
                               "' (the display holds " + Number(kPl0DisplayLevels) + " levels)");
  }
  if (!Failed()) procedures_.push_back(ProcedureNote{procedure, inner, previousText_});
  EmitProcedureEntry(procedure, inner);
  Expect(kSemicolon);
  procedureStack_.push_back(procedure);
  int innerLocals = Block();
  procedureStack_.pop_back();
  Expect(kSemicolon);
  EmitProcedureReturn(inner, innerLocals);
}

// Parses one block; returns the number of its locals. Its code: pushes of
// its locals, a jump over its procedures' code, that code, its statement.
int Compiler::Block() {
  ++level_;
  const int level = level_;
  std::string start = NewLabel();
  ++blockCounter_;
  const int savedCount = symbolCount_;
  int locals = 0;

  if (kind_ == kConst) locals = ConstDeclarations(locals);
  if (kind_ == kVar) locals = VarDeclarations(locals);
  Emit("", "tr ", start);
  while (kind_ == kProcedure) ProcedureDeclaration(level);
  Emit(start, "noop");
  Statement();

  --level_;
  symbolCount_ = savedCount;
  return locals;
}

void Compiler::CompileProgram() {
  EmitPrologue();
  NextToken();
  Block();
  // The final period ends the input: nothing after it is read.
  if (kind_ == kPeriod) {
    std::memcpy(previousText_, text_, kTextSize);
  } else {
    Expect(kPeriod);
  }
  EmitEpilogue();
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

std::string Reason(int error) { return std::strerror(error); }

// Names for a compilation's private files, unique in the process.
unsigned NextSerial() {
  static std::atomic<unsigned> serial{0};
  return serial++;
}

}  // namespace

const char* Pl0KindName(int kind) {
  if (kind >= 1 && kind <= 30) return kKindNames[kind];
  return "???";
}

std::vector<Pl0Token> ScanPl0File(const std::string& path, std::string* error) {
  File input(OpenUnitFile(path, "rb"), std::fclose);
  Compiler compiler(input.get(), path);
  std::vector<Pl0Token> tokens;
  if (!input) {
    compiler.ErrorAt(0, "Can't open " + path);
  } else {
    tokens = compiler.ScanAll();
  }
  *error = compiler.error();
  return tokens;
}

Pl0Result CompilePl0(const std::string& sourcePath, const std::string& nameInHeader) {
  Pl0Result result;
  // A regular file only: a folder reads as nothing, and a FIFO's open
  // would wait for a writer.
  File input(OpenUnitFile(sourcePath, "rb"), std::fclose);
  const size_t slash = sourcePath.rfind('/');
  Compiler compiler(input.get(), sourcePath,
                    !nameInHeader.empty()          ? nameInHeader
                    : slash == std::string::npos ? sourcePath
                                                 : sourcePath.substr(slash + 1));
  if (!input) {
    compiler.ErrorAt(0, "Can't open " + sourcePath);
  } else if (sourcePath.size() >= 251) {
    compiler.ErrorAt(0, "Path too long: " + sourcePath);
  } else {
    compiler.CompileProgram();
    result.text = compiler.TakeText();
  }
  result.error = compiler.error();
  result.line = compiler.errorLine();
  result.message = compiler.errorMessage();
  result.ok = result.error.empty();
  return result;
}

std::string Pl0OutputPath(const std::string& sourcePath) {
  size_t slash = sourcePath.rfind('/');
  return slash == std::string::npos ? "out.a" : sourcePath.substr(0, slash + 1) + "out.a";
}

bool WritePl0Output(const std::string& sourcePath, const std::string& text, std::string* error) {
  return WritePl0OutputAt(Pl0OutputPath(sourcePath), sourcePath, text, error);
}

bool WritePl0OutputAt(const std::string& outPath, const std::string& sourcePath,
                      const std::string& text, std::string* error) {
  if (SameFile(outPath, sourcePath)) {
    *error = "Can't open out.a: " + outPath + " (it is the source file)";
    return false;
  }
  // out.a through a link is the file the link names.
  std::string path = outPath;
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) {
    *error = "Can't open out.a: " + outPath + " (" +
             (S_ISDIR(info.st_mode) ? Reason(EISDIR) : std::string("not a regular file")) + ")";
    return false;
  }
  // The text goes into a file of this compilation's own beside out.a,
  // which takes out.a's place only when whole: a compilation beside it
  // (another program in the folder, the same program in another process)
  // never mixes its lines into these, and out.a is always one whole
  // program.
  int fd = -1;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(NextSerial());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = "Can't open out.a: " + outPath + " (" + Reason(errno) + ")";
    return false;
  }
  if (existed) ::fchmod(fd, info.st_mode & 07777);
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  int reason = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    reason = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    *error = "Can't write out.a: " + outPath + " (" + Reason(reason != 0 ? reason : EIO) + ")";
    return false;
  }
  return true;
}

namespace {

// The folder's real path ("" when it can't be resolved), so that a link
// into the examples (the build tree's share/dravik) counts as inside them.
std::string RealFolder(const std::string& folder) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string path = resolved;
  std::free(resolved);
  return path;
}

bool Inside(const std::string& folder, const std::string& parent) {
  return !parent.empty() && (folder == parent ||
                             (folder.size() > parent.size() &&
                              folder.compare(0, parent.size(), parent) == 0 &&
                              (parent.back() == '/' || folder[parent.size()] == '/')));
}

}  // namespace

Pl0OutputPlace Pl0OutputPlaceFor(const std::string& sourcePath, const std::string& userFolder,
                          const std::vector<std::string>& neverWritten) {
  Pl0OutputPlace place{Pl0OutputPath(sourcePath), ""};
  const size_t slash = sourcePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : sourcePath.substr(0, slash);
  const std::string real = RealFolder(folder);
  const char* why = nullptr;
  for (const std::string& kept : neverWritten) {
    if (!real.empty() && Inside(real, RealFolder(kept))) why = "the shipped examples are never written into";
  }
  if (why == nullptr && ::access(folder.c_str(), W_OK) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM)) {
    why = "its folder can't be written";
  }
  if (why == nullptr || userFolder.empty()) return place;
  // A folder of its own in the per-user folder for each source (its name
  // and its real path's hash): every shipped example, and every read-only
  // source, has its own out.a, so that compilations of two of them at
  // once, or one compiled while another is assembled, never meet.
  const std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  const std::string stem = name.size() > 4 && name.compare(name.size() - 4, 4, ".pl0") == 0
                               ? name.substr(0, name.size() - 4) : name;
  const std::string whole = real.empty() ? sourcePath : real + "/" + name;
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : whole) hash = (hash ^ c) * 1099511628211ULL;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  const std::string folderOfSource = userFolder + "/" + stem.substr(0, 64) + "-" + digits;
  MakeFolders(folderOfSource);   // a failure shows when out.a is written
  place.path = folderOfSource + "/out.a";
  place.note = "out.a for " + sourcePath + " is " + place.path + " (" + why + ")";
  return place;
}

std::string DefaultPl0Folder() {
  const std::string data = UserDataFolder();
  return (data.empty() ? std::string() : data) + "/dravik/pl0";
}
