// The operator's controls, without the windows.
#include "core/panel.h"
#include "machine_fixture.h"

namespace {

class Panel : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.power = false;
  }
  void SetSwitches(bool mqBank, std::initializer_list<const char*> down) {
    for (const char* label : down) PanelSetEntrySwitch(m, mqBank, label, true);
  }
};

TEST_F(Panel, PowerOnLogsAndZeroesMemory) {
  m.memory[3] = 5;
  EXPECT_TRUE(PanelPowerOn(m));
  EXPECT_EQ(m.log.Take(), "Reset\nCleared (set to all ones)\nMemory set to zeros\nPower is on\n");
  EXPECT_EQ(m.memory[3], 0u);
  PanelSnapshot lamps = ReadPanelSnapshot(m);
  EXPECT_TRUE(lamps.power);
  EXPECT_TRUE(lamps.ready);
  EXPECT_FALSE(lamps.operating);
  EXPECT_FALSE(PanelPowerOn(m));  // a second press changes nothing
  EXPECT_EQ(m.log.Take(), "");
}

// The snapshot holds every switch and the knob as the machine has them,
// set by the panel's operations or by anything else that changes the
// machine (a restored machine, a debugger client).
TEST_F(Panel, SnapshotHoldsTheSwitchesAndTheKnob) {
  PanelSetEntrySwitch(m, false, "S", true);
  PanelSetEntrySwitch(m, false, "17", true);
  PanelSetEntrySwitch(m, true, "4", true);
  PanelSetSenseSwitch(m, "6", true);
  PanelSetLoadSelector(m, 1);
  PanelSetManualMode(m, true);
  m.senseSwitches[0] = true;   // not through the panel
  const PanelSnapshot s = ReadPanelSnapshot(m);
  for (int k = 0; k < 18; ++k) {
    EXPECT_EQ(s.instructionEntry[k], k == 0 || k == 17) << k;
    EXPECT_EQ(s.mqEntry[k], k == 4) << k;
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.senseSwitches[k], k == 0 || k == 5) << k;
  EXPECT_EQ(s.loadSelector, 1);
  EXPECT_TRUE(s.manualMode);
  // A selector out of range (a damaged machine file) reads as CARD, the
  // position LOAD uses for it.
  m.loadSelector = 7;
  EXPECT_EQ(ReadPanelSnapshot(m).loadSelector, 0);
}

