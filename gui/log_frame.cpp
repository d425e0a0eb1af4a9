// The log window.
#include "gui/log_frame.h"

#include <wx/ffile.h>

#include <algorithm>

#include "gui/console.h"
#include "gui/seams.h"

namespace {

// The context menu's Find item and the Ctrl+F accelerator have separate ids; the constructor binds
// both to the same act, which moves the focus to the search box.
enum { ID_LOG_FIND_MENU = 3001, ID_LOG_FIND_KEY = 3002 };

// The kept text loses its oldest lines in one large piece, at a line
// boundary, once it passes kLogKeepCharacters.
void TrimOldest(wxString& kept) {
  const long last = static_cast<long>(kept.length());
  if (last <= kLogKeepCharacters) return;
  // Cutting down to kLogKeepCharacters less kLogTrimCharacters, not just to the limit, leaves room
  // for many appends before the next trim. With no newline after the cut, the kept text starts in
  // the middle of a line.
  size_t cut = static_cast<size_t>(last - (kLogKeepCharacters - kLogTrimCharacters));
  const size_t newline = kept.find('\n', cut);
  if (newline != wxString::npos) cut = newline + 1;
  kept.erase(0, cut);
}

}  // namespace

// Sorts a line by its text alone, with or without its newline. A STOP line has the registers but
// does not end in "]", so it falls through to kMessage and stays visible under the Messages
// filter.
LogLineKind KindOfLogLine(const wxString& line) {
  if (line.StartsWith("Printed: ")) return LogLineKind::kPrinted;
  // An executed instruction with the registers after it (a STOP line has
  // its time after the registers).
  const size_t registers = line.find("\t[mr: ");
  if (registers != wxString::npos && (line.EndsWith("]") || line.EndsWith("]\n"))) return LogLineKind::kTrace;
  return LogLineKind::kMessage;
}

LogFrame::LogFrame(const wxString& title, const wxPoint& pos)
    : wxFrame(nullptr, wxID_ANY, title, pos, wxDefaultSize, kSecondaryFrameStyle) {
  auto* bar = new wxPanel(this);
  find = new wxSearchCtrl(bar, wxID_ANY, "", wxDefaultPosition, wxSize(220, -1), wxTE_PROCESS_ENTER);
  find->SetDescriptiveText("Find (Ctrl+F)");
  find->SetToolTip("Find a word in the log: Enter finds the next place");
  filter = new wxChoice(bar, wxID_ANY);
  // The order of these choices must match the values of LogFilter: the choice's index is cast to a
  // LogFilter below, and SetFilter casts it back.
  for (const char* choice : {"Everything", "Messages", "Printed lines", "Trace"}) filter->Append(choice);
  filter->SetSelection(0);
  filter->SetToolTip("Show every line, or only the messages, the printed lines or the trace");
  saveAs = new wxButton(bar, wxID_ANY, "Save As...");
  saveAs->SetToolTip("Save the lines shown in a text file");
  clear = new wxButton(bar, wxID_ANY, "Clear");
  clear->SetToolTip("Empty the log");
  status = new wxStaticText(bar, wxID_ANY, "");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(find, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  row->Add(filter, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  row->Add(saveAs, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  row->Add(clear, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  row->Add(status, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  bar->SetSizer(row);

  text = new wxTextCtrl(this, wxID_ANY, "", wxPoint(0, 0), wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
  text->SetFont(wxFont(11, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  // The log takes all the room below the bar.
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(bar, 0, wxEXPAND);
  column->Add(text, 1, wxEXPAND);
  SetSizer(column);

  find->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { FindNext(find->GetValue()); });
  find->Bind(wxEVT_SEARCH, [this](wxCommandEvent&) { FindNext(find->GetValue()); });
  filter->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) { SetFilter(static_cast<LogFilter>(event.GetInt())); });
  clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); });
  // An empty path from the dialog means there is nothing to save to, so the log is left alone.
  saveAs->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const wxString path = gFileDialog(this, "Save the log as.", "Text files (*.txt)|*.txt",
                                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT, "");
    if (!path.empty()) SaveTo(path);
  });
  // A read-only log's own context menu, without the editing items.
  text->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    wxMenu* menu = BuildContextMenu();
    // PopupMenu returns only once the menu is dismissed, and the menu still belongs to the caller,
    // hence the delete. Popped up from the frame, its items reach the wxEVT_MENU handlers bound
    // below.
    PopupMenu(menu);
    delete menu;
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { text->SetFocus(); text->Copy(); }, wxID_COPY);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { text->SelectAll(); }, wxID_SELECTALL);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { find->SetFocus(); find->SelectAll(); }, ID_LOG_FIND_MENU);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { find->SetFocus(); find->SelectAll(); }, ID_LOG_FIND_KEY);
  wxAcceleratorEntry keys[] = {wxAcceleratorEntry(wxACCEL_CTRL, 'F', ID_LOG_FIND_KEY)};
  SetAcceleratorTable(wxAcceleratorTable(1, keys));
}

