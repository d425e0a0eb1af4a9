// The card reader, the card punch and their counters.
#include "io_fixture.h"

namespace iotest {
namespace {

std::vector<uint64_t> Numbered(int count) {
  std::vector<uint64_t> words;
  for (int i = 0; i < count; ++i) words.push_back(Word(0100 + i, 0200 + i));
  return words;
}

using Cards = IoTest;

TEST_F(Cards, ThirtyWordDeckEndsInAPartialCard) {
  WriteWords(Media("card-reader.deck"), Numbered(30));
  Io(OP_READ, 2048);
  EXPECT_EQ(units.ReaderCardCount(), 1);
  EXPECT_EQ(units.ReaderDeckCardCount(), 2);
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(Copy(2 * i), 0u) << i;
    EXPECT_EQ(FullWordAt(2 * i), Word(0100 + i, 0200 + i));
  }
  // The card is finished: skip two, read nothing, until the next READ.
  m.memory[100] = 0777;
  EXPECT_EQ(Copy(100), 2u);
  EXPECT_EQ(Copy(100), 2u);
  EXPECT_EQ(m.memory[100], 0777u);
  EXPECT_EQ(m.log.Take(), "Reading from " + Media("card-reader.deck") + "\n");

  Io(OP_READ, 2048);
  EXPECT_EQ(units.ReaderCardCount(), 2);
  for (int i = 24; i < 30; ++i) ASSERT_EQ(Copy(200), 0u) << i;
  EXPECT_EQ(FullWordAt(200), Word(0100 + 29, 0200 + 29));
  EXPECT_EQ(Copy(200), 1u);  // end of the deck, not end of card
  EXPECT_EQ(Copy(200), 1u);
  EXPECT_EQ(m.log.Take(), "");
  Io(OP_READ, 2048);
  EXPECT_EQ(units.ReaderCardCount(), 2);  // the deck is used up: its number of cards
  EXPECT_TRUE(units.cardReader.ready);
}

TEST_F(Cards, CountersFollowTheReadStation) {
  WriteWords(Media("card-reader.deck"), Numbered(48));
  Io(OP_READ, 2048);
  EXPECT_EQ(units.ReaderCardCount(), 1);
  for (int i = 0; i < 5; ++i) Copy(10);
  Io(OP_READ, 2048);  // passes over the rest of the first card
  EXPECT_EQ(units.ReaderCardCount(), 2);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), Word(0100 + 24, 0200 + 24));
  for (int i = 0; i < 23; ++i) Copy(10);
  Io(OP_READ, 2048);
  EXPECT_EQ(units.ReaderCardCount(), 2);
  EXPECT_EQ(Copy(10), 1u);
  EXPECT_EQ(counterReports.back(), (std::tuple<uint32_t, int, int>{kReaderAddress, 2, 2}));
}

TEST_F(Cards, SetDrumOnTheReaderPicksTheWord) {
  WriteWords(Media("card-reader.deck"), Numbered(96));
  Io(OP_READ, 2048);
  Io(OP_SETDR, 49);  // bit 0 cleared: word 48, the first of the third card
  Copy(10);
  EXPECT_EQ(FullWordAt(10), Word(0100 + 48, 0200 + 48));
  Io(OP_READ, 2048);  // word 49 is inside the third card: on to the fourth
  EXPECT_EQ(units.ReaderCardCount(), 4);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), Word(0100 + 72, 0200 + 72));

  // A word index far beyond any file is a failed seek, not a wrapped offset.
  units.cardReader.position = UINT64_MAX - 1;
  EXPECT_EQ(Copy(10), 1u);
  EXPECT_THAT(m.log.Take(), HasSubstr("*** Seek error\n"));
}

// Deck files that are not what the reader expects: never more than the
// whole words in them, and the program sees the end of the deck.
TEST_F(Cards, OddDeckFilesGiveTheirWholeWordsThenEndOfDeck) {
  const struct {
    const char* name;
    size_t bytes;
    int words;
    int counter;
    int deckCards;
  } cases[] = {{"empty", 0, 0, 0, 0},
               {"shorter than a word", 5, 0, 0, 0},
               {"truncated mid-word", 12, 1, 1, 1},
               {"odd length", 23, 2, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.bytes, '\0');
    for (size_t i = 0; i < c.bytes; ++i) bytes[i] = static_cast<char>(i % 8 == 0 ? 1 : 0);
    WriteBytes(Media("card-reader.deck"), bytes);
    m.log.Take();
    units.ResetCardReader();
    // Loaded all the same, with a warning when it is not whole cards.
    EXPECT_EQ(m.log.Take(), c.bytes % 192 == 0 ? std::string()
                            : "*** Card reader: " + Media("card-reader.deck") + " is " +
                                  std::to_string(c.bytes) +
                                  " bytes, not whole cards of 192 bytes; its last card is short\n");
    EXPECT_EQ(units.ReaderCardCount(), 0);
    EXPECT_EQ(units.ReaderDeckCardCount(), c.deckCards);
    Io(OP_READ, 2048);
    EXPECT_EQ(units.ReaderCardCount(), c.counter);
    EXPECT_EQ(units.ReaderDeckCardCount(), c.deckCards);
    for (int i = 0; i < c.words; ++i) ASSERT_EQ(Copy(10), 0u) << i;
    EXPECT_EQ(Copy(10), 1u);
    EXPECT_FALSE(m.copyCheck);
  }
}

