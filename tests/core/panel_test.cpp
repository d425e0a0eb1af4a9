// The operator's controls, without the windows.
#include "core/panel.h"
#include "machine_fixture.h"

namespace {

class Panel : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Machine.power = false;
  }
  static void SetSwitches(bool mqBank, std::initializer_list<const char*> down) {
    for (const char* label : down) PanelSetEntrySwitch(mqBank, label, true);
  }
};

TEST_F(Panel, PowerOnLogsAndZeroesMemory) {
  Machine.memory[3] = 5;
  EXPECT_TRUE(PanelPowerOn());
  EXPECT_EQ(TakePendingLog(), "Reset\nCleared (set to all ones)\nPower is on\n");
  EXPECT_EQ(Machine.memory[3], 0u);
  PanelLamps lamps = ReadPanelLamps();
  EXPECT_TRUE(lamps.power);
  EXPECT_TRUE(lamps.ready);
  EXPECT_FALSE(lamps.operating);
  EXPECT_FALSE(PanelPowerOn());  // a second press changes nothing
  EXPECT_EQ(TakePendingLog(), "");
}

TEST_F(Panel, OperationsNeedPowerAndTheRightMode) {
  EXPECT_FALSE(PanelReset());
  EXPECT_FALSE(PanelLoadPrepare());
  EXPECT_FALSE(PanelStartClaim());
  EXPECT_EQ(TakePendingLog(), "Can't start - power is off\n");
  PanelPowerOn();
  TakePendingLog();
  EXPECT_FALSE(PanelMemoryDisplay());  // AUTOMATIC
  PanelSetManualMode(true);
  EXPECT_FALSE(PanelLoadPrepare());    // MANUAL
  EXPECT_EQ(TakePendingLog(), "");
}

TEST_F(Panel, EntrySwitchesAndMemoryDisplay) {
  PanelPowerOn();
  PanelSetManualMode(true);
  SetSwitches(false, {"15", "17"});  // address 5
  EXPECT_EQ(EntryBankValue(Machine.instructionEntry), 5u);
  PanelSetEntrySwitch(false, "18", true);   // no such switch
  PanelSetEntrySwitch(false, "x", true);
  EXPECT_EQ(EntryBankValue(Machine.instructionEntry), 5u);
  SetWord(4, 1, 0123);
  TakePendingLog();
  EXPECT_TRUE(PanelMemoryDisplay());
  EXPECT_EQ(TakePendingLog(), "Memory at location is 1 0123\n");
  EXPECT_EQ(Machine.mr.magnitude, 0123u);
}

TEST_F(Panel, EnterMQWithOnlyTheSignSwitch) {
  PanelPowerOn();
  PanelSetManualMode(true);
  SetSwitches(true, {"S"});
  Machine.mq = {0, 99};
  EXPECT_TRUE(PanelEnterMQ());
  EXPECT_EQ(Machine.mq.sign, 1u);
  EXPECT_EQ(Machine.mq.magnitude, 0u);
}

TEST_F(Panel, EnterInstructionTransferAndStop) {
  PanelPowerOn();
  PanelSetManualMode(true);
  SetSwitches(false, {"5", "11", "12", "15"});  // plus TR 100
  EXPECT_EQ(EntryBankValue(Machine.instructionEntry), Instr(0, OP_TR, 100));
  TakePendingLog();
  EXPECT_TRUE(PanelEnterInstruction());
  EXPECT_EQ(Machine.ic, 100u);
  EXPECT_TRUE(Machine.stopped);
  EXPECT_EQ(TakePendingLog(), "Total I/O delay: 0.00 sec\n");
}

TEST_F(Panel, EnterInstructionOfStopZero) {
  PanelPowerOn();
  PanelSetManualMode(true);
  Machine.ic = 9;
  TakePendingLog();
  EXPECT_TRUE(PanelEnterInstruction());
  EXPECT_EQ(Machine.ic, 0u);
  const std::string log = TakePendingLog();
  const std::string stopLine = "  IR: + STOP     0   \t[mr: ";
  const size_t first = log.find("Total I/O delay: 0.00 sec\n");
  const size_t line = log.find(stopLine);
  const size_t second = log.rfind("Total I/O delay: 0.00 sec\n");
  EXPECT_EQ(first, 0u);
  EXPECT_GT(line, first);
  EXPECT_GT(second, line);
}

TEST_F(Panel, LoadSelectorWorksWithPowerOffAndSenseSwitches) {
  PanelSetLoadSelector(2);
  EXPECT_EQ(Machine.loadSelector, 2);
  PanelSetLoadSelector(7);
  EXPECT_EQ(Machine.loadSelector, 2);
  PanelSetSenseSwitch("2", true);
  PanelSetSenseSwitch("7", true);
  EXPECT_TRUE(Machine.senseSwitches[1]);
  EXPECT_EQ(std::count(std::begin(Machine.senseSwitches), std::end(Machine.senseSwitches), true), 1);
}

TEST_F(Panel, LoadUsesTheAddressPartOfTheSwitches) {
  PanelPowerOn();
  // Every switch down: 18 bits of ones, far above 4095.
  for (const char* label : {"S", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                            "13", "14", "15", "16", "17"}) {
    PanelSetEntrySwitch(false, label, true);
  }
  TakePendingLog();
  EXPECT_TRUE(PanelLoadPrepare());
  EXPECT_EQ(Machine.ic, 0u);
  EXPECT_NE(TakePendingLog().find("Load (read 2048; copy 4095; tr 4095)\n"), std::string::npos);
}

TEST_F(Panel, PowerOffStopsAndClears) {
  PanelPowerOn();
  Machine.memory[1] = 7;
  TakePendingLog();
  EXPECT_TRUE(PanelPowerOff());
  EXPECT_EQ(TakePendingLog(),
            "Total I/O delay: 0.00 sec\nReset\nCleared (set to all ones)\nPower is off\n");
  EXPECT_EQ(Machine.memory[1], 0u);
  EXPECT_FALSE(ReadPanelLamps().ready);
  EXPECT_FALSE(PanelPowerOff());
}

}  // namespace
