// Selection, COPY's entry checks, the store rule, SENSE and SETDR.
#include "core/panel.h"
#include "io_fixture.h"

#include <filesystem>
#include <functional>

namespace iotest {
namespace {

using Selection = IoTest;

// The addresses that must give nullptr sit just outside each range: 127 and 132 around the four
// drums, 255 and 260 around the four tapes. An off-by-one in either bound shows up here.
TEST_F(Selection, AddressMapNamesEveryUnit) {
  EXPECT_EQ(units.UnitForAddress(128), &units.drums[0]);
  EXPECT_EQ(units.UnitForAddress(131), &units.drums[3]);
  EXPECT_EQ(units.UnitForAddress(256), &units.tapes[0]);
  EXPECT_EQ(units.UnitForAddress(259), &units.tapes[3]);
  EXPECT_EQ(units.UnitForAddress(512), &units.printer);
  EXPECT_EQ(units.UnitForAddress(1024), &units.cardPunch);
  EXPECT_EQ(units.UnitForAddress(2048), &units.cardReader);
  for (uint32_t other : {0u, 127u, 132u, 255u, 260u, 513u, 2049u, 4095u}) {
    EXPECT_EQ(units.UnitForAddress(other), nullptr) << other;
  }
}

// Selections that name no unit in their direction leave nothing for COPY.
TEST_F(Selection, DeselectingSelectionsMakeCopyACopyCheck) {
  const struct {
    Operation op;
    uint32_t address;
  } cases[] = {{OP_READ, 512}, {OP_READ, 1024}, {OP_READB, 512}, {OP_WRITE, 2048},
               {OP_READ, 4095}, {OP_WRITE, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.address);
    // The printer is selected anew for each case, because the case before left nothing selected.
    // Without it the nullptr check would pass even if the selection under test did nothing.
    Io(OP_WRITE, 512);
    ASSERT_EQ(units.selectedUnit, &units.printer);
    Io(c.op, c.address);
    EXPECT_EQ(units.selectedUnit, nullptr);
    // Clearing the flag and the log here ties the stop and the first log line below to this COPY
    // alone, not to the selections before it.
    m.stopped = false;
    m.log.Take();
    Copy(10);
    EXPECT_TRUE(m.copyCheck);
    EXPECT_TRUE(m.stopped);
    EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check\n"));
  }
}

// L = left half (bits 18..35), R = right half of the unit word.
TEST_F(Selection, ReadingCopyStoresByTheStoreRule) {
  const uint32_t L = 0600123, R = 0412345;  // both halves with bit 17 set
  const uint64_t w = Word(L, R);
  // One word per case: the reader is selected once and each COPY takes the next word of the deck.
  WriteWords(Media("card-reader.deck"), {w, w, w, w});
  // A half-word COPY stores R in the addressed cell alone. A full-word COPY to 200 splits the word
  // as L, R, but to the odd address 201 it puts R in 200 and 0 in 201. Except in the even
  // full-word case, MQ gets R alone: 0412345 has bit 17 set, so the sign is 1 and the magnitude is
  // 012345 shifted up 18 bits.
  const struct {
    bool fullWord;
    uint32_t address;
    uint32_t even, odd;  // expected cells 200 and 201
    uint32_t mqSign;
    uint64_t mqMagnitude;
  } cases[] = {
      {false, 200, R, 0777777, 1, uint64_t{R & 0377777} << 18},
      {false, 201, 0777777, R, 1, uint64_t{R & 0377777} << 18},
      {true, 200, L, R, 1, w & kMagnitudeMask},
      {true, 201, R, 0, 1, uint64_t{R & 0377777} << 18},
  };
  Io(OP_READ, 2048);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fullWord << " " << c.address);
    // All ones can be told from both a stored half and a stored 0, so a cell that was wrongly
    // written or wrongly skipped is noticed.
    m.memory[200] = m.memory[201] = 0777777;
    EXPECT_EQ(Copy(c.address, c.fullWord), 0u);
    EXPECT_EQ(m.memory[200], c.even);
    EXPECT_EQ(m.memory[201], c.odd);
    EXPECT_EQ(m.mq.sign, c.mqSign);
    EXPECT_EQ(m.mq.magnitude, c.mqMagnitude);
  }
}

