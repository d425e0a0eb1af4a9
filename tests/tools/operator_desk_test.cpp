// The operator's desk without a display: every act on media with its
// guarantees (whole or nothing, regular files only, nothing copied onto
// itself, messages that name the file and the reason).
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "io/io_fixture.h"
#include "tools/operator_desk.h"
#include "tools/output_file.h"
#include "tools/pl0.h"
#include "tools/source_map.h"

namespace iotest {
namespace {

class Desk : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    ASSERT_TRUE(units.EnsureMediaFolder());
  }
  // One card punched by the machine (WRITE 1024 and 24 COPYs).
  void PunchOneCard(uint64_t first) {
    Io(OP_WRITE, 1024);
    for (int i = 0; i < kDeckWordsPerCard; ++i) {
      PutFullWord(0, first + i);
      Copy(0);
    }
  }
  std::vector<uint64_t> Card(uint64_t first) {
    std::vector<uint64_t> card;
    for (int i = 0; i < kDeckWordsPerCard; ++i) card.push_back(first + i);
    return card;
  }
};

// Every act that copies onto a medium refuses a source that is not a
// regular file and a medium whose place holds something else, and leaves
// the medium as it was; a file copied onto itself stays as it is.
TEST_F(Desk, CopiesOntoAMediumAreWholeFromRegularFilesOnly) {
  const std::string deck = Scratch("program.deck");
  WriteWords(deck, Card(100));
  WriteWords(Media("card-reader.deck"), Card(7));
  ASSERT_EQ(mkfifo(Scratch("fifo.deck").c_str(), 0666), 0);

  DeskResult r = LoadReaderDeck(m, Scratch("fifo.deck"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Can't copy " + Scratch("fifo.deck") + " to " + Media("card-reader.deck") +
                         ": not a regular file");
  r = LoadReaderDeck(m, Scratch("missing.deck"));
  EXPECT_EQ(r.error, "Can't copy " + Scratch("missing.deck") + " to " + Media("card-reader.deck") +
                         ": No such file or directory");
  EXPECT_EQ(ReadWords(Media("card-reader.deck")), Card(7));   // as it was

  r = LoadReaderDeck(m, deck);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.cards, 1);
  EXPECT_EQ(ReadWords(Media("card-reader.deck")), Card(100));
  EXPECT_NE(m.log.Take().find("Card reader loaded from " + deck + " (1 card)\n"), std::string::npos);
  // The reader's own deck loaded again: nothing copied, nothing lost.
  r = LoadReaderDeck(m, Media("card-reader.deck"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(ReadWords(Media("card-reader.deck")), Card(100));

  // A FIFO in the reader's place is never opened nor replaced.
  std::filesystem::remove(Media("card-reader.deck"));
  ASSERT_EQ(mkfifo(Media("card-reader.deck").c_str(), 0666), 0);
  r = LoadReaderDeck(m, deck);
  EXPECT_EQ(r.error, "Can't copy " + deck + " to " + Media("card-reader.deck") + ": not a regular file");
  struct stat info;
  ASSERT_EQ(::lstat(Media("card-reader.deck").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // Nothing is left beside the medium.
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    EXPECT_EQ(entry.path().string().find(".new-"), std::string::npos) << entry.path();
  }
}

TEST_F(Desk, ReplacingAMediumKeepsItsPermissionsAndFollowsALink) {
  const std::string elsewhere = Scratch("kept/tape.tape");
  WriteWords(elsewhere, {1, 2});
  ::chmod(elsewhere.c_str(), 0640);
  std::filesystem::create_symlink(elsewhere, Scratch("link.tape"));
  std::string reason;
  ASSERT_TRUE(ReplaceMedium(
      Scratch("link.tape"),
      [](const std::string& temporary, std::string*) {
        IoTest::WriteWords(temporary, {3});
        return true;
      },
      &reason))
      << reason;
  EXPECT_TRUE(std::filesystem::is_symlink(Scratch("link.tape")));
  EXPECT_EQ(ReadWords(elsewhere), std::vector<uint64_t>{3});
  struct stat info;
  ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A write that fails leaves the medium as it was.
  EXPECT_FALSE(ReplaceMedium(
      elsewhere, [](const std::string&, std::string* why) { *why = "disk full"; return false; },
      &reason));
  EXPECT_EQ(reason, "disk full");
  EXPECT_EQ(ReadWords(elsewhere), std::vector<uint64_t>{3});
}

// Save Deck takes the punch's cards, however they were punched, empties
// the punch and touches nothing else: after a run the punch's file is
// open, after Convert to Binary it is closed.
TEST_F(Desk, SaveDeckEmptiesThePunchAndNothingElse) {
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "after Convert to Binary" : "after a run's COPYs");
    WriteWords(Media("card-reader.deck"), Card(7));
    ASSERT_TRUE(LoadReaderDeck(m, Media("card-reader.deck")).ok);
    std::vector<uint64_t> punched;
    if (converted) {
      const std::string text = Scratch("octal.txt");
      WriteBytes(text, "1\n2\n3\n4\n");
      const DeskResult r = ConvertTextToPunch(m, text);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.cards, 1);
      punched = {Word(1, 2), Word(3, 4)};
      punched.resize(kDeckWordsPerCard, 0);
    } else {
      PunchOneCard(500);
      punched = Card(500);
    }
    const std::string saved = Scratch(converted ? "converted.deck" : "run.deck");
    const DeskResult r = SavePunchDeck(m, saved);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadWords(saved), punched);
    EXPECT_EQ(ReadBytes(Media("card-punch.deck")), "");
    EXPECT_EQ(units.PunchCardCount(), 0);
    EXPECT_EQ(ReadWords(Media("card-reader.deck")), Card(7));   // the reader's program stays
  }
}

