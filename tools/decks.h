// Deck utilities: octal text to a binary deck, and a deck's listing.
//
// A deck file is a plain run of unit words, 8 bytes each, least significant
// byte first, 24 words to a card; a word's bits 36..63 are zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "io/units.h"   // the card layout: kDeckWordsPerCard


// One deck word in the 8-byte file form, and back. Read fails at the end of
// the file and on a trailing piece shorter than a word.
bool WriteDeckWord(FILE* file, uint64_t word);
bool ReadDeckWord(FILE* file, uint64_t* word);

struct ConvertResult {
  bool ok = false;
  std::string error;        // the message box text on failure
  int cards = 0;            // cards written (n + 47) / 48
  std::string log;          // each word written, "%llo\n", for the log
  std::string diagnostics;  // "extra 0 added at end\n" when a 0 was added
};

// Limit of one line of the text, line end not counted.
constexpr int kTextLineLimit = 199;

// Reads one line of at most `limit` characters (the line end, "\n" or
// "\r\n", neither counted nor kept), as the assembler and Convert to Binary
// read their sources. False at the end of the file; *tooLong when the line
// is longer: the rest of it is skipped, never read as a line of its own.
bool ReadLimitedLine(FILE* file, std::string* line, size_t limit, bool* tooLong);

// Convert to Binary without its dialog: textPath's octal half-words, one a
// line (blank lines skipped), paired into words, padded to whole cards, written to deckPath. A
// line that is not an octal number, a value that does not fit 18 bits and
// a line over kTextLineLimit characters fail the conversion (with the line
// number) before deckPath is touched; so does a deckPath that is the text
// file itself (the same device and inode).
ConvertResult ConvertTextFileToDeck(const std::string& textPath, const std::string& deckPath);

// The Dump Binary listing of one deck file: its path, then a line per
// half-word. ListDeck hands it to `write` in pieces of some 64 KB (the
// memory it takes does not grow with the deck), stopping early when write
// returns false; false with *error ("Can't open PATH (reason)", "Error
// reading PATH (reason)") when the deck can't be read. DeckListing returns
// the whole listing, the error as its last line.
bool ListDeck(const std::string& path, const std::function<bool(const std::string&)>& write,
              std::string* error);
std::string DeckListing(const std::string& path);

// Hands each line of a text (line end included) to `line`: the log takes
// one line at a time.
template <typename LineFunction>
void ForEachLine(const std::string& text, LineFunction&& line) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    line(text.substr(start, end - start));
    start = end;
  }
}
