// Writes the disk refuses (/dev/full stands in for a full disk) are
// reported, never taken for success.
#include "io_fixture.h"

namespace iotest {
namespace {

class DiskFull : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The folder has to exist before PointAtFullDisk can place a link in it.
    std::filesystem::create_directories(Folder());
  }
  void PointAtFullDisk(const std::string& name) {
    std::filesystem::create_symlink("/dev/full", Media(name));
  }
};

TEST_F(DiskFull, DrumWordIsAWriteErrorWithACopyCheck) {
  PointAtFullDisk("drum-1.drum");
  Io(OP_WRITE, 128);
  ASSERT_TRUE(units.drums[0].ready);
  m.log.Take();
  TakeDebug();
  Copy(10);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_TRUE(m.stopped);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Write error\n*** Copy check - write error\n"));
  EXPECT_EQ(TakeDebug(), "*** Write error [No space left on device]\n");
  // The drum address moves on only after a word is stored, so the refused one leaves it at 0.
  EXPECT_EQ(units.drums[0].position, 0u);
}

TEST_F(DiskFull, PunchedCardIsReportedLost) {
  PointAtFullDisk("card-punch.deck");
  Io(OP_WRITE, 1024);
  ASSERT_TRUE(units.cardPunch.ready);
  m.log.Take();
  // A card is 24 full words, 24 * 8 = 192 bytes; the refusal is logged once for the whole card,
  // not once per word.
  for (int i = 0; i < 24; ++i) Copy(10);
  EXPECT_EQ(m.log.Take(), "*** Write error\n");
  // Unlike a drum word, a lost card raises no copy check and still counts as punched.
  EXPECT_FALSE(m.copyCheck);
  EXPECT_EQ(units.PunchCardCount(), 1);
}

TEST_F(DiskFull, TapeGapsAreReported) {
  units.MountSaved(1, "/dev/full");
  Io(OP_WRITE, 256);
  ASSERT_TRUE(units.tapes[0].ready);
  // This word stays in the stream's buffer, so its COPY cannot report the refusal.
  Copy(10);
  m.log.Take();
  Io(OP_WRITE, 256);  // the gap and the buffered word meet the full disk
  EXPECT_EQ(m.log.Take(), "*** Error writing EOR gap\n");
  Copy(10);
  Io(OP_WRITEEF, 256);
  EXPECT_EQ(m.log.Take(), "*** Error writing EOF gap\n");
  EXPECT_EQ(units.tapes[0].file, nullptr);
}

}  // namespace
}  // namespace iotest