// The punch is a stacker: whatever put cards in it (a run, Convert to
// Binary, an earlier session that left its file), a run adds its cards
// after them, and Save Deck saves them all.
TEST_F(Desk, RunsAlwaysAddToThePunchsCards) {
  const std::string text = Scratch("octal.txt");
  WriteBytes(text, "1\n2\n");
  std::vector<uint64_t> converted = {Word(1, 2)};
  converted.resize(kDeckWordsPerCard, 0);
  const struct {
    const char* name;
    std::function<void()> fill;
    std::vector<uint64_t> cards;
  } cases[] = {
      {"a run", [&] { PunchOneCard(300); }, Card(300)},
      {"Convert to Binary", [&] { ASSERT_TRUE(ConvertTextToPunch(m, text).ok); }, converted},
      {"an earlier session",
       [&] {
         units.CloseAll();
         WriteWords(Media("card-punch.deck"), Card(700));
         units.ResetCardPunch();   // as the console does when it starts
       },
       Card(700)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(EmptyCardPunch(m).ok);
    c.fill();
    EXPECT_EQ(PunchedCards(m), 1);
    PunchOneCard(900);
    std::vector<uint64_t> expected = c.cards;
    for (uint64_t w : Card(900)) expected.push_back(w);
    EXPECT_EQ(ReadWords(Media("card-punch.deck")), expected);
    EXPECT_EQ(PunchedCards(m), 2);
    PunchOneCard(900);   // a second run
    EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 3u * kDeckWordsPerCard);
    m.log.Take();
    ASSERT_TRUE(SavePunchDeck(m, Scratch("saved.deck")).ok);
    EXPECT_EQ(m.log.Take(), "Card deck saved to " + Scratch("saved.deck") + " (3 cards)\n");
    EXPECT_EQ(ReadWords(Scratch("saved.deck")).size(), 3u * kDeckWordsPerCard);
    EXPECT_EQ(PunchedCards(m), 0);
  }
}

