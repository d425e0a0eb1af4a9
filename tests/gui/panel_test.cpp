// The operator's panel, driven with real mouse clicks.
#include <gtest/gtest.h>

#include <fstream>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui_test_util.h"

namespace {

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    panel = TheConsole().frame->panel;
  }
  void TearDown() override { ResetConsole(); }

  void Down(Toggle* t) { ClickAt(t, wxPoint(t->GetClientSize().x / 2, t->LowerHalf().y + 2)); }
  void Up(Toggle* t) { ClickAt(t, wxPoint(t->GetClientSize().x / 2, t->UpperHalf().y + 2)); }
  void PowerOn() { ASSERT_TRUE(PressPowerOn()); }
  void Manual() { Down(panel->modeSwitch); }
  // Puts the INSTRUCTION ENTRY switches at an 18-bit value.
  void SetEntry(uint32_t value) {
    for (int k = 0; k < 18; ++k) {
      const bool down = (value >> (17 - k)) & 1;
      Toggle* t = panel->instructionEntrySwitches[k];
      if (down != (t->GetState() == 0)) down ? Down(t) : Up(t);
    }
  }
  static void Poke(uint32_t address, uint32_t hword) {
    MachineAccess access(TheMachine());
    TheMachine().memory[address] = hword;
  }

  OperatorPanel* panel = nullptr;
};

TEST_F(PanelTest, PowerOnLightsPowerAndReadyAndLogsItsThreeLines) {
  PowerOn();
  EXPECT_TRUE(panel->power->IsOn());
  EXPECT_TRUE(panel->ready->IsOn());
  EXPECT_FALSE(panel->operating->IsOn());
  EXPECT_FALSE(panel->programStop->IsOn());
  EXPECT_TRUE(LogText().Contains("Reset\nCleared (set to all ones)\nMemory set to zeros\nPower is on\n"));
  MachineAccess access(TheMachine());
  for (uint32_t cell : TheMachine().memory) ASSERT_EQ(cell, 0u);
}

TEST_F(PanelTest, StartWithPowerOffOnlyReports) {
  Click(panel->start);
  Pump(50);
  EXPECT_EQ(LogText(), "Can't start - power is off\n");
  EXPECT_FALSE(WorkerActive(TheMachine()));
  EXPECT_FALSE(panel->timer.IsRunning());
  EXPECT_FALSE(panel->ready->IsOn());
}

TEST_F(PanelTest, SwitchBankClicksSetTheEntryValue) {
  // Plus TR 100: switches 5, 11, 12 and 15 down.
  for (int k : {5, 11, 12, 15}) Down(panel->instructionEntrySwitches[k]);
  {
    MachineAccess access(TheMachine());
    EXPECT_EQ(EntryBankValue(TheMachine().instructionEntry), Instr(0, OP_TR, 100));
  }
  // A press on the half that matches the position reports nothing; the
  // M-Q bank, sharing labels, is untouched.
  Down(panel->instructionEntrySwitches[5]);
  Up(panel->instructionEntrySwitches[11]);
  MachineAccess access(TheMachine());
  EXPECT_EQ(EntryBankValue(TheMachine().instructionEntry), Instr(0, OP_TR, 100 - 64));
  EXPECT_EQ(EntryBankValue(TheMachine().mqEntry), 0u);
}

TEST_F(PanelTest, SenseSwitchAndMqBankReachTheMachine) {
  Down(panel->senseSwitches[1]);
  Down(panel->mqEntrySwitches[0]);
  PowerOn();
  Manual();
  Click(panel->enterMQ);
  Pump(50);
  MachineAccess access(TheMachine());
  EXPECT_TRUE(TheMachine().senseSwitches[1]);
  EXPECT_FALSE(TheMachine().senseSwitches[0]);
  EXPECT_EQ(TheMachine().mq.sign, 1u);   // minus zero from switch "S" alone
  EXPECT_EQ(TheMachine().mq.magnitude, 0u);
  EXPECT_EQ(panel->mqRegister->GetValue(), 1ULL << 37);
}

