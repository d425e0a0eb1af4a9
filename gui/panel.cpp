// The operator's panel: construction and handlers.
#include "gui/panel.h"

#include <wx/image.h>

#include "core/panel.h"
#include "core/run.h"
#include "gui/console.h"
#include "io/media.h"

// Lays out the panel's controls at fixed pixel positions and ties them to the console's machine.
// The constructor creates the lamp rows, lights, buttons and switches as children of the panel,
// and this table routes their ids to the handlers. A push-button handler asks the machine for one
// operation and, where that reports success, calls RefreshPanel, which copies one snapshot of the
// lamps into the widgets. START claims the machine, starts the periodic timer and then the
// console's worker, so the timer keeps lamps and log current during a run.
wxBEGIN_EVENT_TABLE(MyPanel, wxScrolledWindow)
  EVT_BUTTON(ID_PANEL_START, MyPanel::OnButtonStart)
  EVT_BUTTON(ID_PANEL_RESET, MyPanel::OnButtonReset)
  EVT_BUTTON(ID_PANEL_RESET_AND_CLEAR, MyPanel::OnButtonResetAndClear)
  EVT_BUTTON(ID_PANEL_LOAD, MyPanel::OnButtonLoad)
  EVT_BUTTON(ID_PANEL_MEMORY_DISPLAY, MyPanel::OnButtonMemoryDisplay)
  EVT_BUTTON(ID_PANEL_ENTER_MQ, MyPanel::OnButtonEnterMQ)
  EVT_BUTTON(ID_PANEL_ENTER_INSTRUCTION, MyPanel::OnButtonEnterInstruction)
  EVT_BUTTON(ID_PANEL_POWER_ON, MyPanel::OnButtonPowerOn)
  EVT_BUTTON(ID_PANEL_POWER_OFF, MyPanel::OnButtonPowerOff)
  EVT_BUTTON(ID_PANEL_MODE, MyPanel::OnButtonMode)
  EVT_BUTTON(ID_PANEL_INSTRUCTION_ENTRY, MyPanel::OnButtonInstructionEntry)
  EVT_BUTTON(ID_PANEL_MQ_ENTRY, MyPanel::OnButtonMQEntry)
  EVT_BUTTON(ID_PANEL_SENSE, MyPanel::OnButtonSense)
  EVT_BUTTON(ID_PANEL_CARD, MyPanel::OnButtonCard)
  EVT_BUTTON(ID_PANEL_TAPE, MyPanel::OnButtonTape)
  EVT_BUTTON(ID_PANEL_DRUM, MyPanel::OnButtonDrum)
  EVT_BUTTON(ID_PANEL_HALF_STEP, MyPanel::OnButtonHalfStep)
  EVT_BUTTON(ID_PANEL_MULTIPLE_STEP, MyPanel::OnButtonMultiStep)
  EVT_TIMER(ID_PANEL_TIMER, MyPanel::OnTimer)
wxEND_EVENT_TABLE()