// The acts that throw the operator's work away say in the log what went:
// the punch's cards (Convert to Binary, Empty Punch), a scratch tape's
// words not saved (Mount Scratch). A conversion that fails keeps the
// cards; a tape just saved loses nothing.
TEST_F(Desk, DiscardsAreLoggedAndOnlyUnsavedWorkCounts) {
  PunchOneCard(10);
  PunchOneCard(40);
  m.log.Take();
  EXPECT_FALSE(ConvertTextToPunch(m, Scratch("missing.txt")).ok);
  WriteBytes(Scratch("bad.txt"), "1\nnot octal\n");
  EXPECT_FALSE(ConvertTextToPunch(m, Scratch("bad.txt")).ok);
  EXPECT_EQ(PunchedCards(m), 2);
  EXPECT_EQ(ReadWords(Media("card-punch.deck")).size(), 2u * kDeckWordsPerCard);
  EXPECT_EQ(m.log.Take().find("discarded"), std::string::npos);
  WriteBytes(Scratch("octal.txt"), "1\n2\n");
  ASSERT_TRUE(ConvertTextToPunch(m, Scratch("octal.txt")).ok);
  // What the punch now holds, not the words themselves.
  EXPECT_EQ(m.log.Take(), "Card punch emptied (2 cards discarded)\nCard punch: 1 card from " + Scratch("octal.txt") + "\n");
  DeskResult r = EmptyCardPunch(m);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.cards, 1);
  EXPECT_EQ(m.log.Take(), "Card punch emptied (1 card discarded)\n");
  EXPECT_EQ(ReadBytes(Media("card-punch.deck")), "");
  ASSERT_TRUE(EmptyCardPunch(m).ok);   // nothing in it: nothing to say
  EXPECT_EQ(m.log.Take(), "");

  const std::string scratch = Media("scratch-2.tape");
  auto writeWords = [&](int n) {
    Io(OP_WRITE, 257);
    for (int i = 0; i < n; ++i) {
      PutFullWord(0, 0100 + i);
      Copy(0);   // may stay in the tape's buffer
    }
  };
  ASSERT_TRUE(MountScratchTape(m, 2).ok);
  EXPECT_EQ(UnsavedScratchWords(m, 2), 0u);
  writeWords(3);
  EXPECT_EQ(UnsavedScratchWords(m, 2), 3u);
  m.log.Take();
  ASSERT_TRUE(MountScratchTape(m, 2).ok);
  EXPECT_EQ(m.log.Take(), "Scratch tape on unit 2 emptied (3 words of " + scratch + " discarded)\n");
  EXPECT_EQ(ReadBytes(scratch), "");

  writeWords(1);
  m.log.Take();
  ASSERT_TRUE(SaveScratchTape(m, 2, Scratch("kept.tape")).ok);
  EXPECT_EQ(m.log.Take(), "Scratch tape saved to " + Scratch("kept.tape") + " (unit 2, 1 word)\n");
  EXPECT_EQ(UnsavedScratchWords(m, 2), 0u);   // saved, though still in its file
  ASSERT_TRUE(MountScratchTape(m, 2).ok);
  EXPECT_EQ(m.log.Take(), "");
  // Left from an earlier session, never saved: its words count.
  units.CloseAll();
  WriteWords(scratch, {1, 2});
  EXPECT_EQ(UnsavedScratchWords(m, 2), 2u);
}

// Save Deck onto the punch's own file keeps the cards.
TEST_F(Desk, SaveDeckOntoThePunchItselfLosesNothing) {
  PunchOneCard(40);
  ASSERT_TRUE(SavePunchDeck(m, Media("card-punch.deck")).ok);
  EXPECT_EQ(ReadWords(Media("card-punch.deck")), Card(40));
}

