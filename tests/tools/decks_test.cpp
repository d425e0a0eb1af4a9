// The deck utilities: Convert to Binary and the Dump Binary listing.
#include "tools/decks.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace {

// Checks the two deck utilities by running them on small files and comparing everything they give
// back: the deck's words, the card count, the log, the diagnostics and the exact error text. The
// fixture supplies Path, Write and Read. Write returns the path of the file it made, so a call can
// stand directly as a converter's argument. Conversion cases sit in tables that a single loop
// walks, with the case name in the trace. The dump tests build their own binary decks with
// WriteDeck instead of converting text, so a fault in the converter does not show up in them.
class Decks : public ToolTest {};

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

// A deck of `total` words that begins with `first`, the rest zero.
std::vector<uint64_t> Deck(std::vector<uint64_t> first, size_t total) {
  // The resize only pads while `first` has at most `total` words; a longer list would be cut. With
  // {5ULL << 18} and 24 it gives one word followed by 23 zeros.
  first.resize(total, 0);
  return first;
}

std::vector<uint64_t> Repeated(uint64_t word, size_t count) {
  return std::vector<uint64_t>(count, word);
}
// The last word comes on top of `count`, so the result has count + 1 words: Repeated(07000007, 24,
// 07000000) is a full card and the first word of the next.
std::vector<uint64_t> Repeated(uint64_t word, size_t count, uint64_t last) {
  std::vector<uint64_t> words(count, word);
  words.push_back(last);
  return words;
}

// Two lines of text make one 36-bit word, the first in the left half, and a card is 24 words. So
// 48 lines fill a card, while 49 give 24 words of 07000007 and then 07000000, its right half being
// the extra 0, on a second card.
struct ConvertCase {
  const char* name;
  std::string text;
  std::vector<uint64_t> deck;
  int cards;
  // Compared exactly, so an empty string here also demands that the conversion reports nothing.
  const char* diagnostics;
};

const ConvertCase kConvertCases[] = {
    {"empty text", "", {}, 0, ""},
    {"one line gets an extra 0", "5\n", Deck({5ULL << 18}, 24), 1, "extra 0 added at end\n"},
    {"pairs", "1\n3\n  +777777\n777777\n", Deck({01000003, 0777777777777}, 24), 1, ""},
    {"48 lines fill one card", Lines("7", 48), Repeated(07000007, 24), 1, ""},
    {"49 lines start a second card", Lines("7", 49),
     Deck(Repeated(07000007, 24, 07000000), 48), 2, "extra 0 added at end\n"},
    {"blank lines are skipped, blanks around a number are fine", "\n \t\n 12 \n-0\n",
     Deck({012000000}, 24), 1, ""},
    {"a blank line keeps the pairing", "1\n\n2\n3\n \r\n4\n", Deck({01000002, 03000004}, 24), 1, ""},
    {"windows line ends", "12\r\n34\r\n", Deck({012000034}, 24), 1, ""},
    {"the longest line", std::string(193, ' ') + "777777\n" + std::string(199, '0') + "\r\n",
     Deck({0777777000000}, 24), 1, ""},
};

TEST_F(Decks, ConvertToBinary) {
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(c.name);
    ConvertResult result = ConvertTextFileToDeck(Write("in.txt", c.text), Path("out.deck"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.cards, c.cards);
    // The zeros that fill up the last card are part of the comparison, so a deck cut short after
    // its last value would fail.
    EXPECT_EQ(DeckWords(Path("out.deck")), c.deck);
    EXPECT_EQ(result.diagnostics, c.diagnostics);
  }
}

TEST_F(Decks, ConvertLogsEveryWord) {
  ConvertResult result = ConvertTextFileToDeck(Write("in.txt", "1\n2\n3\n"), Path("out.deck"));
  ASSERT_TRUE(result.ok);
  // Three lines leave the last word half filled, so it is logged as 3000000, with 0 on the right.
  // The words that only fill the card are not logged, and leading zeros are dropped.
  EXPECT_EQ(result.log, "1000002\n3000000\n");
}

