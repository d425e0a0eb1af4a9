// The panel's own controls.
#include "gui/widgets.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/dcmemory.h>

#include "core/glow.h"

// Shared drawing resources: made by the first control that needs them and
// kept for the life of the process (never freed, so they outlive every
// window and the toolkit's own shutdown).
namespace {

// The caller keeps the pointer in a function's static variable, so each font is made once.
wxFont* SwissFont(int points) {
  return new wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
}
// Made at the first call, not at program start, because a wxFont needs the toolkit to be running.
const wxFont& ButtonFont() { static wxFont* f = SwissFont(7); return *f; }
const wxFont& LightFont() { static wxFont* f = SwissFont(7); return *f; }
const wxFont& ArrayFont() { static wxFont* f = SwissFont(7); return *f; }
const wxFont& ArraySmallFont() { static wxFont* f = SwissFont(5); return *f; }
const wxFont& ArrayCaptionFont() { static wxFont* f = SwissFont(6); return *f; }
const wxFont& ToggleFont() { static wxFont* f = SwissFont(6); return *f; }

// A lit lamp is bright; an unlit one dark and greyish, a lamp with its
// glass still there but no light behind it: told apart at a glance.
const wxColour& LampOn() { static wxColour* c = new wxColour(255, 40, 30); return *c; }
const wxColour& LampOff() { static wxColour* c = new wxColour(70, 45, 45); return *c; }
const wxColour& LampLegendOn() { static wxColour* c = new wxColour(0, 0, 0); return *c; }
const wxColour& LampLegendOff() { static wxColour* c = new wxColour(150, 140, 140); return *c; }
// The two halves of a Toggle trade this brush and the next one when its state changes.
const wxBrush& ToggleDark() { static wxBrush* b = new wxBrush(wxColour(60, 60, 60)); return *b; }
const wxBrush& ToggleLight() { static wxBrush* b = new wxBrush(wxColour(150, 150, 150)); return *b; }
const wxBrush& ToggleFrame() { static wxBrush* b = new wxBrush(wxColour(40, 40, 40)); return *b; }

// Posts a click to the parent: queued, handled at the next pass of the loop.
void PostClick(wxWindow* control, wxObject* object) {
  wxWindow* parent = control->GetParent();
  if (!parent) return;
  wxCommandEvent event(wxEVT_BUTTON, control->GetId());
  // A BigButton passes null here. A Toggle passes itself, so the parent's handler can get at the
  // switch that changed.
  event.SetEventObject(object);
  // wxPostEvent queues a copy, so the local event may go out of scope.
  wxPostEvent(parent, event);
}

}  // namespace

wxFont ScaledFont(const wxFont& font, double scale) {
  wxFont scaled = font;
  if (scale != 1.0) scaled.SetFractionalPointSize(font.GetFractionalPointSize() * scale);
  return scaled;
}

// The area a control draws in at 1x, with the context set to its scale.
static wxRect DesignArea(wxDC& dc, const wxWindow* control, double scale) {
  dc.SetUserScale(scale, scale);
  const wxSize client = control->GetClientSize();
  return wxRect(0, 0, static_cast<int>(std::lround(client.x / scale)),
                static_cast<int>(std::lround(client.y / scale)));
}

// Only the width and height of `rect` are used. The text is placed from the origin of the device
// context, so a rectangle must start at 0, 0.
void DrawCenteredLines(wxDC& dc, const wxString& text, const wxRect& rect) {
  int lines = 1;
  for (wxUniChar c : text) {
    if (c == '\n') ++lines;
  }
  // With a character height of 10 a line takes 13 pixels. Two lines in a height of 40 start at (40
  // - 26) / 2 = 7, and the second is at 20.
  const int lineHeight = static_cast<int>(1.3 * dc.GetCharHeight());
  int y = (rect.height - lines * lineHeight) / 2;
  wxString rest;
  wxString line = text.BeforeFirst('\n', &rest);
  // An empty line ends the loop, so an empty text draws nothing and a blank line cuts the text off
  // there.
  while (!line.empty()) {
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(line, &width, &height);
    dc.DrawText(line, (rect.width - width) / 2, y);
    y += lineHeight;
    // BeforeFirst fills `rest` while it reads its own string, so it has to read from a copy.
    const wxString remainder = rest;
    line = remainder.BeforeFirst('\n', &rest);
  }
}