TEST_F(Cards, ReloadingStartsTheNewDeckAtItsFirstCard) {
  WriteWords(Media("card-reader.deck"), Numbered(30));
  Io(OP_READ, 2048);
  for (int i = 0; i < 26; ++i) Copy(10);
  WriteWords(Media("card-reader.deck"), {Word(1, 2)});
  units.ResetCardReader();
  EXPECT_EQ(units.ReaderCardCount(), 0);
  EXPECT_EQ(units.ReaderDeckCardCount(), 1);  // the new deck's
  EXPECT_EQ(units.cardReader.file, nullptr);
  EXPECT_TRUE(units.cardReader.path.empty());
  Io(OP_READ, 2048);
  EXPECT_EQ(units.ReaderCardCount(), 1);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), Word(1, 2));
}

// The punch is a stacker: the cards an earlier run or session left in it
// stay (the counter shows them from the start), and new cards follow them.
TEST_F(Cards, PunchAddsOneCardPerTwentyFourWordsAfterTheCardsInIt) {
  WriteWords(Media("card-punch.deck"), Numbered(48));  // two cards left in the punch
  units.ResetCardPunch();
  EXPECT_EQ(units.PunchCardCount(), 2);
  Io(OP_WRITE, 1024);
  EXPECT_EQ(m.log.Take(), "Writing to " + Media("card-punch.deck") + "\n");
  EXPECT_EQ(ReadWords(Media("card-punch.deck")), Numbered(48));  // kept
  for (int i = 0; i < 24; ++i) {
    PutFullWord(2 * i, Word(i, 077));
    ASSERT_EQ(Copy(2 * i), 0u);
  }
  std::vector<uint64_t> deck = ReadWords(Media("card-punch.deck"));
  ASSERT_EQ(deck.size(), 72u);  // flushed at once
  EXPECT_EQ(std::vector<uint64_t>(deck.begin(), deck.begin() + 48), Numbered(48));
  EXPECT_EQ(deck[71], Word(23, 077));
  EXPECT_EQ(units.PunchCardCount(), 3);
  EXPECT_EQ(counterReports.back(), (std::tuple<uint32_t, int, int>{kPunchAddress, 3, 3}));

  Copy(0);  // a 25th word
  EXPECT_TRUE(m.copyCheck);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
  units.EndOfRun();
  EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 72u);  // nothing more

  // Later WRITEs go on at the end of the file.
  Io(OP_WRITE, 1024);
  EXPECT_EQ(m.log.Take(), "");
  for (int i = 0; i < 24; ++i) Copy(0);
  EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 96u);
  EXPECT_EQ(units.PunchCardCount(), 4);
}

// A short last card in the punch (a write that failed) is completed with
// blank rows before the next card, which stays a whole card of the deck.
TEST_F(Cards, PunchCompletesAShortLastCardBeforeTheNext) {
  WriteWords(Media("card-punch.deck"), Numbered(30));
  Io(OP_WRITE, 1024);
  EXPECT_EQ(m.log.Take(), "*** Card punch: " + Media("card-punch.deck") +
                              " was 240 bytes, not whole cards of 192 bytes; its last card is completed "
                              "with blank rows\nWriting to " + Media("card-punch.deck") + "\n");
  for (int i = 0; i < 24; ++i) Copy(0);
  std::vector<uint64_t> deck = ReadWords(Media("card-punch.deck"));
  ASSERT_EQ(deck.size(), 72u);
  EXPECT_EQ(std::vector<uint64_t>(deck.begin(), deck.begin() + 30), Numbered(30));
  EXPECT_EQ(std::vector<uint64_t>(deck.begin() + 30, deck.begin() + 48), std::vector<uint64_t>(18, 0));
  EXPECT_EQ(units.PunchCardCount(), 3);
}

TEST_F(Cards, PartlyFilledCardIsPunchedOnceAtTheEndOfARun) {
  Io(OP_WRITE, 1024);
  units.EndOfRun();  // no COPY: nothing punched
  EXPECT_EQ(ReadBytes(Media("card-punch.deck")).size(), 0u);

  for (int i = 0; i < 10; ++i) {
    PutFullWord(2 * i, Word(i + 1, i + 1));
    Copy(2 * i);
  }
  StopMachine(m);
  units.EndOfRun();
  std::vector<uint64_t> card = ReadWords(Media("card-punch.deck"));
  ASSERT_EQ(card.size(), 24u);
  EXPECT_EQ(card[9], Word(10, 10));
  for (int i = 10; i < 24; ++i) EXPECT_EQ(card[i], 0u) << i;
  EXPECT_EQ(units.PunchCardCount(), 1);
  units.EndOfRun();  // a second run that never touches the punch
  EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 24u);
}

TEST_F(Cards, PartialCardAtTheEndOfARealRun) {
  RunProgram({Instr(0, OP_WRITE, 1024), Instr(1, OP_COPY, 10), Instr(0, OP_STOP, 0)});
  EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 24u);
  EXPECT_EQ(units.PunchCardCount(), 1);
}

TEST_F(Cards, SaveDeckRestartsThePunchCounter) {
  for (int i = 0; i < 3 * 24; ++i) {
    if (i % 24 == 0) Io(OP_WRITE, 1024);
    Copy(0);
  }
  EXPECT_EQ(units.PunchCardCount(), 3);
  ASSERT_TRUE(units.EmptyPunch(nullptr));
  EXPECT_EQ(units.PunchCardCount(), 0);
  for (int i = 0; i < 2 * 24; ++i) {
    if (i % 24 == 0) Io(OP_WRITE, 1024);
    Copy(0);
  }
  EXPECT_EQ(units.PunchCardCount(), 2);
  EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 2u * 24);
}

}  // namespace
}  // namespace iotest
