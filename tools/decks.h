// Deck utilities: octal text to a binary deck, and a deck's listing.
#pragma once

#include <string>

struct ConvertResult {
  bool ok = false;
  std::string error;   // the message box text on failure
  int cards = 0;       // cards written (n + 47) / 48
};

// Convert to Binary without its dialog: textPath's octal half-words, paired
// into words, padded to whole cards, written to deckPath.
ConvertResult ConvertTextFileToDeck(const std::string& textPath, const std::string& deckPath);

// The Dump Binary listing of one deck file, into the log.
void DumpDeckToLog(const std::string& path);
