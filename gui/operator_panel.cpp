// The operator's panel: construction and handlers.
#include "gui/operator_panel.h"

#include <wx/image.h>

#include <algorithm>
#include <cmath>

#include "core/panel.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/source_debugger.h"
#include "io/media.h"

// Builds the operator's panel from tables of controls, passes the operator's actions to the
// machine and draws what the machine then reports. A handler calls a Panel function on
// console.machine and, as a rule, RefreshPanel afterwards, which reads one snapshot and sets the
// lamps, switches and knob from it; a click itself draws no new switch position. During a run a
// timer repeats that refresh. The constructor records each child's design rectangle and font in
// placed once the controls exist, and ApplyScale lays the panel out from those records at each new
// size or zoom.
wxBEGIN_EVENT_TABLE(OperatorPanel, wxScrolledWindow)
  EVT_BUTTON(ID_PANEL_START, OperatorPanel::OnButtonStart)
  EVT_BUTTON(ID_PANEL_RESET, OperatorPanel::OnButtonReset)
  EVT_BUTTON(ID_PANEL_RESET_AND_CLEAR, OperatorPanel::OnButtonResetAndClear)
  EVT_BUTTON(ID_PANEL_LOAD, OperatorPanel::OnButtonLoad)
  EVT_BUTTON(ID_PANEL_MEMORY_DISPLAY, OperatorPanel::OnButtonMemoryDisplay)
  EVT_BUTTON(ID_PANEL_ENTER_MQ, OperatorPanel::OnButtonEnterMQ)
  EVT_BUTTON(ID_PANEL_ENTER_INSTRUCTION, OperatorPanel::OnButtonEnterInstruction)
  EVT_BUTTON(ID_PANEL_POWER_ON, OperatorPanel::OnButtonPowerOn)
  EVT_BUTTON(ID_PANEL_POWER_OFF, OperatorPanel::OnButtonPowerOff)
  EVT_BUTTON(ID_PANEL_MODE, OperatorPanel::OnButtonMode)
  EVT_BUTTON(ID_PANEL_INSTRUCTION_ENTRY, OperatorPanel::OnButtonInstructionEntry)
  EVT_BUTTON(ID_PANEL_MQ_ENTRY, OperatorPanel::OnButtonMQEntry)
  EVT_BUTTON(ID_PANEL_SENSE, OperatorPanel::OnButtonSense)
  EVT_BUTTON(ID_PANEL_CARD, OperatorPanel::OnButtonCard)
  EVT_BUTTON(ID_PANEL_TAPE, OperatorPanel::OnButtonTape)
  EVT_BUTTON(ID_PANEL_DRUM, OperatorPanel::OnButtonDrum)
  EVT_BUTTON(ID_PANEL_HALF_STEP, OperatorPanel::OnButtonHalfStep)
  EVT_BUTTON(ID_PANEL_MULTIPLE_STEP, OperatorPanel::OnButtonMultiStep)
  EVT_TIMER(ID_PANEL_TIMER, OperatorPanel::OnTimer)
  EVT_TIMER(ID_PANEL_STEP_REPEAT, OperatorPanel::OnStepRepeat)
wxEND_EVENT_TABLE()

