// The application, the main window with its menus, the log window and the
// components window's frame.
#pragma once

#include <wx/wx.h>

#include <memory>

#include "gui/console.h"
#include "tools/data_dir.h"

// Menu command ids of the main window.
enum {
  ID_CONVERT_TO_BINARY = 2002,
  ID_DUMP_MEMORY = 2003,
  ID_START = 2004,
  ID_HELP_MANUAL = 2007,
  ID_HELP_PRINCIPLES = 2008,
  ID_HELP_WEB_PAGE = 2009,
  ID_SHOW_ALL_WINDOWS = 2010,
  ID_DUMP_BINARY = 2011,
  ID_COMPILE_PL0 = 2012,
  ID_TRACE_TO_LOG = 2013,
  ID_BREAK_AT_ENTRY = 2014,
  ID_WATCH_ENTRY = 2015,
  ID_CLEAR_BREAKPOINTS = 2016,
};

// Where the three windows go on a screen of a given size.
struct WindowGeometry {
  wxSize mainSize;
  wxPoint componentsPos;   // computed from the main window's right edge
  wxSize componentsSize;
  wxPoint logPos;
  wxSize logClientSize;
};
// mainX and mainWidth: the main window as actually placed (after showing).
WindowGeometry ComputeWindowGeometry(int screenWidth, int screenHeight, int mainX = 0,
                                     int mainWidth = -1);

class LogFrame : public wxFrame {
 public:
  LogFrame(const wxString& title, const wxPoint& pos);
  wxTextCtrl* text = nullptr;

  // Appends a block at the end, keeping at most kLogKeepCharacters: past
  // that the oldest lines are dropped (a GTK text view slows down with
  // tens of megabytes of text).
  void Append(const wxString& block);

 private:
  wxDECLARE_EVENT_TABLE();
};
constexpr long kLogKeepCharacters = 4000000;
constexpr long kLogTrimCharacters = 1000000;

class MyFrame : public wxFrame {
 public:
  MyFrame(Console& console, const wxString& title, const wxPoint& pos, const wxSize& size);

  MyPanel* panel = nullptr;

  void OnAbout(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnConvertToBinary(wxCommandEvent& event);
  void OnDumpBinary(wxCommandEvent& event);
  void OnDumpMemory(wxCommandEvent& event);
  void OnStart(wxCommandEvent& event);
  void OnCompilePl0(wxCommandEvent& event);
  void OnCompileAssembleAndLoad(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnShowAllWindows(wxCommandEvent& event);
  void OnTraceToLog(wxCommandEvent& event);
  void OnBreakAtEntry(wxCommandEvent& event);
  void OnWatchEntry(wxCommandEvent& event);
  void OnClearBreakpoints(wxCommandEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnShow(wxShowEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnLogFlush(wxThreadEvent& event);

 private:
  void EndProgram();
  Console& console;
  wxDECLARE_EVENT_TABLE();
};

// The application: makes the console at start-up. The media folder is
// worked out here, once (the XDG rule); diagnostics go to standard error
// with --debug or DRAVIK_DEBUG=1.
class MyApp : public wxApp {
 public:
  std::unique_ptr<Console> console;
  // Where the pictures, pages, run-time library and examples are (set by main).
  DataFolders data;

  bool OnInit() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;
  int FilterEvent(wxEvent& event) override;

 private:
  bool debug = false;
};

wxDECLARE_APP(MyApp);
// The title of the main window: the machine's panel legend.
extern const char* const kMainTitle;