TEST_F(Desk, AFailedAssemblyLeavesTheReadersDeck) {
  WriteWords(Media("card-reader.deck"), Card(7));
  WriteBytes(Scratch("bad.a"), "  bogus 5\n");
  DeskResult r = AssembleIntoReader(m, Scratch("bad.a"), "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("Assembly Error: ", 0), 0u) << r.error;
  EXPECT_EQ(ReadWords(Media("card-reader.deck")), Card(7));
  WriteBytes(Scratch("good.a"), "  stop 1\n");
  r = AssembleIntoReader(m, Scratch("good.a"), "");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.cards, 1);
  EXPECT_EQ(ReadWords(Media("card-reader.deck")).size(), size_t{kDeckWordsPerCard});
}

// The acts that rewrite the running program's media wait for its end.
TEST_F(Desk, ActsOnTheRunningProgramsMediaAreRefusedDuringARun) {
  WriteWords(Media("card-reader.deck"), Card(7));
  WriteBytes(Scratch("good.a"), "  stop 1\n");
  WriteBytes(Scratch("p.pl0"), "begin print 1 end.\n");
  WriteBytes(Scratch("octal.txt"), "1\n");
  m.memory[0] = Instr(0, OP_TR, 0);   // round for ever
  m.ic = 0;
  ASSERT_TRUE(ClaimWorker(m));
  std::thread worker([this] { RunMachine(m); });
  const struct {
    DeskResult result;
    const char* act;
  } cases[] = {
      {LoadReaderDeck(m, Scratch("x.deck")), "load the card reader"},
      {AssembleIntoReader(m, Scratch("good.a"), ""), "assemble into the card reader"},
      {CompileAssembleLoad(m, Scratch("p.pl0"), ""), "assemble into the card reader"},
      {ConvertTextToPunch(m, Scratch("octal.txt")), "punch a converted deck"},
      {RewindReaderDeck(m), "rewind the card reader's deck"},
      {RewindTapeUnit(m, 1), "rewind a tape"},
      {UnmountTapeUnit(m, 1), "unmount a tape"},
      {ClearDrum(m, 1), "clear a drum"},
      {LoadDrumFrom(m, 1, Scratch("octal.txt")), "load a drum"},
  };
  StopAndWait(m);
  worker.join();
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(c.result.error, std::string("Can't ") + c.act + " while the machine is running");
  }
  EXPECT_EQ(ReadWords(Media("card-reader.deck")), Card(7));
  EXPECT_FALSE(Exists(Scratch("out.a")));
}

// Two PL/0 programs of one folder (one out.a between them), compiled,
// assembled and loaded at once on two machines, again and again: each
// machine's reader gets its own program every time, and its map names its
// own source.
TEST_F(Desk, Pl0CompilationsAtOnceEachLoadTheirOwnProgram) {
  const std::string library = DRAVIK_SOURCE_DIR "/runtime";
  Machine other;
  Units& otherUnits = AttachUnits(other, Scratch("other-media"));
  ASSERT_TRUE(otherUnits.EnsureMediaFolder());
  struct Side {
    Machine* machine;
    std::string source;
    std::string deck;   // the reader's deck, when loaded alone
  } sides[] = {
      {&m, Scratch("p/one.pl0"), ""},
      {&other, Scratch("p/two.pl0"), ""},
  };
  std::filesystem::create_directories(Scratch("p"));
  WriteBytes(sides[0].source, "begin print 1 end.\n");
  WriteBytes(sides[1].source, "var a, b;\nbegin a := 2; b := a * 3; print a + b end.\n");
  for (Side& side : sides) {
    const DeskResult loaded = CompileAssembleLoad(*side.machine, side.source, library);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    side.deck = ReadBytes(UnitsOf(*side.machine).ReaderDeckPath());
  }
  ASSERT_NE(sides[0].deck, sides[1].deck);
  std::atomic<int> wrong{0};
  std::vector<std::string> errors(2);
  auto work = [&](int k) {
    Side& side = sides[k];
    for (int round = 0; round < 40; ++round) {
      const DeskResult loaded = CompileAssembleLoad(*side.machine, side.source, library);
      const bool own = loaded.ok && ReadBytes(UnitsOf(*side.machine).ReaderDeckPath()) == side.deck &&
                       loaded.sourceMap && loaded.sourceMap->pl0File >= 0 &&
                       loaded.sourceMap->files[loaded.sourceMap->pl0File].path == side.source;
      if (!own) {
        ++wrong;
        if (errors[k].empty()) errors[k] = loaded.ok ? "another program" : loaded.error;
      }
    }
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0) << errors[0] << " / " << errors[1];
  // out.a is one whole program, whichever compiled last.
  const std::string outA = ReadBytes(Scratch("p/out.a"));
  EXPECT_TRUE(outA == CompilePl0(sides[0].source).text || outA == CompilePl0(sides[1].source).text);
}