namespace {

// The fonts are made on the first call, not at program start, because wxWidgets fonts need the
// toolkit to be running. They are never deleted, so the returned reference stays valid. Any size
// other than 8 gives the 7-point font.
const wxFont& LegendFont(int points) {
  static wxFont* seven = new wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  static wxFont* eight = new wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  return points == 8 ? *eight : *seven;
}

wxStaticText* Legend(wxWindow* parent, const wxString& text, const wxPoint& pos,
                     const wxSize& size, long style = wxALIGN_CENTRE_HORIZONTAL, int points = 7) {
  // wxST_NO_AUTORESIZE keeps the rectangle given here. Without it the control would shrink or grow
  // to its text whenever StyleLegend or ApplyScale sets another font.
  auto* legend = new wxStaticText(parent, wxID_ANY, text, pos, size, style | wxST_NO_AUTORESIZE);
  legend->SetForegroundColour(*wxYELLOW);
  legend->SetBackgroundColour(*wxBLACK);
  legend->SetFont(LegendFont(points));
  return legend;
}

// Lamp legends of the register rows.
void WordLabels(wxArrayString& labels, bool withOverflowPositions) {
  // Both kinds of row get 38 entries: S, Q, P and 1 to 35. The empty strings hold the places of Q
  // and P, so bit 1 stands at index 3 in the accumulator's row and in the others, and the columns
  // line up.
  labels.Add("S");
  labels.Add(withOverflowPositions ? "Q" : "");
  labels.Add(withOverflowPositions ? "P" : "");
  for (int i = 1; i <= 35; ++i) labels.Add(wxString::Format("%d", i));
}
void AccumulatorLabels(wxArrayString& labels) { WordLabels(labels, true); }
// The memory register and MQ rows leave Q and P without a lamp socket.
void RegisterLabels(wxArrayString& labels) { WordLabels(labels, false); }
// Adds three labels a group, the weights of one octal digit: 4 groups give the instruction
// counter's 12 lamps.
void OctalWeights(wxArrayString& labels, int groups) {
  for (int i = 0; i < groups; ++i) {
    for (const char* weight : {"4", "2", "1"}) labels.Add(weight);
  }
}
void CounterLabels(wxArrayString& labels) { OctalWeights(labels, 4); }
// The sign takes the place of the first digit's weight 4, so S, 2, 1 and five full groups make 3 +
// 15 = 18 labels.
void InstructionLabels(wxArrayString& labels) {
  for (const char* label : {"S", "2", "1"}) labels.Add(label);
  OctalWeights(labels, 5);
}
void SenseLightLabels(wxArrayString& labels) {
  for (const char* label : {"1", "2", "3", "4"}) labels.Add(label);
}
void CheckLabels(wxArrayString& labels) {
  for (const char* label : {"COPY CHECK", "TAPE CHECK", "DIV. CHECK", "CALC. FUSE", "IN-OUT FUSE"}) {
    labels.Add(label);
  }
}

// The PNG handler must be registered with wxImage before this runs, or the file can't be decoded;
// the constructor adds it just ahead of the first call.
wxBitmap KnobPicture(const char* name, const std::string& folder) {
  const std::string path = ImageFilePath(name, folder);
  wxImage image(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

// --- the panel's controls, in the order they are made -----------------------

struct RowSpec {
  // The panel's field that receives the new control. The constructor's loop stores through this
  // pointer, so a new row needs a field and a table entry but no further code.
  LightArray* OperatorPanel::*member;
  const char* title;
  int x, y, width, height;
  // Fills the row's label list; the constructor calls it before Configure.
  void (*labels)(wxArrayString&);
  int style;
  bool wide;
};
// Positions and sizes here and in the tables below are in design units, that is pixels at scale 1.
// ApplyScale multiplies them, so they must not be adjusted for a screen or window size.
const RowSpec kRows[] = {
    {&OperatorPanel::accumulator, "ACCUMULATOR", 151, 164, 375, 45, AccumulatorLabels, Word, false},
    {&OperatorPanel::memoryRegister, "MEMORY REGISTER", 151, 111, 375, 45, RegisterLabels, MarkedWord,
     false},
    {&OperatorPanel::mqRegister, "MULTIPLIER QUOTIENT REGISTER", 151, 217, 375, 45, RegisterLabels, Word,
     false},
    {&OperatorPanel::instructionCounter, "INSTRUCTION COUNTER", 151, 270, 375, 55, CounterLabels,
     OctalGroups, false},
    {&OperatorPanel::instructionRegister, "INSTRUCTION REGISTER", 551, 270, 375, 55, InstructionLabels,
     Instruction, false},
    {&OperatorPanel::senseLights, "", 747, 40, 108, 45, SenseLightLabels, Plain, false},
    {&OperatorPanel::checks, "", 507, 385, 200, 62, CheckLabels, Plain, true},
};

// One indicator lamp: the field it is stored in, its legend and its design rectangle.
struct LightSpec {
  BigLight* OperatorPanel::*member;
  const char* legend;
  int x, y, width, height;
};
const LightSpec kLights[] = {
    {&OperatorPanel::programStop, "PROGRAM\nSTOP", 89, 17, 60, 40},
    {&OperatorPanel::overflow, "OVERFLOW", 89, 60, 60, 40},
    {&OperatorPanel::instrTime, "INSTR.\nTIME", 151, 17, 60, 40},
    {&OperatorPanel::execTime, "EXEC.\nTIME", 151, 60, 60, 40},
    {&OperatorPanel::inputOutput, "INPUT\nOUTPUT", 213, 60, 60, 40},
    {&OperatorPanel::power, "POWER", 767, 426, 65, 40},
    {&OperatorPanel::ready, "READY", 841, 426, 60, 40},
    {&OperatorPanel::operating, "OPERATING", 910, 426, 135, 40},
};

struct ButtonSpec {
  // The field that receives the button, or nullptr for a position of the load selector, which goes
  // into knobButtons instead. Entries of kButtons must have a field, since their loop stores
  // through it unchecked.
  BigButton* OperatorPanel::*member;
  // Ties the button to its handler in the event table. The buttons with wxID_ANY have no entry
  // there, so pressing them reaches no handler of the panel.
  int id;
  const char* legend;
  int x, y, width, height;
  bool legendOnly;
};
const ButtonSpec kButtons[] = {
    {&OperatorPanel::dcOn, wxID_ANY, "DC\nON", 404, 24, 70, 70, false},
    {&OperatorPanel::dcOff, wxID_ANY, "DC\nOFF", 482, 24, 70, 70, false},
    {&OperatorPanel::machineCycle, wxID_ANY, "MACHINE\nCYCLE", 560, 24, 70, 70, false},
    {&OperatorPanel::reset, ID_PANEL_RESET, "RESET", 342, 381, 70, 70, false},
    {&OperatorPanel::resetAndClear, ID_PANEL_RESET_AND_CLEAR, "RESET\nAND\nCLEAR\nMEMORY", 420, 381, 70,
     70, false},
    {&OperatorPanel::start, ID_PANEL_START, "START", 96, 438, 70, 148, false},   // spans two rows
    {&OperatorPanel::load, ID_PANEL_LOAD, "LOAD", 174, 438, 70, 70, false},
    {&OperatorPanel::memoryDisplay, ID_PANEL_MEMORY_DISPLAY, "MEMORY\nDISPLAY", 252, 438, 70, 70, false},
    {&OperatorPanel::enterMQ, ID_PANEL_ENTER_MQ, "ENTER\nM-Q", 174, 516, 70, 70, false},
    {&OperatorPanel::enterInstruction, ID_PANEL_ENTER_INSTRUCTION, "ENTER\nINSTRUCTION", 252, 516, 70,
     70, false},
    {&OperatorPanel::powerOn, ID_PANEL_POWER_ON, "POWER\nON", 767, 348, 70, 70, false},
    {&OperatorPanel::powerOff, ID_PANEL_POWER_OFF, "P O W E R  O F F", 892, 348, 153, 70, false},
};

// The load-selector knob's picture: its place and size.
constexpr int kKnobX = 180, kKnobY = 362, kKnobSize = 60;

// The controls made after the knob: its three positions and the two step
// buttons, each step button with its legend. The positions' legends stand
// around the knob and end at its edges: a control paints its whole
// rectangle, so one reaching into the picture would hide a piece of it.
const ButtonSpec kLateButtons[] = {
    {nullptr, ID_PANEL_CARD, "CARD", 138, 352, kKnobX - 138, 30, true},
    {nullptr, ID_PANEL_TAPE, "TAPE", kKnobX, 338, kKnobSize, kKnobY - 338, true},
    {nullptr, ID_PANEL_DRUM, "DRUM", kKnobX + kKnobSize, 352, 42, 30, true},
    {&OperatorPanel::halfStep, ID_PANEL_HALF_STEP, "", 158, 621, 22, 22, false},
    {&OperatorPanel::multipleStep, ID_PANEL_MULTIPLE_STEP, "", 236, 621, 22, 22, false},
};

struct LegendSpec {
  const char* text;
  int x, y, width, height;
  long style;
  int points;
};
// The constructor picks these by index, 0 after the instruction bank and 1 after the M-Q bank, so
// their order matters.
const LegendSpec kBankLegends[] = {
    {"INSTRUCTION ENTRY", 385, 527, 636, 17, wxALIGN_CENTRE_HORIZONTAL, 7},
    {"M-Q ENTRY", 385, 592, 636, 17, wxALIGN_CENTRE_HORIZONTAL, 7},
};
// The two words of the OUTPUT and INPUT legend are one left-aligned string, and the run of spaces
// between them sets their distance. Changing the spaces or the font moves INPUT.
const LegendSpec kLateLegends[] = {
    {"SENSE", 710, 13, 317, 17, wxALIGN_CENTRE_HORIZONTAL, 8},
    {"        OUTPUT                                          INPUT", 747, 25, 299, 17,
     wxALIGN_LEFT, 7},
    {"HALF\nSTEP", 141, 594, 55, 28, wxALIGN_CENTRE_HORIZONTAL, 7},
    {"MULTIPLE\nSTEP", 220, 594, 55, 28, wxALIGN_CENTRE_HORIZONTAL, 7},
};

wxStaticText* MakeLegend(wxWindow* parent, const LegendSpec& l) {
  return Legend(parent, l.text, wxPoint(l.x, l.y), wxSize(l.width, l.height), l.style, l.points);
}

// What each control does on the 701 and here: its tooltip.
struct TipSpec {
  // Exactly one of the three pointers is set in an entry. The constructor tries button, then
  // light, and takes row without a test, so an entry with none set would go through a null member
  // pointer.
  BigButton* OperatorPanel::*button;
  BigLight* OperatorPanel::*light;
  LightArray* OperatorPanel::*row;
  const char* tip;
};
const TipSpec kTips[] = {
    {&OperatorPanel::dcOn, nullptr, nullptr,
     "DC ON: on the 701 turned on the direct-current supplies. Here the machine has no supplies to "
     "turn on: it does nothing (use POWER ON)."},
    {&OperatorPanel::dcOff, nullptr, nullptr,
     "DC OFF: on the 701 turned off the direct-current supplies. Here it does nothing (use POWER OFF)."},
    {&OperatorPanel::machineCycle, nullptr, nullptr,
     "MACHINE CYCLE: on the 701 a maintenance key. Here it does nothing."},
    {&OperatorPanel::reset, nullptr, nullptr,
     "RESET: clears the registers and the indicators; memory is kept. A run is stopped first."},
    {&OperatorPanel::resetAndClear, nullptr, nullptr,
     "RESET AND CLEAR MEMORY: clears the registers, the indicators and all of memory. A run is stopped "
     "first."},
    {&OperatorPanel::start, nullptr, nullptr,
     "START: runs the program from the instruction counter (AUTOMATIC only), until a STOP or MANUAL."},
    {&OperatorPanel::load, nullptr, nullptr,
     "LOAD: reads the first word from the unit the load selector names (card reader, tape 1, drum 1) "
     "into 0 and 1 and starts at 0 (AUTOMATIC only)."},
    {&OperatorPanel::memoryDisplay, nullptr, nullptr,
     "MEMORY DISPLAY: shows in the MEMORY REGISTER the full word at the INSTRUCTION ENTRY switches' "
     "address (MANUAL, power on)."},
    {&OperatorPanel::enterMQ, nullptr, nullptr,
     "ENTER M-Q: puts the M-Q ENTRY switches into the left half of the MQ register (MANUAL, power on)."},
    {&OperatorPanel::enterInstruction, nullptr, nullptr,
     "ENTER INSTRUCTION: executes the instruction set on the INSTRUCTION ENTRY switches once "
     "(MANUAL, power on)."},
    {&OperatorPanel::powerOn, nullptr, nullptr, "POWER ON: turns the machine on; memory starts at zero."},
    {&OperatorPanel::powerOff, nullptr, nullptr,
     "POWER OFF: stops a run and turns the machine off; memory is lost."},
    {&OperatorPanel::halfStep, nullptr, nullptr,
     "HALF STEP: the first press reads the next instruction (INSTR. TIME), the second executes it "
     "(EXEC. TIME). MANUAL only."},
    {&OperatorPanel::multipleStep, nullptr, nullptr,
     "MULTIPLE STEP: one instruction a press; held down, about five a second. MANUAL only."},
    {nullptr, &OperatorPanel::programStop, nullptr, "PROGRAM STOP: lit when a STOP (or MANUAL) stopped the program."},
    {nullptr, &OperatorPanel::overflow, nullptr, "OVERFLOW: lit when an arithmetic result overflowed the accumulator."},
    {nullptr, &OperatorPanel::instrTime, nullptr, "INSTR. TIME: a half step has read the instruction, not yet run it."},
    {nullptr, &OperatorPanel::execTime, nullptr, "EXEC. TIME: a half step has executed the instruction."},
    {nullptr, &OperatorPanel::inputOutput, nullptr,
     "INPUT OUTPUT: lit while an input-output operation is selected and not yet ended."},
    {nullptr, &OperatorPanel::power, nullptr, "POWER: lit while the machine is on."},
    {nullptr, &OperatorPanel::ready, nullptr, "READY: lit when the machine is on and not running."},
    {nullptr, &OperatorPanel::operating, nullptr, "OPERATING: lit while a program runs."},
    {nullptr, nullptr, &OperatorPanel::senseLights, "SENSE lights 1 to 4: set and tested by the program (SENSE)."},
    {nullptr, nullptr, &OperatorPanel::accumulator,
     "ACCUMULATOR: sign, the overflow positions Q and P, and 35 bits. During a run a lamp glows as "
     "often as its bit was on."},
    {nullptr, nullptr, &OperatorPanel::memoryRegister, "MEMORY REGISTER: the last word read from or written to memory."},
    {nullptr, nullptr, &OperatorPanel::mqRegister, "MULTIPLIER QUOTIENT REGISTER: sign and 35 bits."},
    {nullptr, nullptr, &OperatorPanel::instructionCounter,
     "INSTRUCTION COUNTER: the address of the next instruction, in octal groups."},
    {nullptr, nullptr, &OperatorPanel::instructionRegister,
     "INSTRUCTION REGISTER: the instruction being executed: sign, operation part, address part."},
    {nullptr, nullptr, &OperatorPanel::checks,
     "Check lamps: COPY CHECK, TAPE CHECK and DIV. CHECK light when the program meets that fault; the "
     "fuses never blow here."},
};

// A held MULTIPLE STEP repeats at about five instructions a second, after
// a short wait that tells a press from a hold.
constexpr int kStepRepeatDelayMs = 500;
// With the 500 ms delay before it, a held button steps at about 500, 700 and 900 ms after the
// press, and so on at 1000 / 200 = 5 a second.
constexpr int kStepRepeatPeriodMs = 200;

}  // namespace

// Turns a click inside the knob into a position: 0 left, 1 up, 2 right, or -1 for no choice. On a
// 60 by 60 knob a click at (10, 20) gives dx = -20 and up = 10, about -63 degrees, hence 0.
int KnobPositionAt(const wxPoint& at, const wxSize& size) {
  const double dx = at.x - size.x / 2.0;
  // Window coordinates grow downwards, so the subtraction is turned round to make a point above
  // the centre positive.
  const double up = size.y / 2.0 - at.y;
  // The hub: a click there says no direction.
  const double hub = std::min(size.x, size.y) / 6.0;
  // Compares squares, which spares a square root. On a 60 by 60 knob the hub's radius is 10: a
  // click at (36, 36) gives 36 + 36 = 72, below 100, and is refused.
  if (dx * dx + up * up < hub * hub) return -1;
  // Degrees from straight up, positive to the right.
  const double angle = std::atan2(dx, up) * 180.0 / M_PI;
  // The left and right positions reach well below the horizontal: dx = 20, up = -10 is about 117
  // degrees and still counts as right, while dx = 10, up = -20 is about 153 degrees and is
  // refused.
  if (std::abs(angle) > 135.0) return -1;   // straight below: no position there
  // The limits lie halfway between the upright picture and the ones turned by 45 degrees. Exactly
  // 22.5 degrees to either side still counts as the middle position.
  if (angle < -22.5) return 0;
  if (angle > 22.5) return 2;
  return 1;
}

// The order matters here: controls first, then the record of their design rectangles, then the
// size handler that uses it. A control created after the record is taken would not be moved or
// scaled with the rest.
OperatorPanel::OperatorPanel(wxWindow* parent, Console& console)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE),
      timer(this, ID_PANEL_TIMER),
      stepRepeat(this, ID_PANEL_STEP_REPEAT),
      console(console) {
  SetBackgroundColour(*wxBLACK);

  // Each control is a child of the panel, which destroys it; the fields are plain pointers to it.
  for (const RowSpec& r : kRows) {
    auto* row = new LightArray(this, r.title, wxPoint(r.x, r.y), wxSize(r.width, r.height));
    r.labels(row->labels);
    row->wide = r.wide;
    row->Configure(r.style);
    this->*r.member = row;
  }
  for (const LightSpec& l : kLights) {
    this->*l.member = new BigLight(this, l.legend, wxPoint(l.x, l.y), wxSize(l.width, l.height));
  }
  for (const ButtonSpec& b : kButtons) {
    this->*b.member = new BigButton(this, b.id, b.legend, wxPoint(b.x, b.y),
                                    wxSize(b.width, b.height), b.legendOnly);
  }

  // Mode switch and its legends.
  modeSwitch = new Toggle(this, ID_PANEL_MODE, "", wxPoint(43, 490), wxSize(22, 44), true);
  // The two mode legends are kept in fields, unlike the other legends, because StyleLegend changes
  // their colour and weight and ApplyScale must recognise them.
  automaticLabel = Legend(this, "AUTOMATIC", wxPoint(20, 470), wxSize(68, 14));
  manualLabel = Legend(this, "MANUAL", wxPoint(20, 544), wxSize(68, 14));

  // Switch banks.
  BuildBank(385, 486, 636, ID_PANEL_INSTRUCTION_ENTRY, 18, instructionEntrySwitches);
  MakeLegend(this, kBankLegends[0]);
  BuildBank(385, 551, 636, ID_PANEL_MQ_ENTRY, 18, mqEntrySwitches);
  MakeLegend(this, kBankLegends[1]);
  // All switches of a bank share one id and so one handler, which tells them apart by their label.
  BuildBank(845, 43, 201, ID_PANEL_SENSE, 6, senseSwitches);

  // The load-selector knob.
  wxImage::AddHandler(new wxPNGHandler);
  // The index is the selector position used throughout: 0 left (CARD), 1 upright (TAPE), 2 right
  // (DRUM). These originals are kept at full size so that each scaling starts from them.
  knobPictures[0] = KnobPicture("knob-45left.png", console.data.pictures);
  knobPictures[1] = KnobPicture("knob-0.png", console.data.pictures);
  knobPictures[2] = KnobPicture("knob-45right.png", console.data.pictures);
  knob = new PanelPicture(this, knobPictures[0], wxPoint(kKnobX, kKnobY), wxSize(kKnobSize, kKnobSize));
  // A click on the knob turns it towards the pointer (KnobPositionAt).
  // A quick second click arrives as a double click: it turns it too.
  auto turnKnob = [this](wxMouseEvent& event) {
    // The event is bound on the knob, so its point is relative to the knob's corner, and the size
    // is the current one. The choice therefore works at any zoom.
    const int position = KnobPositionAt(event.GetPosition(), knob->GetSize());
    if (position >= 0) SetKnob(position);
  };
  knob->Bind(wxEVT_LEFT_DOWN, turnKnob);
  knob->Bind(wxEVT_LEFT_DCLICK, turnKnob);
  // Counts the entries without a field. They land in knobButtons in table order, CARD 0, TAPE 1,
  // DRUM 2, which ShowSwitches compares with the machine's load selector; reordering them would
  // light the wrong legend.
  int knobButton = 0;
  for (const ButtonSpec& b : kLateButtons) {
    auto* button = new BigButton(this, b.id, b.legend, wxPoint(b.x, b.y),
                                 wxSize(b.width, b.height), b.legendOnly);
    if (b.member) {
      this->*b.member = button;
    } else {
      knobButtons[knobButton++] = button;
    }
  }
  for (const LegendSpec& l : kLateLegends) MakeLegend(this, l);

  // A press of MULTIPLE STEP arms the repeat; the button still animates.
  multipleStep->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    // Starts each press as a fresh one. A flag left from an earlier hold whose release brought no
    // click would otherwise swallow this press's step.
    stepRepeated = false;
    stepRepeat.StartOnce(kStepRepeatDelayMs);
    // Lets the button's own handling of the press go on. Without it the button would not become
    // pressed, and OnStepRepeat, which asks IsPressed, would stop at its first tick.
    event.Skip();
  });

  for (const TipSpec& t : kTips) {
    wxWindow* control = t.button ? static_cast<wxWindow*>(this->*t.button)
                        : t.light ? static_cast<wxWindow*>(this->*t.light)
                                  : static_cast<wxWindow*>(this->*t.row);
    control->SetToolTip(t.tip);
  }
  modeSwitch->SetToolTip(
      "AUTOMATIC / MANUAL: up, START and LOAD run programs; down, a run stops between two instructions "
      "and the keys, MEMORY DISPLAY and the steps work.");
  for (int k = 0; k < 18; ++k) {
    instructionEntrySwitches[k]->SetToolTip(wxString::Format(
        "INSTRUCTION ENTRY switch %s: down is a 1. The bank gives ENTER INSTRUCTION its instruction, "
        "MEMORY DISPLAY and LOAD their address.", k == 0 ? "S (sign)" : wxString::Format("%d", k)));
    mqEntrySwitches[k]->SetToolTip(wxString::Format(
        "M-Q ENTRY switch %s: down is a 1. ENTER M-Q puts the bank into the left half of MQ.",
        k == 0 ? "S (sign)" : wxString::Format("%d", k)));
  }
  for (int k = 0; k < 6; ++k) {
    senseSwitches[k]->SetToolTip(wxString::Format(
        "SENSE switch %d: down is on; the program tests it with SENSE.", k + 1));
  }
  const char* const kKnobTip =
      "Load selector: the unit LOAD reads from, CARD (the card reader), TAPE (tape 1) or DRUM (drum 1). "
      "Click a legend, or the knob towards one.";
  knob->SetToolTip(kKnobTip);
  for (BigButton* legend : knobButtons) legend->SetToolTip(kKnobTip);

  // Every control's place and size as made: the design at scale 1.
  for (wxWindow* child : GetChildren()) placed.push_back({child, child->GetRect(), child->GetFont()});
  // One pixel a scroll unit, so the virtual size set next and in ApplyScale can be any number of
  // pixels.
  SetScrollRate(1, 1);
  SetVirtualSize(kPanelDesignWidth, kPanelDesignHeight);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // Zoom 0 means fit to the window, the one mode in which a new window size changes the scale.
    if (zoom == 0) ApplyScale();
    event.Skip();
  });
}

