// Tape units: writing records and gaps, reading forward and backward,
// skipping to the next record, rewinding and unmounting.
#include "io_fixture.h"

namespace iotest {
namespace {

constexpr uint64_t A = Word(0400001, 1), B = Word(2, 2), C = Word(3, 0400003), D = Word(4, 4),
                   E = Word(0777777, 0777777);

class Tapes : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    scratch_ = units.MountScratch(1);
    ASSERT_EQ(scratch_, Media("scratch-1.tape"));
  }
  // Writes one COPY's worth from memory location 50.
  void WriteWord(uint64_t word) {
    PutFullWord(50, word);
    Copy(50);
  }
  // A COPY into location 60; returns the skip and leaves the word at 60.
  uint32_t ReadWord() {
    PutFullWord(60, 0);
    return Copy(60);
  }
  std::string scratch_;
};

TEST_F(Tapes, TwoRecordsAndAnEndOfFileMakeFiftySixBytes) {
  Io(OP_WRITE, 256);
  EXPECT_EQ(m.log.Take(), "Writing to " + scratch_ + "\n");
  for (uint64_t w : {A, B, C}) WriteWord(w);
  Io(OP_WRITE, 256);  // ends the first record
  for (uint64_t w : {D, E}) WriteWord(w);
  Io(OP_WRITEEF, 256);
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, B, C, EOR_GAP, D, E, EOF_GAP}));
  EXPECT_EQ(ReadBytes(scratch_).size(), 56u);
  EXPECT_EQ(units.selectedUnit, nullptr);
  EXPECT_EQ(units.tapes[0].file, nullptr);
  EXPECT_EQ(units.tapes[0].tapeDirection, TapeDirection::kNone);
  EXPECT_EQ(TakeDebug(), "Writing to " + scratch_ + "\nWrote EOR on tape\nWrote EOF on tape\n");

  // Forward: the next selection opens the file at its start.
  Io(OP_READ, 256);
  EXPECT_EQ(m.log.Take(), "Reading from " + scratch_ + "\n");
  for (uint64_t w : {A, B, C}) {
    ASSERT_EQ(ReadWord(), 0u);
    EXPECT_EQ(FullWordAt(60), w);
  }
  m.mq = Register{0, 12345};
  EXPECT_EQ(ReadWord(), 2u);
  EXPECT_EQ(m.mq.magnitude, 12345u);  // a gap stores nothing
  EXPECT_FALSE(units.tapes[0].ready);
  EXPECT_EQ(m.log.Take(), "Copy - EOR\n");
  Io(OP_READ, 256);
  for (uint64_t w : {D, E}) {
    ASSERT_EQ(ReadWord(), 0u);
    EXPECT_EQ(FullWordAt(60), w);
  }
  EXPECT_EQ(ReadWord(), 1u);
  EXPECT_EQ(m.log.Take(), "Copy - EOF\n");
  Io(OP_READ, 256);  // still at the end-of-file gap
  EXPECT_EQ(ReadWord(), 1u);
  EXPECT_EQ(m.log.Take(), "Copy - EOF\n");

  // Backward from the end-of-file gap: the last record last word first.
  Io(OP_READB, 256);
  for (uint64_t w : {E, D}) {
    ASSERT_EQ(ReadWord(), 0u);
    EXPECT_EQ(FullWordAt(60), w);
  }
  EXPECT_EQ(ReadWord(), 2u);
  EXPECT_EQ(m.log.Take(), "Copy - EOR (backward)\n");
  Io(OP_READB, 256);  // the gap is just ahead: nothing to skip
  for (uint64_t w : {C, B, A}) {
    ASSERT_EQ(ReadWord(), 0u);
    EXPECT_EQ(FullWordAt(60), w);
  }
  EXPECT_EQ(ReadWord(), 1u);  // the load point
  EXPECT_EQ(ReadWord(), 1u);
  EXPECT_TRUE(units.tapes[0].ready);
  EXPECT_EQ(m.log.Take(), "Copy - EOF (backward)\nCopy - EOF (backward)\n");
  EXPECT_FALSE(m.copyCheck);
}

TEST_F(Tapes, ReadBackwardAfterAForwardRecord) {
  WriteWords(scratch_, {A, B, EOR_GAP, C, EOF_GAP});
  Io(OP_READ, 256);
  ReadWord();
  ReadWord();
  ASSERT_EQ(ReadWord(), 2u);
  Io(OP_READB, 256);
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_EQ(FullWordAt(60), B);
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_EQ(FullWordAt(60), A);
  EXPECT_EQ(ReadWord(), 1u);
}

