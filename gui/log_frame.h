// The log window: every message, STOP line and printed line, in the order
// they came.
#pragma once

#include <wx/wx.h>

class LogFrame : public wxFrame {
 public:
  LogFrame(const wxString& title, const wxPoint& pos);
  wxTextCtrl* text = nullptr;

  // Appends a block at the end, keeping at most kLogKeepCharacters: past
  // that the oldest lines are dropped (a GTK text view slows down with
  // tens of megabytes of text).
  void Append(const wxString& block);
};
constexpr long kLogKeepCharacters = 4000000;
constexpr long kLogTrimCharacters = 1000000;