TEST_F(PanelTest, EnterInstructionOfTr100SetsTheCounterAndStops) {
  PowerOn();
  Manual();
  SetEntry(Instr(0, OP_TR, 100));
  Click(panel->enterInstruction);
  ASSERT_TRUE(PumpUntil([&] { return panel->instructionCounter->GetValue() == 100; }, 2000));
  EXPECT_EQ(panel->instructionRegister->GetValue(), Instr(0, OP_TR, 100));
  EXPECT_TRUE(panel->programStop->IsOn());
  // The legend of the switch's position is lit (bright and bold), the
  // other one dim; they exchange when the switch goes back up.
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "MANUAL" : "AUTOMATIC");
    if (!manual) {
      Up(panel->modeSwitch);
      ASSERT_TRUE(PumpUntil([&] { return panel->automaticLabel->GetForegroundColour() == *wxYELLOW; }, 2000));
    }
    wxStaticText* lit = manual ? panel->manualLabel : panel->automaticLabel;
    wxStaticText* dim = manual ? panel->automaticLabel : panel->manualLabel;
    EXPECT_EQ(lit->GetForegroundColour().GetRGB(), wxYELLOW->GetRGB());
    EXPECT_EQ(lit->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_LT(dim->GetForegroundColour().Red() + dim->GetForegroundColour().Green(), 255);
    EXPECT_EQ(dim->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
  }
}

// The mode's and the knob's legends light at the selected position, and
// none with the power off: the panel reads both from the machine.
TEST_F(PanelTest, TheSelectedLegendsAreLitOnlyWithThePowerOn) {
  auto lit = [&](wxStaticText* legend) { return legend->GetForegroundColour().GetRGB() == wxYELLOW->GetRGB(); };
  const struct {
    const char* name;
    bool power, manual;
    int knob;
  } cases[] = {{"off", false, false, 0}, {"off in MANUAL at DRUM", false, true, 2},
               {"AUTOMATIC at TAPE", true, false, 1}, {"MANUAL at CARD", true, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      MachineAccess access(TheMachine());
      TheMachine().power = c.power;
      TheMachine().manualMode = c.manual;
      TheMachine().loadSelector = c.knob;
    }
    panel->RefreshPanel();
    EXPECT_EQ(lit(panel->automaticLabel), c.power && !c.manual);
    EXPECT_EQ(lit(panel->manualLabel), c.power && c.manual);
    EXPECT_EQ(panel->modeSwitch->GetState(), c.manual ? 0 : 1);
    EXPECT_EQ(panel->KnobShown(), c.knob);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(panel->knobButtons[k]->IsLit(), c.power && k == c.knob) << k;
  }
}

// Every control of the panel says what it does, on the 701 and here; the
// keys that do nothing here say so.
TEST_F(PanelTest, EveryControlHasItsTooltip) {
  for (wxWindow* child : panel->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) || !child->IsShown()) continue;
    if (child->GetClassInfo()->IsKindOf(wxCLASSINFO(wxPanel)) && !dynamic_cast<LightArray*>(child)) continue;
    EXPECT_FALSE(child->GetToolTipText().empty())
        << "control at " << child->GetRect().x << "," << child->GetRect().y;
  }
  for (BigButton* idle : {panel->dcOn, panel->dcOff, panel->machineCycle}) {
    EXPECT_TRUE(idle->GetToolTipText().Contains("does nothing")) << idle->Legend();
  }
}

TEST_F(PanelTest, EnterInstructionNeedsManualMode) {
  PowerOn();
  SetEntry(Instr(0, OP_TR, 100));
  const wxString before = LogText();
  Click(panel->enterInstruction);
  Click(panel->memoryDisplay);
  Pump(50);
  EXPECT_EQ(LogText(), before + "Can't enter an instruction - the machine is in AUTOMATIC\n"
                                "Can't display memory - the machine is in AUTOMATIC\n");
  MachineAccess access(TheMachine());
  EXPECT_EQ(TheMachine().ic, 0u);
}

TEST_F(PanelTest, MemoryDisplayShowsTheFullWordOfTheSwitchesAddress) {
  PowerOn();
  Manual();
  Poke(4, (1u << 17) | 3);   // minus, high half 3
  Poke(5, 7);
  SetEntry(5);               // switches 15 and 17 down: the pair at 4 and 5
  Click(panel->memoryDisplay);
  const uint64_t magnitude = (3ULL << 18) | 7;
  ASSERT_TRUE(PumpUntil([&] { return panel->memoryRegister->GetValue() != 0; }, 2000));
  EXPECT_EQ(panel->memoryRegister->GetValue(), (1ULL << 37) | magnitude);
  EXPECT_TRUE(LogText().Contains(wxString::Format("Memory at location is 1 0%llo\n",
                                                  static_cast<unsigned long long>(magnitude))));
}