// A drum's words read back, cleared, loaded from a file and saved to one;
// each whole or not at all, and a drum file open on its unit is let go so
// that the next transfer sees the new file.
TEST_F(Desk, DrumsAreReadClearedLoadedAndSaved) {
  Io(OP_WRITE, 128);
  Io(OP_SETDR, 4);
  for (uint64_t w : {uint64_t{5}, uint64_t{6}}) {
    PutFullWord(0, w);
    Copy(0);
  }
  std::vector<uint64_t> words;
  std::string error;
  ASSERT_TRUE(ReadDrumWords(m, 1, &words, &error)) << error;
  EXPECT_EQ(words, (std::vector<uint64_t>{0, 0, 5, 6}));
  EXPECT_EQ(DrumWords(m, 1), 4u);
  ASSERT_TRUE(ReadDrumWords(m, 2, &words, &error));   // never written: no words
  EXPECT_TRUE(words.empty());

  DeskResult r = SaveDrumAs(m, 1, Scratch("kept.drum"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(m.log.Take().find("Drum 1 saved to " + Scratch("kept.drum") + " (4 words)\n"), std::string::npos);
  EXPECT_EQ(SaveDrumAs(m, 1, Media("card-reader.deck")).error,
            "Can't save drum 1 to " + Media("card-reader.deck") + ": it is the card reader's deck");
  EXPECT_EQ(SaveDrumAs(m, 3, Scratch("none.drum")).error,
            "Drum 3 has never been written (" + Media("drum-3.drum") + ")");

  r = ClearDrum(m, 1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.cards, 4);
  EXPECT_EQ(DrumWords(m, 1), 0u);
  EXPECT_NE(m.log.Take().find("Drum 1 cleared (4 words discarded)\n"), std::string::npos);

  EXPECT_FALSE(LoadDrumFrom(m, 1, Folder()).ok);
  EXPECT_EQ(DrumWords(m, 1), 0u);
  r = LoadDrumFrom(m, 2, Scratch("kept.drum"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(ReadDrumWords(m, 2, &words, &error));
  EXPECT_EQ(words, (std::vector<uint64_t>{0, 0, 5, 6}));
  // The machine reads the loaded drum.
  Io(OP_READ, 129);
  Io(OP_SETDR, 6);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), 6u);
  for (int bad : {0, 5}) {
    EXPECT_EQ(ClearDrum(m, bad).error, "No drum " + std::to_string(bad));
    EXPECT_EQ(RewindTapeUnit(m, bad).error, "No tape unit " + std::to_string(bad));
  }
}

// Rewind takes a tape back to its load point and Unmount takes it off;
// Run Again's rewind puts the reader's deck back at its first card.
TEST_F(Desk, TapesRewindAndUnmountAndTheReaderRunsAgain) {
  ASSERT_TRUE(MountScratchTape(m, 1).ok);
  Io(OP_WRITE, 256);
  for (uint64_t w : {uint64_t{1}, uint64_t{2}}) {
    PutFullWord(0, w);
    Copy(0);
  }
  DeskResult r = RewindTapeUnit(m, 1);
  ASSERT_TRUE(r.ok) << r.error;
  Io(OP_READ, 256);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), 1u);   // from the load point
  r = UnmountTapeUnit(m, 1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(units.MountedPath(1), "");
  EXPECT_NE(m.log.Take().find("Tape unit 1 unmounted (" + Media("scratch-1.tape") + ")\n"), std::string::npos);
  EXPECT_EQ(ReadWords(Media("scratch-1.tape")), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(UnmountTapeUnit(m, 1).error, "No tape is mounted on unit 1");
  EXPECT_EQ(RewindTapeUnit(m, 2).error, "No tape is mounted on unit 2");

  EXPECT_EQ(RewindReaderDeck(m).error, "The card reader has no deck to run again");
  WriteWords(Media("card-reader.deck"), Card(40));
  units.ResetCardReader();
  Io(OP_READ, 2048);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), 40u);
  r = RewindReaderDeck(m);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.cards, 1);
  Io(OP_READ, 2048);
  Copy(10);
  EXPECT_EQ(FullWordAt(10), 40u);   // the first card again
}