struct ConvertFailure {
  const char* name;
  std::string text;
  std::string error;
};

// Line numbers in the messages count from 1. The first value out of range is octal 1000000, which
// is 2 to the 18th. The huge one has 25 octal digits, 75 bits, so it must be refused as out of
// range even though it would overflow a 64-bit integer.
const ConvertFailure kConvertFailures[] = {
    {"above 777777", "1\n1000000\n", "Value outside 18 bits (octal 0 to 777777) on line 2: 1000000"},
    {"negative", "-5\n", "Value outside 18 bits (octal 0 to 777777) on line 1: -5"},
    {"huge", "7777777777777777777777777\n",
     "Value outside 18 bits (octal 0 to 777777) on line 1: 7777777777777777777777777"},
    {"a word", "1\nhello\n", "Not an octal number on line 2: hello"},
    {"a decimal digit", "1\n2\n9\n", "Not an octal number on line 3: 9"},
    {"8", "8\n", "Not an octal number on line 1: 8"},
    {"digits then letters", "12abc\n", "Not an octal number on line 1: 12abc"},
    {"two numbers", "1 2\n", "Not an octal number on line 1: 1 2"},
    {"a sign alone", "-\n", "Not an octal number on line 1: -"},
    // Never split into two words, which would shift every later word.
    {"a line too long", "1\n" + std::string(200, '0') + "\n2\n",
     "Line too long (more than 199 characters) on line 2"},
};

TEST_F(Decks, ConvertRefusesBadLinesAndKeepsTheDeck) {
  for (const ConvertFailure& c : kConvertFailures) {
    SCOPED_TRACE(c.name);
    // Put back for each case, so that one conversion that damages the deck does not make the later
    // cases fail too. The content need not be a valid deck, since it is compared as plain bytes.
    Write("out.deck", "previous cards");
    ConvertResult result = ConvertTextFileToDeck(Write("in.txt", c.text), Path("out.deck"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(Read(Path("out.deck")), "previous cards");
  }
}

// Each message names the file and the reason.
TEST_F(Decks, ConvertFilesThatCannotBeOpened) {
  EXPECT_EQ(ConvertTextFileToDeck(Path("none.txt"), Path("out.deck")).error,
            "Can't open text file: " + Path("none.txt") + " (No such file or directory)");
  // A device would be read for ever, a FIFO would block: refused.
  EXPECT_EQ(ConvertTextFileToDeck("/dev/zero", Path("out.deck")).error,
            "Can't open text file: /dev/zero (not a regular file)");
  // Must succeed before the next check, which would otherwise meet a missing file and get another
  // message.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
  EXPECT_EQ(ConvertTextFileToDeck(Path("fifo"), Path("out.deck")).error,
            "Can't open text file: " + Path("fifo") + " (not a regular file)");
  // An empty name gives the path of the test's own folder, which exists but is a directory.
  EXPECT_EQ(ConvertTextFileToDeck(Path(""), Path("out.deck")).error,
            "Can't open text file: " + Path("") + " (Is a directory)");
  EXPECT_EQ(ConvertTextFileToDeck(Write("in.txt", "1\n"), Path("no/out.deck")).error,
            "Can't open card punch for writing: " + Path("no/out.deck") + " (No such file or directory)");
  // On Linux /dev/full can be opened but refuses every write for lack of space, which reaches the
  // error that comes after a successful open.
  EXPECT_EQ(ConvertTextFileToDeck(Write("in.txt", "1\n"), "/dev/full").error,
            "Error writing on card punch: /dev/full (No space left on device)");
}

// Some editors begin a UTF-8 file with a byte-order mark: it is no half-word.
TEST_F(Decks, ConvertSkipsAByteOrderMark) {
  // The literal is split because a hex escape takes in all the hex digits that follow: joined
  // together, the 1 would become part of \xBF.
  ConvertResult result = ConvertTextFileToDeck(Write("bom.txt", "\xEF\xBB\xBF" "1\n2\n"), Path("out.deck"));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.log, "1000002\n");
}

// The deck named as the text file, or as a hard link to it, would replace
// the text: refused, and the text is kept.
TEST_F(Decks, ConvertNeverWritesOverItsText) {
  const std::string text = Write("t.txt", "1\n2\n");
  // A hard link is a second name for the same file, with nothing in common in the path, so
  // comparing names could not find it.
  ASSERT_EQ(link(text.c_str(), Path("hard.deck").c_str()), 0);
  for (const std::string& deck : {text, Path("hard.deck"), Path("sub/../t.txt")}) {
    SCOPED_TRACE(deck);
    // The folder must exist for "sub/../t.txt" to resolve to the text file; making it again on
    // later passes does nothing.
    std::filesystem::create_directories(Path("sub"));
    ConvertResult result = ConvertTextFileToDeck(text, deck);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Can't write the deck over its text file [path = " + deck + "]");
  }
  EXPECT_EQ(Read(text), "1\n2\n");
}

// The tail is written as raw bytes after the last word, which lets a caller end the file in the
// middle of a word.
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
  EXPECT_EQ(DeckListing(path), path + "\n"
            "   0: + STOP     1   \t000001\n"
            "   1: + STOP     3   \t000003\n"
            "   2: - EXTR     5   \t550005\n"
            "   3: + STOREA   5   \t150005\n"
            "   4: + STOP     0   \t3000000\n"
            "   5: + STOP     5   \t000005\n");
}