// ---------------------------------------------------------------------------
// BigButton

wxBEGIN_EVENT_TABLE(BigButton, wxControl)
  EVT_LEFT_DOWN(BigButton::OnLeftDown)
  // A quick second press arrives as a double click: it is a press too.
  EVT_LEFT_DCLICK(BigButton::OnLeftDown)
  EVT_LEFT_UP(BigButton::OnLeftUp)
  EVT_LEAVE_WINDOW(BigButton::OnLeave)
  EVT_PAINT(BigButton::OnPaint)
wxEND_EVENT_TABLE()

BigButton::BigButton(wxWindow* parent, wxWindowID id, const wxString& label_,
                     const wxPoint& pos, const wxSize& size, bool labelOnly_)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), labelOnly(labelOnly_), label(label_) {
  SetFont(ButtonFont());
  SetBackgroundColour(*wxBLACK);
  // Tells the toolkit not to erase the background first. OnPaint covers the whole area itself, and
  // erasing as well would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void BigButton::OnLeftDown(wxMouseEvent&) {
  // A press only changes the look. The click is sent on release.
  pressed = true;
  Refresh(false);
}

void BigButton::OnLeftUp(wxMouseEvent&) {
  // A release without a press on this button, or after the mouse has left it, is not a click.
  if (!pressed) return;
  pressed = false;
  Refresh(false);
  PostClick(this, nullptr);
}

void BigButton::OnLeave(wxMouseEvent&) {
  if (!pressed) return;
  // Leaving calls the press off: coming back with the button still held and letting go sends
  // nothing.
  pressed = false;
  Refresh(false);
}

void BigButton::SetLit(bool value) {
  if (value == lit) return;
  lit = value;
  Refresh(false);
}

void BigButton::OnPaint(wxPaintEvent&) {
  DCPlus dc(this);
  const wxRect area = DesignArea(dc, this, scale);
  if (labelOnly) {
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
  } else if (pressed) {
    dc.GradientFillLinear(area, wxColour(60, 60, 60), wxColour(10, 10, 10), wxDOWN);
  } else {
    dc.GradientFillLinear(area, wxColour(80, 80, 80), wxColour(30, 30, 30), wxDOWN);
  }
  // A bare legend that is not lit is dim; a lit one bright and bold.
  wxFont font = ButtonFont();
  if (labelOnly && lit) font.SetWeight(wxFONTWEIGHT_BOLD);
  dc.SetFont(font);
  dc.SetTextForeground(lit ? *wxYELLOW : wxColour(90, 90, 90));
  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.DrawCenteredLines(label, area);
}

// ---------------------------------------------------------------------------
// BigLight

wxIMPLEMENT_DYNAMIC_CLASS(BigLight, wxControl);

wxBEGIN_EVENT_TABLE(BigLight, wxControl)
  EVT_PAINT(BigLight::OnPaint)
wxEND_EVENT_TABLE()

