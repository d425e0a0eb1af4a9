// The panel's own controls: push buttons, lamps, rocker switches and lamp
// rows, drawn by the program itself, and a standard button that remembers
// the Ctrl key.
//
// Every control paints in its paint handler (GTK 3 does not show drawing
// done outside one); a state change asks for a repaint of the part that
// changed. Clicks reach the parent as wxEVT_BUTTON events with the control's
// id, posted (queued), never processed on the spot.
#pragma once

#include <wx/wx.h>

#include <cstdint>

// Draws a legend of lines separated by "\n", centred as a block in a
// width x height area whose top-left corner is the control's origin. An
// empty line ends the legend.
void DrawCenteredLines(wxDC& dc, const wxString& text, const wxRect& rect);

// The drawing context every control paints through.
class DCPlus : public wxPaintDC {
 public:
  explicit DCPlus(wxWindow* window) : wxPaintDC(window) {}
  ~DCPlus() override = default;
  void DrawCenteredLines(const wxString& text, const wxRect& rect) {
    ::DrawCenteredLines(*this, text, rect);
  }
};

// A grey push button with a yellow legend, or (labelOnly) a bare legend
// that works as a hot spot. Posts wxEVT_BUTTON on a release after a press;
// a press dragged out of the button is cancelled.
class BigButton : public wxControl {
 public:
  BigButton(wxWindow* parent, wxWindowID id, const wxString& label,
            const wxPoint& pos, const wxSize& size, bool labelOnly = false);
  bool IsPressed() const { return pressed; }
  const wxString& Legend() const { return label; }

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);

  bool pressed = false;
  bool labelOnly;
  wxString label;
  wxDECLARE_EVENT_TABLE();
};

// A rectangular indicator lamp: bright red when on, a dark greyish red
// with a grey legend when off.
class BigLight : public wxControl {
 public:
  BigLight() = default;
  BigLight(wxWindow* parent, const wxString& label, const wxPoint& pos, const wxSize& size);
  void SetOn(bool value);
  bool IsOn() const { return on; }

 private:
  void OnPaint(wxPaintEvent& event);

  bool on = false;
  wxDECLARE_DYNAMIC_CLASS(BigLight);
  wxDECLARE_EVENT_TABLE();
};

// A two-position rocker. A press in the upper half puts it up (1), in the
// lower half down (0); the release reports a change of position to the
// parent, with the toggle as the event object.
class Toggle : public wxControl {
 public:
  Toggle(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
         const wxSize& size, bool framed = false);
  int GetState() const { return reportedState; }
  int PressedState() const { return state; }
  const wxRect& UpperHalf() const { return upperHalf; }
  const wxRect& LowerHalf() const { return lowerHalf; }

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);

  uint8_t state = 1;
  uint8_t reportedState = 1;
  uint8_t framed;
  wxRect upperHalf, lowerHalf, whole, body;
  wxDECLARE_EVENT_TABLE();
};

enum LightArrayStyle { Plain = 0, MarkedWord = 1, OctalGroups = 2, Instruction = 3, Word = 4 };

// A row of round lamps showing the low bits of a value, leftmost lamp the
// highest bit, with a legend per lamp, separators, field marks and a title.
class LightArray : public wxPanel {
 public:
  LightArray(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size);
  void Configure(int style);
  void SetValue(uint64_t value);
  // During a run: each lamp's brightness level (core/glow.h), levels[b] for
  // the lamp of bit b; SetValue shows exact lamps again.
  void SetLevels(const uint8_t* levels);
  bool Glowing() const { return glowing; }
  int LevelOf(int bit) const { return glowing ? levels[bit] : 0; }
  uint64_t GetValue() const { return value; }
  int LampCount() const { return static_cast<int>(labels.GetCount()); }
  int Pitch() const { return pitch; }
  int Style() const { return style; }
  wxPoint LampCentre(int index) const;

  wxArrayString labels;   // filled by the builder before Configure
  bool wide = false;      // set by the builder before Configure

 private:
  void OnPaint(wxPaintEvent& event);
  void DrawStatic(wxDC& dc);
  void DrawLamps(wxDC& dc);
  void DrawSockets(wxDC& dc);
  wxRect LampBand() const;
  // The band of lamps without them (sockets, separators, frame), made once
  // for the control's width; each repaint copies it, puts each lamp's
  // picture in and draws it with one bitmap.
  wxImage bandBase;
  mutable int charHeight = 0;   // of the lamp legends' font, measured once
  bool SeparatorBefore(int i) const;

  int pitch = 20;
  wxString title;
  int style = Plain;
  uint64_t value = 0;
  bool glowing = false;
  uint8_t levels[64] = {};
  wxDECLARE_EVENT_TABLE();
};

// A standard button that remembers whether Ctrl was held at the last press.
class ButtonModified : public wxButton {
 public:
  ButtonModified(wxWindow* parent, wxWindowID id, const wxString& label,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize)
      : wxButton(parent, id, label, pos, size) {}
  bool WasControlDown() const { return controlDown; }
  void SetControlDown(bool down) { controlDown = down; }

 private:
  void OnLeftDown(wxMouseEvent& event);

  bool controlDown = false;
  wxDECLARE_EVENT_TABLE();
};
