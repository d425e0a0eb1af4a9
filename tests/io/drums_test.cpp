// Drums: addressing, the file layout and transfers beyond the file.
#include "io_fixture.h"

namespace iotest {
namespace {

using Drums = IoTest;

TEST_F(Drums, FirstWriteCreatesTheFileAndWordsLandAtEightTimesTheAddress) {
  EXPECT_FALSE(Exists(Media("drum-2.drum")));
  Io(OP_WRITE, 129);
  EXPECT_EQ(m.log.Take(), "Writing to " + Media("drum-2.drum") + "\n");
  Io(OP_SETDR, 100);
  PutFullWord(10, Word(0654321, 0123456));
  Copy(10);
  const std::string bytes = ReadBytes(Media("drum-2.drum"));  // flushed at once
  ASSERT_EQ(bytes.size(), 808u);
  EXPECT_EQ(bytes.substr(0, 800), std::string(800, '\0'));

  Io(OP_READ, 129);
  Io(OP_SETDR, 0);
  PutFullWord(20, Word(7, 7));
  EXPECT_EQ(Copy(20), 0u);
  EXPECT_EQ(FullWordAt(20), 0u);
  Io(OP_SETDR, 101);  // bit 0 cleared
  EXPECT_EQ(Copy(20), 0u);
  EXPECT_EQ(FullWordAt(20), Word(0654321, 0123456));
  EXPECT_EQ(units.drums[1].position, 102u);
  EXPECT_FALSE(m.copyCheck);
}

TEST_F(Drums, ConsecutiveCopiesUseEveryOtherWordOfTheFile) {
  std::vector<uint64_t> words;
  for (int i = 0; i < 20; ++i) words.push_back(Word(i, 0100 + i));
  WriteWords(Media("drum-1.drum"), words);
  Io(OP_READ, 128);
  Io(OP_SETDR, 11);
  for (uint32_t at : {100u, 102u, 104u}) Copy(at);
  EXPECT_EQ(FullWordAt(100), words[10]);  // byte 80
  EXPECT_EQ(FullWordAt(102), words[12]);  // byte 96
  EXPECT_EQ(FullWordAt(104), words[14]);  // byte 112

  Io(OP_READ, 128);  // no SETDR: drum address 0
  Copy(100);
  EXPECT_EQ(FullWordAt(100), words[0]);
  Copy(101, false);  // a plus COPY takes the right half
  EXPECT_EQ(m.memory[101], 0102u);
}

TEST_F(Drums, ReadingPastTheEndOfTheFileStopsWithoutAdvancing) {
  WriteBytes(Media("drum-1.drum"), std::string(32760, '\0'));
  Io(OP_READ, 128);
  Io(OP_SETDR, 4094);
  EXPECT_EQ(Copy(10), 0u);
  EXPECT_FALSE(m.copyCheck);
  m.log.Take();
  TakeDebug();
  EXPECT_EQ(Copy(10), 0u);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_TRUE(m.stopped);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Read error\n*** Copy check - read error\n"));
  EXPECT_EQ(TakeDebug(), "*** Read error (2) [end of file]\n");
  EXPECT_EQ(units.drums[0].position, 4096u);

  // A word cut short by the end of the file is no word either.
  WriteBytes(Media("drum-3.drum"), std::string(20, '\1'));
  Io(OP_READ, 130);
  Io(OP_SETDR, 2);  // bytes 16 to 19 only
  m.copyCheck = false;
  Copy(10);
  EXPECT_TRUE(m.copyCheck);
}

// The drum address runs on without bound; one no file offset can hold is
// a seek error, with the file left as it was.
TEST_F(Drums, HugeDrumAddressIsASeekError) {
  for (Operation op : {OP_WRITE, OP_READ}) {
    SCOPED_TRACE(op);
    Io(op, 128);
    units.drums[0].position = UINT64_MAX - 1;
    m.log.Take();
    Copy(10);
    EXPECT_EQ(m.log.Take(), "*** Seek error\n");
    EXPECT_FALSE(m.copyCheck);
    EXPECT_EQ(ReadBytes(Media("drum-1.drum")).size(), 0u);
  }
}

TEST_F(Drums, WritingFarBeyondTheFileFillsWithZeros) {
  Io(OP_WRITE, 131);
  Io(OP_SETDR, 4094);
  for (int i = 0; i < 100; ++i) Copy(10);
  EXPECT_EQ(units.drums[3].position, 4094u + 200);
  EXPECT_EQ(ReadBytes(Media("drum-4.drum")).size(), 8u * (4094 + 198) + 8);
}

}  // namespace
}  // namespace iotest