TEST_F(Selection, WritingCopySendsTheOperandAndLoadsMq) {
  Io(OP_WRITE, 128);
  m.memory[10] = 0412345;  // a minus half-word
  PutFullWord(20, Word(0212345, 0654321));
  // The half-word goes to the left half of the drum word, with zeros on the right. MQ receives it
  // the same way: bit 17 as the sign, the other 17 bits at the top of the magnitude.
  Copy(10, false);
  EXPECT_EQ(m.mq.sign, 1u);
  EXPECT_EQ(m.mq.magnitude, uint64_t{012345} << 18);
  // When writing, an odd address still sends the whole pair, unlike a reading COPY to an odd
  // address, which stores only the right half and a 0.
  Copy(21, true);  // a full word from the pair 20, 21
  // The two COPYs land in the first and third words with a zero word between them. The drum is
  // still selected here, so its words must be in the file without a close.
  EXPECT_EQ(ReadWords(Media("drum-1.drum")),
            (std::vector<uint64_t>{Word(0412345, 0), 0, Word(0212345, 0654321)}));

  // A half-word sent with a plus COPY comes back as 0 with a plus COPY.
  Io(OP_READ, 128);
  // A nonzero start value proves that the 0 was stored: the first drum word is 0412345 on the left
  // and 0 on the right, and a half-word COPY takes the right half.
  m.memory[30] = 0777;
  Copy(30, false);
  EXPECT_EQ(m.memory[30], 0u);
}

TEST_F(Selection, SelectionTurnsTheCopyCheckOffAndTheIndicatorOn) {
  Copy(10);
  ASSERT_TRUE(m.copyCheck);
  Io(OP_WRITE, 512);
  EXPECT_FALSE(m.copyCheck);
  EXPECT_TRUE(m.ioIndicator);
  EXPECT_TRUE(units.printer.ready);
  EXPECT_TRUE(units.printer.everSelected);
  EXPECT_EQ(units.printer.unitAddress, 512u);
}

TEST_F(Selection, CopyAfterTheMachineStoppedIsNotReady) {
  // The second word is still unread when the last COPY runs, so the copy check can't come from the
  // end of the deck.
  WriteWords(Media("card-reader.deck"), {1, 2});
  Io(OP_READ, 2048);
  ASSERT_EQ(Copy(10), 0u);
  StopMachine(m);
  // Clearing the stop flag alone doesn't make the unit ready again; the reader stays selected but
  // refuses the COPY.
  m.stopped = false;
  m.log.Take();
  EXPECT_EQ(Copy(10), 0u);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_TRUE(m.stopped);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
  EXPECT_EQ(units.selectedUnit, &units.cardReader);
}

// A record that names its file but has none open (as a saved machine
// restores a unit, or after an open that failed): WRITE opens or creates
// the file, and every word reaches it; a file that still can't be had
// leaves the unit not ready, so COPY is a copy check and nothing is
// silently dropped.
TEST_F(Selection, ARecordNamedButNotOpenOpensItsFileAtTheSelection) {
  const struct {
    const char* name;
    IOComponent* unit;
    uint32_t address;
    std::string path;
    size_t words;   // COPYs
    std::vector<uint64_t> file;   // the file after them
  } cases[] = {
      {"drum", &units.drums[1], 129, units.DrumPath(2), 2, {5, 0, 6}},
      {"punch", &units.cardPunch, 1024, units.PunchDeckPath(), 24, {}},
      {"tape", &units.tapes[2], 258, Scratch("kept.tape"), 2, {5, 6, EOR_GAP}},
  };
  ASSERT_TRUE(units.EnsureMediaFolder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.address == 258) units.SetMountedPath(3, c.path);
    c.unit->path = c.path;   // named, not open
    c.unit->file = nullptr;
    Io(OP_WRITE, c.address);
    ASSERT_TRUE(c.unit->ready);
    ASSERT_NE(c.unit->file, nullptr);
    for (size_t k = 0; k < c.words; ++k) {
      PutFullWord(10, 5 + k);
      Copy(10);
    }
    EXPECT_FALSE(m.copyCheck) << m.log.Take();
    units.EndOfRun();
    std::vector<uint64_t> expected = c.file;
    if (expected.empty()) {
      for (size_t k = 0; k < c.words; ++k) expected.push_back(5 + k);
    }
    EXPECT_EQ(ReadWords(c.path), expected);
    EXPECT_EQ(units.LostOutput(), 0u);
  }
  // A file that can't be made: not ready, COPY a copy check.
  units.drums[2].path = units.DrumPath(3);
  units.drums[2].file = nullptr;
  std::filesystem::create_directories(units.DrumPath(3));
  m.log.Take();
  Io(OP_WRITE, 130);
  EXPECT_FALSE(units.drums[2].ready);
  m.stopped = false;
  Copy(10);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_THAT(m.log.Take(), testing::HasSubstr("*** Copy check - not ready\n"));
}