// The whole window's size, scroll bars included: a fitted panel needs
// none, and a zoomed one's scroll bars must not change its scale.
double OperatorPanel::FitScale() const {
  const wxSize size = GetSize();
  // The smaller ratio wins, so the panel fits both ways: if the width allows 1.4 and the height
  // 1.1, the fit is 1.1.
  const double fit = std::min(static_cast<double>(size.x) / kPanelDesignWidth,
                              static_cast<double>(size.y) / kPanelDesignHeight);
  // In a window too small for the least scale the panel keeps that scale and is reached by
  // scrolling.
  return std::clamp(fit, kPanelLeastScale, kPanelGreatestScale);
}

// Zero is a mode, not a scale, and must pass before the clamp, which would otherwise turn it into
// the least scale. Other values are brought into the permitted range.
void OperatorPanel::SetZoom(double value) {
  zoom = value == 0 ? 0 : std::clamp(value, kPanelLeastScale, kPanelGreatestScale);
  ApplyScale();
}

namespace {
// Must stay in ascending order: ZoomIn takes the first step above the scale, and ZoomOut searches
// from the far end for the first below it.
const double kZoomSteps[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0};
}

// Starts from the scale on display, even one that came from fitting: 0.93 goes to 1.0. The margin
// of 0.005 skips a step that would hardly show, so 0.997 goes to 1.1 and not to 1.0. Above the
// last step nothing happens.
void OperatorPanel::ZoomIn() {
  for (double step : kZoomSteps) {
    if (step > scale + 0.005) {
      SetZoom(step);
      return;
    }
  }
}

