// Start-up of the console: the command line, the media folder's claim, the
// pictures, then the three windows.
#include "gui/console_app.h"

#include <wx/cmdline.h>
#include <wx/filename.h>

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "gui/demo.h"
#include "gui/main_frame.h"
#include "gui/settings.h"
#include "gui/seams.h"
#include "io/media.h"
#include "tools/assembler.h"

void ConsoleApp::OnInitCmdLine(wxCmdLineParser& parser) {
  wxApp::OnInitCmdLine(parser);
  parser.AddSwitch("", "debug", "diagnostic lines on standard error");
  parser.AddParam("FILE", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

bool ConsoleApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  debug = parser.Found("debug");
  for (size_t i = 0; i < parser.GetParamCount(); ++i) {
    wxFileName file(parser.GetParam(i));
    file.MakeAbsolute();
    files.Add(file.GetFullPath());
  }
  return wxApp::OnCmdLineParsed(parser);
}

bool ConsoleApp::OnInit() {
  if (!wxApp::OnInit()) return false;
  // A file past its size limit or a closed pipe is a failed write that the
  // units report, not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  const std::string mediaFolder = DefaultMediaFolder();
  // One console per desktop and media folder: a second start hands its
  // files to the running one (which opens them and comes to the front)
  // and ends.
  std::string handOffProblem;
  handOffSocket = HandOffSocketPath(mediaFolder, &handOffProblem);
  if (!handOffSocket.empty()) {
    std::vector<std::string> names;
    for (const wxString& file : files) names.emplace_back(file.utf8_str());
    if (HandFilesToRunningConsole(handOffSocket, names)) {
      handedOff = true;
      return true;
    }
  }
  console = std::make_unique<Console>(mediaFolder);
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
  // The settings: a file that can't be read or written is told of once.
  console->settings = std::make_unique<ConsoleSettings>();
  console->settings->onProblem = [](const wxString& message) { ShowMessage(message); };
  console->settings->Load();
  console->BuildWindows();
  console->InstallDesktopFiles();
  console->PlaceWindowsFromSettings();
  for (const wxString& file : files) console->OpenFile(file, console->frame);
  if (!handOffSocket.empty()) {
    // The listener's thread only queues the files to the GUI thread.
    const bool listening = handOff.Start(handOffSocket, [this](const std::vector<std::string>& handed) {
      CallAfter([this, handed] {
        if (!console || !console->frame) return;
        for (const std::string& file : handed) console->OpenFile(wxString::FromUTF8(file), console->frame);
        console->frame->Show();
        console->frame->Restore();
        console->frame->Raise();
      });
    }, &handOffProblem);
    if (!listening) handOffSocket.clear();
  }
  if (handOffSocket.empty()) {
    console->machine.log.Debug("files from a second dravik can't be taken: %s\n", handOffProblem.c_str());
  }
  StartDemoIfAsked(*console);
  return true;
}

bool ConsoleApp::RefuseStart(const std::string& why) {
  ShowMessage(wxString::FromUTF8(why.c_str()));
  startRefused = true;
  return true;   // OnRun ends the program with its status, OnExit cleans up
}

int ConsoleApp::OnRun() {
  if (handedOff) return 0;
  return startRefused ? 1 : wxApp::OnRun();
}

// The windows are gone by now; the machine's files close with it.
int ConsoleApp::OnExit() {
  handOff.Stop();
  console.reset();
  return wxApp::OnExit();
}

namespace {

// What the exception being handled says.
std::string ExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown exception";
  }
}

}  // namespace

bool ConsoleApp::OnExceptionInMainLoop() {
  const std::string what = ExceptionText();
  const std::string message =
      "Internal error (" + what + "): that act was abandoned; the console goes on with its machine";
  if (console) {
    console->machine.log.Print("*** %s\n", message.c_str());
    console->FlushLog();
  }
  ShowMessage(wxString::FromUTF8(message.c_str()), console ? console->frame : nullptr);
  return true;
}

void ConsoleApp::OnUnhandledException() {
  const std::string what = ExceptionText();
  std::fprintf(stderr, "dravik: internal error (%s)\n", what.c_str());
}

int ConsoleApp::FilterEvent(wxEvent& event) {
  if (event.GetEventType() == wxEVT_KEY_DOWN &&
      static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_F4) {
    if (console) console->ShowAllWindows();
    return Event_Processed;
  }
  return Event_Skip;
}
