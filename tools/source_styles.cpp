// Syntax colouring of 701 assembler and PL/0.
#include "tools/source_styles.h"

#include <cctype>
#include <cstring>

namespace {

// Includes "-", so code that splits words there has to test for it separately: in "a-12" the 12 is
// a number, while in "x12" the digits belong to the name.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == '-' ||
         c == ':' || c == '@';
}

// The word need not end in a null byte, so the lengths are compared first; otherwise "en" would
// match "end". The list itself must end with nullptr.
bool IsOneOf(const char* word, size_t length, const char* const* list) {
  for (; *list; ++list) {
    if (std::strlen(*list) == length && std::strncmp(*list, word, length) == 0) return true;
  }
  return false;
}

// The machine's operations as the assembler spells them (a leading "-"
// is the sign of the instruction, coloured with it).
const char* const kMnemonics[] = {
    "stop", "tr", "trov", "trplus", "trzero", "sub", "rsub", "subab", "noop", "add", "radd",
    "addab", "store", "storea", "storemq", "loadmq", "mpy", "mpyr", "div", "round", "lleft",
    "lright", "aleft", "aright", "read", "readb", "write", "writeef", "rewind", "setdr", "sense",
    "copy", "extr", nullptr};
const char* const kDirectives[] = {"word", "res", "char", "end", nullptr};
const char* const kPl0Keywords[] = {"const", "var", "procedure", "call", "begin", "end", "if", "then",
                                     "while", "do", "odd", "print", nullptr};

void Fill(uint8_t* styles, size_t from, size_t to, uint8_t style) {
  std::memset(styles + from, style, to - from);
}

// A number's style: octal with a leading 0 (and more digits).
uint8_t NumberStyle(const char* text, size_t from, size_t to) {
  // A lone "0" stays a plain number; "017" is octal.
  return to - from > 1 && text[from] == '0' ? kStyleOctal : kStyleNumber;
}

// One assembler line [from, to): label, operation, operand, comment.
void StyleAssemblerLine(const char* text, size_t from, size_t to, uint8_t* styles) {
  // The whole line gets the default style first, so the steps below paint only what they
  // recognise, and whatever they skip is already styled.
  size_t p = from;
  Fill(styles, from, to, kStyleDefault);
  auto comment = [&](size_t at) { Fill(styles, at, to, kStyleComment); };
  // The label: from the first column to the first blank.
  if (p < to && text[p] != ' ' && text[p] != '\t' && text[p] != '#') {
    const size_t start = p;
    while (p < to && text[p] != ' ' && text[p] != '\t' && text[p] != '#') ++p;
    Fill(styles, start, p, kStyleLabel);
  }
  while (p < to && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p < to && text[p] == '#') return comment(p);
  // The operation.
  const size_t opStart = p;
  while (p < to && !std::isspace(static_cast<unsigned char>(text[p])) && text[p] != '#') ++p;
  const char* op = text + opStart;
  size_t opLength = p - opStart;
  // "-radd" is looked up as "radd", but a lone "-" has no sign split off.
  const size_t signed_ = opLength > 1 && op[0] == '-' ? 1 : 0;
  char lower[16] = {};
  bool include = false;
  // The strict limit keeps a zero byte at the end of `lower` for strcmp. A longer word can't be in
  // the lists and keeps the default style.
  if (opLength - signed_ < sizeof lower) {
    for (size_t i = signed_; i < opLength; ++i) lower[i - signed_] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
    const size_t n = opLength - signed_;
    if (std::strcmp(lower, "incl") == 0 && !signed_) {
      include = true;
      Fill(styles, opStart, p, kStyleInclude);
    } else if (IsOneOf(lower, n, kMnemonics)) {
      Fill(styles, opStart, p, kStyleMnemonic);
    } else if (!signed_ && IsOneOf(lower, n, kDirectives)) {
      // Directives and incl take no sign: "-word" stays default, while "-tr" is painted whole,
      // sign included.
      Fill(styles, opStart, p, kStyleKeyword);
    }
  }
  // The operand.
  while (p < to) {
    const char c = text[p];
    if (c == '#') return comment(p);
    // A file name is taken as one run up to a blank or "#", so digits, quotes or operators in it
    // don't split it.
    if (include && !std::isspace(static_cast<unsigned char>(c))) {
      const size_t start = p;
      while (p < to && !std::isspace(static_cast<unsigned char>(text[p])) && text[p] != '#') ++p;
      Fill(styles, start, p, kStyleInclude);
      continue;
    }
    if (c == '"') {
      // A "#" between the quotes starts no comment, because the scan jumps to the closing quote.
      // An unclosed string runs to the end of the line.
      const size_t start = p++;
      while (p < to && text[p] != '"') ++p;
      if (p < to) ++p;
      Fill(styles, start, p, kStyleString);
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) && (p == from || !IsWordChar(text[p - 1]) || text[p - 1] == '-')) {
      const size_t start = p;
      while (p < to && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
      // A "-" still ends a number: in "12-3" both 12 and 3 are painted, but "3abc" is skipped as a
      // name.
      if (p < to && IsWordChar(text[p]) && text[p] != '-') {
        while (p < to && IsWordChar(text[p])) ++p;   // a name that begins with digits
        continue;
      }
      Fill(styles, start, p, NumberStyle(text, start, p));
      continue;
    }
    if (c == '=' || c == '+' || c == '*' || c == '@' || c == ',') {
      styles[p++] = kStyleOperator;
      continue;
    }
    if (IsWordChar(c)) {
      while (p < to && IsWordChar(text[p]) && text[p] != '-') ++p;
      // Stepping over the "-" lets digits after it be seen as a number, and keeps the loop moving
      // when the word is only "-".
      if (p < to && text[p] == '-') ++p;
      continue;
    }
    ++p;
  }
}

}  // namespace

