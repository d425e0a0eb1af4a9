// The PL/0 compiler: scanner, symbol table, parser and code generator.
//
// The compiler reads like its grammar: one routine per construct, each
// writing the 701 code of its construct through pl0_emit as it parses. All
// state lives in one process-wide record, reset by pl0_compile.
//
// Values at run time are sign-magnitude full words. Every expression routine
// leaves its value in AC with the overflow positions P and Q clear, so that
// sums, relations and the next operation see exactly the 35-bit magnitude
// (see pl0_emit_clear_pq).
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

#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/log.h"

namespace {

using namespace pl0;

constexpr int kTextSize = 100;

// Symbol kinds are bits, so that one lookup can accept several.
constexpr int kVariable = 2;
constexpr int kConstant = 4;
constexpr int kProcedure = 8;
constexpr int kVariableOrConstant = kVariable | kConstant;

struct pl0_symbol {
  int block;              // the block counter when the entry was made
  int kind;               // kVariable, kConstant or kProcedure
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
    {"call", callsym}, {"begin", beginsym}, {"end", endsym}, {"if", ifsym},
    {"while", whilesym}, {"then", thensym}, {"do", dosym}, {"const", constsym},
    {"var", varsym}, {"procedure", procsym}, {"odd", oddsym}, {"print", print}};

// The compiler's state for one compilation.
struct CompilerState {
  // scanner
  FILE* input = nullptr;
  bool hasPending = false;
  int pending = 0;                // the character read ahead (EOF included)
  int kind = none;
  char text[kTextSize] = {};      // the last identifier, number or keyword
  char previousText[kTextSize] = {};
  int line = 1;
  // errors
  char* error = nullptr;          // the caller's buffer
  // symbol table
  pl0_symbol symbols[kPl0SymbolLimit];
  int symbolCount = 0;
  int blockCounter = 0;
  int level = -1;
  // code generation
  FILE* out = nullptr;
  FILE* out2 = nullptr;
  int labelCounter = 0;
  int tempCounter = 0;
  int tempHighest = 0;
  int statementDepth = 0;
  int expressionDepth = 0;
  // Labels given to variables so far: a later procedure must not reuse one.
  std::unordered_set<std::string> variableLabels;
};

CompilerState state;

// ---------------------------------------------------------------------------
// Errors

// Appends to the error text, cut to the room left in the buffer.
void AppendError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendError(const char* format, ...) {
  size_t used = std::strlen(state.error);
  if (used + 1 >= static_cast<size_t>(kPl0ErrorTextSize)) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(state.error + used, kPl0ErrorTextSize - used, format, args);
  va_end(args);
}

// Records the first error: "ERROR @line: message[: detail][ [got: text]]".
void pl0_error(const char* message, const char* detail = nullptr, const char* got = nullptr) {
  if (state.error[0] != '\0') return;
  AppendError("ERROR @%d: %s", state.line, message);
  if (detail != nullptr) AppendError(": %s", detail);
  if (got != nullptr) AppendError(" [got: %s]", got);
}

bool Failed() { return state.error[0] != '\0'; }

// ---------------------------------------------------------------------------
// Scanner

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

int ReadChar() { return std::getc(state.input); }

// Reads the rest of a word that began with `first`: every letter or digit
// that follows. Leaves the first other character pending.
void ScanWord(int first) {
  std::string word(1, static_cast<char>(first));
  bool tooLong = false;
  int c = ReadChar();
  while (IsLetter(c) || IsDigit(c)) {
    if (static_cast<int>(word.size()) == kPl0WordLimit) {
      if (!tooLong) pl0_error("Identifier or symbol too long", word.c_str());
      tooLong = true;
    } else {
      word += static_cast<char>(c);
    }
    c = ReadChar();
  }
  state.pending = c;
  state.hasPending = true;
  if (tooLong) {
    state.kind = none;
    return;
  }
  if (IsDigit(first)) {
    std::snprintf(state.text, kTextSize, "%s", word.c_str());
    state.kind = number;
    return;
  }
  if (!IsLetter(first)) {
    pl0_error("Unknown character or symbol", Printable(word).c_str());
    state.kind = none;
    return;
  }
  std::snprintf(state.text, kTextSize, "%s", word.c_str());
  state.kind = ident;
  for (const Keyword& keyword : kKeywords) {
    if (word == keyword.word) state.kind = keyword.kind;
  }
}

// Reads the next token into state.kind (and state.text for words).
void pl0_next_token() {
  for (;;) {
    if (Failed()) {
      state.kind = none;
      return;
    }
    int c = state.hasPending ? state.pending : ReadChar();
    state.hasPending = false;
    while (IsSpace(c)) {
      if (c == '\n') ++state.line;
      c = ReadChar();
    }
    switch (c) {
      case '#': state.kind = neq; return;
      case '(': state.kind = lparen; return;
      case ')': state.kind = rparen; return;
      case '*': state.kind = times; return;
      case '+': state.kind = plus; return;
      case ',': state.kind = comma; return;
      case '-': state.kind = minus; return;
      case '.': state.kind = period; return;
      case ';': state.kind = semicolon; return;
      case '=': state.kind = eql; return;
      case '/': {
        int next = ReadChar();
        if (next != '*') {
          state.kind = slash;
          state.pending = next;
          state.hasPending = true;
          return;
        }
        // A comment, up to the next "*/"; an open comment ends the input.
        int previous = 0;
        for (;;) {
          int d = ReadChar();
          if (d == EOF) {
            state.kind = none;
            state.pending = EOF;
            state.hasPending = true;
            return;
          }
          if (d == '\n') ++state.line;
          if (previous == '*' && d == '/') break;
          previous = d;
        }
        continue;  // scan again after the comment
      }
      case ':': {
        int next = ReadChar();
        if (next == '=') {
          state.kind = becomes;
          return;
        }
        pl0_error("Unexpected colon");
        state.kind = none;
        state.pending = next;
        state.hasPending = true;
        return;
      }
      case '<':
      case '>': {
        int next = ReadChar();
        if (next == '=') {
          state.kind = c == '<' ? leq : geq;
        } else {
          state.kind = c == '<' ? lss : gtr;
          state.pending = next;
          state.hasPending = true;
        }
        return;
      }
      case EOF:
        state.kind = none;
        state.pending = EOF;
        state.hasPending = true;
        return;
      default:
        ScanWord(c);
        return;
    }
  }
}

// Accepts the current token: keeps its text as the previous text (names
// are looked up by it) and reads the next one.
void Skip() {
  std::memcpy(state.previousText, state.text, kTextSize);
  pl0_next_token();
}

bool pl0_expect(int kind) {
  if (state.kind == kind) {
    Skip();
    return true;
  }
  pl0_error("unexpected symbol; expected", pl0_kind_name(kind), state.text);
  return false;
}

// ---------------------------------------------------------------------------
// Symbol table

std::string symname(const char* name, int block) {
  return std::string(name) + "." + std::to_string(block);
}

// Adds a symbol of the current block; returns its label ("?" when full).
std::string pl0_enter(int kind, const char* name, int value) {
  if (state.symbolCount == kPl0SymbolLimit) {
    pl0_error("Too many symbols");  // kPl0SymbolLimit names visible at once
    return "?";
  }
  pl0_symbol& symbol = state.symbols[state.symbolCount++];
  symbol.block = state.blockCounter;
  symbol.kind = kind;
  std::snprintf(symbol.name, kTextSize, "%s", name);
  symbol.level = state.level;
  symbol.value = value;
  symbol.label = symname(name, state.blockCounter);
  if (kind == kVariable) {
    state.variableLabels.insert(symbol.label);
  } else if (kind == kProcedure && state.variableLabels.count(symbol.label) != 0) {
    // A procedure takes the block counter at its declaration, which after a
    // sibling procedure is that sibling's block: a variable of that block
    // with the same name already has this label. The procedure gets its own.
    symbol.label += ".proc";
  }
  // A longer label would compile and then fail the assembly of out.a.
  if (kind != kConstant && static_cast<int>(symbol.label.size()) > kPl0LabelLimit) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "more than %d characters with its block number",
                  kPl0LabelLimit);
    pl0_error("Identifier too long for the assembler", detail, name);
  }
  return symbol.label;
}