TEST_F(PanelTest, KnobShowsThePictureOfEachPosition) {
  const struct {
    int button;
    int selector;
  } cases[] = {{1, 1}, {2, 2}, {0, 0}};
  for (const auto& c : cases) {
    Click(panel->knobButtons[c.button]);
    Pump(30);
    EXPECT_EQ(panel->KnobShown(), c.selector);
    {
      MachineAccess access(TheMachine());
      EXPECT_EQ(TheMachine().loadSelector, c.selector);
    }
    const wxImage shown = panel->knob->GetBitmap().ConvertToImage();
    const wxImage expected = panel->knobPictures[c.selector].ConvertToImage();
    ASSERT_EQ(shown.GetSize(), expected.GetSize());
    EXPECT_EQ(std::memcmp(shown.GetData(), expected.GetData(), shown.GetWidth() * shown.GetHeight() * 3), 0)
        << "knob position " << c.selector;
  }
  // The three pictures differ.
  const wxImage left = panel->knobPictures[0].ConvertToImage();
  const wxImage up = panel->knobPictures[1].ConvertToImage();
  EXPECT_NE(std::memcmp(left.GetData(), up.GetData(), left.GetWidth() * left.GetHeight() * 3), 0);
}

// A click on the knob's picture turns it towards the pointer, by the angle
// around the centre; a click on the hub or straight below it keeps the
// position it has. Nothing else on the panel covers any part of the picture.
TEST_F(PanelTest, ClickingTheKnobTurnsItAndNothingCoversIt) {
  const int w = panel->knob->GetClientSize().x;
  const int h = panel->knob->GetClientSize().y;
  const struct {
    const char* where;
    int x, y;
    int selector;   // the position after the click
  } cases[] = {{"top", w / 2, 3, 1},          {"right", w - 4, h / 2, 2},
               {"hub, at DRUM", w / 2, h / 2, 2}, {"left", 4, h / 2, 0},
               {"hub, at CARD", w / 2 + 2, h / 2 - 2, 0},
               {"upper right", w * 5 / 6, 4, 2}, {"below", w / 2, h - 3, 2},
               {"upper left", w / 6, 4, 0},   {"just right of top", w / 2 + 4, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ClickAt(panel->knob, wxPoint(c.x, c.y));
    Pump(30);
    EXPECT_EQ(panel->KnobShown(), c.selector);
    EXPECT_EQ(KnobPositionAt(wxPoint(c.x, c.y), panel->knob->GetSize()) < 0,
              std::string(c.where).starts_with("hub") || std::string(c.where) == "below");
    MachineAccess access(TheMachine());
    EXPECT_EQ(TheMachine().loadSelector, c.selector);
  }
  // The picture, at its place and size.
  ASSERT_EQ(panel->knob->GetSize(), panel->knobPictures[0].GetSize());
  const wxRect picture = panel->knob->GetRect();
  for (wxWindow* child : panel->GetChildren()) {
    if (child == panel->knob || !child->IsShown()) continue;
    EXPECT_FALSE(child->GetRect().Intersects(picture))
        << child->GetClassInfo()->GetClassName() << " " << child->GetLabel() << " at "
        << child->GetRect().x << "," << child->GetRect().y;
  }
}

TEST_F(PanelTest, DcOnAndTheStepButtonsChangeNothing) {
  PowerOn();
  // What a press could change: memory, the registers and the indicators.
  auto snapshot = [] {
    Machine& m = TheMachine();
    MachineAccess access(m);
    std::vector<uint64_t> state(m.memory, m.memory + kMemorySize);
    for (uint64_t v : {uint64_t{m.ic}, m.ir, uint64_t{m.ac.sign}, m.ac.magnitude, uint64_t{m.mq.sign},
                       m.mq.magnitude, uint64_t{m.mr.sign}, m.mr.magnitude, uint64_t{m.overflow},
                       uint64_t{m.stopped}, uint64_t{m.running}, uint64_t{m.copyCheck},
                       uint64_t{m.divideCheck}, uint64_t{m.ioIndicator}}) {
      state.push_back(v);
    }
    return state;
  };
  const std::vector<uint64_t> before = snapshot();
  const wxString log = LogText();
  Click(panel->dcOn);
  Click(panel->machineCycle);
  EXPECT_FALSE(panel->dcOn->IsPressed());
  EXPECT_EQ(LogText(), log);
  // The step buttons need power and MANUAL: here they only say so.
  Click(panel->halfStep);
  Click(panel->multipleStep);
  Pump(30);
  TheConsole().FlushLog();
  EXPECT_TRUE(testLog.lines.empty());
  EXPECT_EQ(LogText(), log + "Can't half step - the machine is in AUTOMATIC\n"
                             "Can't step - the machine is in AUTOMATIC\n");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PanelTest, QuickSecondPressIsAPressToo) {
  // Two clicks in quick succession reach the toolkit as a click and a
  // double click: both must work the switch.
  Toggle* s = panel->instructionEntrySwitches[0];
  wxUIActionSimulator sim;
  sim.MouseMove(s->ClientToScreen(wxPoint(s->GetClientSize().x / 2, s->LowerHalf().y + 2)));
  Pump(20);
  sim.MouseClick();
  sim.MouseMove(s->ClientToScreen(wxPoint(s->GetClientSize().x / 2, s->UpperHalf().y + 2)));
  sim.MouseClick();
  Pump(50);
  EXPECT_EQ(s->GetState(), 1);
  PowerOn();
  Click(panel->reset);
  Click(panel->reset);
  Pump(50);
  const wxString log = LogText();
  EXPECT_TRUE(log.EndsWith("Power is on\nReset\nReset\n")) << log;
}

TEST_F(PanelTest, PressDraggedOutOfAButtonIsCancelled) {
  PowerOn();
  wxUIActionSimulator sim;
  sim.MouseMove(panel->reset->ClientToScreen(wxPoint(35, 35)));
  Pump(20);
  sim.MouseDown();
  Pump(20);
  EXPECT_TRUE(panel->reset->IsPressed());
  sim.MouseMove(panel->ClientToScreen(wxPoint(320, 300)));
  Pump(20);
  sim.MouseUp();
  Pump(40);
  EXPECT_FALSE(panel->reset->IsPressed());
  EXPECT_FALSE(LogText().Contains("Reset\nReset"));
}

// A counting loop of about 3000 instructions, then a STOP.
void LoadCountingProgram() {
  MachineAccess access(TheMachine());
  // 0: radd 10  1: sub 12 (one)  2: store 10  3: trzero 5  4: tr 1  5: stop 7
  TheMachine().memory[0] = Instr(0, OP_RADD, 10);
  TheMachine().memory[1] = Instr(0, OP_SUB, 12);
  TheMachine().memory[2] = Instr(0, OP_STORE, 10);
  TheMachine().memory[3] = Instr(0, OP_TRZERO, 5);
  TheMachine().memory[4] = Instr(0, OP_TR, 1);
  TheMachine().memory[5] = Instr(0, OP_STOP, 7);
  TheMachine().memory[10] = 800;
  TheMachine().memory[12] = 1;
  TheMachine().ic = 0;
}

TEST_F(PanelTest, ProgramRunsFromStartToItsStop) {
  PowerOn();
  LoadCountingProgram();
  Click(panel->start);
  ASSERT_TRUE(PumpUntil([] { return WorkerActive(TheMachine()); }, 1000) || ReadPanelSnapshot(TheMachine()).programStop);
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 10000));
  // The worker sends nothing at its end: the refresh timer shows the stop.
  const wxLongLong stoppedAt = wxGetLocalTimeMillis();
  ASSERT_TRUE(PumpUntil([&] { return panel->programStop->IsOn(); }, 1000));
  EXPECT_LT((wxGetLocalTimeMillis() - stoppedAt).ToLong(), 1000);
  EXPECT_FALSE(panel->operating->IsOn());
  EXPECT_TRUE(panel->ready->IsOn());
  const wxString log = TheConsole().log->text->GetValue();
  EXPECT_TRUE(log.Contains("Started\n"));
  EXPECT_TRUE(log.Contains("   5: + STOP     7   \t[mr: "));
  EXPECT_TRUE(log.EndsWith("Stopped\n"));
  // STOP 7 leaves the counter at its address, where START goes on.
  EXPECT_EQ(panel->instructionCounter->GetValue(), 7u);
}