wxMenu* LogFrame::BuildContextMenu() {
  auto* menu = new wxMenu;
  menu->Append(wxID_COPY, "&Copy\tCtrl+C");
  menu->Enable(wxID_COPY, text->CanCopy());
  menu->Append(wxID_SELECTALL, "Select &All\tCtrl+A");
  menu->AppendSeparator();
  menu->Append(ID_LOG_FIND_MENU, "&Find...\tCtrl+F");
  return menu;
}

// Expects one whole line: a piece of a line can be taken for another kind.
bool LogFrame::Shown(const wxString& line) const {
  switch (filter_) {
    case LogFilter::kEverything: return true;
    case LogFilter::kMessages: return KindOfLogLine(line) == LogLineKind::kMessage;
    case LogFilter::kPrinted: return KindOfLogLine(line) == LogLineKind::kPrinted;
    case LogFilter::kTrace: return KindOfLogLine(line) == LogLineKind::kTrace;
  }
  return true;
}

// whole_ receives every block whatever the filter, while the text control holds only the lines
// that pass it, so a change of filter can bring hidden lines back.
void LogFrame::Append(const wxString& block) {
  // The line the last block left open goes on in this one: the filter
  // looks at whole lines.
  const size_t lastLine = whole_.rfind('\n');
  const size_t openFrom = lastLine == wxString::npos ? 0 : lastLine + 1;
  // With whole_ "a\nbc", openFrom is 2 and the length 4, so "bc" is still open; with "a\n" both
  // are 2 and the block starts a fresh line.
  const bool partialBefore = openFrom < whole_.length();
  whole_ += block;
  if (filter_ == LogFilter::kEverything) {
    text->AppendText(block);
  } else if (partialBefore) {
    // The new text can change the open line's kind: "x\t[mr: 5" counts as a message until a
    // closing "]" makes it a trace line. What was shown or hidden of it may now be wrong, so the
    // view is rebuilt.
    ShowWhole();
  } else {
    wxString shown;
    size_t at = 0;
    while (at < block.length()) {
      size_t end = block.find('\n', at);
      end = end == wxString::npos ? block.length() : end + 1;
      const wxString line = block.Mid(at, end - at);
      if (Shown(line)) shown += line;
      at = end;
    }
    if (!shown.empty()) text->AppendText(shown);
  }
  const size_t before = whole_.length();
  TrimOldest(whole_);
  // An unchanged length means nothing was trimmed, and the window needs no trimming either.
  if (whole_.length() == before) return;
  if (filter_ != LogFilter::kEverything) {
    // Positions in a filtered window do not correspond to those in whole_, so the window is
    // rebuilt from the trimmed text.
    ShowWhole();
    return;
  }
  // Drop the oldest text of the window in one large piece too.
  const long last = text->GetLastPosition();
  if (last <= kLogKeepCharacters) return;
  long cut = last - (kLogKeepCharacters - kLogTrimCharacters);
  // Only the 4096 characters after the cut are fetched to look for a line's end, which avoids
  // copying the whole log; if they hold no newline, the cut stays where it is.
  const wxString probe = text->GetRange(cut, std::min(last, cut + 4096));
  const size_t newline = probe.find('\n');
  if (newline != wxString::npos) cut += static_cast<long>(newline) + 1;
  text->Remove(0, cut);
  text->SetInsertionPointEnd();
}

