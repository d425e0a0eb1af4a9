// The log window: every message, STOP line and printed line, in the order
// they came, read-only. A bar above the text finds a word (Ctrl+F), shows
// a part of the log (messages, printed lines, trace), saves what is shown
// (Save As...) and clears the log; the text's context menu has Copy,
// Select All and Find.
#pragma once

#include <wx/srchctrl.h>
#include <wx/wx.h>

// What a log line is, for the window's filter.
enum class LogLineKind { kMessage, kPrinted, kTrace };
LogLineKind KindOfLogLine(const wxString& line);

// The filter's choices, in the order the window offers them.
enum class LogFilter { kEverything = 0, kMessages = 1, kPrinted = 2, kTrace = 3 };

class LogFrame : public wxFrame {
 public:
  LogFrame(const wxString& title, const wxPoint& pos);
  wxTextCtrl* text = nullptr;
  wxSearchCtrl* find = nullptr;
  wxChoice* filter = nullptr;
  wxButton* saveAs = nullptr;
  wxButton* clear = nullptr;
  // "Not found", a failed save: said in the window.
  wxStaticText* status = nullptr;

  // Appends a block at the end, keeping at most kLogKeepCharacters: past
  // that the oldest lines are dropped (a GTK text view slows down with
  // tens of megabytes of text).
  void Append(const wxString& block);
  // The whole log as kept, whatever the filter shows.
  const wxString& Whole() const { return whole_; }
  // Empties the log.
  void Clear();
  // Shows only the lines of one kind, or everything.
  void SetFilter(LogFilter which);
  // Selects and shows the next place (after the selection, from the top
  // again past the end) where `what` stands, in any case; false, and
  // "Not found" in the window, when it stands nowhere in what is shown.
  bool FindNext(const wxString& what);
  // Writes what is shown to `path`; false, and the reason in the window
  // and a message box, when it can't.
  bool SaveTo(const wxString& path);
  // The text's context menu: Copy, Select All, Find.
  wxMenu* BuildContextMenu();

 private:
  bool Shown(const wxString& line) const;
  void ShowWhole();
  wxString whole_;
  LogFilter filter_ = LogFilter::kEverything;
};
constexpr long kLogKeepCharacters = 4000000;
constexpr long kLogTrimCharacters = 1000000;