TEST_F(PanelTest, StartDuringARunStartsNoSecondWorker) {
  PowerOn();
  Poke(0, Instr(0, OP_TR, 0));   // runs until stopped
  Click(panel->start);
  ASSERT_TRUE(PumpUntil([] { return WorkerActive(TheMachine()); }, 2000));
  ASSERT_TRUE(PumpUntil([&] { return panel->operating->IsOn(); }, 2000));
  Click(panel->start);
  wxCommandEvent menuStart(wxEVT_MENU, ID_START);
  TheConsole().frame->ProcessWindowEvent(menuStart);
  Pump(150);
  const wxString log = LogText();
  size_t starts = 0;
  for (size_t at = log.find("Started\n"); at != wxString::npos; at = log.find("Started\n", at + 1)) ++starts;
  EXPECT_EQ(starts, 1u);
  // RESET during the run stops it first: the worker has ended when the
  // lamps say READY.
  Click(panel->reset);
  ASSERT_TRUE(PumpUntil([&] { return panel->ready->IsOn(); }, 2000));
  EXPECT_FALSE(WorkerActive(TheMachine()));
  EXPECT_FALSE(panel->operating->IsOn());
  EXPECT_TRUE(LogText().Matches("*Stopped\nStopped at ?\nReset\n")) << LogText();
}

