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
  for (size_t i = 0; i < program.size(); ++i) Machine.memory[i] = program[i];
  Machine.ic = 0;
  ASSERT_TRUE(ClaimWorker());
  std::thread worker(RunMachine);

  for (int i = 0; i < 300; ++i) {
    MachineAccess access;
    ResetCardReader();
    ResetPunchCounter();
    MediaPath(2, true);
    UnmountTape(tapes[1]);
  }
  const uint64_t before = InstructionsExecuted();
  while (InstructionsExecuted() < before + 1000) std::this_thread::yield();
  StopMachine();
  worker.join();

  EXPECT_FALSE(Machine.copyCheck);
  EXPECT_NE(cardReader.path, "");
  EXPECT_LE(PunchCardCount(), 1);  // at most the card begun when the run stopped
}

}  // namespace
}  // namespace iotest
