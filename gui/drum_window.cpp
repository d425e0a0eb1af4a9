// The drum window.
#include "gui/drum_window.h"

#include <string>

#include "core/machine.h"
#include "gui/seams.h"
#include "tools/operator_desk.h"


// Writes drum words as text and shows one drum's words in a virtual list. RefreshFromDrum reads
// the chosen drum into words_, and the list asks Cell for the rows in view, so the item count and
// words_ must change together. Choosing a drum and showing the window both lead to that refresh,
// which does nothing while the window is hidden.
wxString DrumWordOctal(uint64_t word) {
  return wxString::Format("%c %012llo", (word & kUnitSignBit) ? '-' : '+',
                          static_cast<unsigned long long>(word & kMagnitudeMask));
}

wxString DrumWordDecimal(uint64_t word) {
  // Sign and magnitude are printed apart, so a zero with its sign bit set shows as "-0".
  return wxString::Format("%c%llu", (word & kUnitSignBit) ? '-' : '+', static_cast<unsigned long long>(word & kMagnitudeMask));
}

// The list draws only the rows in view, from the window's copy.
class DrumList : public wxListCtrl {
 public:
  DrumList(DrumWindow* owner)
      : wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES),
        owner_(owner) {
    InsertColumn(0, "Address", wxLIST_FORMAT_RIGHT, 80);
    InsertColumn(1, "Octal", wxLIST_FORMAT_LEFT, 150);
    InsertColumn(2, "Decimal", wxLIST_FORMAT_RIGHT, 140);
  }
  wxString OnGetItemText(long item, long column) const override { return owner_->Cell(item, column); }

 private:
  DrumWindow* owner_;
};

DrumWindow::DrumWindow(wxWindow* parent, Machine& machine)
    : wxFrame(parent, wxID_ANY, "Drum Contents", wxDefaultPosition, wxSize(420, 520),
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT),
      machine_(machine) {
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  wxArrayString drums;
  for (int d = 1; d <= 4; ++d) drums.Add(wxString::Format("Drum %d", d));
  drumChoice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, drums);
  drumChoice->SetSelection(0);
  drumChoice->SetToolTip("The drum whose words are shown");
  summary = new wxStaticText(panel, wxID_ANY, "");
  top->Add(drumChoice, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  top->Add(summary, 1, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  sizer->Add(top, 0, wxEXPAND);
  // The list is made with the window as parent because it keeps that pointer for Cell; it then
  // moves to the panel whose sizer lays it out.
  list = new DrumList(this);
  list->Reparent(panel);
  list->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
  sizer->Add(list, 1, wxEXPAND | wxALL, 4);
  panel->SetSizer(sizer);
  drumChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowDrum(drumChoice->GetSelection() + 1); });
  // An ordinary close only hides the window; a close that can't be vetoed goes on to destroy it.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) {
      Hide();
      event.Veto();
    } else {
      event.Skip();
    }
  });
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    // Nothing is read while hidden, so the copy may be out of date by now.
    if (event.IsShown()) RefreshFromDrum();
    event.Skip();
  });
}

void DrumWindow::ShowDrum(int drum) {
  if (drum < 1 || drum > 4) return;
  drum_ = drum;
  drumChoice->SetSelection(drum - 1);
  RefreshFromDrum();
}

void DrumWindow::RefreshFromDrum() {
  if (!IsShown()) return;
  std::vector<uint64_t> words;
  std::string error;
  if (!ReadDrumWords(machine_, drum_, &words, &error)) {
    summary->SetLabel(wxString::FromUTF8(error.c_str()));
  } else {
    summary->SetLabel(wxString::Format("%zu word%s", words.size(), words.size() == 1 ? "" : "s"));
  }
  // Unchanged words skip the redraw. The summary above is set either way, so an error still shows.
  if (words == words_ && list->GetItemCount() == Rows()) return;
  words_ = std::move(words);
  list->SetItemCount(Rows());
  list->Refresh();
}

wxString DrumWindow::Cell(long row, long column) const {
  if (row < 0 || row >= Rows()) return "";
  const uint64_t word = words_[static_cast<size_t>(row)];
  switch (column) {
    // Each row is two addresses on from the last: row 5 is address 10.
    case 0: return wxString::Format("%ld", 2 * row);
    case 1: return DrumWordOctal(word);
    default: return DrumWordDecimal(word);
  }
}