TEST_F(Selection, SenseLightsAndSwitches) {
  // Switch addresses start at 69 for index 0, so 70 tests index 1 and 74 tests index 5. A result
  // of 1 is the skip for a switch that is down.
  m.senseSwitches[1] = true;  // switch 2
  EXPECT_EQ(Io(OP_SENSE, 70), 1u);
  EXPECT_EQ(Io(OP_SENSE, 69), 0u);
  EXPECT_EQ(Io(OP_SENSE, 75), 0u);
  m.senseSwitches[5] = true;
  EXPECT_EQ(Io(OP_SENSE, 74, 1), 1u);  // the sign is ignored
  // Lights are lit by 65 to 68, index 0 to 3, and 64 puts all of them out.
  Io(OP_SENSE, 65);
  Io(OP_SENSE, 68);
  EXPECT_TRUE(m.senseLights[0]);
  EXPECT_FALSE(m.senseLights[1]);
  EXPECT_TRUE(m.senseLights[3]);
  Io(OP_SENSE, 64);
  for (bool light : m.senseLights) EXPECT_FALSE(light);
}

TEST_F(Selection, SkipsWrapAroundMemory) {
  WriteWords(Media("card-reader.deck"), {});
  Io(OP_READ, 2048);
  // From the last cell, a skip of one gives 4096, which must wrap to 0.
  m.ic = 4095;
  ExecuteInputOutput(m, OP_COPY, 1, 10);  // end of deck: skip one
  EXPECT_EQ(m.ic, 0u);
}

TEST_F(Selection, SetDrumWithNothingSelectedDoesNothing) {
  // The printer can't be read, so this leaves no unit selected for SETDR to act on.
  Io(OP_READ, 512);
  Io(OP_SETDR, 100);
  for (const IOComponent* unit : {&units.cardReader, &units.cardPunch, &units.printer,
                                  &units.drums[0], &units.tapes[0]}) {
    EXPECT_EQ(unit->position, 0u);
  }
}

TEST_F(Selection, LoadReadsTheFirstWordLikeReadAndMinusCopy) {
  WriteWords(Media("card-reader.deck"), {Word(0123, 0456), Word(7, 8)});
  ExecuteInputOutput(m, OP_READ, 0, kReaderAddress);
  // The 1 is the minus sign, which asks for a full word: the halves go to cells 0 and 1.
  ExecuteInputOutput(m, OP_COPY, 1, 0);
  EXPECT_EQ(FullWordAt(0), Word(0123, 0456));
  EXPECT_EQ(m.log.Take(), "Reading from " + Media("card-reader.deck") + "\n");
  EXPECT_EQ(TakeDebug(), "Reading from " + Media("card-reader.deck") + "\n");
}

