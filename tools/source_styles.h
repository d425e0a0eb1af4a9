// Syntax colouring of the two source languages, headless: the editor asks
// for the styles of a stretch of text and paints them. One byte in, one
// style out, so the editor can restyle any range it is told changed.
//
// 701 assembler, one statement a line: a label from the first column, the
// operation (a mnemonic of the machine, `extr`, or a directive: word, res,
// char, end; `incl` on its own), the operand (numbers decimal, or octal
// with a leading 0; "strings" of char), and `#` to the end of the line a
// comment.
// PL/0: the keywords, names, numbers, /* comments */ (which may span
// lines) and the operators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SourceLanguage { kAssembler, kPl0 };

enum SourceStyle : uint8_t {
  kStyleDefault = 0,   // names, operands, blanks
  kStyleComment,
  kStyleKeyword,       // PL/0 keywords; the assembler's directives
  kStyleMnemonic,      // the machine's operations
  kStyleLabel,         // an assembler label
  kStyleNumber,        // decimal
  kStyleOctal,         // octal: a leading 0
  kStyleString,
  kStyleInclude,       // `incl` and the file it names
  kStyleOperator,
  kStyleCount
};

// PL/0 for a .pl0 name, else the assembler.
SourceLanguage LanguageOfPath(const std::string& path);

// Styles `length` bytes of `text` into `styles` (as many bytes). The text
// must begin at the start of a line; `inComment` tells that a PL/0
// comment is open there. Returns whether one is open at the end.
bool StyleSource(SourceLanguage language, const char* text, size_t length, bool inComment,
                 uint8_t* styles);