namespace {

// Any size other than 8 gives the 7-point font. The fonts are made on the first call, not at
// static initialisation, and stay allocated for the life of the process, so the returned reference
// never dangles.
const wxFont& LegendFont(int points) {
  static wxFont* seven = new wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  static wxFont* eight = new wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  return points == 8 ? *eight : *seven;
}

wxStaticText* Legend(wxWindow* parent, const wxString& text, const wxPoint& pos,
                     const wxSize& size, long style = wxALIGN_CENTRE_HORIZONTAL, int points = 7) {
  // The parent window owns the legend and deletes it. wxST_NO_AUTORESIZE is added to whatever
  // style is passed, so the text keeps the given box and its alignment within it.
  auto* legend = new wxStaticText(parent, wxID_ANY, text, pos, size, style | wxST_NO_AUTORESIZE);
  legend->SetForegroundColour(*wxYELLOW);
  legend->SetBackgroundColour(*wxBLACK);
  legend->SetFont(LegendFont(points));
  return legend;
}

// Labels of a 38-lamp word row: S, Q, P, 1 to 35; the memory register and
// MQ rows leave Q and P without a lamp socket.
void WordLabels(LightArray* row, bool withOverflowPositions) {
  // Labels are matched to lamps by position, so the rows without Q and P get empty strings instead
  // of fewer entries: S, two blanks and 1 to 35 still make 38.
  row->labels.Add("S");
  row->labels.Add(withOverflowPositions ? "Q" : "");
  row->labels.Add(withOverflowPositions ? "P" : "");
  for (int i = 1; i <= 35; ++i) row->labels.Add(wxString::Format("%d", i));
}

// Needs the PNG handler to be registered already; the constructor does that just before its first
// call.
wxBitmap KnobPicture(const char* name, const std::string& pictures) {
  const std::string path = ImageFilePath(name, pictures);
  wxImage image(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

}  // namespace

// The panel keeps a reference to the console, so the console must outlive it. The timer is bound
// to this window and its id here, but does not run until START. In the body, `console` means the
// parameter, which hides the member of the same name.
MyPanel::MyPanel(wxWindow* parent, Console& console)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL),
      timer(this, ID_PANEL_TIMER),
      console(console) {
  SetBackgroundColour(*wxBLACK);

  // Register lamp rows.
  accumulator = new LightArray(this, "ACCUMULATOR", wxPoint(151, 164), wxSize(375, 45));
  // Each row gets its labels before Configure is called; keep that order when adding a row.
  WordLabels(accumulator, true);
  accumulator->Configure(Word);
  memoryRegister = new LightArray(this, "MEMORY REGISTER", wxPoint(151, 111), wxSize(375, 45));
  WordLabels(memoryRegister, false);
  memoryRegister->Configure(MarkedWord);
  mqRegister = new LightArray(this, "MULTIPLIER QUOTIENT REGISTER", wxPoint(151, 217), wxSize(375, 45));
  WordLabels(mqRegister, false);
  mqRegister->Configure(Word);
  instructionCounter = new LightArray(this, "INSTRUCTION COUNTER", wxPoint(151, 270), wxSize(375, 55));
  // Four octal digits of three lamps each, 12 labels in all, with the weights 4, 2, 1 repeating
  // from left to right.
  for (int i = 0; i < 4; ++i) {
    for (const char* weight : {"4", "2", "1"}) instructionCounter->labels.Add(weight);
  }
  instructionCounter->Configure(OctalGroups);
  instructionRegister = new LightArray(this, "INSTRUCTION REGISTER", wxPoint(551, 270), wxSize(375, 55));
  // The sign and a two-lamp digit (2, 1) come first, then five full octal digits: 3 + 5 * 3 = 18
  // labels.
  for (const char* label : {"S", "2", "1"}) instructionRegister->labels.Add(label);
  for (int i = 0; i < 5; ++i) {
    for (const char* weight : {"4", "2", "1"}) instructionRegister->labels.Add(weight);
  }
  instructionRegister->Configure(Instruction);
  senseLights = new LightArray(this, "", wxPoint(747, 40), wxSize(108, 45));
  for (const char* label : {"1", "2", "3", "4"}) senseLights->labels.Add(label);
  senseLights->Configure(Plain);
  checks = new LightArray(this, "", wxPoint(507, 385), wxSize(200, 62));
  for (const char* label : {"COPY CHECK", "TAPE CHECK", "DIV. CHECK", "CALC. FUSE", "IN-OUT FUSE"}) {
    checks->labels.Add(label);
  }
  checks->wide = true;
  checks->Configure(Plain);

  // Lights.
  programStop = new BigLight(this, "PROGRAM\nSTOP", wxPoint(89, 17), wxSize(60, 40));
  overflow = new BigLight(this, "OVERFLOW", wxPoint(89, 60), wxSize(60, 40));
  instrTime = new BigLight(this, "INSTR.\nTIME", wxPoint(151, 17), wxSize(60, 40));
  execTime = new BigLight(this, "EXEC.\nTIME", wxPoint(151, 60), wxSize(60, 40));
  inputOutput = new BigLight(this, "INPUT\nOUTPUT", wxPoint(213, 60), wxSize(60, 40));
  power = new BigLight(this, "POWER", wxPoint(767, 426), wxSize(65, 40));
  ready = new BigLight(this, "READY", wxPoint(841, 426), wxSize(60, 40));
  operating = new BigLight(this, "OPERATING", wxPoint(910, 426), wxSize(135, 40));

  // Buttons.
  const wxSize key(70, 70);
  // These three buttons take wxID_ANY and so have no entry in the event table: pressing them calls
  // no handler of this class.
  dcOn = new BigButton(this, wxID_ANY, "DC\nON", wxPoint(404, 24), key);
  dcOff = new BigButton(this, wxID_ANY, "DC\nOFF", wxPoint(482, 24), key);
  machineCycle = new BigButton(this, wxID_ANY, "MACHINE\nCYCLE", wxPoint(560, 24), key);
  reset = new BigButton(this, ID_PANEL_RESET, "RESET", wxPoint(342, 381), key);
  resetAndClear = new BigButton(this, ID_PANEL_RESET_AND_CLEAR, "RESET\nAND\nCLEAR\nMEMORY",
                                wxPoint(420, 381), key);
  start = new BigButton(this, ID_PANEL_START, "START", wxPoint(96, 438), wxSize(70, 148));
  load = new BigButton(this, ID_PANEL_LOAD, "LOAD", wxPoint(174, 438), key);
  memoryDisplay = new BigButton(this, ID_PANEL_MEMORY_DISPLAY, "MEMORY\nDISPLAY", wxPoint(252, 438), key);
  enterMQ = new BigButton(this, ID_PANEL_ENTER_MQ, "ENTER\nM-Q", wxPoint(174, 516), key);
  enterInstruction = new BigButton(this, ID_PANEL_ENTER_INSTRUCTION, "ENTER\nINSTRUCTION",
                                   wxPoint(252, 516), key);
  powerOn = new BigButton(this, ID_PANEL_POWER_ON, "POWER\nON", wxPoint(767, 348), key);
  powerOff = new BigButton(this, ID_PANEL_POWER_OFF, "P O W E R  O F F", wxPoint(892, 348),
                           wxSize(153, 70));

  // Mode switch and its legends.
  modeSwitch = new Toggle(this, ID_PANEL_MODE, "", wxPoint(43, 490), wxSize(22, 44), true);
  automaticLabel = Legend(this, "AUTOMATIC", wxPoint(20, 470), wxSize(68, 14));
  manualLabel = Legend(this, "MANUAL", wxPoint(20, 544), wxSize(68, 14));

  // Switch banks.
  BuildBank(385, 486, 636, ID_PANEL_INSTRUCTION_ENTRY, 18, instructionEntrySwitches);
  Legend(this, "INSTRUCTION ENTRY", wxPoint(385, 527), wxSize(636, 17));
  BuildBank(385, 551, 636, ID_PANEL_MQ_ENTRY, 18, mqEntrySwitches);
  Legend(this, "M-Q ENTRY", wxPoint(385, 592), wxSize(636, 17));
  BuildBank(845, 43, 201, ID_PANEL_SENSE, 6, senseSwitches);

  // The load-selector knob.
  wxImage::AddHandler(new wxPNGHandler);
  // The index is the knob position used by SetKnob: 0 card, 1 tape, 2 drum. Picture 0 is shown
  // first, which agrees with the initial value of knobPosition.
  knobPictures[0] = KnobPicture("knob-45left.png", console.data.pictures);
  knobPictures[1] = KnobPicture("knob-0.png", console.data.pictures);
  knobPictures[2] = KnobPicture("knob-45right.png", console.data.pictures);
  knob = new wxStaticBitmap(this, wxID_ANY, knobPictures[0], wxPoint(180, 362), wxDefaultSize, 0);
  knobButtons[0] = new BigButton(this, ID_PANEL_CARD, "CARD", wxPoint(138, 352), wxSize(60, 30), true);
  knobButtons[1] = new BigButton(this, ID_PANEL_TAPE, "TAPE", wxPoint(180, 338), wxSize(60, 30), true);
  knobButtons[2] = new BigButton(this, ID_PANEL_DRUM, "DRUM", wxPoint(222, 352), wxSize(60, 30), true);
  // The hot spots overlap the knob's corners; the knob stays on top.
  knob->Raise();

  Legend(this, "SENSE", wxPoint(710, 13), wxSize(317, 17), wxALIGN_CENTRE_HORIZONTAL, 8);
  Legend(this, "        OUTPUT                                          INPUT", wxPoint(747, 25),
         wxSize(299, 17), wxALIGN_LEFT);

  halfStep = new BigButton(this, ID_PANEL_HALF_STEP, "", wxPoint(158, 621), wxSize(22, 22));
  Legend(this, "HALF\nSTEP", wxPoint(141, 594), wxSize(55, 28));
  multipleStep = new BigButton(this, ID_PANEL_MULTIPLE_STEP, "", wxPoint(236, 621), wxSize(22, 22));
  Legend(this, "MULTIPLE\nSTEP", wxPoint(220, 594), wxSize(55, 28));
}

// Ends the ticks before the members go away. The widgets need no delete here, because the window
// base class destroys its children.
MyPanel::~MyPanel() { timer.Stop(); }

// `switches` must have room for `count` pointers. All toggles of a bank share one id, so the
// handlers tell them apart by the event's object and its label.
void MyPanel::BuildBank(int x, int y, int width, int id, int count, Toggle** switches) {
  auto* strip = new wxPanel(this, wxID_ANY, wxPoint(x, y), wxSize(width, 36),
                            wxBORDER_NONE | wxTAB_TRAVERSAL);
  strip->SetBackgroundColour(wxColour(40, 40, 40));
  // Integer division; the remainder is left as space at the right end. An 18-switch bank of width
  // 636 gives (636 - 24) / 18 = 34, so each toggle is 22 wide with a gap of 12; the sense bank
  // gives (201 - 24) / 6 = 29.
  const int pitch = (width - 24) / count;
  for (int i = 0; i < count; ++i) {
    // The label is also the switch's identity towards the machine, so changing the text changes
    // which switch is set. Banks of 18 run S, 1 to 17; the sense bank runs 1 to 6.
    const wxString label = (i == 0 && count == 18) ? wxString("S")
                           : wxString::Format("%d", count == 18 ? i : i + 1);
    // The toggle is a child of the panel, not of the strip, so its position includes the strip's x
    // and y. Being siblings, the two overlap, and Raise puts the toggle in front.
    auto* toggle = new Toggle(this, id, label, wxPoint(x + 18 + i * pitch, y + 5),
                              wxSize(pitch - 12, 26), false);
    toggle->Raise();
    switches[i] = toggle;
  }
}

// ---------------------------------------------------------------------------
// Lamps

void MyPanel::RefreshPanel() {
  // The machine's lamps are read once per refresh, and the lamp widgets are then set from this one
  // copy.
  const PanelLamps lamps = ReadPanelLamps(console.machine);
  senseLights->SetValue(lamps.senseLights);
  accumulator->SetValue(lamps.accumulator);
  mqRegister->SetValue(lamps.mq);
  memoryRegister->SetValue(lamps.mr);
  instructionCounter->SetValue(lamps.ic);
  instructionRegister->SetValue(lamps.ir);
  inputOutput->SetOn(lamps.ioIndicator);
  // These two lights are not taken from the snapshot; every refresh turns them off.
  instrTime->SetOn(false);
  execTime->SetOn(false);
  overflow->SetOn(lamps.overflow);
  programStop->SetOn(lamps.programStop);
  ready->SetOn(lamps.ready);
  operating->SetOn(lamps.operating);
  power->SetOn(lamps.power);
  checks->SetValue(lamps.checks);

  // The lit legend shows the mode switch's position.
  const bool manual = modeSwitch->GetState() == 0;
  // The legends are repainted only when the mode changes, not on each tick. modeLabelsPainted
  // forces the first pass, since the initial modeLabelsManual of false would otherwise look like
  // an unchanged automatic setting.
  if (!modeLabelsPainted || manual != modeLabelsManual) {
    modeLabelsPainted = true;
    modeLabelsManual = manual;
    // Light grey is the lit colour and yellow the unlit one: with the switch at state 0, MANUAL
    // turns grey and AUTOMATIC yellow.
    automaticLabel->SetForegroundColour(manual ? *wxYELLOW : *wxLIGHT_GREY);
    manualLabel->SetForegroundColour(manual ? *wxLIGHT_GREY : *wxYELLOW);
    automaticLabel->Refresh();
    manualLabel->Refresh();
  }
  // Flushing here means that the timer also brings the log up to date while a run is in progress.
  console.FlushLog();
}

void MyPanel::OnTimer(wxTimerEvent&) { RefreshPanel(); }

// ---------------------------------------------------------------------------
// Push buttons

void MyPanel::OnButtonStart(wxCommandEvent&) {
  // The claim comes before the timer and the worker, so a refused start launches neither.
  if (!PanelStartClaim(console.machine)) {
    // Power off (logged) or a run already in progress (ignored).
    console.FlushLog();
    return;
  }
  // Ticks arrive through the window's event loop, so the first refresh comes after this handler
  // has returned.
  timer.Start(kRefreshPeriodMs, wxTIMER_CONTINUOUS);
  console.StartWorker();
}

void MyPanel::OnButtonReset(wxCommandEvent&) {
  // A false result leaves the lamps as they are and flushes no log. The other handlers of this
  // form follow the same rule.
  if (PanelReset(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonResetAndClear(wxCommandEvent&) {
  if (PanelResetAndClear(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonLoad(wxCommandEvent& event) {
  // When the preparation is refused, nothing is started and nothing refreshed.
  if (!PanelLoadPrepare(console.machine)) return;
  // Starting goes through the START handler, so LOAD uses the same claim, timer and worker. The
  // refresh after it shows the new state at once instead of a tick later, and runs even if the
  // claim was refused.
  OnButtonStart(event);
  RefreshPanel();
}

void MyPanel::OnButtonMemoryDisplay(wxCommandEvent&) {
  if (PanelMemoryDisplay(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonEnterMQ(wxCommandEvent&) {
  if (PanelEnterMQ(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonEnterInstruction(wxCommandEvent&) {
  if (PanelEnterInstruction(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonPowerOn(wxCommandEvent&) {
  if (PanelPowerOn(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonPowerOff(wxCommandEvent&) {
  if (PanelPowerOff(console.machine)) RefreshPanel();
}

void MyPanel::OnButtonHalfStep(wxCommandEvent&) { wxLogMessage("OnButtonHalfStep"); }

void MyPanel::OnButtonMultiStep(wxCommandEvent&) { wxLogMessage("OnButtonMultiStep"); }

// ---------------------------------------------------------------------------
// Switches and the knob

void MyPanel::OnButtonMode(wxCommandEvent&) {
  // State 0 is the manual position, the same reading RefreshPanel uses for the legends. The
  // setting reaches the machine with the power off too, but then the legends wait for the next
  // refresh.
  PanelSetManualMode(console.machine, modeSwitch->GetState() == 0);
  if (ReadPanelLamps(console.machine).power) RefreshPanel();
}

void MyPanel::OnButtonInstructionEntry(wxCommandEvent& event) {
  auto* toggle = dynamic_cast<Toggle*>(event.GetEventObject());
  // The cast yields null when the event carries no object or one that is not a Toggle; such an
  // event is ignored.
  if (!toggle) return;
  // The second argument picks the bank: false for instruction entry, true for M-Q entry. The
  // converted label text lives only until the end of this statement.
  PanelSetEntrySwitch(console.machine, false, toggle->GetLabel().utf8_str(), toggle->GetState() == 0);
}

void MyPanel::OnButtonMQEntry(wxCommandEvent& event) {
  auto* toggle = dynamic_cast<Toggle*>(event.GetEventObject());
  if (!toggle) return;
  PanelSetEntrySwitch(console.machine, true, toggle->GetLabel().utf8_str(), toggle->GetState() == 0);
}

void MyPanel::OnButtonSense(wxCommandEvent& event) {
  auto* toggle = dynamic_cast<Toggle*>(event.GetEventObject());
  if (!toggle) return;
  PanelSetSenseSwitch(console.machine, toggle->GetLabel().utf8_str(), toggle->GetState() == 0);
}

void MyPanel::SetKnob(int position) {
  // `position` must be 0 to 2, as it indexes knobPictures without a check; the three handlers
  // below pass constants. The machine, knobPosition and the picture are changed together here so
  // that they agree.
  PanelSetLoadSelector(console.machine, position);
  knobPosition = position;
  knob->SetBitmap(knobPictures[position]);
}

void MyPanel::OnButtonCard(wxCommandEvent&) { SetKnob(0); }
void MyPanel::OnButtonTape(wxCommandEvent&) { SetKnob(1); }
void MyPanel::OnButtonDrum(wxCommandEvent&) { SetKnob(2); }
