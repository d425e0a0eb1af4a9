// The operator's panel of the 701: lamps, push buttons, rocker switches,
// register lamp rows and the load-selector knob at their places on a black
// area, scaled to the window with its proportions kept (or at a zoom the
// operator chose, scrolled). The panel is a view of the machine: every
// refresh draws every lamp, switch, legend and the knob from one snapshot
// (ReadPanelSnapshot), and every handler calls one panel operation of the
// machine and refreshes.
#pragma once

#include <wx/wx.h>

#include <vector>

#include "gui/widgets.h"

class Console;

// Control ids of the panel.
enum {
  ID_PANEL_START = 1001,
  ID_PANEL_RESET = 1002,
  ID_PANEL_RESET_AND_CLEAR = 1003,
  ID_PANEL_LOAD = 1004,
  ID_PANEL_MEMORY_DISPLAY = 1005,
  ID_PANEL_ENTER_MQ = 1006,
  ID_PANEL_ENTER_INSTRUCTION = 1007,
  ID_PANEL_POWER_ON = 1008,
  ID_PANEL_POWER_OFF = 1009,
  ID_PANEL_MODE = 1010,
  ID_PANEL_INSTRUCTION_ENTRY = 1011,
  ID_PANEL_MQ_ENTRY = 1012,
  ID_PANEL_SENSE = 1013,
  ID_PANEL_CARD = 1014,
  ID_PANEL_TAPE = 1015,
  ID_PANEL_DRUM = 1016,
  ID_PANEL_HALF_STEP = 1017,
  ID_PANEL_MULTIPLE_STEP = 1018,
  ID_PANEL_TIMER = 1201,
  ID_PANEL_STEP_REPEAT = 1202,
};

constexpr int kRefreshPeriodMs = 100;
// The panel's design: its size at scale 1.
constexpr int kPanelDesignWidth = 1060, kPanelDesignHeight = 650;
// The scales the panel is drawn at, fitted or zoomed.
constexpr double kPanelLeastScale = 0.5, kPanelGreatestScale = 4.0;

struct PanelSnapshot;

// The knob position a click on the knob's picture (of `size`) at `at`
// turns it to, by the angle around the picture's centre: up and left of
// it CARD (0), straight up TAPE (1), up and right DRUM (2); -1 for a click
// near the centre or straight below it, which leaves the knob as it is.
int KnobPositionAt(const wxPoint& at, const wxSize& size);

class OperatorPanel : public wxScrolledWindow {
 public:
  OperatorPanel(wxWindow* parent, Console& console);
  ~OperatorPanel() override;

  // Lamps and register displays from the machine, then the log flush
  // (paced: the refresh tick's, within the log's share of the thread).
  void RefreshPanel(bool pacedLog = false);

  // The scale the panel is drawn at; 0 fits it to the window (the default),
  // any other value (clamped to kPanelLeastScale..kPanelGreatestScale) is a
  // zoom, scrolled where the window is smaller.
  void SetZoom(double zoom);
  double Zoom() const { return zoom; }
  double PanelScale() const { return scale; }
  // View → Zoom In / Zoom Out: the next step above or below the present
  // scale.
  void ZoomIn();
  void ZoomOut();
  // The knob position drawn (0 CARD, 1 TAPE, 2 DRUM).
  int KnobShown() const { return knobShown; }

  void OnButtonStart(wxCommandEvent& event);
  void OnButtonReset(wxCommandEvent& event);
  void OnButtonResetAndClear(wxCommandEvent& event);
  void OnButtonLoad(wxCommandEvent& event);
  void OnButtonMemoryDisplay(wxCommandEvent& event);
  void OnButtonEnterMQ(wxCommandEvent& event);
  void OnButtonEnterInstruction(wxCommandEvent& event);
  void OnButtonPowerOn(wxCommandEvent& event);
  void OnButtonPowerOff(wxCommandEvent& event);
  void OnButtonMode(wxCommandEvent& event);
  void OnButtonInstructionEntry(wxCommandEvent& event);
  void OnButtonMQEntry(wxCommandEvent& event);
  void OnButtonSense(wxCommandEvent& event);
  void OnButtonCard(wxCommandEvent& event);
  void OnButtonTape(wxCommandEvent& event);
  void OnButtonDrum(wxCommandEvent& event);
  void OnButtonHalfStep(wxCommandEvent& event);
  void OnButtonMultiStep(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnStepRepeat(wxTimerEvent& event);

  // The lights, in panel order.
  BigLight* programStop;
  BigLight* overflow;
  BigLight* instrTime;
  BigLight* execTime;
  BigLight* inputOutput;
  BigLight* power;
  BigLight* ready;
  BigLight* operating;
  // The buttons.
  BigButton* dcOn;
  BigButton* dcOff;
  BigButton* machineCycle;
  BigButton* reset;
  BigButton* resetAndClear;
  BigButton* start;
  BigButton* load;
  BigButton* memoryDisplay;
  BigButton* enterMQ;
  BigButton* enterInstruction;
  BigButton* powerOn;
  BigButton* powerOff;
  // The lamp rows.
  LightArray* senseLights;
  LightArray* accumulator;
  LightArray* memoryRegister;
  LightArray* mqRegister;
  LightArray* instructionCounter;
  LightArray* instructionRegister;
  LightArray* checks;
  Toggle* modeSwitch;
  // The knob's pictures at 1x, and as drawn at the present scale.
  wxBitmap knobPictures[3];
  wxBitmap knobScaled[3];
  PanelPicture* knob;
  wxStaticText* automaticLabel;
  wxStaticText* manualLabel;
  wxTimer timer;

  // Not members of the original layout, kept for tests and the demo:
  Toggle* instructionEntrySwitches[18];
  Toggle* mqEntrySwitches[18];
  Toggle* senseSwitches[6];
  BigButton* knobButtons[3];
  BigButton* halfStep;
  BigButton* multipleStep;
  // Repeats MULTIPLE STEP while it is held down.
  wxTimer stepRepeat;
  bool stepRepeated = false;

 private:
  // A click on a control gives it the focus: the view must not jump.
  bool ShouldScrollToChildOnFocus(wxWindow*) override { return false; }
  Console& console;
  void BuildBank(int x, int y, int width, int id, int count, Toggle** switches);
  void SetKnob(int position);
  // Draws the switches, the knob and the lit legends from the snapshot.
  void ShowSwitches(const PanelSnapshot& snapshot);
  // A legend drawn lit (bright, bold) or dim, at the present scale.
  void StyleLegend(wxStaticText* legend, bool lit);
  // Every control at its design place and size times the scale.
  void ApplyScale();
  double FitScale() const;
  struct Placed {
    wxWindow* control;
    wxRect design;
    wxFont font;
  };
  std::vector<Placed> placed;
  double zoom = 0;
  double scale = 1.0;
  int knobShown = -1;
  int modeLegendsLit[2] = {-1, -1};   // AUTOMATIC, MANUAL as drawn: 1 lit, 0 dim
  wxDECLARE_EVENT_TABLE();
};
