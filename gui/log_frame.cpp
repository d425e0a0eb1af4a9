// The log window.
#include "gui/log_frame.h"

#include <algorithm>

#include "gui/console.h"


LogFrame::LogFrame(const wxString& title, const wxPoint& pos)
    : wxFrame(nullptr, wxID_ANY, title, pos, wxDefaultSize, kSecondaryFrameStyle) {
  text = new wxTextCtrl(this, wxID_ANY, "", wxPoint(0, 0), wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
  text->SetFont(wxFont(11, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
}

void LogFrame::Append(const wxString& block) {
  text->AppendText(block);
  const long last = text->GetLastPosition();
  if (last <= kLogKeepCharacters) return;
  // Drop the oldest text in one large piece, at a line boundary, so that
  // trimming is rare and the window shows whole lines.
  long cut = last - (kLogKeepCharacters - kLogTrimCharacters);
  const wxString probe = text->GetRange(cut, std::min(last, cut + 4096));
  const size_t newline = probe.find('\n');
  if (newline != wxString::npos) cut += static_cast<long>(newline) + 1;
  text->Remove(0, cut);
  text->SetInsertionPointEnd();
}