// The record a run left open ends once: a second run that writes nothing
// more (START again, a STOP) ends with no gap of its own, which would be an
// empty record.
TEST_F(Tapes, ASecondEndOfRunWritesNoSecondGap) {
  PutFullWord(50, A);
  RunProgram({Instr(0, OP_WRITE, 256), Instr(1, OP_COPY, 50), Instr(0, OP_STOP, 0)});
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, EOR_GAP}));
  RunProgram({Instr(0, OP_STOP, 0)});
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, EOR_GAP}));
}

TEST_F(Tapes, RecordGapAtTheEndOfARunAndNoEofBehindIt) {
  Io(OP_WRITE, 256);
  for (uint64_t w : {A, B, C, D, E}) WriteWord(w);
  StopMachine(m);
  units.EndOfRun();
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, B, C, D, E, EOR_GAP}));
  EXPECT_EQ(units.tapes[0].tapeDirection, TapeDirection::kWriting);

  // READ without REWIND only selects the tape, which is not ready.
  m.stopped = false;
  Io(OP_READ, 256);
  m.log.Take();
  ReadWord();
  EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
  EXPECT_EQ(ReadWords(scratch_).size(), 6u);

  Io(OP_REWIND, 256);
  Io(OP_READ, 256);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ReadWord(), 0u);
  EXPECT_EQ(ReadWord(), 2u);
  Io(OP_READ, 256);  // passes the gap: nothing follows
  m.log.Take();
  TakeDebug();
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_TRUE(m.stopped);
  EXPECT_THAT(m.log.Take(),
              StartsWith("*** Read error - no EOF on tape\n*** Copy check - read error\n"));
  EXPECT_EQ(TakeDebug(), "*** Read error (3) [rtn=0; end of file]\n");
}

// REWIND leaves the tape selected but no longer writing: neither the end of
// the run nor the next WRITE may put a gap at the load point.
TEST_F(Tapes, RewindThenEndOfRunWritesNoGapOverTheFirstWord) {
  PutFullWord(50, A);
  RunProgram({Instr(0, OP_WRITE, 256), Instr(1, OP_COPY, 50), Instr(1, OP_COPY, 50),
              Instr(1, OP_COPY, 50), Instr(0, OP_REWIND, 256), Instr(0, OP_STOP, 0)});
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, A, A}));
  EXPECT_EQ(TakeDebug().find("Wrote EOR"), std::string::npos);

  // The program's next run writes over the tape from its start.
  PutFullWord(50, B);
  RunProgram({Instr(0, OP_WRITE, 256), Instr(1, OP_COPY, 50), Instr(0, OP_WRITEEF, 256),
              Instr(0, OP_STOP, 0)});
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{B, EOF_GAP, A}));
}

TEST_F(Tapes, WithoutRewindTheSameRecordGoesOnOrIsReadOn) {
  Io(OP_WRITE, 256);
  WriteWord(A);
  WriteWord(B);
  Io(OP_READ, 256);  // a tape being written stays writing
  WriteWord(C);
  Io(OP_REWIND, 256);  // tape words reach the file at a gap, a rewind or the close
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, B, C}));
  Io(OP_READ, 256);
  ReadWord();
  ReadWord();
  Io(OP_WRITE, 256);  // a tape being read stays reading
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_EQ(FullWordAt(60), C);
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, B, C}));
}

TEST_F(Tapes, ReadsAtTheLoadPointAndInsideTheTape) {
  WriteWords(scratch_, {A, EOR_GAP, B, EOR_GAP, C, EOF_GAP});
  Io(OP_READ, 256);
  Io(OP_READ, 256);  // both at the load point: the first record
  ReadWord();
  EXPECT_EQ(FullWordAt(60), A);
  Io(OP_READ, 256);  // past A's gap
  Io(OP_READ, 256);  // a whole record skipped
  ReadWord();
  EXPECT_EQ(FullWordAt(60), C);
}

TEST_F(Tapes, WritingEndOfFileOverALongerTapeKeepsTheRest) {
  const std::string saved = Scratch("saved.tape");
  WriteWords(saved, {A, B, C, D, E, EOF_GAP});
  units.MountSaved(1, saved);
  EXPECT_EQ(units.MountedPath(1), saved);
  Io(OP_WRITE, 256);
  WriteWord(E);
  Io(OP_WRITEEF, 256);
  EXPECT_EQ(ReadWords(saved), (std::vector<uint64_t>{E, EOF_GAP, C, D, E, EOF_GAP}));
  Io(OP_READ, 256);
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_EQ(ReadWord(), 1u);
}

