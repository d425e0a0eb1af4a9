// The printer's paper in the components window: the 716's fanfold paper,
// drawn at each refresh from the printer's paper (Units::paper, read with
// machine access): sprocket strips with their holes, bars of three lines
// alternately green and white, the fold every 66 lines, and a mark at the
// first line of each run. The view keeps no lines of its own.
//
// Printer > Print... prints the same sheets through the toolkit's printing
// dialog (PaperPrintout).
#pragma once

#include <wx/print.h>
#include <wx/scrolwin.h>

#include <string>
#include <vector>

#include "core/machine.h"

class PaperView : public wxScrolledCanvas {
 public:
  PaperView(wxWindow* parent, Machine& machine, const wxPoint& pos, const wxSize& size);

  // Brings the view up to the paper: its length, and the newest line in
  // view when the view was at the end (or the paper was changed).
  void ShowPaper();
  // The paper's text, one line and "\n" each, as the view shows it.
  wxString GetValue() const;
  int GetNumberOfLines() const;

  int LineHeight() const { return lineHeight_; }

 private:
  void OnPaint(wxPaintEvent& event);
  Machine& machine_;
  wxFont font_;
  int charWidth_ = 8;
  int lineHeight_ = 16;
  size_t lines_ = 0;
  uint64_t printed_ = 0;
};

// The paper's pages for the printer: the lines copied when the printout is
// made, so a run may go on printing.
class PaperPrintout : public wxPrintout {
 public:
  explicit PaperPrintout(Machine& machine);
  bool HasPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* selectionFrom, int* selectionTo) override;
  bool OnPrintPage(int page) override;

 private:
  std::vector<std::string> lines_;
  std::vector<bool> beginsRun_;
  int Pages() const;
};