// The mirror of ZoomIn: a fitted 0.93 goes down to 0.9. At or below the first step, 0.5, nothing
// matches and the zoom stays.
void OperatorPanel::ZoomOut() {
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < scale - 0.005) {
      SetZoom(*it);
      return;
    }
  }
}

// Places each control from its design rectangle and font, never from its present ones, so rounding
// does not add up over repeated zooming. Changing the window without changing the scale moves
// controls but leaves fonts and knob pictures as they are.
void OperatorPanel::ApplyScale() {
  const double s = zoom == 0 ? FitScale() : zoom;
  const wxSize drawn(static_cast<int>(std::lround(kPanelDesignWidth * s)),
                     static_cast<int>(std::lround(kPanelDesignHeight * s)));
  // Compared before scale is overwritten in the next line; afterwards the two would be equal and
  // the fonts would never follow.
  const bool rescaled = s != scale;
  scale = s;
  SetVirtualSize(drawn);
  // A panel smaller than its window stands in the middle of it.
  const wxSize client = GetClientSize();
  // The margin is zero in a direction where the panel is larger than the client area, because a
  // negative one would push its left or top edge out of reach of scrolling.
  const wxPoint margin(std::max(0, (client.x - drawn.x) / 2), std::max(0, (client.y - drawn.y) / 2));
  auto at = [s](int v) { return static_cast<int>(std::lround(v * s)); };
  // Holds back painting until Thaw, so the controls are not seen moving one after another. The two
  // calls must stay paired.
  Freeze();
  for (const Placed& p : placed) {
    const wxRect& d = p.design;
    // Edges scaled, not sizes: neighbours stay neighbours.
    const int x = at(d.x), y = at(d.y);
    // Child windows are placed in window coordinates, so the scroll offset has to be taken off.
    // Without this a resize while scrolled would shift the controls away from the panel's drawing.
    const wxPoint where = CalcScrolledPosition(wxPoint(x + margin.x, y + margin.y));
    // CARD spans 138 to 180, where the knob begins. At 1.25 its edges become 173 and 225, a width
    // of 52; scaling the width alone would give 53 and reach one pixel into the knob.
    p.control->SetSize(where.x, where.y, at(d.x + d.width) - x, at(d.y + d.height) - y);
    // Controls that draw themselves to scale take it here. For the others, such as the legends,
    // the cast gives null and the size and font are all that change.
    if (auto* scaled = dynamic_cast<PanelScaled*>(p.control)) scaled->SetScale(s);
    if (rescaled) {
      if (auto* legend = dynamic_cast<wxStaticText*>(p.control)) {
        wxFont font = ScaledFont(p.font, s);
        // The recorded design font has the normal weight, so a lit mode legend would lose its bold
        // on a zoom. StyleLegend would not restore it, since it returns early when the lit state
        // is unchanged.
        if (legend == automaticLabel || legend == manualLabel) {
          font.SetWeight(modeLegendsLit[legend == manualLabel] == 1 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        }
        legend->SetFont(font);
      }
    }
  }
  // The second test makes the scaled pictures on the first pass even when the scale has not
  // changed. This stands after the loop because it needs the knob's new size.
  if (rescaled || !knobScaled[0].IsOk()) {
    const wxSize knobSize = knob->GetSize();
    for (int i = 0; i < 3; ++i) {
      wxImage image = knobPictures[i].ConvertToImage();
      // Rescales only when the size differs and is positive, since wxImage can't be scaled to an
      // empty size.
      if (image.GetSize() != knobSize && knobSize.x > 0 && knobSize.y > 0) {
        image.Rescale(knobSize.x, knobSize.y, wxIMAGE_QUALITY_HIGH);
      }
      knobScaled[i] = wxBitmap(image);
    }
    // knobShown is negative until ShowSwitches has shown a position, and must not be used as an
    // index before that.
    if (knobShown >= 0) knob->SetBitmap(knobScaled[knobShown]);
  }
  Thaw();
  Refresh(false);
}

// Stops both timers while the panel is still whole, so no tick is raised for a window being taken
// apart.
OperatorPanel::~OperatorPanel() {
  timer.Stop();
  stepRepeat.Stop();
}

void OperatorPanel::BuildBank(int x, int y, int width, int id, int count, Toggle** switches) {
  // The strip is a sibling of its switches, not their parent. Strip and switches are thus all
  // children of the panel, in its coordinates, and each gets its own record in placed.
  auto* strip = new wxPanel(this, wxID_ANY, wxPoint(x, y), wxSize(width, 36),
                            wxBORDER_NONE | wxTAB_TRAVERSAL);
  strip->SetBackgroundColour(wxColour(40, 40, 40));
  // Whole pixels between switches: a bank of 636 with 18 switches gives 612 / 18 = 34, the sense
  // bank of 201 with 6 gives 177 / 6 = 29. The switches are 12 narrower, 22 and 17.
  const int pitch = (width - 24) / count;
  for (int i = 0; i < count; ++i) {
    // The label is also the switch's identity: the handlers hand its text to the machine. A bank
    // of 18 runs S, 1 to 17, and the sense bank 1 to 6, so changing a label changes which switch
    // is set.
    const wxString label = (i == 0 && count == 18) ? wxString("S")
                           : wxString::Format("%d", count == 18 ? i : i + 1);
    auto* toggle = new Toggle(this, id, label, wxPoint(x + 18 + i * pitch, y + 5),
                              wxSize(pitch - 12, 26), false);
    // The strip covers the same area and was made first; raising the switch keeps it above the
    // strip, visible and open to clicks.
    toggle->Raise();
    switches[i] = toggle;
  }
}

// ---------------------------------------------------------------------------
// Lamps

void OperatorPanel::RefreshPanel(bool pacedLog) {
  // Everything drawn from the machine below comes from this one snapshot, so lamps and switches
  // show the same moment even while a program runs.
  const PanelSnapshot lamps = ReadPanelSnapshot(console.machine);
  if (lamps.glowing) {
    // A run: the register lamps glow with the bits that passed.
    senseLights->SetLevels(lamps.levels[kGlowControl] + kGlowSenseBit);
    accumulator->SetLevels(lamps.levels[kGlowAccumulator]);
    mqRegister->SetLevels(lamps.levels[kGlowMQ]);
    memoryRegister->SetLevels(lamps.levels[kGlowMR]);
    // The control levels hold several groups in one array; the offset picks the part where this
    // row's lamps begin, as for the sense lights and the instruction register.
    instructionCounter->SetLevels(lamps.levels[kGlowControl] + kGlowIcBit);
    instructionRegister->SetLevels(lamps.levels[kGlowControl] + kGlowIrBit);
  } else {
    senseLights->SetValue(lamps.senseLights);
    accumulator->SetValue(lamps.accumulator);
    mqRegister->SetValue(lamps.mq);
    memoryRegister->SetValue(lamps.mr);
    instructionCounter->SetValue(lamps.ic);
    instructionRegister->SetValue(lamps.ir);
  }
  // The single indicators are plainly on or off, in a run as at rest, so they stand outside the
  // two branches.
  inputOutput->SetOn(lamps.ioIndicator);
  instrTime->SetOn(lamps.instrTime);
  execTime->SetOn(lamps.execTime);
  overflow->SetOn(lamps.overflow);
  programStop->SetOn(lamps.programStop);
  ready->SetOn(lamps.ready);
  operating->SetOn(lamps.operating);
  power->SetOn(lamps.power);
  checks->SetValue(lamps.checks);

  ShowSwitches(lamps);
  console.sourceDebugger->Refresh();
  console.FlushLog(pacedLog);
}

// modeLegendsLit remembers what each legend shows, index 0 for AUTOMATIC and 1 for MANUAL. An
// unchanged legend returns at once, which spares a new font and a repaint at each timer tick.
// ApplyScale reads the same record for the weight.
void OperatorPanel::StyleLegend(wxStaticText* legend, bool lit) {
  int& shown = modeLegendsLit[legend == manualLabel];
  if (shown == (lit ? 1 : 0)) return;
  shown = lit ? 1 : 0;
  static const wxColour kDim(90, 90, 90);
  legend->SetForegroundColour(lit ? *wxYELLOW : kDim);
  // Built at the current scale, because the mode can change while the panel is zoomed; the plain
  // 7-point font would then have the wrong size.
  wxFont font = ScaledFont(LegendFont(7), scale);
  font.SetWeight(lit ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  legend->SetFont(font);
  legend->Refresh();
}

void OperatorPanel::ShowSwitches(const PanelSnapshot& snapshot) {
  for (int k = 0; k < 18; ++k) {
    // A switch that is down stands for a 1, and down is state 0, so the bit is turned round: a set
    // bit gives 0.
    instructionEntrySwitches[k]->SetState(snapshot.instructionEntry[k] ? 0 : 1);
    mqEntrySwitches[k]->SetState(snapshot.mqEntry[k] ? 0 : 1);
  }
  for (int k = 0; k < 6; ++k) senseSwitches[k]->SetState(snapshot.senseSwitches[k] ? 0 : 1);
  // MANUAL is the lower position, state 0, the same sense in which OnButtonMode reads the click.
  modeSwitch->SetState(snapshot.manualMode ? 0 : 1);
  // The lit legends show the mode switch's and the knob's positions: the
  // selected one bold and bright, the others dim; with the power off none
  // is lit.
  StyleLegend(automaticLabel, snapshot.power && !snapshot.manualMode);
  StyleLegend(manualLabel, snapshot.power && snapshot.manualMode);
  for (int k = 0; k < 3; ++k) knobButtons[k]->SetLit(snapshot.power && snapshot.loadSelector == k);
  // The picture is replaced only when the selector has moved, since this runs at each refresh.
  if (snapshot.loadSelector != knobShown) {
    knobShown = snapshot.loadSelector;
    // Until ApplyScale has made the scaled pictures, the original stands in.
    knob->SetBitmap(knobScaled[knobShown].IsOk() ? knobScaled[knobShown] : knobPictures[knobShown]);
  }
}

// The tick runs while a program runs; the one that finds the run ended
// shows where it stopped and is the last: an idle machine costs nothing.
void OperatorPanel::OnTimer(wxTimerEvent&) {
  RefreshPanel(true);
  if (!WorkerActive(console.machine)) timer.Stop();
}

// ---------------------------------------------------------------------------
// Push buttons

void OperatorPanel::OnButtonStart(wxCommandEvent&) {
  // The claim comes first: without it neither the timer nor the worker is started, so a second
  // press during a run can't start another worker.
  if (!PanelStartClaim(console.machine)) {
    // Power off (logged) or a run already in progress (ignored).
    console.FlushLog();
    return;
  }
  // Timer events arrive through the event loop, so the first tick can't come before this handler
  // has returned, and by then StartWorker has been called.
  timer.Start(kRefreshPeriodMs, wxTIMER_CONTINUOUS);
  console.StartWorker();
}

void OperatorPanel::OnButtonReset(wxCommandEvent&) {
  if (PanelReset(console.machine)) RefreshPanel();
}

void OperatorPanel::OnButtonResetAndClear(wxCommandEvent&) {
  if (PanelResetAndClear(console.machine)) RefreshPanel();
}

// LOAD is a preparation followed by an ordinary start: once PanelLoadPrepare succeeds,
// OnButtonStart makes the claim and starts the worker as for the START key. The refresh at the end
// shows the new state at once instead of at the first tick.
void OperatorPanel::OnButtonLoad(wxCommandEvent& event) {
  if (!PanelLoadPrepare(console.machine)) {
    // A load that read nothing, or a refused one (no power, MANUAL, a run
    // in progress: a double click), has logged why.
    if (MachinePowered(console.machine)) RefreshPanel();
    else console.FlushLog();
    return;
  }
  OnButtonStart(event);
  RefreshPanel();
}

// True redraws the panel, and RefreshPanel itself ends by flushing the log; false leaves the lamps
// alone and only flushes. The other keys and steps with the same two branches work alike.
void OperatorPanel::OnButtonMemoryDisplay(wxCommandEvent&) {
  // A refused key has logged why (no power, AUTOMATIC, a run in progress).
  if (PanelMemoryDisplay(console.machine)) RefreshPanel();
  else console.FlushLog();
}

void OperatorPanel::OnButtonEnterMQ(wxCommandEvent&) {
  // A refused key has logged why (no power, AUTOMATIC, a run in progress).
  if (PanelEnterMQ(console.machine)) RefreshPanel();
  else console.FlushLog();
}

void OperatorPanel::OnButtonEnterInstruction(wxCommandEvent&) {
  // A refused key has logged why (no power, AUTOMATIC, a run in progress).
  if (PanelEnterInstruction(console.machine)) RefreshPanel();
  else console.FlushLog();
}

void OperatorPanel::OnButtonPowerOn(wxCommandEvent&) {
  if (PanelPowerOn(console.machine)) RefreshPanel();
}

void OperatorPanel::OnButtonPowerOff(wxCommandEvent&) {
  if (PanelPowerOff(console.machine)) RefreshPanel();
}

// A refused step has logged why (no power, AUTOMATIC, a run in progress).
void OperatorPanel::OnButtonHalfStep(wxCommandEvent&) {
  if (PanelHalfStep(console.machine)) RefreshPanel();
  else console.FlushLog();
}

// The release of the button: one instruction, unless the hold has been
// repeating them.
void OperatorPanel::OnButtonMultiStep(wxCommandEvent&) {
  // A release within the first 500 ms ends the delay here, so a short press gives one step and no
  // repeat begins after it.
  stepRepeat.Stop();
  // After a hold the release still arrives as a click. The flag uses it up, or each hold would end
  // with one instruction too many.
  if (stepRepeated) {
    stepRepeated = false;
    return;
  }
  if (PanelMultipleStep(console.machine)) RefreshPanel();
  else console.FlushLog();
}

// Serves both stages of a hold: the single shot that ends the delay and the periodic ticks after
// it.
void OperatorPanel::OnStepRepeat(wxTimerEvent&) {
  // The button can stop being pressed without a click reaching OnButtonMultiStep, so the repeat
  // checks for itself and ends.
  if (!multipleStep->IsPressed()) {
    stepRepeat.Stop();
    return;
  }
  // Set before the step is tried, so a refused step counts too: the release then does not try
  // again and log the same refusal twice.
  stepRepeated = true;
  // A single-shot timer is no longer running when its event arrives, so the first call starts the
  // periodic one. Later ticks find it running and leave its rhythm alone.
  if (!stepRepeat.IsRunning()) stepRepeat.Start(kStepRepeatPeriodMs, wxTIMER_CONTINUOUS);
  if (PanelMultipleStep(console.machine)) {
    RefreshPanel();
  } else {
    // Said once: a held button that can't step stops repeating.
    stepRepeat.Stop();
    console.FlushLog();
  }
}

// ---------------------------------------------------------------------------
// Switches and the knob

// MANUAL during a run stops it between two instructions and waits for the
// worker to end, so the lamps show where it stopped.
// A switch's click asks for a position (the event's int: 0 down, 1 up);
// the machine takes it and the refresh draws the switch where it now is.
void OperatorPanel::OnButtonMode(wxCommandEvent& event) {
  PanelSetManualMode(console.machine, event.GetInt() == 0);
  RefreshPanel();
}

void OperatorPanel::OnButtonInstructionEntry(wxCommandEvent& event) {
  // The bank shares one id, so the event's object tells which switch was clicked. Without a Toggle
  // there is no label to go by, and nothing is set.
  auto* toggle = dynamic_cast<Toggle*>(event.GetEventObject());
  if (!toggle) return;
  PanelSetEntrySwitch(console.machine, false, toggle->GetLabel().utf8_str(), event.GetInt() == 0);
  RefreshPanel();
}

void OperatorPanel::OnButtonMQEntry(wxCommandEvent& event) {
  auto* toggle = dynamic_cast<Toggle*>(event.GetEventObject());
  if (!toggle) return;
  // The second argument names the bank, true for M-Q and false for instruction entry; both use the
  // same labels, S and 1 to 17.
  PanelSetEntrySwitch(console.machine, true, toggle->GetLabel().utf8_str(), event.GetInt() == 0);
  RefreshPanel();
}

void OperatorPanel::OnButtonSense(wxCommandEvent& event) {
  auto* toggle = dynamic_cast<Toggle*>(event.GetEventObject());
  if (!toggle) return;
  PanelSetSenseSwitch(console.machine, toggle->GetLabel().utf8_str(), event.GetInt() == 0);
  RefreshPanel();
}

// Sets only the machine's selector. The knob's picture and the lit legend follow from the refresh,
// so clicks on the knob and on a legend give the same result.
void OperatorPanel::SetKnob(int position) {
  PanelSetLoadSelector(console.machine, position);
  RefreshPanel();
}

// The numbers are those of knobPictures and knobButtons, and must change together with them.
void OperatorPanel::OnButtonCard(wxCommandEvent&) { SetKnob(0); }
void OperatorPanel::OnButtonTape(wxCommandEvent&) { SetKnob(1); }
void OperatorPanel::OnButtonDrum(wxCommandEvent&) { SetKnob(2); }