// A one-word deck in the card reader: the first LOAD reads it, the second
// finds the reader at the end of its deck, says so and does not start.
TEST_F(PanelTest, LoadUsesTheAddressPartAndALoadThatReadsNothingDoesNotStart) {
  PowerOn();
  {
    MachineAccess access(TheMachine());
    ASSERT_TRUE(TheUnits().EnsureMediaFolder());
    FILE* deck = std::fopen(TheUnits().ReaderDeckPath().c_str(), "wb");
    ASSERT_NE(deck, nullptr);
    const unsigned char word[8] = {0, 0, 0, 0, 0, 0, 0, 0};   // plus STOP 0 twice
    std::fwrite(word, 1, sizeof word, deck);
    std::fclose(deck);
    TheUnits().ResetCardReader();
  }
  SetEntry(0x3ffff);   // every switch down: 18 bits, far above 4095
  // An empty deck: the LOAD says why it reads nothing and starts nothing.
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  { std::ofstream(TheUnits().ReaderDeckPath(), std::ios::trunc); }
  TheUnits().ResetCardReader();
  Click(panel->load);
  // The reason reaches the window without another refresh.
  EXPECT_TRUE(PumpUntil([] { return TheConsole().log->text->GetValue().Contains(
                                 "*** Load failed (read 2048: end of file)\n"); }, 2000))
      << LogText();
  EXPECT_FALSE(WorkerActive(TheMachine()));
  EXPECT_FALSE(LogText().Contains("Started"));
  // A deck of one card (a STOP at 4095's pair) runs.
  { std::ofstream(TheUnits().ReaderDeckPath(), std::ios::binary) << std::string(24 * 8, '\0'); }
  TheUnits().ResetCardReader();
  Click(panel->load);
  ASSERT_TRUE(PumpUntil([] { return LogText().Contains("Stopped\n"); }, 5000)) << LogText();
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
  EXPECT_TRUE(LogText().Contains("Load (read 2048; copy 4095; tr 0)\n")) << LogText();
  const wxString before = LogText();
  Click(panel->load);
  ASSERT_TRUE(PumpUntil([&] { return LogText() != before; }, 2000));
  Pump(100);
  const wxString after = LogText().Mid(before.size());
  EXPECT_TRUE(after.EndsWith("*** Load failed (read 2048: end of file)\n")) << after;
  EXPECT_FALSE(after.Contains("Started"));
  EXPECT_FALSE(WorkerActive(TheMachine()));
  MachineAccess access(TheMachine());
  TheUnits().ResetCardReader();
  std::remove(TheUnits().ReaderDeckPath().c_str());
}

