// Deck utilities: Convert to Binary (octal text to a deck) and Dump Binary
// (a deck's listing), without their dialogs; both return their texts.
#include "tools/decks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/disasm.h"
#include "io/unit_word.h"
#include "tools/output_file.h"

bool WriteDeckWord(FILE* file, uint64_t word) { return WriteUnitWord(file, word); }

bool ReadDeckWord(FILE* file, uint64_t* word) { return ReadUnitWord(file, *word) == 8; }

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

constexpr uint64_t kHwordLimit = 0777777;

// Text files and decks are regular files: a device such as /dev/zero would
// be read for ever, a FIFO would block the open.
bool RegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }


// True for an empty line or one of blanks only: it holds no half-word.
bool BlankLine(const std::string& line) {
  for (char c : line) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// One line's half-word: blanks, an optional sign, octal digits, blanks.
std::string ParseHword(const std::string& line, int lineNumber, uint32_t* value) {
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  bool negative = line[p] == '-';
  if (line[p] == '-' || line[p] == '+') ++p;
  size_t digits = p;
  uint64_t number = 0;
  for (; p < line.size() && line[p] >= '0' && line[p] <= '7'; ++p) {
    if (number <= kHwordLimit) number = number * 8 + static_cast<uint64_t>(line[p] - '0');
  }
  size_t end = p;
  while (p < line.size() && IsBlank(line[p])) ++p;
  if (end == digits || p != line.size()) {
    return "Not an octal number on line " + std::to_string(lineNumber) + ": " + line;
  }
  // A negative value or one above 777777, combined with its partner
  // unmasked, would spill into the other half or past the sign.
  if (number > kHwordLimit || (negative && number != 0)) {
    return "Value outside 18 bits (octal 0 to 777777) on line " + std::to_string(lineNumber) +
           ": " + line;
  }
  *value = static_cast<uint32_t>(number);
  return "";
}

// Reads every half-word of the text file, 4 bytes each: a text of several
// megabytes is held in about its own size.
bool ReadTextHwords(FILE* text, std::vector<uint32_t>* hwords, std::string* error) {
  std::string line;
  bool tooLong;
  for (int lineNumber = 1; ReadLimitedLine(text, &line, kTextLineLimit, &tooLong); ++lineNumber) {
    if (tooLong) {
      *error = "Line too long (more than " + std::to_string(kTextLineLimit) + " characters) on line " +
               std::to_string(lineNumber);
      return false;
    }
    // A blank line is no half-word: it would shift the pairing of every
    // later one.
    if (BlankLine(line)) continue;
    uint32_t value = 0;
    *error = ParseHword(line, lineNumber, &value);
    if (!error->empty()) return false;
    hwords->push_back(value);
  }
  if (std::ferror(text)) {
    *error = "Can't open text file";
    return false;
  }
  return true;
}

// Opens the deck for writing, refusing the text file itself (a hard link
// included); the deck is emptied only once that is known.
FILE* OpenDeck(const std::string& deckPath, const struct stat& text, std::string* error) {
  OutputRefusal refusal;
  FILE* deck = OpenOutput(deckPath, {FileId{text.st_dev, text.st_ino}}, &refusal);
  if (refusal == OutputRefusal::kIsAnInput) {
    *error = "Can't write the deck over its text file [path = " + deckPath + "]";
  } else if (!deck) {
    *error = "Can't open card punch for writing";
  }
  return deck;
}

}  // namespace

ConvertResult ConvertTextFileToDeck(const std::string& textPath, const std::string& deckPath) {
  ConvertResult result;
  File text(RegularFile(textPath) ? std::fopen(textPath.c_str(), "r") : nullptr, std::fclose);
  struct stat textInfo;
  if (!text || fstat(fileno(text.get()), &textInfo) != 0) {
    result.error = "Can't open text file";
    return result;
  }
  std::vector<uint32_t> hwords;
  if (!ReadTextHwords(text.get(), &hwords, &result.error)) return result;
  text.reset();

  File deck(OpenDeck(deckPath, textInfo, &result.error), std::fclose);
  if (!deck) return result;
  if (hwords.size() % 2 == 1) {
    hwords.push_back(0);
    result.diagnostics += "extra 0 added at end\n";
  }
  char line[32];
  for (size_t n = 0; n < hwords.size(); n += 2) {
    uint64_t word = uint64_t{hwords[n]} << 18 | hwords[n + 1];
    std::snprintf(line, sizeof line, "%llo\n", static_cast<unsigned long long>(word));
    result.log += line;
    if (!WriteDeckWord(deck.get(), word)) {
      result.error = "Error writing on card punch";
      return result;
    }
  }
  size_t words = hwords.size() / 2;
  for (; words % kDeckWordsPerCard != 0; ++words) {
    if (!WriteDeckWord(deck.get(), 0)) {
      result.error = "Error writing on card punch";
      return result;
    }
  }
  if (std::fclose(deck.release()) != 0) {
    result.error = "Error writing on card punch";
    return result;
  }
  result.ok = true;
  result.cards = static_cast<int>(words / kDeckWordsPerCard);
  return result;
}

std::string DeckListing(const std::string& path) {
  std::string listing = path + "\n";
  File deck(RegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr, std::fclose);
  if (!deck) return listing + "Can't open " + path + "\n";
  uint64_t word;
  char octal[32];
  for (unsigned k = 0; ReadDeckWord(deck.get(), &word); k += 2) {
    uint64_t left = word >> 18;
    uint64_t right = word & kHwordLimit;
    std::snprintf(octal, sizeof octal, "\t%06llo\n", static_cast<unsigned long long>(left));
    listing += InstructionView(k, static_cast<uint32_t>(left & kHwordLimit)) + octal;
    std::snprintf(octal, sizeof octal, "\t%06llo\n", static_cast<unsigned long long>(right));
    listing += InstructionView(k + 1, static_cast<uint32_t>(right)) + octal;
  }
  return listing;
}

bool ReadLimitedLine(FILE* file, std::string* line, size_t limit, bool* tooLong) {
  line->clear();
  bool dropped = false;
  int c = std::getc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(file)) {
    if (line->size() <= limit) {
      line->push_back(static_cast<char>(c));
    } else {
      dropped = true;
    }
  }
  if (!dropped && !line->empty() && line->back() == '\r') line->pop_back();
  *tooLong = dropped || line->size() > limit;
  return true;
}
