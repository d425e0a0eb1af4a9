// The deck utilities: Convert to Binary and the Dump Binary listing.
#include "tools/decks.h"

#include <string>
#include <vector>

#include "tool_fixture.h"

namespace {

class Decks : public ToolTest {};

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

// A deck of `total` words that begins with `first`, the rest zero.
std::vector<uint64_t> Deck(std::vector<uint64_t> first, size_t total) {
  first.resize(total, 0);
  return first;
}

std::vector<uint64_t> Repeated(uint64_t word, size_t count) {
  return std::vector<uint64_t>(count, word);
}
std::vector<uint64_t> Repeated(uint64_t word, size_t count, uint64_t last) {
  std::vector<uint64_t> words(count, word);
  words.push_back(last);
  return words;
}

struct ConvertCase {
  const char* name;
  std::string text;
  std::vector<uint64_t> deck;
  int cards;
  const char* debugPart;   // expected somewhere in the Debug channel's text
};

const ConvertCase kConvertCases[] = {
    {"empty text", "", {}, 0, ""},
    {"one line gets an extra 0", "5\n", Deck({5ULL << 18}, 24), 1, "extra 0 added at end\n"},
    {"pairs", "1\n3\n  +777777\n777777\n", Deck({01000003, 0777777777777}, 24), 1,
     "777777 0777777777777\n"},
    {"48 lines fill one card", Lines("7", 48), Repeated(07000007, 24), 1, ""},
    {"49 lines start a second card", Lines("7", 49),
     Deck(Repeated(07000007, 24, 07000000), 48), 2, "extra 0 added at end\n"},
    {"text and 8 are 0", "8\nabc\n", Deck({0}, 24), 1, "Conversion error: Invalid argument\n"},
    {"windows line ends", "12\r\n34\r\n", Deck({012000034}, 24), 1, ""},
};

TEST_F(Decks, ConvertToBinary) {
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(c.name);
    TakeDebug();
    ConvertResult result = ConvertTextFileToDeck(m.log, Write("in.txt", c.text), Path("out.deck"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.cards, c.cards);
    EXPECT_EQ(DeckWords(Path("out.deck")), c.deck);
    EXPECT_NE(TakeDebug().find(c.debugPart), std::string::npos);
  }
}

TEST_F(Decks, ConvertLogsEveryWord) {
  ASSERT_TRUE(ConvertTextFileToDeck(m.log, Write("in.txt", "1\n2\n3\n"), Path("out.deck")).ok);
  EXPECT_EQ(m.log.Take(), "1000002\n3000000\n");
}

struct ConvertFailure {
  const char* name;
  std::string text;
  const char* error;
};

const ConvertFailure kConvertFailures[] = {
    {"above 777777", "1\n1000000\n", "Value outside 18 bits (octal 0 to 777777) on line 2: 1000000"},
    {"negative", "-5\n", "Value outside 18 bits (octal 0 to 777777) on line 1: -5"},
    {"huge", "7777777777777777777777777\n",
     "Value outside 18 bits (octal 0 to 777777) on line 1: 7777777777777777777777777"},
};

TEST_F(Decks, ConvertRefusesValuesOutside18BitsAndKeepsTheDeck) {
  for (const ConvertFailure& c : kConvertFailures) {
    SCOPED_TRACE(c.name);
    Write("out.deck", "previous cards");
    ConvertResult result = ConvertTextFileToDeck(m.log, Write("in.txt", c.text), Path("out.deck"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(Read(Path("out.deck")), "previous cards");
  }
  EXPECT_TRUE(ConvertTextFileToDeck(m.log, Write("in.txt", "-0\n"), Path("out.deck")).ok);
}

TEST_F(Decks, ConvertFilesThatCannotBeOpened) {
  EXPECT_EQ(ConvertTextFileToDeck(m.log, Path("none.txt"), Path("out.deck")).error,
            "Can't open text file");
  // A device would be read for ever: refused like a missing file.
  EXPECT_EQ(ConvertTextFileToDeck(m.log, "/dev/zero", Path("out.deck")).error,
            "Can't open text file");
  EXPECT_EQ(ConvertTextFileToDeck(m.log, Write("in.txt", "1\n"), Path("no/out.deck")).error,
            "Can't open card punch for writing");
}

void WriteDeck(const std::string& path, const std::vector<uint64_t>& words, const char* tail = "") {
  FILE* deck = std::fopen(path.c_str(), "wb");
  for (uint64_t w : words) WriteDeckWord(deck, w);
  std::fputs(tail, deck);
  std::fclose(deck);
}

TEST_F(Decks, DumpListsEachHalfWord) {
  std::string path = Path("d.deck");
  WriteDeck(path,
            {01000003, (0550005ULL << 18) | 0150005, (0x3ULL << 36) | 5},
            "xyz");   // a trailing piece shorter than a word is ignored
  DumpDeckToLog(m.log, path);
  EXPECT_EQ(m.log.Take(), path + "\n"
            "   0: + STOP     1   \t000001\n"
            "   1: + STOP     3   \t000003\n"
            "   2: - EXTR     5   \t550005\n"
            "   3: + STOREA   5   \t150005\n"
            "   4: + STOP     0   \t3000000\n"
            "   5: + STOP     5   \t000005\n");
}

TEST_F(Decks, DumpOfAMissingDeck) {
  DumpDeckToLog(m.log, Path("none.deck"));
  EXPECT_EQ(m.log.Take(), Path("none.deck") + "\nCan't open " + Path("none.deck") + "\n");
  DumpDeckToLog(m.log, "/dev/zero");
  EXPECT_EQ(m.log.Take(), "/dev/zero\nCan't open /dev/zero\n");
}

}  // namespace