BigLight::BigLight(wxWindow* parent, const wxString& label, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, wxID_ANY, pos, size, wxBORDER_NONE) {
  SetFont(LightFont());
  SetLabel(label);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void BigLight::SetOn(bool value) {
  // Setting the same value again costs no repaint, so this may be called on every refresh.
  if (value == on) return;
  on = value;
  Refresh(false);
}

void BigLight::OnPaint(wxPaintEvent&) {
  DCPlus dc(this);
  const wxRect area = DesignArea(dc, this, scale);
  dc.SetBrush(wxBrush(on ? LampOn() : LampOff()));
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(area);
  dc.SetFont(LightFont());
  dc.SetTextForeground(on ? LampLegendOn() : LampLegendOff());
  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.DrawCenteredLines(GetLabel(), area);
}

// ---------------------------------------------------------------------------
// Toggle

wxBEGIN_EVENT_TABLE(Toggle, wxControl)
  EVT_LEFT_DOWN(Toggle::OnLeftDown)
  EVT_LEFT_DCLICK(Toggle::OnLeftDown)
  EVT_LEFT_UP(Toggle::OnLeftUp)
  EVT_LEAVE_WINDOW(Toggle::OnLeave)
  EVT_PAINT(Toggle::OnPaint)
wxEND_EVENT_TABLE()

Toggle::Toggle(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
               const wxSize& size, bool framed_)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), framed(framed_) {
  SetFont(ToggleFont());
  SetLabel(label);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    Refresh(false);
    event.Skip();
  });
}

wxRect Toggle::Body() const {
  const wxSize client = GetClientSize();
  if (!framed) return wxRect(client);
  // The frame is an eighth of the narrower side, at least a pixel.
  const int f = std::max(1, std::min(client.x, client.y) / 8);
  return wxRect(f, f, client.x - 2 * f, client.y - 2 * f);
}

wxRect Toggle::UpperHalf() const {
  const wxRect body = Body();
  return wxRect(body.x, body.y, body.width, body.height / 2);
}

wxRect Toggle::LowerHalf() const {
  const wxRect upper = UpperHalf();
  return wxRect(upper.x, upper.y + upper.height, upper.width, Body().height - upper.height);
}

void Toggle::SetState(int position) {
  position = position ? 1 : 0;
  if (position == state) return;
  state = position;
  Refresh(false);
}

void Toggle::OnLeftDown(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  if (UpperHalf().Contains(at)) {
    pressed = 1;
  } else if (LowerHalf().Contains(at)) {
    pressed = 0;
  }
  Refresh(false);
}

void Toggle::OnLeftUp(wxMouseEvent&) {
  const int asked = pressed;
  pressed = -1;
  Refresh(false);
  if (asked < 0 || asked == state) return;
  wxWindow* parent = GetParent();
  if (!parent) return;
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  click.SetInt(asked);
  wxPostEvent(parent, click);
}

// A press stays set when the mouse leaves; the next release over the
// switch reports it.
void Toggle::OnLeave(wxMouseEvent&) {}

void Toggle::OnPaint(wxPaintEvent&) {
  DCPlus dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  if (framed) {
    dc.SetBrush(ToggleFrame());
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(wxRect(GetClientSize()));
  }
  const int shown = pressed >= 0 ? pressed : state;
  const wxRect upper = UpperHalf(), lower = LowerHalf();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(shown ? ToggleDark() : ToggleLight());
  dc.DrawRectangle(upper);
  dc.SetBrush(shown ? ToggleLight() : ToggleDark());
  dc.DrawRectangle(lower);
  dc.SetFont(ScaledFont(ToggleFont(), scale));
  dc.SetTextForeground(shown ? wxColour(140, 140, 140) : *wxYELLOW);
  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.DrawCenteredLines(GetLabel(), wxRect(0, 0, upper.width, upper.height + 2));
}

// ---------------------------------------------------------------------------
// LightArray

wxBEGIN_EVENT_TABLE(LightArray, wxPanel)
  EVT_PAINT(LightArray::OnPaint)
wxEND_EVENT_TABLE()