// Selecting another tape for writing ends the record of the tape written
// until then, whether by WRITE or by WRITEEF.
TEST_F(Tapes, OtherTapesEndOfFileEndsTheOpenRecord) {
  const std::string second = units.MountScratch(2);
  Io(OP_WRITE, 256);
  WriteWord(A);
  Io(OP_WRITEEF, 257);
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, EOR_GAP}));
  EXPECT_EQ(ReadWords(second), (std::vector<uint64_t>{EOF_GAP}));
}

// A tape unit with nothing mounted names itself and how to mount a tape:
// the front end's way when it gives one.
TEST_F(Tapes, NothingMounted) {
  const std::string general =
      "*** No tape mounted on tape unit 3 (258): mount a scratch tape or a saved tape on it first\n";
  EXPECT_EQ(units.MountedPath(3), "");
  for (Operation op : {OP_READ, OP_READB, OP_WRITE}) {
    SCOPED_TRACE(op);
    Io(op, 258);
    EXPECT_EQ(units.selectedUnit, &units.tapes[2]);
    EXPECT_FALSE(units.tapes[2].ready);
    EXPECT_EQ(units.tapes[2].tapeDirection, TapeDirection::kNone);
    EXPECT_EQ(m.log.Take(), general);
  }
  Io(OP_WRITEEF, 258);
  EXPECT_EQ(m.log.Take(), general);
  units.tapeMountHint = [](int tape) { return "use --scratch " + std::to_string(tape); };
  Io(OP_READ, 258);
  EXPECT_EQ(m.log.Take(), "*** No tape mounted on tape unit 3 (258): use --scratch 3\n");
  units.tapeMountHint = nullptr;
  // Unmounting scratch tape 1 empties its entry and closes its record.
  Io(OP_WRITE, 256);
  units.Unmount(1);
  EXPECT_EQ(units.MountedPath(1), "");
  EXPECT_EQ(units.tapes[0].file, nullptr);
  m.log.Take();
  Io(OP_WRITE, 256);
  EXPECT_THAT(m.log.Take(), StartsWith("*** No tape mounted on tape unit 1 (256): "));
}

TEST_F(Tapes, BeyondTheEndOfTapeTheTransferStillHappens) {
  // A sparse tape: zero words up to the marked one just past the limit.
  const off_t marked = static_cast<off_t>(kTapeEndByte) + 8;
  std::filesystem::resize_file(scratch_, static_cast<uintmax_t>(marked));
  {
    FILE* f = std::fopen(scratch_.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseeko(f, marked, SEEK_SET);
    WriteUnitWord(f, D);
    std::fclose(f);
  }
  Io(OP_READ, 256);
  fseeko(units.tapes[0].file, static_cast<off_t>(kTapeEndByte), SEEK_SET);
  ReadWord();  // at the limit itself: no check
  EXPECT_FALSE(m.copyCheck);
  m.log.Take();
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_TRUE(m.stopped);
  EXPECT_EQ(FullWordAt(60), D);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - read off end of tape\n"));

  Io(OP_REWIND, 256);
  Io(OP_WRITE, 256);
  fseeko(units.tapes[0].file, marked + 8, SEEK_SET);
  WriteWord(E);
  EXPECT_TRUE(m.copyCheck);
  StopMachine(m);
  units.EndOfRun();
  EXPECT_EQ(ReadWords(scratch_).back(), EOR_GAP);
  EXPECT_EQ(ReadWords(scratch_)[(marked + 8) / 8], E);
}

TEST_F(Tapes, BadTapeFiles) {
  // Empty: no word and no gap forward; the load point backward.
  Io(OP_READ, 256);
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_THAT(m.log.Take(), HasSubstr("*** Read error - no EOF on tape\n"));
  Io(OP_READB, 256);
  EXPECT_EQ(ReadWord(), 1u);

  // Truncated in the middle of a word.
  WriteBytes(scratch_, std::string(8, '\1') + std::string(4, '\2'));
  units.UnmountTape(units.tapes[0]);
  Io(OP_READ, 256);
  TakeDebug();
  m.log.Take();
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Read error\n*** Copy check - read error\n"));
  EXPECT_EQ(TakeDebug(), "*** Read error (3) [rtn=4; end of file]\n");
}

TEST_F(Tapes, FailedReadsUnmountButKeepTheMount) {
  // Skipping to the next record runs off the end of the file.
  WriteWords(scratch_, {A, B});
  Io(OP_READ, 256);
  ReadWord();
  m.log.Take();
  TakeDebug();
  Io(OP_READ, 256);
  EXPECT_EQ(m.log.Take(), "*** Read error - read past EOF on tape\n");
  EXPECT_EQ(TakeDebug(), "*** Read error (1) [end of file]\n");
  EXPECT_EQ(units.tapes[0].file, nullptr);
  EXPECT_FALSE(units.tapes[0].ready);
  EXPECT_EQ(units.MountedPath(1), scratch_);
  Io(OP_READ, 256);  // reopened at its start
  ReadWord();
  EXPECT_EQ(FullWordAt(60), A);

  // An end-of-file gap met backward.
  WriteWords(scratch_, {A, EOF_GAP, B});
  units.UnmountTape(units.tapes[0]);
  Io(OP_READB, 256);
  fseeko(units.tapes[0].file, 16, SEEK_SET);
  m.log.Take();
  TakeDebug();
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_FALSE(m.copyCheck);
  EXPECT_EQ(units.tapes[0].file, nullptr);
  EXPECT_EQ(m.log.Take(), "*** Read error (EOF_GAP reading backwards)\n");
  EXPECT_EQ(TakeDebug(), "*** Read error (6) (EOF_GAP reading backwards)\n");
}

}  // namespace
}  // namespace iotest

