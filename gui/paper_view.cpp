// The printer's paper, on the screen and on a printer.
#include "gui/paper_view.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "io/units.h"
#include "tools/paper_file.h"

namespace {

const wxColour kBar(static_cast<unsigned char>(fanfold::kBarRed * 255),
                    static_cast<unsigned char>(fanfold::kBarGreen * 255),
                    static_cast<unsigned char>(fanfold::kBarBlue * 255));
const wxColour kSheet(252, 252, 246);
const wxColour kInk(30, 30, 30);
const wxColour kRunMark(180, 25, 25);
const wxColour kHole(200, 200, 200);

// The sheet's parts in print positions (character widths): a sprocket
// strip, the margin between strip and text, the text, the margin again.
constexpr double kStripChars = fanfold::kSprocketStripInches * fanfold::kCharactersPerInch;
constexpr double kTextLeftChars = fanfold::kTextLeftInches * fanfold::kCharactersPerInch;
constexpr double kSheetChars = fanfold::kPageWidthInches * fanfold::kCharactersPerInch;

struct Geometry {
  int charWidth, lineHeight;
  int Strip() const { return static_cast<int>(kStripChars * charWidth); }
  int TextLeft() const { return static_cast<int>(kTextLeftChars * charWidth); }
  int Width() const { return static_cast<int>(kSheetChars * charWidth); }
};

// Lines [first, last) of the sheet, at `top` for line `first`: the bars,
// the strips with their holes (one every three lines), the folds, the run
// marks and the text.
void DrawLines(wxDC& dc, const Geometry& g, int top, size_t first, size_t last,
               const std::vector<std::string>& text, const std::vector<bool>& beginsRun, size_t textFirst) {
  const int strip = g.Strip();
  const int width = g.Width();
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (size_t line = first; line < last; ++line) {
    const int y = top + static_cast<int>(line - first) * g.lineHeight;
    const bool green = (line % fanfold::kLinesPerPage) / fanfold::kLinesPerBar % 2 == 0;
    dc.SetBrush(wxBrush(green ? kBar : kSheet));
    dc.DrawRectangle(strip, y, width - 2 * strip, g.lineHeight);
    dc.SetBrush(wxBrush(kSheet));
    dc.DrawRectangle(0, y, strip, g.lineHeight);
    dc.DrawRectangle(width - strip, y, strip, g.lineHeight);
  }
  // The holes, centred in each half inch (three lines).
  dc.SetPen(wxPen(kHole));
  dc.SetBrush(wxBrush(wxColour(225, 225, 225)));
  const int radius = std::max(2, static_cast<int>(fanfold::kHoleDiameterInches * fanfold::kCharactersPerInch * g.charWidth / 2));
  for (size_t line = first; line < last; ++line) {
    if (line % fanfold::kLinesPerBar != 1) continue;
    const int y = top + static_cast<int>(line - first) * g.lineHeight + g.lineHeight / 2;
    dc.DrawCircle(strip / 2, y, radius);
    dc.DrawCircle(width - strip / 2, y, radius);
  }
  // The strips' perforations and the folds.
  dc.SetPen(wxPen(kHole, 1, wxPENSTYLE_SHORT_DASH));
  const int bottom = top + static_cast<int>(last - first) * g.lineHeight;
  dc.DrawLine(strip, top, strip, bottom);
  dc.DrawLine(width - strip, top, width - strip, bottom);
  for (size_t line = first; line < last; ++line) {
    if (line % fanfold::kLinesPerPage == 0 && line != 0) {
      const int y = top + static_cast<int>(line - first) * g.lineHeight;
      dc.DrawLine(0, y, width, y);
    }
  }
  dc.SetTextForeground(kInk);
  for (size_t line = std::max(first, textFirst); line < last && line - textFirst < text.size(); ++line) {
    const size_t i = line - textFirst;
    const int y = top + static_cast<int>(line - first) * g.lineHeight;
    if (beginsRun[i]) {
      // Where a run's printout begins: a mark in the margin and a thin
      // line across the sheet.
      dc.SetPen(wxPen(kRunMark));
      dc.SetBrush(wxBrush(kRunMark));
      const int x = strip + g.charWidth / 2;
      const wxPoint mark[] = {{x, y + 2}, {x + g.charWidth, y + g.lineHeight / 2}, {x, y + g.lineHeight - 2}};
      dc.DrawPolygon(3, mark);
      if (line != 0) dc.DrawLine(strip, y, width - strip, y);
    }
    dc.DrawText(wxString::FromUTF8(text[i].c_str()), g.TextLeft(), y + (g.lineHeight - dc.GetCharHeight()) / 2);
  }
}

}  // namespace