LightArray::LightArray(wxWindow* parent, const wxString& title_, const wxPoint& pos,
                       const wxSize& size)
    : wxPanel(parent, wxID_ANY, pos, size, wxBORDER_NONE), title(title_) {
  SetFont(ArrayFont());
  SetBackgroundColour(*wxBLACK);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void LightArray::Configure(int style_) {
  // The labels and `wide` must be set before this call. Without labels nothing is changed, not
  // even the style.
  if (labels.IsEmpty()) return;
  // A first label longer than five characters widens the panel by 9 pixels a lamp, while the lamps
  // keep their pitch.
  const int extra = labels[0].length() > 5 ? 9 : 0;
  style = style_;
  pitch = wide ? 50 : 20;
  // Zero means not measured yet. The font depends on `wide`, so the height is taken again at the
  // next use.
  charHeight = 0;
  // 36 narrow lamps with short labels give 20 * 36 + 10 = 730 pixels.
  SetSize((pitch + extra) * LampCount() + 10, GetSize().y);
}

void LightArray::SetScale(double value) {
  if (value == scale) return;
  scale = value;
  bandBase = wxImage();
  Refresh(false);
}

wxPoint LightArray::DesignCentre(int index) const {
  if (charHeight == 0) {
    wxClientDC dc(const_cast<LightArray*>(this));
    dc.SetFont(wide ? ArraySmallFont() : ArrayFont());
    charHeight = dc.GetCharHeight();
  }
  const int x = index * pitch + 8;
  return wxPoint(x + 6 + (wide ? 10 : 0), charHeight + 14);
}

wxPoint LightArray::LampCentre(int index) const {
  const wxPoint c = DesignCentre(index);
  return wxPoint(static_cast<int>(std::lround(c.x * scale)), static_cast<int>(std::lround(c.y * scale)));
}

void LightArray::SetValue(uint64_t newValue) {
  // While the lamps glow, an equal value still needs a repaint, because they show levels and not
  // the bits of `value`.
  if (newValue == value && !glowing) return;
  value = newValue;
  glowing = false;
  // Only the band of lamps is repainted, not the legends and the title.
  RefreshRect(LampBand(), false);
}

void LightArray::SetLevels(const uint8_t* newLevels) {
  // The caller must supply a level for each lamp, up to 64. Entry 0 belongs to the rightmost lamp,
  // as bit 0 does in SetValue.
  const int n = std::min(LampCount(), 64);
  // Stored levels count as shown only while `glowing` is set. After a SetValue they are out of
  // date and equal ones must be drawn again.
  if (glowing && std::equal(newLevels, newLevels + n, levels)) return;
  std::copy(newLevels, newLevels + n, levels);
  glowing = true;
  RefreshRect(LampBand(), false);
}

bool LightArray::SeparatorBefore(int i) const {
  switch (style) {
    case MarkedWord:
    case Word:
      // With a label on lamp 2 the lines come before lamps 1, 3, 5, 8, 11 and so on. Without it,
      // the one before lamp 3 is left out.
      return i == 1 || (i == 3 && !labels[2].empty()) || (i > 2 && (i + 1) % 3 == 0);
    case OctalGroups:
      return i > 0 && i % 3 == 0;
    case Instruction:
      // Lines come before lamps 1, 3, 6, 9 and so on: groups of three, with the first lamp set
      // apart.
      return i > 0 && (i % 3 == 0 || i == 1);
    default:
      return false;
  }
}

// In the design's coordinates: the context is at the control's scale.
void LightArray::DrawStatic(wxDC& dc) {
  const wxRect area = DesignArea(dc, this, scale);
  const int w = area.width, h = area.height;
  const int n = LampCount();
  dc.SetPen(*wxMEDIUM_GREY_PEN);
  dc.SetTextForeground(*wxYELLOW);
  dc.SetBackgroundMode(wxTRANSPARENT);
  if (style != Plain) {
    const wxPoint frame[4] = {{1, h - 2}, {1, 2}, {w - 2, 2}, {w - 2, h - 2}};
    dc.DrawLines(4, frame);
  }
  dc.SetFont(wide ? ArraySmallFont() : ArrayFont());
  const int ch = DesignCentre(0).y - 14;
  dc.SetBrush(*wxBLACK_BRUSH);
  for (int i = 0; i < n; ++i) {
    const int x = i * pitch + 8;
    if (!labels[i].empty()) {
      wxCoord lw = 0, lh = 0;
      dc.GetTextExtent(labels[i], &lw, &lh);
      dc.DrawText(labels[i], (pitch - lw) / 2 + x - 3 - (wide ? 6 : 0), ch - 4);
    }
    if (SeparatorBefore(i)) dc.DrawLine(x - 4, 2, x - 4, 25);
  }
  dc.SetBrush(*wxMEDIUM_GREY_BRUSH);
  dc.SetPen(*wxBLACK_PEN);
  static const int kMarkedWordMarks[] = {2, 8, 20, 21, 26};
  static const int kInstructionMarks[] = {1, 6};
  if (style == MarkedWord) {
    for (int d : kMarkedWordMarks) dc.DrawCircle(d * pitch + 8 - 3, 3, 3);
  } else if (style == Instruction) {
    for (int d : kInstructionMarks) dc.DrawCircle(d * pitch + 8 - 3, 3, 3);
    dc.SetFont(ArrayCaptionFont());
    dc.DrawText("SIGN", 5, 35);
    dc.DrawText("OPERATION PART", 42, 35);
    dc.DrawText("A  D  D  R  E  S  S     P  A  R  T", 190, 35);
  }
  if (!title.empty()) {
    dc.SetFont(ArrayFont());
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(title, &tw, &th);
    dc.DrawText(title, static_cast<int>((w - tw) * 0.5), h - ch + 2);
  }
  dc.SetUserScale(1.0, 1.0);
}

namespace {

// A lamp's picture, kLampSprite pixels square around its centre at 1x: its
// socket (for a lamp with a legend) and its glass at one brightness level.
// Drawn once for each size the panel is shown at with the toolkit's
// circles, then only copied: a row of lamps repainted is a few dozen
// copies of small images and one bitmap, where drawing the circles anew
// cost the panel several per cent of a core.
constexpr int kLampSprite = 15;

int SpriteSize(double scale) { return std::max(5, static_cast<int>(std::lround(kLampSprite * scale))) | 1; }

const wxImage& LampPicture(bool socket, int level, double scale) {
  // The pictures of the last two sizes asked for (a resize goes through
  // many, a zoom switches between two).
  struct Set {
    int size = 0;
    std::vector<wxImage> pictures;
  };
  static Set* const kSets = new Set[2];
  static int next = 0;
  const int size = SpriteSize(scale);
  Set* set = kSets[0].size == size ? &kSets[0] : kSets[1].size == size ? &kSets[1] : nullptr;
  if (set == nullptr) {
    set = &kSets[next];
    next ^= 1;
    set->size = size;
    set->pictures.clear();
    const double s = static_cast<double>(size) / kLampSprite;
    for (int withSocket = 0; withSocket < 2; ++withSocket) {
      for (int l = 0; l < kLampLevels; ++l) {
        // An unlit lamp is a dark grey glass; a lit one bright yellow.
        const int v = 110 + (255 - 110) * l / (kLampLevels - 1);
        const wxColour glass = l == 0 ? wxColour(50, 50, 50) : wxColour(v, v, v / 4);
        wxBitmap bitmap(size, size, 24);
        {
          wxMemoryDC dc(bitmap);
          dc.SetBackground(*wxBLACK_BRUSH);
          dc.Clear();
          dc.SetUserScale(s, s);
          const double c = kLampSprite / 2.0;
          if (withSocket) {
            dc.SetPen(*wxMEDIUM_GREY_PEN);
            dc.SetBrush(*wxBLACK_BRUSH);
            dc.DrawCircle(wxPoint(static_cast<int>(c), static_cast<int>(c)), 6);
          }
          // A place without a socket shows nothing until its bit lights it.
          if (withSocket || l != 0) {
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(glass));
            dc.DrawCircle(wxPoint(static_cast<int>(c), static_cast<int>(c)), 5);
          }
        }
        set->pictures.push_back(bitmap.ConvertToImage());
      }
    }
  }
  return set->pictures[(socket ? kLampLevels : 0) + level];
}

}  // namespace