TEST_F(Selection, LoadSelectorReadsTheFirstWordOfItsUnit) {
  const uint64_t first = Word(0123456, 0654321);
  WriteWords(Media("card-reader.deck"), {first});
  WriteWords(Media("drum-1.drum"), {first});
  WriteWords(units.MountScratch(1), {first, EOF_GAP});
  const struct {
    int selector;
    unsigned unit;
  } cases[] = {{0, 2048}, {1, 256}, {2, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    // All three units hold the same first word, so one left over from the previous case would hide
    // a load that stored nothing.
    m.memory[0] = m.memory[1] = 0;
    PanelSetLoadSelector(m, c.selector);
    ASSERT_TRUE(PanelLoadPrepare(m));
    EXPECT_EQ(FullWordAt(0), first);
    EXPECT_EQ(m.ic, 0u);
    EXPECT_FALSE(m.copyCheck);
    EXPECT_THAT(m.log.Take(), HasSubstr("Load (read " + std::to_string(c.unit) +
                                            "; copy 0; tr 0)\n"));
  }
  // Every entry switch down: 18 bits of ones, far above 4095.
  PanelSetLoadSelector(m, 0);
  // The deck's single word was used by the first case; the reset lets this load find it again.
  units.ResetCardReader();
  for (const char* label : {"S", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                            "13", "14", "15", "16", "17"}) {
    PanelSetEntrySwitch(m, false, label, true);
  }
  // The run still starts at 0, and the log says where the word went.
  m.ic = 77;
  ASSERT_TRUE(PanelLoadPrepare(m));
  EXPECT_EQ(m.ic, 0u);
  EXPECT_THAT(m.log.Take(),
              HasSubstr("Load (read 2048; copy 4095; tr 0)\n"
                        "Load: the INSTRUCTION ENTRY switches are at 4095, so the first word went "
                        "to 4095, not 0; the run starts at 0\n"));
}

// A tape a run left being written (then another unit selected) is LOADed
// from its start: the record is ended first, nothing of memory goes onto it.
TEST_F(Selection, LoadFromATapeBeingWrittenEndsItsRecordAndReadsItFromTheStart) {
  const std::string tape = units.MountScratch(1);
  const uint64_t first = Word(0111, 0222), second = Word(0333, 0444);
  Io(OP_WRITE, 256);
  PutFullWord(10, first);
  Copy(10);
  // Cell 10 is reused, so the file check below also shows that each COPY sent the contents of that
  // moment.
  PutFullWord(10, second);
  Copy(10);
  Io(OP_WRITE, 512);   // the printer: tape 1's record is still open
  m.memory[0] = m.memory[1] = 0;
  m.log.Take();
  PanelSetLoadSelector(m, 1);
  ASSERT_TRUE(PanelLoadPrepare(m)) << m.log.Peek();
  EXPECT_EQ(FullWordAt(0), first);
  EXPECT_FALSE(m.copyCheck);
  // The tape is closed before its file is compared, and the load must have added nothing behind
  // the one gap.
  units.CloseAll();
  EXPECT_EQ(ReadWords(tape), (std::vector<uint64_t>{first, second, EOR_GAP}));
}

// A LOAD whose first read finds no word says why and starts nothing.
TEST_F(Selection, LoadWithNothingToReadLogsWhyAndDoesNotStart) {
  ASSERT_TRUE(units.EnsureMediaFolder());
  const struct {
    const char* what;
    int selector;
    std::function<void()> prepare;
    const char* reason;
  } cases[] = {
      {"no deck", 0, [&] { std::filesystem::remove(Media("card-reader.deck")); }, "unit not ready"},
      {"empty deck", 0, [&] { WriteBytes(Media("card-reader.deck"), ""); }, "end of file"},
      {"no tape", 1, [&] { units.Unmount(1); }, "unit not ready"},
      {"tape at its end", 1, [&] { WriteWords(units.MountScratch(1), {EOF_GAP}); }, "end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Files still open from the previous case are closed before prepare changes them on disk.
    units.CloseAll();
    c.prepare();
    m.memory[0] = 0123;
    m.ic = 77;
    m.log.Take();
    PanelSetLoadSelector(m, c.selector);
    EXPECT_FALSE(PanelLoadPrepare(m));
    // Take empties the log, so the text is kept for both checks.
    const std::string log = m.log.Take();
    EXPECT_THAT(log, HasSubstr(std::string("*** Load failed (read ") +
                               (c.selector == 0 ? "2048" : "256") + ": " + c.reason + ")\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Load (read")));
    // The values set before the load must survive it: a failed read may not store a zero word.
    EXPECT_EQ(m.memory[0], 0123u);
    EXPECT_EQ(m.ic, 77u);   // a failed load leaves ic where it was
  }
}

}  // namespace
}  // namespace iotest
