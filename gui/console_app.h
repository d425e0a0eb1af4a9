// The application: makes the console at start-up. The media folder is
// worked out here, once (the XDG rule); diagnostics go to standard error
// with --debug or DRAVIK_DEBUG=1.
#pragma once

#include <wx/wx.h>

#include <memory>

#include "gui/console.h"
#include "gui/console_handoff.h"
#include "tools/data_dir.h"

class ConsoleApp : public wxApp {
 public:
  std::unique_ptr<Console> console;
  // Where the pictures, pages, run-time library and examples are (set by main).
  DataFolders data;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;
  int FilterEvent(wxEvent& event) override;
  // Where this console takes files handed over by a second `dravik FILE`
  // ("" when it can't: no private runtime folder).
  const std::string& HandOffSocket() const { return handOffSocket; }
  // The last resort for an exception out of a handler: the operator is
  // told, the act is abandoned and the console goes on with its machine
  // as it was (nothing of it is lost). True: the main loop goes on.
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;

 private:
  // A start that can't go on (a missing picture, a media folder that can't
  // be made or is in use): the message box has said why; the program ends
  // with status 1 without opening its windows.
  bool RefuseStart(const std::string& why);
  bool debug = false;
  // The files named on the command line, opened once the windows stand.
  wxArrayString files;
  bool startRefused = false;
  // The files went to the console already running: end with status 0.
  bool handedOff = false;
  std::string handOffSocket;
  HandOffListener handOff;
};

wxDECLARE_APP(ConsoleApp);
