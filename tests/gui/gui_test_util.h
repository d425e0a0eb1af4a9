// Helpers shared by the console's tests.
#pragma once

#include <algorithm>

#include <wx/log.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <string>

#include "gui/console.h"
#include <vector>

// The console under test, its machine and units.
Console& TheConsole();
Machine& TheMachine();
Units& TheUnits();

// Runs the event loop for about `ms` milliseconds (timers, posted events,
// painting).
void Pump(int ms);
// Every wait is for something that does come (a run's end, a repaint, an
// event); `ms` is how long that usually takes. On a busy machine it can take
// far longer, so no wait gives up before a minute: a passing test returns
// as soon as `done` holds, only a failing one waits the whole time.
constexpr int kShortestGiveUpMs = 60000;

// Runs the event loop until `done` holds or max(`ms`, a minute) pass; true
// when it held.
template <typename F>
bool PumpUntil(F done, int ms) {
  const wxLongLong end = wxGetLocalTimeMillis() + std::max(ms, kShortestGiveUpMs);
  while (!done()) {
    if (wxGetLocalTimeMillis() > end) return false;
    Pump(5);
  }
  return true;
}

// A real mouse click (press and release) at a point of a window's client
// area, through the X server.
void ClickAt(wxWindow* window, const wxPoint& local);
void Click(wxWindow* window);

// Everything the console showed the user through the seams.
struct SeamRecord {
  std::vector<wxString> messages;     // message boxes
  std::vector<wxString> urls;         // browser launches
  std::vector<wxString> dialogTitles; // file dialogs shown
  std::vector<wxString> answers;      // file dialog answers, used in order
  std::vector<long> styles;           // each message box's style, in order
  std::vector<int> replies;           // Yes/No questions' replies (wxYES, wxNO), used
                                      // in order; none left: wxNO
  std::vector<wxString> entryPrompts; // text entry dialogs shown: the prompt,
  std::vector<wxString> entryInitials;//   and the text it started with
  std::vector<wxString> entries;      // their answers, used in order ("": cancel)
};
extern SeamRecord seams;
void InstallTestSeams();

// The toolkit's own log (thread errors).
class TestLog : public wxLog {
 public:
  std::vector<wxString> lines;
 protected:
  void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
    lines.push_back(msg);
  }
};
extern TestLog testLog;
extern std::string testMediaRoot;

// The log window's whole text.
wxString LogText();
// Brings the machine and the windows to a known state: no run, power off,
// every switch up, AUTOMATIC, knob at CARD, log and paper empty, the
// panel at scale 1.
void ResetConsole();
// POWER ON clicked, and the POWER lamp waited for; true when it lit.
bool PressPowerOn();
// ResetConsole, then POWER ON: the machine ready for a test's program.
bool PowerOnConsole();
