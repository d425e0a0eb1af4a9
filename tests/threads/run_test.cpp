// Run control: the worker thread, the stop request, and operations from
// another thread while a program runs. This suite also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/cpu.h"
#include "core/debug.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"

namespace {

class RunControl : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPaced(m, false);
    PanelPowerOn(m);
    m.log.Take();
  }
  void TearDown() override {
    if (worker.joinable()) {
      StopMachine(m);
      worker.join();
    }
  }
  void Start() {
    ASSERT_TRUE(PanelStartClaim(m));
    worker = std::thread([this] { RunMachine(m); });
  }
  void WaitUntilRunning() {
    for (int i = 0; i < 5000; ++i) {
      if (InstructionsExecuted(m) > 1000 && ReadPanelSnapshot(m).operating) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the run never started";
  }
  // Ends the run begun by Start() and waits for the worker.
  void StopAndJoin() {
    StopMachine(m);
    worker.join();
  }
  Machine m;
  std::thread worker;
};

// An endless loop: add one to a counter in 100, store it, go round.
void LoadCountingLoop(Machine& m) {
  MachineAccess access(m);
  m.memory[0] = Instr(0, OP_RADD, 100);
  m.memory[1] = Instr(0, OP_ADD, 101);
  m.memory[2] = Instr(0, OP_STORE, 100);
  m.memory[3] = Instr(0, OP_TR, 0);
  m.memory[100] = 0;
  m.memory[101] = 1;
  m.ic = 0;
}