namespace iotest {
namespace {

// A tape stops at the end of a run and ends the record it was writing,
// also when the program selected another unit after the tape's last COPY,
// so a copy of the tape (Save Scratch) holds every word and its gap. The
// run ends by a worker's run to its STOP or by a step onto the STOP.
TEST_F(Tapes, EndOfRunEndsTheOpenRecordWhicheverUnitIsSelected) {
  struct Case {
    const char* name;
    Operation op;
    uint32_t unit;
  };
  const Case cases[] = {
      {"card reader", OP_READ, 2048}, {"printer", OP_WRITE, 512},
      {"card punch", OP_WRITE, 1024}, {"drum", OP_READ, 128},
      {"tape 2 read", OP_READ, 257},  {"the same tape read", OP_READ, 256},
  };
  for (bool stepped : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (stepped ? ", stepped" : ", run"));
      ASSERT_EQ(units.MountScratch(1), scratch_);
      PutFullWord(50, A);
      const std::vector<uint32_t> program = {Instr(0, OP_WRITE, 256), Instr(1, OP_COPY, 50),
                                             Instr(1, OP_COPY, 50), Instr(0, c.op, c.unit),
                                             Instr(0, OP_STOP, 0)};
      if (stepped) {
        for (size_t i = 0; i < program.size(); ++i) m.memory[i] = program[i];
        m.ic = 0;
        m.stopped = false;
        for (int n = 0; n < 10 && !m.stopped; ++n) StepInstruction(m, true);
      } else {
        RunProgram(program);
      }
      EXPECT_TRUE(m.stopped);
      EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, A, EOR_GAP}));
      units.CloseAll();
    }
  }
}

// Save Scratch during a run: the copy is taken between two instructions,
// after the words written so far are put in the file.
TEST_F(Tapes, FlushingPutsTheWordsWrittenSoFarInTheFile) {
  Io(OP_WRITE, 256);
  for (uint64_t w : {A, B}) WriteWord(w);
  units.FlushTapeWords();
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, B}));
  WriteWord(C);  // the tape goes on where it stood
  units.FlushTapeWords();
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{A, B, C}));
}

// Mount Scratch truncates the file before the components window unmounts
// the unit: words still buffered for the old stream must not land in the
// new, empty tape.
TEST_F(Tapes, MountingScratchOverATapeBeingWrittenGivesAnEmptyTape) {
  Io(OP_WRITE, 256);
  for (uint64_t w : {A, B, C}) WriteWord(w);
  EXPECT_EQ(units.MountScratch(1), scratch_);
  EXPECT_EQ(ReadBytes(scratch_), "");
  Io(OP_WRITE, 256);
  WriteWord(D);
  units.EndOfRun();
  EXPECT_EQ(ReadWords(scratch_), (std::vector<uint64_t>{D, EOR_GAP}));
}

}  // namespace
}  // namespace iotest