// START, LOAD, MEMORY DISPLAY, the ENTER keys and the two steps say why
// they do nothing: the power, the mode or a run in progress. RESET with the
// power off stays silent, as the machine's own did.
TEST_F(Panel, RefusedOperationsSayWhy) {
  enum State { kPowerOff, kAutomatic, kManual, kRunning };
  struct Case {
    const char* name;
    bool (*operation)(Machine&);
    State state;
    const char* log;
  };
  const Case cases[] = {
      {"START, power off", PanelStartClaim, kPowerOff, "Can't start - power is off\n"},
      {"START in MANUAL", PanelStartClaim, kManual, "Can't start - the machine is in MANUAL\n"},
      {"LOAD, power off", PanelLoadPrepare, kPowerOff, "Can't load - power is off\n"},
      {"LOAD in MANUAL", PanelLoadPrepare, kManual, "Can't load - the machine is in MANUAL\n"},
      {"LOAD during a run", PanelLoadPrepare, kRunning, "Can't load - a program is running\n"},
      {"MULTIPLE STEP, power off", PanelMultipleStep, kPowerOff, "Can't step - power is off\n"},
      {"MULTIPLE STEP in AUTOMATIC", PanelMultipleStep, kAutomatic,
       "Can't step - the machine is in AUTOMATIC\n"},
      {"MULTIPLE STEP during a run", PanelMultipleStep, kRunning,
       "Can't step - a program is running\n"},
      {"HALF STEP, power off", PanelHalfStep, kPowerOff, "Can't half step - power is off\n"},
      {"HALF STEP in AUTOMATIC", PanelHalfStep, kAutomatic,
       "Can't half step - the machine is in AUTOMATIC\n"},
      {"RESET, power off", PanelReset, kPowerOff, ""},
      {"MEMORY DISPLAY, power off", PanelMemoryDisplay, kPowerOff, "Can't display memory - power is off\n"},
      {"MEMORY DISPLAY in AUTOMATIC", PanelMemoryDisplay, kAutomatic,
       "Can't display memory - the machine is in AUTOMATIC\n"},
      {"ENTER M-Q in AUTOMATIC", PanelEnterMQ, kAutomatic, "Can't enter M-Q - the machine is in AUTOMATIC\n"},
      {"ENTER INSTRUCTION, power off", PanelEnterInstruction, kPowerOff,
       "Can't enter an instruction - power is off\n"},
      {"ENTER INSTRUCTION during a step", PanelEnterInstruction, kRunning,
       "Can't enter an instruction - a program is running\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.power = c.state != kPowerOff;
    m.manualMode = c.state == kManual;
    // A held worker claim is a run as far as the panel can tell.
    if (c.state == kRunning) {
      m.manualMode = c.operation != PanelLoadPrepare;
      ASSERT_TRUE(ClaimWorker(m));
    }
    m.ic = 77;
    m.memory[0] = 0123;
    m.log.Take();
    EXPECT_FALSE(c.operation(m));
    EXPECT_EQ(m.log.Take(), c.log);
    EXPECT_EQ(m.ic, 77u);
    EXPECT_EQ(m.memory[0], 0123u);
    if (c.state == kRunning) ReleaseWorker(m);
  }
}

TEST_F(Panel, EntrySwitchesAndMemoryDisplay) {
  PanelPowerOn(m);
  PanelSetManualMode(m, true);
  SetSwitches(false, {"15", "17"});  // address 5
  EXPECT_EQ(EntryBankValue(m.instructionEntry), 5u);
  PanelSetEntrySwitch(m, false, "18", true);   // no such switch
  PanelSetEntrySwitch(m, false, "x", true);
  EXPECT_EQ(EntryBankValue(m.instructionEntry), 5u);
  SetWord(4, 1, 0123);
  m.log.Take();
  EXPECT_TRUE(PanelMemoryDisplay(m));
  EXPECT_EQ(m.log.Take(), "Memory at location is 1 0123\n");
  EXPECT_EQ(m.mr.magnitude, 0123u);
}

TEST_F(Panel, EnterMQWithOnlyTheSignSwitch) {
  PanelPowerOn(m);
  PanelSetManualMode(m, true);
  SetSwitches(true, {"S"});
  m.mq = {0, 99};
  EXPECT_TRUE(PanelEnterMQ(m));
  EXPECT_EQ(m.mq.sign, 1u);
  EXPECT_EQ(m.mq.magnitude, 0u);
}

TEST_F(Panel, EnterInstructionTransferAndStop) {
  PanelPowerOn(m);
  PanelSetManualMode(m, true);
  SetSwitches(false, {"5", "11", "12", "15"});  // plus TR 100
  EXPECT_EQ(EntryBankValue(m.instructionEntry), Instr(0, OP_TR, 100));
  m.log.Take();
  EXPECT_TRUE(PanelEnterInstruction(m));
  EXPECT_EQ(m.ic, 100u);
  EXPECT_TRUE(m.stopped);
  EXPECT_EQ(m.log.Take(), "Total I/O delay: 0.00 sec\n");
}

// The STOP line's last column is the time since the previous instruction
// ended: with none before (no run, no step), 0.00.
TEST_F(Panel, EnterInstructionOfStopZero) {
  PanelPowerOn(m);
  PanelSetManualMode(m, true);
  m.ic = 9;
  m.log.Take();
  EXPECT_TRUE(PanelEnterInstruction(m));
  EXPECT_EQ(m.ic, 0u);
  const std::string log = m.log.Take();
  const std::string stopLine =
      "  IR: + STOP     0   \t[mr: + 0 00; ac: + 0 00; mq: + 0 00]       0.00\n";
  const size_t first = log.find("Total I/O delay: 0.00 sec\n");
  const size_t line = log.find(stopLine);
  const size_t second = log.rfind("Total I/O delay: 0.00 sec\n");
  EXPECT_EQ(first, 0u);
  EXPECT_GT(line, first) << log;
  EXPECT_NE(line, std::string::npos) << log;
  EXPECT_GT(second, line);
}

TEST_F(Panel, LoadSelectorWorksWithPowerOffAndSenseSwitches) {
  PanelSetLoadSelector(m, 2);
  EXPECT_EQ(m.loadSelector, 2);
  PanelSetLoadSelector(m, 7);
  EXPECT_EQ(m.loadSelector, 2);
  PanelSetSenseSwitch(m, "2", true);
  PanelSetSenseSwitch(m, "7", true);
  EXPECT_TRUE(m.senseSwitches[1]);
  EXPECT_EQ(std::count(std::begin(m.senseSwitches), std::end(m.senseSwitches), true), 1);
}

// A machine without units reads nothing: the load says why and is not to
// be started; memory is untouched, even with the switches far above 4095.
TEST_F(Panel, LoadThatReadsNothingFailsAndSaysWhy) {
  PanelPowerOn(m);
  for (const char* label : {"S", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                            "13", "14", "15", "16", "17"}) {
    PanelSetEntrySwitch(m, false, label, true);
  }
  m.log.Take();
  // A machine without units reads nothing: the LOAD says so and is not
  // to be started (the address part is seen in the units' tests).
  EXPECT_FALSE(PanelLoadPrepare(m));
  EXPECT_EQ(m.ic, 0u);
  EXPECT_NE(m.log.Take().find("*** Load failed (read 2048: unit not ready)\n"), std::string::npos);
}

TEST_F(Panel, PowerOffStopsAndClears) {
  PanelPowerOn(m);
  m.memory[1] = 7;
  m.log.Take();
  EXPECT_TRUE(PanelPowerOff(m));
  EXPECT_EQ(m.log.Take(),
            "Total I/O delay: 0.00 sec\nReset\nCleared (set to all ones)\nMemory set to zeros\n"
            "Power is off\n");
  EXPECT_EQ(m.memory[1], 0u);
  EXPECT_FALSE(ReadPanelSnapshot(m).ready);
  EXPECT_FALSE(PanelPowerOff(m));
}

}  // namespace
