// The drum window (View -> Drum Contents): one drum's words, a row each,
// with the drum address, the word in octal (sign and twelve digits) and in
// decimal, as the memory window shows memory. It reads the drum's file
// through the operator's desk at the components window's refresh, and not
// at all while it is hidden.
#pragma once

#include <wx/listctrl.h>
#include <wx/wx.h>

#include <cstdint>
#include <vector>

#include "core/machine.h"

class DrumList;

class DrumWindow : public wxFrame {
 public:
  DrumWindow(wxWindow* parent, Machine& machine);
  // Drum 1..4 shown.
  void ShowDrum(int drum);
  int Drum() const { return drum_; }
  // The drum's words read again (nothing while hidden).
  void RefreshFromDrum();
  // The row's texts: address, octal, decimal.
  wxString Cell(long row, long column) const;
  long Rows() const { return static_cast<long>(words_.size()); }

  wxChoice* drumChoice = nullptr;
  wxListCtrl* list = nullptr;
  wxStaticText* summary = nullptr;

 private:
  Machine& machine_;
  int drum_ = 1;
  std::vector<uint64_t> words_;
};

// A drum word as the memory window writes a word: "+ 000000000017" and
// "+15".
wxString DrumWordOctal(uint64_t word);
wxString DrumWordDecimal(uint64_t word);