// Looks up the previous token's text among the kinds in mask, newest first.
const pl0_symbol* pl0_lookup(int mask) {
  for (int i = state.symbolCount - 1; i >= 0; --i) {
    const pl0_symbol& symbol = state.symbols[i];
    if ((symbol.kind & mask) == symbol.kind &&
        std::strcmp(symbol.name, state.previousText) == 0) {
      return &symbol;
    }
  }
  pl0_error("Symbol not declared at all or not as correct identifier type",
            state.previousText);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Code generation

void EmitTo(FILE* file, const std::string& label, const std::string& op,
            const std::string& operand) {
  std::fprintf(file, "%s\t%s%s # @%d\n", label.c_str(), op.c_str(), operand.c_str(),
               state.line);
}

void pl0_emit(const std::string& label, const std::string& op, const std::string& operand = "") {
  EmitTo(state.out, label, op, operand);
}

std::string Number(int value) { return std::to_string(value); }

int TakeTemp() {
  ++state.tempCounter;
  if (state.tempCounter > state.tempHighest) state.tempHighest = state.tempCounter;
  return state.tempCounter;
}
void ReleaseTemp() { --state.tempCounter; }
std::string Temp(int number) { return "$temp" + Number(number); }

std::string NewLabel() { return "$" + Number(++state.labelCounter); }

// AC := address of the display entry of level L, in the address position.
void pl0_emit_level_base(int level) {
  pl0_emit("", "-radd =@.levels");
  pl0_emit("", "-add =", Number(2 * level));
  pl0_emit("", "aleft 18");
}

// AC := address of local `value` of the block active at `level`, in the
// address position.
void pl0_emit_var_address(int level, int value) {
  pl0_emit_level_base(level);
  pl0_emit("", "storea *+1");
  pl0_emit("", "-radd 0");
  pl0_emit("", "-add =", Number(2 * value));
  pl0_emit("", "aleft 18");
}

// Clears P and Q of AC, keeping its sign and its 35-bit magnitude. After a
// product or quotient (`lleft 35` brings the high half's or the remainder's
// low bits into P and Q) and after a sum (which can carry into P); the
// additions, subtractions and relations that follow use all 37 bits of AC.
// `aleft 2` pushes P and Q out of AC, `aright 2` brings the magnitude back.
void pl0_emit_clear_pq() {
  pl0_emit("", "aleft 2");
  pl0_emit("", "aright 2");
}

// ---------------------------------------------------------------------------
// Parser

void pl0_expression();

// Counts nesting of statements or expressions; false (with the error
// recorded) once the limit is passed.
bool EnterNesting(int& depth, const char* what) {
  if (++depth <= kPl0NestingLimit) return true;
  char detail[96];
  std::snprintf(detail, sizeof detail, "more than %d levels of %s", kPl0NestingLimit, what);
  pl0_error("Nesting too deep", detail);
  return false;
}

void pl0_factor() {
  if (state.kind == ident) {
    Skip();
    const pl0_symbol* symbol = pl0_lookup(kVariableOrConstant);
    if (symbol == nullptr) return;
    pl0_emit_var_address(symbol->level, symbol->value);
    pl0_emit("", "storea *+1");
    pl0_emit("", "-radd 0");
  } else if (state.kind == number) {
    Skip();
    pl0_emit("", "-radd =", state.previousText);
  } else if (state.kind == lparen) {
    Skip();
    pl0_expression();
    pl0_expect(rparen);
  } else {
    pl0_error("factor: syntax error; got", pl0_kind_name(state.kind), state.text);
    Skip();
  }
}

void pl0_term() {
  pl0_factor();
  while (state.kind == times || state.kind == slash) {
    if (state.kind == times) {
      Skip();
      int a = TakeTemp();
      pl0_emit("", "-store ", Temp(a));
      pl0_factor();
      pl0_emit("", "lright 35");
      pl0_emit("", "-mpy ", Temp(a));
      pl0_emit("", "lleft 35");
      pl0_emit_clear_pq();
      ReleaseTemp();
    } else {
      Skip();
      int a = TakeTemp();
      pl0_emit("", "-store ", Temp(a));
      pl0_factor();
      int b = TakeTemp();
      pl0_emit("", "-store ", Temp(b));
      pl0_emit("", "-radd ", Temp(a));
      pl0_emit("", "lright 35");
      pl0_emit("", "-div ", Temp(b));
      pl0_emit("", "lleft 35");
      pl0_emit_clear_pq();
      ReleaseTemp();
      ReleaseTemp();
    }
  }
}

void pl0_expression() {
  if (!EnterNesting(state.expressionDepth, "parentheses")) {
    --state.expressionDepth;
    return;
  }
  int a = TakeTemp();
  int sign = state.kind;
  if (sign == plus || sign == minus) Skip();
  pl0_term();
  if (sign == minus) {
    pl0_emit("", "-store ", Temp(a));
    pl0_emit("", "-rsub ", Temp(a));
  }
  while (state.kind == plus || state.kind == minus) {
    if (state.kind == plus) {
      Skip();
      pl0_emit("", "-store ", Temp(a));
      pl0_term();
      pl0_emit("", "-add ", Temp(a));
      pl0_emit_clear_pq();
    } else {
      Skip();
      pl0_emit("", "-store ", Temp(a));
      pl0_term();
      int b = TakeTemp();
      pl0_emit("", "-store ", Temp(b));
      pl0_emit("", "-radd ", Temp(a));
      pl0_emit("", "-sub ", Temp(b));
      pl0_emit_clear_pq();
      ReleaseTemp();
    }
  }
  ReleaseTemp();
  --state.expressionDepth;
}

// Writes the test of a condition; returns the label taken when it is false.
std::string pl0_condition() {
  int a = TakeTemp();
  std::string falseLabel = NewLabel();
  std::string trueLabel = NewLabel();
  if (state.kind == oddsym) {
    Skip();
    pl0_expression();
    // The lowest bit goes to position 1, then into P: the overflow
    // indicator (cleared by the first trov) tells whether it was set.
    pl0_emit("", "aleft 34");
    pl0_emit("", "trov *+1");
    pl0_emit("", "aleft 1");
    pl0_emit("", "trov ", trueLabel);
    pl0_emit("", "tr ", falseLabel);
    pl0_emit(trueLabel, "noop");
  } else {
    pl0_expression();
    pl0_emit("", "-store ", Temp(a));
    int relation = state.kind;
    Skip();
    pl0_expression();
    pl0_emit("", "-sub ", Temp(a));  // AC = second value - first value
    switch (relation) {
      case eql:
        pl0_emit("", "trzero ", trueLabel);
        pl0_emit("", "tr ", falseLabel);
        pl0_emit(trueLabel, "noop");
        break;
      case neq:
        pl0_emit("", "trzero ", falseLabel);
        break;
      case lss:
        pl0_emit("", "trzero ", falseLabel);
        pl0_emit("", "trplus ", trueLabel);
        pl0_emit("", "tr ", falseLabel);
        pl0_emit(trueLabel, "noop");
        break;
      case leq:
        pl0_emit("", "trzero ", trueLabel);
        pl0_emit("", "trplus ", trueLabel);
        pl0_emit("", "tr ", falseLabel);
        pl0_emit(trueLabel, "noop");
        break;
      case gtr:
        pl0_emit("", "trzero ", falseLabel);
        pl0_emit("", "trplus ", falseLabel);
        break;
      case geq:
        pl0_emit("", "trzero ", trueLabel);
        pl0_emit("", "trplus ", falseLabel);
        pl0_emit(trueLabel, "noop");
        break;
      default:
        pl0_error("condition: invalid operator");
        break;
    }
  }
  ReleaseTemp();
  return falseLabel;
}

void pl0_statement() {
  if (!EnterNesting(state.statementDepth, "statements")) {
    --state.statementDepth;
    return;
  }
  state.tempCounter = 0;
  switch (state.kind) {
    case ident: {
      Skip();
      int a = TakeTemp();
      const pl0_symbol* target = pl0_lookup(kVariable);
      if (target == nullptr) break;
      pl0_expect(becomes);
      pl0_expression();
      pl0_emit("", "-store ", Temp(a));
      pl0_emit_var_address(target->level, target->value);
      pl0_emit("", "storea *+2");
      pl0_emit("", "-radd ", Temp(a));
      pl0_emit("", "-store 0");
      ReleaseTemp();
      break;
    }
    case callsym: {
      Skip();
      pl0_expect(ident);
      const pl0_symbol* procedure = pl0_lookup(kProcedure);
      if (procedure == nullptr) break;
      pl0_emit("", "radd *");
      pl0_emit("", "tr ", procedure->label);
      break;
    }
    case print:
      Skip();
      pl0_expression();
      pl0_emit("", "lright 35");
      pl0_emit("", "radd *");
      pl0_emit("", "tr .print-number");
      break;
    case beginsym:
      do {
        Skip();
        pl0_statement();
      } while (state.kind == semicolon);
      pl0_expect(endsym);
      break;
    case ifsym: {
      Skip();
      std::string falseLabel = pl0_condition();
      pl0_expect(thensym);
      pl0_statement();
      pl0_emit(falseLabel, "noop");
      break;
    }
    case whilesym: {
      Skip();
      std::string loop = NewLabel();
      pl0_emit(loop, "noop");
      std::string falseLabel = pl0_condition();
      pl0_expect(dosym);
      pl0_statement();
      pl0_emit("", "tr ", loop);
      pl0_emit(falseLabel, "noop");
      break;
    }
    default:
      pl0_error("statement: syntax error", pl0_kind_name(state.kind));
      Skip();
      break;
  }
  --state.statementDepth;
}

// Parses one block; returns the number of its locals.
int pl0_block() {
  ++state.level;
  const int level = state.level;
  std::string start = NewLabel();
  ++state.blockCounter;
  const int savedCount = state.symbolCount;
  int locals = 0;

  if (state.kind == constsym) {
    Skip();
    do {
      if (state.kind == comma) Skip();
      pl0_expect(ident);
      char name[kTextSize];
      std::memcpy(name, state.previousText, kTextSize);
      pl0_expect(eql);
      pl0_expect(number);
      pl0_enter(kConstant, name, locals);
      pl0_emit("", "-loadmq =", state.previousText);
      pl0_emit("", "radd *");
      pl0_emit("", "tr .push", " # push constant");
      ++locals;
    } while (state.kind == comma);
    pl0_expect(semicolon);
  }

  if (state.kind == varsym) {
    Skip();
    do {
      if (state.kind == comma) Skip();
      pl0_expect(ident);
      std::string label = pl0_enter(kVariable, state.previousText, locals);
      EmitTo(state.out2, label, "word", "");
      pl0_emit("", "-loadmq =0");
      pl0_emit("", "radd *");
      pl0_emit("", "tr .push", " # push var");
      ++locals;
    } while (state.kind == comma);
    pl0_expect(semicolon);
  }

  pl0_emit("", "tr ", start);

  while (state.kind == procsym) {
    Skip();
    pl0_expect(ident);
    std::string procedure = pl0_enter(kProcedure, state.previousText, 0);
    const int inner = level + 1;
    if (inner >= kPl0DisplayLevels) {
      char detail[96];
      std::snprintf(detail, sizeof detail, "the display holds %d levels", kPl0DisplayLevels);
      pl0_error("Procedures nested too deeply", detail);
    }
    // Entry: AC holds the calling `radd *` hword; its address plus 2 is the
    // return address, pushed as a plain number.
    pl0_emit(procedure, "add =2");
    pl0_emit("", "aleft 6");
    pl0_emit("", "aright 6");
    pl0_emit("", "lright 53");
    pl0_emit("", "radd *");
    pl0_emit("", "tr .push", " # push rtn addr");
    // Save the display entry of the procedure's level...
    pl0_emit_level_base(inner);
    pl0_emit("", "storea *+1");
    pl0_emit("", "-radd 0");
    pl0_emit("", "lright 35");
    pl0_emit("", "radd *");
    pl0_emit("", "tr .push", " # push prev frame ptr");
    // ...and point it at the new frame, where the first local will go.
    pl0_emit_level_base(inner);
    pl0_emit("", "storea *+3");
    pl0_emit("", "-radd .stx");
    pl0_emit("", "-add =2");
    pl0_emit("", "-store 0", " # set new frame ptr to autos");
    pl0_expect(semicolon);
    int innerLocals = pl0_block();
    pl0_expect(semicolon);
    // Exit: restore the saved display entry, drop the frame and return.
    pl0_emit("", "noop", " # restore frame ptr");
    pl0_emit_var_address(inner, -1);
    pl0_emit("", "storea *+1");
    pl0_emit("", "-radd 0");
    int b = TakeTemp();
    pl0_emit("", "-store ", Temp(b));
    pl0_emit_level_base(inner);
    pl0_emit("", "storea *+2");
    pl0_emit("", "-radd ", Temp(b));
    pl0_emit("", "-store 0");
    pl0_emit("", "-radd =", Number(2 * innerLocals + 4));
    pl0_emit("", "tr .trpop");
    ReleaseTemp();
  }

  pl0_emit(start, "noop");
  pl0_statement();

  --state.level;
  state.symbolCount = savedCount;
  return locals;
}

// Resets every piece of compiler state for a new compilation.
void ResetState(char* errorText) {
  errorText[0] = '\0';
  state.error = errorText;
  state.input = nullptr;
  state.hasPending = false;
  state.pending = 0;
  state.kind = none;
  state.text[0] = '\0';
  state.previousText[0] = '\0';
  state.line = 1;
  state.symbolCount = 0;
  state.blockCounter = 0;
  state.level = -1;
  state.out = nullptr;
  state.out2 = nullptr;
  state.labelCounter = 0;
  state.tempCounter = 0;
  state.tempHighest = 0;
  state.statementDepth = 0;
  state.expressionDepth = 0;
  state.variableLabels.clear();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

const char* pl0_kind_name(int kind) {
  if (kind >= 1 && kind <= 30) return kKindNames[kind];
  return "???";
}

std::vector<Pl0Token> pl0_scan_file(const char* path, char* errorText) {
  ResetState(errorText);
  std::vector<Pl0Token> tokens;
  state.input = std::fopen(path, "rb");
  if (state.input == nullptr) {
    pl0_error("Can't open", path);
    return tokens;
  }
  do {
    pl0_next_token();
    tokens.push_back({state.kind, state.text, state.line});
  } while (state.kind != none);
  std::fclose(state.input);
  state.input = nullptr;
  return tokens;
}

bool pl0_compile(const char* sourcePath, char* errorText) {
  ResetState(errorText);

  struct stat info;
  if (stat(sourcePath, &info) == 0 && S_ISDIR(info.st_mode)) {
    pl0_error("Can't open", sourcePath);  // a folder opens, but reads as nothing
    return false;
  }
  state.input = std::fopen(sourcePath, "rb");
  if (state.input == nullptr) {
    pl0_error("Can't open", sourcePath);
    return false;
  }
  if (std::strlen(sourcePath) >= 251) {
    pl0_error("Path too long", sourcePath);
    std::fclose(state.input);
    return false;
  }

  // out.a and out2.a go beside the source (in the working directory when
  // the path names no directory).
  std::string directory(sourcePath);
  for (char& c : directory) {
    if (c == '\\') c = '/';
  }
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "" : directory.substr(0, slash + 1);
  const std::string outPath = directory + "out.a";
  const std::string out2Path = directory + "out2.a";

  // Never truncate the source itself.
  if (SameFile(sourcePath, outPath) || SameFile(sourcePath, out2Path)) {
    pl0_error(SameFile(sourcePath, outPath) ? "Can't open out.a" : "Can't open out2.a",
              "it is the source file");
    std::fclose(state.input);
    return false;
  }
  state.out = std::fopen(outPath.c_str(), "w");
  if (state.out == nullptr) {
    pl0_error("Can't open out.a");
    std::fclose(state.input);
    return false;
  }
  state.out2 = std::fopen(out2Path.c_str(), "w+");
  if (state.out2 == nullptr) {
    pl0_error("Can't open out2.a");
    std::fclose(state.out);
    std::fclose(state.input);
    return false;
  }

  // Prologue: the loader first; then the main program's frame starts just
  // above the stack pointer.
  std::fprintf(state.out,
               "# Generated by the PL/0 compiler. Includes the run-time library files\n"
               "# self-load.a, stack.a, print.a and print-number.a, taken from beside\n"
               "# this file, else from $DRAVIK_LIBRARY, else from Dravik's runtime folder.\n");
  pl0_emit("", "incl self-load.a");
  pl0_emit("", "-radd =@.levels");
  pl0_emit("", "aleft 18");
  pl0_emit("", "storea *+3");
  pl0_emit("", "-radd .stx");
  pl0_emit("", "-add =2");
  pl0_emit("", "-store 0");

  pl0_next_token();
  pl0_block();
  // The final period ends the input: nothing after it is read.
  if (state.kind == period) {
    std::memcpy(state.previousText, state.text, kTextSize);
  } else {
    pl0_expect(period);
  }

  // Epilogue.
  pl0_emit("", "stop 1");
  for (int i = 1; i <= state.tempHighest; ++i) pl0_emit(Temp(i), " word");
  pl0_emit("", "incl print.a");
  pl0_emit("", "incl print-number.a");
  pl0_emit("", "incl stack.a");


  std::fclose(state.input);
  state.input = nullptr;
  // The variables' words follow everything else.
  std::rewind(state.out2);
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, state.out2) != nullptr) {
    std::fputs(buffer, state.out);
  }
  std::fclose(state.out2);
  state.out2 = nullptr;
  bool written = !std::ferror(state.out);
  if (std::fclose(state.out) != 0 || !written) pl0_error("Can't write out.a");
  state.out = nullptr;
  std::remove(out2Path.c_str());
  return !Failed();
}
