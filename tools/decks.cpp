// Deck utilities: Convert to Binary (octal text to a deck) and Dump Binary
// (a deck's listing in the log), without their dialogs.
#include "tools/decks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/disasm.h"
#include "core/log.h"
#include "io/unit_word.h"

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
constexpr size_t kTextLineLimit = 200;   // lines are read in pieces of 199

struct TextHword {
  std::string text;   // the line as read, line end removed
  uint64_t value;
};

// Reads every half-word of the text file. A value that does not fit 18 bits
// (a negative number or one above 777777) fails: combined with its partner
// unmasked, it would spill into the other half or past the sign.
bool ReadTextHwords(LogSink& log, FILE* text, std::vector<TextHword>* hwords, std::string* error) {
  char line[kTextLineLimit];
  int lineNumber = 0;
  while (std::fgets(line, sizeof line, text)) {
    ++lineNumber;
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';

    errno = 0;
    char* end;
    unsigned long long value = std::strtoull(line, &end, 8);
    if (end == line) {
      // No digits at all: the value stays 0.
      log.Debug("Conversion error: %s\n", std::strerror(errno ? errno : EINVAL));
      value = 0;
    } else {
      const char* digits = line;
      while (*digits == ' ' || *digits == '\t') ++digits;
      bool negative = *digits == '-';
      if (errno == ERANGE || value > kHwordLimit || (negative && value != 0)) {
        *error = "Value outside 18 bits (octal 0 to 777777) on line " +
                 std::to_string(lineNumber) + ": " + line;
        return false;
      }
      if (negative) value = 0;
    }
    hwords->push_back({line, value});
  }
  return true;
}

}  // namespace

ConvertResult ConvertTextFileToDeck(LogSink& log, const std::string& textPath, const std::string& deckPath) {
  ConvertResult result;
  File text(RegularFile(textPath) ? std::fopen(textPath.c_str(), "r") : nullptr, std::fclose);
  if (!text) {
    result.error = "Can't open text file";
    return result;
  }
  std::vector<TextHword> hwords;
  if (!ReadTextHwords(log, text.get(), &hwords, &result.error)) return result;
  text.reset();

  File deck(std::fopen(deckPath.c_str(), "wb"), std::fclose);
  if (!deck) {
    result.error = "Can't open card punch for writing";
    return result;
  }
  if (hwords.size() % 2 == 1) {
    hwords.push_back({"0", 0});
    log.Debug("extra 0 added at end\n");
  }
  for (size_t n = 0; n < hwords.size(); n += 2) {
    uint64_t word = hwords[n].value << 18 | hwords[n + 1].value;
    log.Print("%llo\n", static_cast<unsigned long long>(word));
    if (!WriteDeckWord(deck.get(), word)) {
      result.error = "Error writing on card punch";
      return result;
    }
    log.Debug("%s 0%llo\n", hwords[n + 1].text.c_str(), static_cast<unsigned long long>(word));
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

void DumpDeckToLog(LogSink& log, const std::string& path) {
  log.Print("%s\n", path.c_str());
  File deck(RegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr, std::fclose);
  if (!deck) {
    log.Print("Can't open %s\n", path.c_str());
    return;
  }
  uint64_t word;
  for (unsigned k = 0; ReadDeckWord(deck.get(), &word); k += 2) {
    uint64_t left = word >> 18;
    uint64_t right = word & kHwordLimit;
    log.Print("%s\t%06llo\n", InstructionView(k, static_cast<uint32_t>(left & kHwordLimit)).c_str(),
             static_cast<unsigned long long>(left));
    log.Print("%s\t%06llo\n", InstructionView(k + 1, static_cast<uint32_t>(right)).c_str(),
             static_cast<unsigned long long>(right));
  }
}