void LightArray::DrawLamps(wxDC& dc) {
  const wxRect band = LampBand();
  if (band.IsEmpty()) return;
  if (!bandBase.IsOk() || bandBase.GetWidth() != band.width || bandBase.GetHeight() != band.height) {
    wxBitmap whole(GetClientSize().x, band.GetBottom() + 1, 24);
    {
      wxMemoryDC memory(whole);
      memory.SetBackground(*wxBLACK_BRUSH);
      memory.Clear();
      DrawSockets(memory);
    }
    bandBase = whole.GetSubBitmap(band).ConvertToImage();
  }
  wxImage picture = bandBase.Copy();
  const int n = LampCount();
  const int sprite = SpriteSize(scale);
  for (int i = 0; i < n; ++i) {
    const int bit = n - 1 - i;
    const bool lit = bit < 64 && ((value >> bit) & 1);
    const int level = glowing ? (bit < 64 ? levels[bit] : 0) : (lit ? kLampLevels - 1 : 0);
    const wxPoint centre = LampCentre(i);
    picture.Paste(LampPicture(!labels[i].empty(), level, scale), centre.x - sprite / 2,
                  centre.y - band.y - sprite / 2);
  }
  dc.DrawBitmap(wxBitmap(picture), band.x, band.y);
}

void LightArray::OnPaint(wxPaintEvent&) {
  DCPlus dc(this);
  // A repaint of the lamp band alone (SetValue, SetLevels) is one bitmap:
  // the band with its sockets and lamps, no legends.
  const wxRect band = LampBand();
  wxRegion outside{wxRect(GetClientSize())};
  // What remains is the part outside the band that needs painting. If it is empty, the legends on
  // screen are still good and aren't redrawn.
  outside.Subtract(band);
  outside.Intersect(GetUpdateRegion());
  if (!outside.IsEmpty()) {
    dc.SetBackground(*wxBLACK_BRUSH);
    // This clears the band as well, so the lamps must be drawn after it.
    dc.Clear();
    DrawStatic(dc);
  }
  DrawLamps(dc);
}