PaperView::PaperView(wxWindow* parent, Machine& machine, const wxPoint& pos, const wxSize& size)
    : wxScrolledCanvas(parent, wxID_ANY, pos, size, wxVSCROLL | wxHSCROLL | wxBORDER_SUNKEN),
      machine_(machine),
      font_(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(font_);
  wxClientDC dc(this);
  dc.SetFont(font_);
  charWidth_ = std::max(4, dc.GetTextExtent("0").x);
  // Six lines to the inch against ten characters: a line is 10/6 of a
  // character's width high.
  lineHeight_ = std::max(dc.GetCharHeight(), charWidth_ * fanfold::kCharactersPerInch / fanfold::kLinesPerInch);
  SetScrollRate(charWidth_, lineHeight_);
  SetVirtualSize(static_cast<int>(kSheetChars * charWidth_), 0);
  Bind(wxEVT_PAINT, &PaperView::OnPaint, this);
  SetToolTip("The 716's fanfold paper: every line printed since the paper was changed; a red mark "
             "shows where each run's printout begins.");
}

void PaperView::ShowPaper() {
  size_t lines;
  uint64_t printed;
  {
    MachineAccess access(machine_);
    lines = UnitsOf(machine_).paper.Lines();
    printed = UnitsOf(machine_).paper.Printed();
  }
  if (lines == lines_ && printed == printed_) return;
  int viewX, viewY;
  GetViewStart(&viewX, &viewY);
  const int visible = GetClientSize().y / lineHeight_;
  const bool atEnd = viewY + visible >= static_cast<int>(lines_) || lines < lines_;
  lines_ = lines;
  printed_ = printed;
  // The sheet is at least the window's height: bars under the last line.
  SetVirtualSize(static_cast<int>(kSheetChars * charWidth_), static_cast<int>(lines_) * lineHeight_);
  if (atEnd) Scroll(viewX, std::max(0, static_cast<int>(lines_) - visible));
  Refresh();
}

void PaperView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPrepareDC(dc);
  dc.SetFont(font_);
  dc.SetBackground(wxBrush(wxColour(200, 200, 200)));
  dc.Clear();
  int viewX, viewY;
  GetViewStart(&viewX, &viewY);
  const size_t first = static_cast<size_t>(viewY);
  const size_t last = first + static_cast<size_t>(GetClientSize().y / lineHeight_ + 2);
  std::vector<std::string> text;
  std::vector<bool> beginsRun;
  {
    MachineAccess access(machine_);
    const PrinterPaper& paper = UnitsOf(machine_).paper;
    for (size_t i = first; i < std::min(last, paper.Lines()); ++i) {
      text.push_back(paper.Line(i));
      beginsRun.push_back(paper.BeginsRun(i));
    }
  }
  DrawLines(dc, Geometry{charWidth_, lineHeight_}, static_cast<int>(first) * lineHeight_, first, last, text,
            beginsRun, first);
}

wxString PaperView::GetValue() const {
  MachineAccess access(machine_);
  const PrinterPaper& paper = UnitsOf(machine_).paper;
  wxString text;
  for (size_t i = 0; i < paper.Lines(); ++i) text += wxString::FromUTF8(paper.Line(i).c_str()) + "\n";
  return text;
}

int PaperView::GetNumberOfLines() const {
  MachineAccess access(machine_);
  return static_cast<int>(UnitsOf(machine_).paper.Lines());
}

// ---------------------------------------------------------------------------
// On a printer

PaperPrintout::PaperPrintout(Machine& machine) : wxPrintout("IBM 716 printer paper") {
  MachineAccess access(machine);
  const PrinterPaper& paper = UnitsOf(machine).paper;
  for (size_t i = 0; i < paper.Lines(); ++i) {
    lines_.push_back(paper.Line(i));
    beginsRun_.push_back(paper.BeginsRun(i));
  }
}

int PaperPrintout::Pages() const {
  return std::max(1, static_cast<int>((lines_.size() + fanfold::kLinesPerPage - 1) / fanfold::kLinesPerPage));
}

bool PaperPrintout::HasPage(int page) { return page >= 1 && page <= Pages(); }

void PaperPrintout::GetPageInfo(int* minPage, int* maxPage, int* selectionFrom, int* selectionTo) {
  *minPage = *selectionFrom = 1;
  *maxPage = *selectionTo = Pages();
}

// One sheet scaled onto the printer's page: logical units of a tenth of a
// print position, so the 72 positions keep the 716's pitch to the sheet.
bool PaperPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc) return false;
  const int charWidth = 60;
  const Geometry g{charWidth, charWidth * fanfold::kCharactersPerInch / fanfold::kLinesPerInch};
  FitThisSizeToPaper(wxSize(g.Width(), g.lineHeight * fanfold::kLinesPerPage));
  // A face whose figures are as wide as a print position in these units.
  wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
  dc->SetFont(font);
  const int measured = std::max(1, dc->GetTextExtent("0").x);
  font.SetFractionalPointSize(10.0 * charWidth / measured);
  dc->SetFont(font);
  const size_t first = static_cast<size_t>(page - 1) * fanfold::kLinesPerPage;
  const size_t last = first + fanfold::kLinesPerPage;
  std::vector<std::string> text;
  std::vector<bool> beginsRun;
  for (size_t i = first; i < std::min(last, lines_.size()); ++i) {
    text.push_back(lines_[i]);
    beginsRun.push_back(beginsRun_[i]);
  }
  DrawLines(*dc, g, 0, first, last, text, beginsRun, first);
  return true;
}