TEST_F(Decks, DumpOfAMissingDeck) {
  // The path is printed as the heading even when the deck can't be opened, and the reason follows
  // as part of the listing.
  EXPECT_EQ(DeckListing(Path("none.deck")),
            Path("none.deck") + "\nCan't open " + Path("none.deck") + " (No such file or directory)\n");
  EXPECT_EQ(DeckListing("/dev/zero"), "/dev/zero\nCan't open /dev/zero (not a regular file)\n");
  EXPECT_EQ(DeckListing(Path("")), Path("") + "\nCan't open " + Path("") + " (Is a directory)\n");
}

// The listing comes in pieces of bounded size, the same text as a whole,
// and stops when its reader does.
TEST_F(Decks, DumpStreamsItsListing) {
  const std::string path = Path("big.deck");
  // 4800 words give 9600 lines of 29 characters, about 278,000 in all, so pieces under the 70 KiB
  // limit must number at least four.
  WriteDeck(path, std::vector<uint64_t>(24 * 200, (0550005ULL << 18) | 0150005));
  std::string whole, error;
  size_t pieces = 0, largest = 0;
  EXPECT_TRUE(ListDeck(path, [&](const std::string& piece) {
    ++pieces;
    largest = std::max(largest, piece.size());
    whole += piece;
    return true;
  }, &error));
  EXPECT_GT(pieces, 1u);
  EXPECT_LT(largest, 70u * 1024);
  EXPECT_EQ(whole, DeckListing(path));
  pieces = 0;
  // The first call makes pieces 1, and 1 < 1 is false, so the reader stops at once. Stopping early
  // still counts as success.
  EXPECT_TRUE(ListDeck(path, [&](const std::string&) { return ++pieces < 1; }, &error));
  EXPECT_EQ(pieces, 1u);
}

TEST_F(Decks, ForEachLineKeepsTheLineEnds) {
  std::vector<std::string> lines;
  ForEachLine("a\n\nb", [&](const std::string& line) { lines.push_back(line); });
  // An empty line still arrives as its line end alone, and a last line without one arrives as it
  // is, so joining the pieces gives back the text.
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "\n", "b"}));
}

}  // namespace
