// Run control: the worker thread, the stop request, and operations from
// another thread while a program runs. This suite also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"

namespace {

class RunControl : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      MachineAccess access;
      Machine = MachineState{};
    }
    SetDebugSink(nullptr);
    SetPaced(false);
    SetInstructionLimit(0);
    PanelPowerOn();
    TakePendingLog();
  }
  void TearDown() override {
    if (worker.joinable()) {
      StopMachine();
      worker.join();
    }
    SetInstructionLimit(0);
    SetPaced(true);
  }
  void Start() {
    ASSERT_TRUE(PanelStartClaim());
    worker = std::thread(RunMachine);
  }
  static void WaitUntilRunning() {
    for (int i = 0; i < 5000; ++i) {
      if (InstructionsExecuted() > 1000 && ReadPanelLamps().operating) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the run never started";
  }
  // Ends the run begun by Start() and waits for the worker.
  void StopAndJoin() {
    StopMachine();
    worker.join();
  }
  std::thread worker;
};

// An endless loop: add one to a counter in 100, store it, go round.
void LoadCountingLoop() {
  MachineAccess access;
  Machine.memory[0] = Instr(0, OP_RADD, 100);
  Machine.memory[1] = Instr(0, OP_ADD, 101);
  Machine.memory[2] = Instr(0, OP_STORE, 100);
  Machine.memory[3] = Instr(0, OP_TR, 0);
  Machine.memory[100] = 0;
  Machine.memory[101] = 1;
  Machine.ic = 0;
}

TEST_F(RunControl, ARunEndingOnStopLogsInOrder) {
  ASSERT_TRUE(RunToStop());
  const std::string log = TakePendingLog();
  const std::string head = "Started\nTotal I/O delay: 0.00 sec\n   0: + STOP     0   \t[mr: ";
  ASSERT_EQ(log.substr(0, head.size()), head);
  EXPECT_EQ(log.substr(log.size() - 8), "Stopped\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  EXPECT_TRUE(Machine.stopped);
  EXPECT_FALSE(Machine.running);
  EXPECT_FALSE(WorkerActive());
}

TEST_F(RunControl, StartDuringARunIsIgnored) {
  LoadCountingLoop();
  Start();
  WaitUntilRunning();
  TakePendingLog();
  EXPECT_FALSE(PanelStartClaim());
  EXPECT_FALSE(RunToStop());
  EXPECT_EQ(TakePendingLog(), "");
  StopAndJoin();
  EXPECT_FALSE(WorkerActive());
  EXPECT_TRUE(PanelStartClaim());  // free again once the run has ended
  ReleaseWorker();
}

TEST_F(RunControl, StopFromAnotherThreadEndsTheRun) {
  LoadCountingLoop();
  Start();
  WaitUntilRunning();
  StopAndJoin();
  const std::string log = TakePendingLog();
  EXPECT_NE(log.find("Total I/O delay: 0.00 sec\nStopped\n"), std::string::npos);
  EXPECT_TRUE(ReadPanelLamps().programStop);
}

TEST_F(RunControl, ResetDuringARunDarkensOperatingWhileTheProgramGoesOn) {
  LoadCountingLoop();
  Start();
  WaitUntilRunning();
  EXPECT_TRUE(PanelReset());
  EXPECT_FALSE(ReadPanelLamps().operating);
  const uint64_t before = InstructionsExecuted();
  while (InstructionsExecuted() < before + 10000) std::this_thread::yield();
  StopAndJoin();
}

TEST_F(RunControl, PowerOffEndsARunAtTheZeroedMemorysStop) {
  LoadCountingLoop();
  Start();
  WaitUntilRunning();
  EXPECT_TRUE(PanelPowerOff());
  worker.join();
  EXPECT_FALSE(WorkerActive());
  EXPECT_FALSE(Machine.power);
}

TEST_F(RunControl, InstructionLimitEndsTheRun) {
  LoadCountingLoop();
  SetInstructionLimit(1000);
  const uint64_t before = InstructionsExecuted();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(InstructionLimitReached());
  EXPECT_EQ(InstructionsExecuted() - before, 1000u);
  EXPECT_EQ(Machine.memory[100], 250u);
}

// While a program runs unpaced, another thread works every operator control
// as fast as it can. Each operation lands between two instructions, so after
// every one the machine's invariants hold.
TEST_F(RunControl, OperationsLandBetweenInstructions) {
  LoadCountingLoop();
  Start();
  WaitUntilRunning();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  int round = 0;
  while (std::chrono::steady_clock::now() < end) {
    switch (round++ % 8) {
      case 0: PanelReset(); break;
      case 1: PanelSetManualMode(true); PanelEnterMQ(); PanelMemoryDisplay(); break;
      case 2: PanelSetManualMode(false); break;
      case 3: PanelSetEntrySwitch(true, "3", round & 1); break;
      case 4: PanelStartClaim() ? ReleaseWorker() : void(); break;
      case 5: TakePendingLog(); break;
      case 6: { MachineAccess both; PanelResetAndClear(); LoadCountingLoop(); } break;
      case 7: break;
    }
    MachineAccess access;
    ASSERT_LT(Machine.ic, kMemorySize);
    ASSERT_LT(Machine.ac.magnitude, 1ULL << 37);
    ASSERT_LT(Machine.mq.magnitude, 1ULL << 35);
    ASSERT_LT(Machine.mr.magnitude, 1ULL << 35);
    for (uint32_t cell : Machine.memory) ASSERT_LT(cell, 1u << 18);
  }
  StopAndJoin();
}

}  // namespace
