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

// A control of the panel drawn at the panel's scale: its place, size and
// drawing are its design at 1x times the scale (the panel sets both).
class PanelScaled {
 public:
  virtual ~PanelScaled() = default;
  virtual void SetScale(double value) { scale = value; }
  double Scale() const { return scale; }

 protected:
  double scale = 1.0;
};

// `font` at `scale` times its size.
wxFont ScaledFont(const wxFont& font, double scale);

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
class BigButton : public wxControl, public PanelScaled {
 public:
  BigButton(wxWindow* parent, wxWindowID id, const wxString& label,
            const wxPoint& pos, const wxSize& size, bool labelOnly = false);
  bool IsPressed() const { return pressed; }
  const wxString& Legend() const { return label; }
  // A bare legend drawn lit (bright and bold, the knob's position) or dim.
  void SetLit(bool lit);
  bool IsLit() const { return lit; }

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);

  bool pressed = false;
  bool labelOnly;
  bool lit = true;
  wxString label;
  wxDECLARE_EVENT_TABLE();
};

// A rectangular indicator lamp: bright red when on, a dark greyish red
// with a grey legend when off.
class BigLight : public wxControl, public PanelScaled {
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

// A two-position rocker, a view of a switch of the machine: SetState puts
// it where the machine's switch is (1 up, 0 down). A press in the upper
// half shows it going up, in the lower half down; the release asks the
// parent for that position with a wxEVT_BUTTON whose int is the position
// asked for (the toggle is the event object). The rocker then stays where
// the machine says it is: a request the machine does not take shows the
// old position again at the next refresh.
class Toggle : public wxControl, public PanelScaled {
 public:
  Toggle(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
         const wxSize& size, bool framed = false);
  // The position drawn: the machine's, as the last refresh gave it.
  int GetState() const { return state; }
  void SetState(int position);
  // The position a press in progress shows, -1 when no press is held.
  int PressedState() const { return pressed; }
  // The two halves in client coordinates at the present size.
  wxRect UpperHalf() const;
  wxRect LowerHalf() const;

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  wxRect Body() const;

  int state = 1;
  int pressed = -1;
  bool framed;
  wxDECLARE_EVENT_TABLE();
};

// A picture drawn by the program (the load-selector knob): a window of its
// own, so that its clicks come with its own coordinates also in a scrolled
// panel.
class PanelPicture : public wxControl {
 public:
  PanelPicture(wxWindow* parent, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size);
  void SetBitmap(const wxBitmap& value);
  const wxBitmap& GetBitmap() const { return bitmap; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxBitmap bitmap;
};

enum LightArrayStyle { Plain = 0, MarkedWord = 1, OctalGroups = 2, Instruction = 3, Word = 4 };

// A row of round lamps showing the low bits of a value, leftmost lamp the
// highest bit, with a legend per lamp, separators, field marks and a title.
class LightArray : public wxPanel, public PanelScaled {
 public:
  LightArray(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size);
  void Configure(int style);
  void SetValue(uint64_t value);
  void SetScale(double value) override;
  // During a run: each lamp's brightness level (core/glow.h), levels[b] for
  // the lamp of bit b; SetValue shows exact lamps again.
  void SetLevels(const uint8_t* levels);
  bool Glowing() const { return glowing; }
  int LevelOf(int bit) const { return glowing ? levels[bit] : 0; }
  uint64_t GetValue() const { return value; }
  int LampCount() const { return static_cast<int>(labels.GetCount()); }
  int Pitch() const { return pitch; }
  int Style() const { return style; }
  // A lamp's centre in client coordinates at the present scale.
  wxPoint LampCentre(int index) const;

  wxArrayString labels;   // filled by the builder before Configure
  bool wide = false;      // set by the builder before Configure

 private:
  void OnPaint(wxPaintEvent& event);
  void DrawStatic(wxDC& dc);
  void DrawLamps(wxDC& dc);
  void DrawSockets(wxDC& dc);
  wxRect LampBand() const;
  // The centre at 1x.
  wxPoint DesignCentre(int index) const;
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
