// Deck utilities: Convert to Binary (octal text to a deck) and Dump Binary
// (a deck's listing), without their dialogs; both return their texts.
#include "tools/decks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/disasm.h"
#include "io/unit_transfer.h"
#include "io/unit_word.h"
#include "tools/output_file.h"

bool WriteDeckWord(FILE* file, uint64_t word) { return WriteUnitWord(file, word); }

bool ReadDeckWord(FILE* file, uint64_t* word) { return ReadUnitWord(file, *word) == 8; }

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

constexpr uint64_t kHwordLimit = 0777777;

// Text files and decks are regular files, opened as media are: a device
// such as /dev/zero would be read for ever, a FIFO would block the open.
// Null with *why saying why not.
FILE* OpenRegular(const std::string& path, std::string* why) {
  FILE* file = OpenUnitFile(path, "rb");
  if (!file) *why = SystemErrorText(errno);
  return file;
}

// " PATH (reason)": what a message adds to name the file and the cause.
std::string Naming(const std::string& path, int error) {
  return ": " + path + " (" + SystemErrorText(error) + ")";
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
bool ReadTextHwords(FILE* text, const std::string& path, std::vector<uint32_t>* hwords,
                    std::string* error) {
  std::string line;
  bool tooLong;
  for (int lineNumber = 1; ReadLimitedLine(text, &line, kTextLineLimit, &tooLong); ++lineNumber) {
    // A byte-order mark some editors put at the start of a UTF-8 file.
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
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
    *error = "Can't open text file" + Naming(path, errno);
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
    *error = "Can't open card punch for writing" + Naming(deckPath, errno);
  }
  return deck;
}

}  // namespace

ConvertResult ConvertTextFileToDeck(const std::string& textPath, const std::string& deckPath) {
  ConvertResult result;
  std::string why;
  File text(OpenRegular(textPath, &why), std::fclose);
  struct stat textInfo;
  if (text && fstat(fileno(text.get()), &textInfo) != 0) why = SystemErrorText(errno);
  if (!text || !why.empty()) {
    result.error = "Can't open text file: " + textPath + " (" + why + ")";
    return result;
  }
  std::vector<uint32_t> hwords;
  if (!ReadTextHwords(text.get(), textPath, &hwords, &result.error)) return result;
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
      result.error = "Error writing on card punch" + Naming(deckPath, errno);
      return result;
    }
  }
  size_t words = hwords.size() / 2;
  for (; words % kDeckWordsPerCard != 0; ++words) {
    if (!WriteDeckWord(deck.get(), 0)) {
      result.error = "Error writing on card punch" + Naming(deckPath, errno);
      return result;
    }
  }
  errno = 0;
  if (std::fclose(deck.release()) != 0) {
    result.error = "Error writing on card punch" + Naming(deckPath, errno);
    return result;
  }
  result.ok = true;
  result.cards = static_cast<int>(words / kDeckWordsPerCard);
  return result;
}

bool ListDeck(const std::string& path, const std::function<bool(const std::string&)>& write,
              std::string* error) {
  std::string why;
  File deck(OpenRegular(path, &why), std::fclose);
  if (!deck) {
    *error = "Can't open " + path + " (" + why + ")";
    return false;
  }
  // The listing goes out a piece at a time: a deck of any size is listed in
  // the same memory, and its first lines come at once.
  constexpr size_t kPiece = 64 * 1024;
  std::string listing = path + "\n";
  uint64_t word;
  char octal[32];
  for (uint64_t k = 0; ReadDeckWord(deck.get(), &word); k += 2) {
    uint64_t left = word >> 18;
    uint64_t right = word & kHwordLimit;
    std::snprintf(octal, sizeof octal, "\t%06llo\n", static_cast<unsigned long long>(left));
    listing += InstructionView(static_cast<unsigned>(k), static_cast<uint32_t>(left & kHwordLimit)) + octal;
    std::snprintf(octal, sizeof octal, "\t%06llo\n", static_cast<unsigned long long>(right));
    listing += InstructionView(static_cast<unsigned>(k + 1), static_cast<uint32_t>(right)) + octal;
    if (listing.size() >= kPiece) {
      if (!write(listing)) return true;
      listing.clear();
    }
  }
  if (std::ferror(deck.get())) {
    const int reason = errno;
    if (!listing.empty()) write(listing);
    *error = "Error reading " + path + " (" + SystemErrorText(reason) + ")";
    return false;
  }
  if (!listing.empty()) write(listing);
  return true;
}

std::string DeckListing(const std::string& path) {
  std::string listing;
  std::string error;
  const bool listed = ListDeck(path, [&](const std::string& piece) {
    listing += piece;
    return true;
  }, &error);
  if (!listed) listing += (listing.empty() ? path + "\n" : std::string()) + error + "\n";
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
