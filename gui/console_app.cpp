// Start-up of the console: the command line, the media folder's claim, the
// pictures, then the three windows.
#include "gui/console_app.h"

#include <wx/cmdline.h>

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "gui/demo.h"
#include "gui/seams.h"
#include "io/media.h"
#include "tools/assembler.h"

void ConsoleApp::OnInitCmdLine(wxCmdLineParser& parser) {
  wxApp::OnInitCmdLine(parser);
  parser.AddSwitch("", "debug", "diagnostic lines on standard error");
}

bool ConsoleApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  debug = parser.Found("debug");
  return wxApp::OnCmdLineParsed(parser);
}

bool ConsoleApp::OnInit() {
  if (!wxApp::OnInit()) return false;
  // A file past its size limit or a closed pipe is a failed write that the
  // units report, not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  console = std::make_unique<Console>(DefaultMediaFolder());
  // One console or dravik-cli per media folder: a second one would write
  // over the first one's decks and tapes. Refused with the holder's name.
  if (std::string why; !console->units.ClaimMediaFolder("dravik", &why)) return RefuseStart(why);
  if (std::string why = console->MissingPicture(data.pictures); !why.empty()) return RefuseStart(why);
  console->data = data;
  console->libraryFolder = data.runtime.empty() ? AsmDefaultLibraryFolder() : data.runtime;
  const char* debugSetting = std::getenv("DRAVIK_DEBUG");
  if (debug || (debugSetting && std::strcmp(debugSetting, "1") == 0)) {
    console->machine.log.SetDebugSink(stderr);
    console->machine.log.SetTraceSink(stderr);
  }
  console->BuildWindows();
  StartDemoIfAsked(*console);
  return true;
}

bool ConsoleApp::RefuseStart(const std::string& why) {
  ShowMessage(wxString::FromUTF8(why.c_str()));
  startRefused = true;
  return true;   // OnRun ends the program with its status, OnExit cleans up
}

int ConsoleApp::OnRun() { return startRefused ? 1 : wxApp::OnRun(); }

// The windows are gone by now; the machine's files close with it.
int ConsoleApp::OnExit() {
  console.reset();
  return wxApp::OnExit();
}

int ConsoleApp::FilterEvent(wxEvent& event) {
  if (event.GetEventType() == wxEVT_KEY_DOWN &&
      static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_F4) {
    if (console) console->ShowAllWindows();
    return Event_Processed;
  }
  return Event_Skip;
}
