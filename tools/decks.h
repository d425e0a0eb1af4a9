// Deck utilities: octal text to a binary deck, and a deck's listing.
//
// A deck file is a plain run of unit words, 8 bytes each, least significant
// byte first, 24 words to a card; a word's bits 36..63 are zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "io/units.h"


// One deck word in the 8-byte file form, and back. Read fails at the end of
// the file and on a trailing piece shorter than a word.
bool WriteDeckWord(FILE* file, uint64_t word);
bool ReadDeckWord(FILE* file, uint64_t* word);

struct ConvertResult {
  bool ok = false;
  std::string error;   // the message box text on failure
  int cards = 0;       // cards written (n + 47) / 48
};

// Convert to Binary without its dialog: textPath's octal half-words, paired
// into words, padded to whole cards, written to deckPath. A value that does
// not fit 18 bits fails the conversion before deckPath is touched.
ConvertResult ConvertTextFileToDeck(LogSink& log, const std::string& textPath, const std::string& deckPath);

// The Dump Binary listing of one deck file, into the log.
void DumpDeckToLog(LogSink& log, const std::string& path);