wxRect LightArray::LampBand() const {
  const int sprite = SpriteSize(scale);
  const int centreY = LampCentre(0).y;
  return wxRect(0, centreY - sprite / 2, GetClientSize().x, sprite);
}

// The sockets and separators of the band, drawn at the control's scale.
void LightArray::DrawSockets(wxDC& dc) {
  const wxRect area = DesignArea(dc, this, scale);
  const int h = area.height, w = area.width;
  const int ch = DesignCentre(0).y - 14;
  dc.SetPen(*wxMEDIUM_GREY_PEN);
  if (style != Plain) {
    dc.DrawLine(1, 2, 1, h - 2);
    dc.DrawLine(w - 2, 2, w - 2, h - 2);
  }
  dc.SetBrush(*wxBLACK_BRUSH);
  for (int i = 0; i < LampCount(); ++i) {
    const int x = i * pitch + 8;
    if (!labels[i].empty()) dc.DrawCircle(x + 6 + (wide ? 10 : 0), ch + 14, 6);
    if (SeparatorBefore(i)) dc.DrawLine(x - 4, 2, x - 4, 25);
  }
  dc.SetUserScale(1.0, 1.0);
}

// ---------------------------------------------------------------------------
// PanelPicture

PanelPicture::PanelPicture(wxWindow* parent, const wxBitmap& bitmap_, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, wxID_ANY, pos, size, wxBORDER_NONE), bitmap(bitmap_) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &PanelPicture::OnPaint, this);
}

void PanelPicture::SetBitmap(const wxBitmap& value) {
  bitmap = value;
  Refresh(false);
}

void PanelPicture::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0);
}

// ---------------------------------------------------------------------------
// ButtonModified

wxBEGIN_EVENT_TABLE(ButtonModified, wxButton)
  EVT_LEFT_DOWN(ButtonModified::OnLeftDown)
wxEND_EVENT_TABLE()

void ButtonModified::OnLeftDown(wxMouseEvent& event) {
  // Remembered from the press, because the button event that follows doesn't carry the state of
  // the Ctrl key.
  controlDown = event.ControlDown();
  // Passes the press on to the button's own handling, without which it would never send a click.
  event.Skip();
}