TEST_F(PanelTest, LoadNeedsAutomaticModeAndPower) {
  Click(panel->load);
  PowerOn();
  EXPECT_TRUE(LogText().Contains("Can't load - power is off\n")) << LogText();
  Manual();
  const wxString before = LogText();
  Click(panel->load);
  Pump(50);
  EXPECT_EQ(LogText(), before + "Can't load - the machine is in MANUAL\n");
  EXPECT_FALSE(WorkerActive(TheMachine()));
}

TEST_F(PanelTest, StartButtonSpansBothRowsOfKeys) {
  const wxRect start = panel->start->GetRect();
  EXPECT_EQ(start.GetSize(), wxSize(70, 148));
  EXPECT_EQ(start.GetTop(), panel->load->GetRect().GetTop());
  EXPECT_EQ(start.GetBottom(), panel->enterMQ->GetRect().GetBottom());
  // The register rows end where the instruction register ends.
  EXPECT_EQ(panel->accumulator->GetRect().GetRight(), panel->instructionRegister->GetRect().GetRight());
  EXPECT_EQ(panel->checks->GetSize().x, 305);
}

// Every control is hit where it is drawn, at the design size and larger:
// each switch's click reaches the machine, and each button's (RESET here,
// the register lamps showing it).
TEST_F(PanelTest, ControlsAreHitWhereTheyAreDrawnAt1xAnd1point5x) {
  // Brings a control into the window (a zoomed panel scrolls).
  auto show = [&](wxWindow* control) {
    const wxRect r = control->GetRect();
    const wxPoint origin = panel->CalcUnscrolledPosition(r.GetPosition());
    const wxSize view = panel->GetClientSize();
    panel->Scroll(std::max(0, origin.x - view.x / 3), std::max(0, origin.y - view.y / 3));
    Pump(20);
  };
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    ResetConsole();
    panel->SetZoom(scale);
    Pump(50);
    ASSERT_DOUBLE_EQ(panel->PanelScale(), scale);
    EXPECT_NEAR(panel->start->GetSize().y, 148 * scale, 1.0);
    show(panel->powerOn);
    PowerOn();
    Toggle* const samples[] = {panel->instructionEntrySwitches[0], panel->instructionEntrySwitches[17],
                               panel->mqEntrySwitches[9], panel->senseSwitches[5], panel->modeSwitch};
    for (Toggle* t : samples) {
      show(t);
      Down(t);
    }
    {
      MachineAccess access(TheMachine());
      EXPECT_TRUE(TheMachine().instructionEntry[0]);
      EXPECT_TRUE(TheMachine().instructionEntry[17]);
      EXPECT_TRUE(TheMachine().mqEntry[9]);
      EXPECT_TRUE(TheMachine().senseSwitches[5]);
      EXPECT_TRUE(TheMachine().manualMode);
      TheMachine().ac.magnitude = 5;
    }
    show(panel->knob);
    const wxSize knob = panel->knob->GetSize();
    ClickAt(panel->knob, wxPoint(knob.x - 3, knob.y / 2));
    Pump(30);
    EXPECT_EQ(ReadPanelSnapshot(TheMachine()).loadSelector, 2);
    show(panel->reset);
    Click(panel->reset);
    EXPECT_TRUE(PumpUntil([&] { return LogText().EndsWith("Reset\n"); }, 2000)) << LogText();
    EXPECT_EQ(panel->accumulator->GetValue(), 0u);
  }
  panel->SetZoom(1.0);
}

// --- stop, step and continue ---------------------------------------------------------

// An endless counting loop: 0 radd 10, 1 add 12, 2 store 10, 3 tr 0.
void LoadEndlessCounter() {
  MachineAccess access(TheMachine());
  Machine& m = TheMachine();
  m.memory[0] = Instr(0, OP_RADD, 10);
  m.memory[1] = Instr(0, OP_ADD, 12);
  m.memory[2] = Instr(0, OP_STORE, 10);
  m.memory[3] = Instr(0, OP_TR, 0);
  m.memory[10] = 0;
  m.memory[12] = 1;
  m.ic = 0;
}

uint32_t Cell(uint32_t address) {
  MachineAccess access(TheMachine());
  return TheMachine().memory[address];
}