// Rebuilds the window from whole_ through the current filter and scrolls to the newest line.
// ChangeValue, unlike SetValue, sends no text event.
void LogFrame::ShowWhole() {
  if (filter_ == LogFilter::kEverything) {
    text->ChangeValue(whole_);
  } else {
    wxString shown;
    size_t at = 0;
    while (at < whole_.length()) {
      size_t end = whole_.find('\n', at);
      end = end == wxString::npos ? whole_.length() : end + 1;
      const wxString line = whole_.Mid(at, end - at);
      if (Shown(line)) shown += line;
      at = end;
    }
    text->ChangeValue(shown);
  }
  text->SetInsertionPointEnd();
  text->ShowPosition(text->GetLastPosition());
}

void LogFrame::Clear() {
  // The kept text must go along with the window's, or the next ShowWhole would bring the cleared
  // lines back.
  whole_.clear();
  text->Clear();
  status->SetLabel("");
}

void LogFrame::SetFilter(LogFilter which) {
  if (which == filter_) return;
  filter_ = which;
  // Keeps the choice in step when the call did not come from it. SetSelection sends no
  // wxEVT_CHOICE, so this does not call back into SetFilter.
  if (filter->GetSelection() != static_cast<int>(which)) filter->SetSelection(static_cast<int>(which));
  ShowWhole();
}

// Searches the shown lines only, ignoring case, and selects the match; that selection is where the
// next call goes on from.
bool LogFrame::FindNext(const wxString& what) {
  if (what.empty()) return false;
  const wxString shown = text->GetValue().Lower();
  const wxString wanted = what.Lower();
  long from = 0, to = 0;
  text->GetSelection(&from, &to);
  // Starting at the selection's end makes a repeated Enter move on instead of finding the same
  // place. From the log's end, or after the last match, the search wraps round to the oldest line.
  size_t at = shown.find(wanted, static_cast<size_t>(std::max(to, from)));
  if (at == wxString::npos) at = shown.find(wanted);
  if (at == wxString::npos) {
    status->SetLabel("Not found: " + what);
    return false;
  }
  status->SetLabel("");
  text->SetSelection(static_cast<long>(at), static_cast<long>(at + wanted.length()));
  text->ShowPosition(static_cast<long>(at));
  return true;
}

// Writes what the window shows, so an active filter also limits the file.
bool LogFrame::SaveTo(const wxString& path) {
  const wxString shown = text->GetValue();
  // The buffer may point into shown's own storage, so shown has to outlive it. Its length counts
  // bytes, not characters, which is what Write returns.
  const wxScopedCharBuffer bytes = shown.utf8_str();
  // Silences the toolkit's own error messages, since a failure is reported below in the status
  // text and a message.
  wxLogNull quiet;
  wxFFile out(path, "wb");
  // Close is part of the test because buffered bytes may reach the disk only then, and a full disk
  // can first show up there.
  const bool ok = out.IsOpened() && out.Write(bytes.data(), bytes.length()) == bytes.length() && out.Close();
  if (!ok) {
    const wxString why = wxSysErrorMsgStr(wxSysErrorCode());
    const wxString message = "Can't save the log to " + path + ": " + why;
    status->SetLabel(message);
    ShowMessage(message, this);
    return false;
  }
  status->SetLabel("Saved to " + path);
  return true;
}