TEST_F(RunControl, ARunEndingOnStopLogsInOrder) {
  ASSERT_TRUE(RunToStop(m));
  const std::string log = m.log.Take();
  const std::string head = "Started\nTotal I/O delay: 0.00 sec\n   0: + STOP     0   \t[mr: ";
  ASSERT_EQ(log.substr(0, head.size()), head);
  EXPECT_EQ(log.substr(log.size() - 8), "Stopped\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  EXPECT_TRUE(m.stopped);
  EXPECT_FALSE(m.running);
  EXPECT_FALSE(WorkerActive(m));
}

// A loop of four instructions puts a value in AC at one of them and another
// at the other three. The panel sees the lamps of the first glow (lit in
// part of the samples), those of both fully lit and those of neither dark;
// four divides the burst's usual length, so this holds only because the
// samples see every instruction of the loop in turn. Stopped, the lamps are
// exact again.
TEST_F(RunControl, LampsGlowWithTheBitsThatPassDuringARun) {
  {
    MachineAccess access(m);
    m.memory[0] = Instr(0, OP_RADD, 100);
    m.memory[1] = Instr(0, OP_RADD, 101);
    m.memory[2] = Instr(0, OP_RADD, 101);
    m.memory[3] = Instr(0, OP_TR, 0);
    m.memory[100] = 0x3;   // bits 18 and 19 of the magnitude
    m.memory[101] = 0x1;   // bit 18
    m.mq = Register{1, 1ULL << 5};   // MQ keeps its own bits: the loop never touches it
    m.ic = 0;
  }
  SetLampGlow(m, true);
  Start();
  WaitUntilRunning();
  ReadPanelSnapshot(m);   // a new period
  for (int i = 0; i < 5000; ++i) {
    {
      MachineAccess access(m);
      if (m.glow.samples >= 100) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const PanelSnapshot lamps = ReadPanelSnapshot(m);
  ASSERT_TRUE(lamps.glowing);
  const uint8_t* ac = lamps.levels[kGlowAccumulator];
  EXPECT_EQ(ac[18], kLampLevels - 1);
  EXPECT_GT(ac[19], 0);
  EXPECT_LT(ac[19], kLampLevels - 1);
  EXPECT_EQ(ac[20], 0);
  // MR carries the operands' bits; MQ glows with its own, never with MR's.
  const uint8_t* mr = lamps.levels[kGlowMR];
  EXPECT_EQ(mr[18], kLampLevels - 1);
  EXPECT_GT(mr[19], 0);
  const uint8_t* mq = lamps.levels[kGlowMQ];
  EXPECT_EQ(mq[5], kLampLevels - 1);
  EXPECT_EQ(mq[37], kLampLevels - 1);   // its sign
  EXPECT_EQ(mq[18], 0);
  EXPECT_EQ(mq[19], 0);
  // IC runs through 0 to 3: its two low lamps glow, the next stays dark.
  const uint8_t* control = lamps.levels[kGlowControl];
  EXPECT_GT(control[kGlowIcBit], 0);
  EXPECT_LT(control[kGlowIcBit], kLampLevels - 1);
  EXPECT_GT(control[kGlowIcBit + 1], 0);
  EXPECT_EQ(control[kGlowIcBit + 2], 0);
  StopAndJoin();
  EXPECT_FALSE(ReadPanelSnapshot(m).glowing);
}

TEST_F(RunControl, StartDuringARunIsIgnored) {
  LoadCountingLoop(m);
  Start();
  WaitUntilRunning();
  m.log.Take();
  EXPECT_FALSE(PanelStartClaim(m));
  EXPECT_FALSE(RunToStop(m));
  EXPECT_EQ(m.log.Take(), "");
  StopAndJoin();
  EXPECT_FALSE(WorkerActive(m));
  EXPECT_TRUE(PanelStartClaim(m));  // free again once the run has ended
  ReleaseWorker(m);
}

TEST_F(RunControl, StopFromAnotherThreadEndsTheRun) {
  LoadCountingLoop(m);
  Start();
  WaitUntilRunning();
  StopAndJoin();
  const std::string log = m.log.Take();
  EXPECT_NE(log.find("Total I/O delay: 0.00 sec\nStopped\n"), std::string::npos);
  EXPECT_TRUE(ReadPanelSnapshot(m).programStop);
}

// RESET during a run stops the machine between two instructions and waits
// for the worker before it resets: READY never lights while a program runs.
TEST_F(RunControl, ResetDuringARunStopsTheMachineFirst) {
  LoadCountingLoop(m);
  Start();
  WaitUntilRunning();
  EXPECT_TRUE(PanelReset(m));
  EXPECT_FALSE(WorkerActive(m));
  const PanelSnapshot lamps = ReadPanelSnapshot(m);
  EXPECT_FALSE(lamps.operating);
  EXPECT_TRUE(lamps.ready);
  EXPECT_EQ(lamps.ic, 0u);
  const std::string log = m.log.Take();
  EXPECT_NE(log.find("Stopped\nReset\n"), std::string::npos) << log;
  worker.join();
}

// POWER OFF during a run: the run ends first, then the power goes; nothing
// of the run follows "Power is off".
TEST_F(RunControl, PowerOffStopsTheRunBeforeThePowerGoes) {
  LoadCountingLoop(m);
  Start();
  WaitUntilRunning();
  EXPECT_TRUE(PanelPowerOff(m));
  EXPECT_FALSE(WorkerActive(m));
  worker.join();
  const std::string log = m.log.Take();
  EXPECT_EQ(log,
            "Started\nTotal I/O delay: 0.00 sec\nStopped\nReset\nCleared (set to all ones)\n"
            "Memory set to zeros\nPower is off\n");
  const PanelSnapshot lamps = ReadPanelSnapshot(m);
  EXPECT_FALSE(lamps.programStop);
  EXPECT_FALSE(lamps.power);
  EXPECT_FALSE(m.power);
}

// MANUAL during a run stops it between two instructions, memory and
// registers kept; the operator steps it, and START in AUTOMATIC goes on at
// ic with the count where it was.
TEST_F(RunControl, ManualStopsTheRunAndStartGoesOnFromIc) {
  LoadCountingLoop(m);
  Start();
  WaitUntilRunning();
  PanelSetManualMode(m, true);
  EXPECT_FALSE(WorkerActive(m));
  worker.join();
  EXPECT_NE(m.log.Take().find("Stopped\n"), std::string::npos);
  const uint32_t count = m.memory[100];
  EXPECT_GT(count, 0u);
  EXPECT_TRUE(ReadPanelSnapshot(m).programStop);
  // Round the loop by steps: the count goes up by exactly one.
  const uint32_t ic = m.ic;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(m.ic, ic);
  EXPECT_EQ(m.memory[100], count + 1);
  PanelSetManualMode(m, false);
  Start();
  for (;;) {
    MachineAccess access(m);
    if (m.memory[100] > count + 2) break;
  }
  StopAndJoin();
}

// A debugger client's pause, from another thread: the run ends between two
// instructions as a debugger's stop, and START goes on from there. Asked
// with no run going, it holds no later run.
TEST_F(RunControl, PauseFromAnotherThreadIsADebuggersStop) {
  LoadCountingLoop(m);
  PauseMachine(m);
  Start();
  WaitUntilRunning();
  PauseMachine(m);
  worker.join();
  EXPECT_EQ(LastDebugStop(m), DebugStop::kPause);
  EXPECT_TRUE(EndedAtDebuggerStop(m));
  EXPECT_TRUE(ReadPanelSnapshot(m).programStop);
  const std::string log = m.log.Take();
  EXPECT_NE(log.find("Total I/O delay: 0.00 sec\nStopped\n"), std::string::npos) << log;
  const uint32_t count = m.memory[100];
  Start();
  for (;;) {
    MachineAccess access(m);
    if (m.memory[100] > count + 2) break;
  }
  StopAndJoin();
  EXPECT_EQ(LastDebugStop(m), DebugStop::kNone);
  EXPECT_FALSE(EndedAtDebuggerStop(m));
}

TEST_F(RunControl, InstructionLimitEndsTheRun) {
  LoadCountingLoop(m);
  SetInstructionLimit(m, 1000);
  const uint64_t before = InstructionsExecuted(m);
  ASSERT_TRUE(RunToStop(m));
  EXPECT_TRUE(InstructionLimitReached(m));
  EXPECT_EQ(InstructionsExecuted(m) - before, 1000u);
  EXPECT_EQ(m.memory[100], 250u);
}

// While a program runs unpaced, another thread works every operator control
// as fast as it can. Each operation lands between two instructions, so after
// every one the machine's invariants hold.
TEST_F(RunControl, OperationsLandBetweenInstructions) {
  LoadCountingLoop(m);
  Start();
  WaitUntilRunning();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  int round = 0;
  while (std::chrono::steady_clock::now() < end) {
    switch (round++ % 8) {
      case 0: PanelReset(m); break;
      case 1: PanelSetManualMode(m, true); PanelEnterMQ(m); PanelMemoryDisplay(m); break;
      case 2: PanelSetManualMode(m, false); break;
      case 3: PanelSetEntrySwitch(m, true, "3", round & 1); break;
      case 4: PanelStartClaim(m) ? ReleaseWorker(m) : void(); break;
      case 5: m.log.Take(); break;
      case 6: { MachineAccess both(m); PanelResetAndClear(m); LoadCountingLoop(m); } break;
      case 7: break;
    }
    MachineAccess access(m);
    ASSERT_LT(m.ic, kMemorySize);
    ASSERT_LT(m.ac.magnitude, 1ULL << 37);
    ASSERT_LT(m.mq.magnitude, 1ULL << 35);
    ASSERT_LT(m.mr.magnitude, 1ULL << 35);
    for (uint32_t cell : m.memory) ASSERT_LT(cell, 1u << 18);
  }
  StopAndJoin();
}

}  // namespace