TEST_F(Desk, ScratchTapesAreSavedWithEveryWordAndSavedTapesMustBeFiles) {
  DeskResult r = MountScratchTape(m, 2);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, Media("scratch-2.tape"));
  Io(OP_WRITE, 257);
  PutFullWord(0, 0123);
  Copy(0);   // may stay in the tape's buffer
  r = SaveScratchTape(m, 2, Scratch("saved.tape"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadWords(Scratch("saved.tape")), std::vector<uint64_t>{0123});
  EXPECT_EQ(units.MountedPath(2), "");
  EXPECT_EQ(SaveScratchTape(m, 2, Scratch("again.tape")).error, "Mounted tape is not a scratch tape");

  r = MountSavedTape(m, 3, Folder());
  EXPECT_EQ(r.error, "Can't mount tape " + Folder() + ": not a regular file");
  EXPECT_EQ(units.MountedPath(3), "");
  ASSERT_TRUE(MountSavedTape(m, 3, Scratch("saved.tape")).ok);
  EXPECT_EQ(units.MountedPath(3), Scratch("saved.tape"));
}

TEST_F(Desk, CardImageQueryHoldsTheFirstCardsColumnCodes) {
  const std::string path = Scratch("card-image.deck");
  // Word 22 (row 11, card row 12) with column 1 punched; word 16 (row 8,
  // card row 1) with column 1; word 1 (row 0, card row 9) with column 72.
  std::vector<uint64_t> words(30, 0);
  words[22] = 1ULL << 35;
  words[16] = 1ULL << 35;
  words[1] = 1;
  words[24] = (1ULL << 36) - 1;   // second card: not shown
  WriteWords(path, words);
  std::string query = CardImageQuery(path);
  ASSERT_EQ(query.length(), 6u + 288u);
  EXPECT_EQ(query.substr(0, 6), "?q=%5C");
  // Column 1: bits 11 and 8 = 0x900 -> 0x24, 0x00.
  EXPECT_EQ(query.substr(6, 4), "2400");
  EXPECT_EQ(query.substr(6 + 4 * 71, 4), "0001");
  EXPECT_EQ(query.substr(10, 4 * 70), std::string(4 * 70, '0'));
  // An empty deck gives 288 zeros; a missing one gives nothing.
  WriteBytes(path, "");
  EXPECT_EQ(CardImageQuery(path), "?q=%5C" + std::string(288, '0'));
  EXPECT_EQ(CardImageQuery(path + ".missing"), "");
}

// The same-file guard (each output against every input, a copy onto
// itself) compares the device and the inode: the same inode number on
// another device is another file.
TEST(SameFileGuard, IsTheDeviceAndTheInode) {
  EXPECT_TRUE((FileId{1, 5} == FileId{1, 5}));
  EXPECT_FALSE((FileId{1, 5} == FileId{2, 5}));
  EXPECT_FALSE((FileId{1, 5} == FileId{1, 6}));
}

}  // namespace
}  // namespace iotest