TEST_F(PanelTest, ManualStopsARunTheStepButtonsStepItAndStartGoesOn) {
  PowerOn();
  LoadEndlessCounter();
  Click(panel->start);
  ASSERT_TRUE(PumpUntil([&] { return panel->operating->IsOn() && Cell(10) > 10; }, 5000));
  Manual();
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
  Pump(150);
  EXPECT_TRUE(panel->programStop->IsOn());
  EXPECT_TRUE(panel->ready->IsOn());
  const uint32_t count = Cell(10);
  const PanelSnapshot stoppedAt = ReadPanelSnapshot(TheMachine());
  EXPECT_EQ(panel->instructionCounter->GetValue(), stoppedAt.ic);   // the lamps show where
  // The log says where too.
  EXPECT_TRUE(LogText().EndsWith(wxString::Format("Stopped\nStopped at %u\n", stoppedAt.ic))) << LogText();

  // One press, one instruction; START is refused in MANUAL.
  Click(panel->multipleStep);
  ASSERT_TRUE(PumpUntil([&] { return ReadPanelSnapshot(TheMachine()).ic == (stoppedAt.ic + 1) % 4; },
                        2000));
  EXPECT_TRUE(LogText().EndsWith(wxString::Format("Stopped at %u\n", (stoppedAt.ic + 1) % 4))) << LogText();
  Click(panel->start);
  Pump(50);
  EXPECT_FALSE(WorkerActive(TheMachine()));
  EXPECT_TRUE(LogText().EndsWith("Can't start - the machine is in MANUAL\n"));

  // HALF STEP: instruction time, then execution time.
  const uint32_t next = ReadPanelSnapshot(TheMachine()).ic;
  Click(panel->halfStep);
  ASSERT_TRUE(PumpUntil([&] { return panel->instrTime->IsOn(); }, 2000));
  EXPECT_FALSE(panel->execTime->IsOn());
  EXPECT_EQ(panel->instructionCounter->GetValue(), next + 1);
  Click(panel->halfStep);
  ASSERT_TRUE(PumpUntil([&] { return panel->execTime->IsOn(); }, 2000));
  EXPECT_FALSE(panel->instrTime->IsOn());

  // Held down, MULTIPLE STEP repeats; letting go adds no step of its own.
  wxUIActionSimulator sim;
  sim.MouseMove(panel->multipleStep->ClientToScreen(wxPoint(11, 11)));
  Pump(20);
  int steps = 0;
  uint32_t lastIc = ReadPanelSnapshot(TheMachine()).ic;
  sim.MouseDown();
  ASSERT_TRUE(PumpUntil([&] {
    const uint32_t ic = ReadPanelSnapshot(TheMachine()).ic;
    if (ic != lastIc) {
      ++steps;
      lastIc = ic;
    }
    return steps >= 3;
  }, 10000));
  // The repeat is held still, so that what the release itself does shows:
  // the instruction counter where the hold left it stays there.
  panel->stepRepeat.Stop();
  Pump(5);
  const uint32_t heldTo = ReadPanelSnapshot(TheMachine()).ic;
  sim.MouseUp();
  Pump(100);
  EXPECT_EQ(ReadPanelSnapshot(TheMachine()).ic, heldTo);
  EXPECT_FALSE(panel->stepRepeat.IsRunning());

  // Back in AUTOMATIC, START goes on with the count where it was.
  Up(panel->modeSwitch);
  Click(panel->start);
  ASSERT_TRUE(PumpUntil([&] { return Cell(10) > count + 100; }, 5000));
  EXPECT_TRUE(WorkerActive(TheMachine()));
  Manual();
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
}

TEST_F(PanelTest, PowerOffDuringARunStopsItBeforeThePowerGoes) {
  PowerOn();
  LoadEndlessCounter();
  Click(panel->start);
  ASSERT_TRUE(PumpUntil([&] { return panel->operating->IsOn(); }, 5000));
  Click(panel->powerOff);
  ASSERT_TRUE(PumpUntil([&] { return !panel->power->IsOn(); }, 5000));
  EXPECT_FALSE(WorkerActive(TheMachine()));
  Pump(250);
  EXPECT_FALSE(panel->programStop->IsOn());
  const wxString log = LogText();
  EXPECT_TRUE(log.Matches("*Stopped\nStopped at ?\nReset\nCleared (set to all ones)\nMemory set to zeros\nPower is off\n"))
      << log;
}

}  // namespace
