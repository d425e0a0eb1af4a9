// The components window's operations on the unit records arrive from the
// GUI thread while a program runs; they must land between instructions.
#include <thread>

#include "io_fixture.h"

namespace iotest {
namespace {

using UnitsDuringARun = IoTest;

TEST_F(UnitsDuringARun, ReloadResetAndMountLandBetweenInstructions) {
  std::vector<uint64_t> deck(48, Word(1, 2));
  WriteWords(Media("card-reader.deck"), deck);
  const std::vector<uint32_t> program = {
      Instr(0, OP_READ, 2048), Instr(1, OP_COPY, 100), Instr(0, OP_NOOP, 0),
      Instr(0, OP_NOOP, 0),   // end of deck
      Instr(0, OP_WRITE, 1024),  // end of card
      Instr(1, OP_COPY, 100), Instr(0, OP_TR, 0),
  };
  for (size_t i = 0; i < program.size(); ++i) m.memory[i] = program[i];
  m.ic = 0;
  ASSERT_TRUE(ClaimWorker(m));
  std::thread worker([this] { RunMachine(m); });

  for (int i = 0; i < 300; ++i) {
    MachineAccess access(m);
    units.ResetCardReader();
    units.EmptyPunch(nullptr);
    units.MountScratch(2);
    units.UnmountTape(units.tapes[1]);
  }
  const uint64_t before = InstructionsExecuted(m);
  while (InstructionsExecuted(m) < before + 1000) std::this_thread::yield();
  StopMachine(m);
  worker.join();

  EXPECT_FALSE(m.copyCheck);
  EXPECT_NE(units.cardReader.path, "");
  EXPECT_LE(units.PunchCardCount(), 1);  // at most the card begun when the run stopped
}

}  // namespace
}  // namespace iotest
