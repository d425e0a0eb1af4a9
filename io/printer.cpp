// The Type 716 printer: 72 columns, sent like a card by 24 COPYs after
// WRITE 512. Each column's holes in the 12 rows form a 12-bit code that
// selects one character.
//
//   card rows:  9  8  7  6  5  4  3  2  1  0  11  12
//   code bit:   0  1  2  3  4  5  6  7  8  9  10  11
//
//   row r is carried by words 2r (columns 1..36, column j in bit 36 - j)
//   and 2r + 1 (columns 37..72, column j in bit 72 - j).
#include <string>

#include "io/units.h"

namespace {

struct PrinterCharacter {
  uint16_t code;
  char character;
};

// Searched from the top; the first match wins. "+" and "-" have two codes.
constexpr PrinterCharacter kPrinterCharacters[48] = {
    {0x000, ' '}, {0x001, '9'}, {0x002, '8'}, {0x004, '7'}, {0x008, '6'}, {0x010, '5'},
    {0x020, '4'}, {0x040, '3'}, {0x080, '2'}, {0x100, '1'}, {0x800, '+'}, {0x801, 'I'},
    {0x802, 'H'}, {0x804, 'G'}, {0x808, 'F'}, {0x810, 'E'}, {0x820, 'D'}, {0x840, 'C'},
    {0x880, 'B'}, {0x900, 'A'}, {0x400, '-'}, {0x401, 'R'}, {0x402, 'Q'}, {0x404, 'P'},
    {0x408, 'O'}, {0x410, 'N'}, {0x420, 'M'}, {0x440, 'L'}, {0x480, 'K'}, {0x500, 'J'},
    {0x200, '0'}, {0x201, 'Z'}, {0x202, 'Y'}, {0x204, 'X'}, {0x208, 'W'}, {0x210, 'V'},
    {0x220, 'U'}, {0x240, 'T'}, {0x280, 'S'}, {0x300, '/'}, {0x042, '+'}, {0x082, '-'},
    {0x442, '$'}, {0x842, '.'}, {0x242, ','}, {0x482, '*'}, {0x882, '_'}, {0x282, '%'},
};

char CharacterForCode(uint32_t code) {
  for (const PrinterCharacter& entry : kPrinterCharacters) {
    if (entry.code == code) return entry.character;
  }
  return '?';
}

}  // namespace

uint32_t CardColumnCode(const uint64_t (&card)[kDeckWordsPerCard], int column) {
  const int half = column <= 36 ? 0 : 1;
  const int bit = half == 0 ? 36 - column : 72 - column;
  uint32_t code = 0;
  for (int row = 0; row < kCardRows; ++row) {
    code |= static_cast<uint32_t>((card[2 * row + half] >> bit) & 1) << row;
  }
  return code;
}

// A line is printed only while the printer is ready: a line still being
// gathered when the machine stops itself (which clears the selected unit's
// ready) is thrown away; one left behind by a selection of another unit,
// or by a debugger's stop, is printed with its missing rows blank.
void Units::PrintLine() {
  if (printer.wordCount == 0) return;
  if (printer.ready) {
    std::string line(72, ' ');
    for (int column = 1; column <= 72; ++column) {
      line[column - 1] = CharacterForCode(CardColumnCode(printer.cardBuffer, column));
    }
    paper.Print(line);
    if (onPrintedLine) onPrintedLine(line);
  }
  const uint64_t position = printer.position;
  const bool everSelected = printer.everSelected;
  printer = IOComponent{};
  printer.position = position;
  printer.everSelected = everSelected;
  machine_.ioIndicator = false;
}