SourceLanguage LanguageOfPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A dot followed by a slash belongs to a directory: "a.pl0/b" has no extension and counts as
  // assembler.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "pl0") return SourceLanguage::kPl0;
  }
  return SourceLanguage::kAssembler;
}

bool StyleSource(SourceLanguage language, const char* text, size_t length, bool inComment,
                 uint8_t* styles) {
  if (language == SourceLanguage::kAssembler) {
    size_t from = 0;
    while (from < length) {
      size_t to = from;
      while (to < length && text[to] != '\n') ++to;
      StyleAssemblerLine(text, from, to, styles);
      if (to < length) styles[to++] = kStyleDefault;
      from = to;
    }
    // Assembler comments end with their line, so none is ever left open.
    return false;
  }
  size_t p = 0;
  while (p < length) {
    if (inComment) {
      const size_t start = p;
      while (p < length && !(text[p] == '*' && p + 1 < length && text[p + 1] == '/')) ++p;
      if (p < length) {
        p += 2;
        inComment = false;
      }
      Fill(styles, start, p, kStyleComment);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[p]);
    if (c == '/' && p + 1 < length && text[p + 1] == '*') {
      styles[p] = styles[p + 1] = kStyleComment;
      p += 2;
      inComment = true;
      continue;
    }
    if (std::isalpha(c)) {
      const size_t start = p;
      while (p < length && std::isalnum(static_cast<unsigned char>(text[p]))) ++p;
      // Case matters here, unlike in assembler operations: "Begin" is an ordinary name.
      Fill(styles, start, p, IsOneOf(text + start, p - start, kPl0Keywords) ? kStyleKeyword : kStyleDefault);
      continue;
    }
    if (std::isdigit(c)) {
      const size_t start = p;
      while (p < length && std::isalnum(static_cast<unsigned char>(text[p]))) ++p;
      Fill(styles, start, p, kStyleNumber);   // PL/0 numbers are decimal, leading 0 or not
      continue;
    }
    // strchr also finds the string's terminating zero, so a null byte must be excluded to get the
    // default style.
    styles[p++] = std::strchr(":=#<>+-*/(),;.", c) && c != 0 ? kStyleOperator : kStyleDefault;
  }
  return inComment;
}
