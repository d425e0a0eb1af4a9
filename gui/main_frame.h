// The main window: the operator's panel under the File, Debug, View and
// Help menus. Its handlers are adapters over the machine's operations; the
// window also places the three windows on the screen.
#pragma once

#include <wx/wx.h>

#include "gui/console.h"
#include "tools/debug_names.h"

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
  ID_FULL_SCREEN = 2017,
};

// Where the three windows go: their outer rectangles (decorations
// included), side by side in the client area of the display they open on,
// none over another. The main window at the top left at the panel's full
// size where it fits; the input-output components window right of it,
// down the whole height, taking the rest of the width; the log under the
// main window, taking the rest of the height. On a small display the main
// window gives up width (its panel scrolls) and height down to the log's
// least height.
struct WindowGeometry {
  wxRect main;
  wxRect components;
  wxRect log;
};
// `area`: the display's client area. `mainChrome`: what the main window
// adds around its panel (decorations and menu bar); `frameChrome`: what a
// secondary window adds around its client area.
WindowGeometry ComputeWindowGeometry(const wxRect& area, const wxSize& mainChrome = wxSize(),
                                     const wxSize& frameChrome = wxSize());
// The panel's full size, the components window's width and the log's
// least height, as client areas.
constexpr int kPanelWidth = 1060, kPanelHeight = 650;
constexpr int kComponentsWidth = 566;
constexpr int kLogLeastHeight = 160;


class MainFrame : public wxFrame {
 public:
  MainFrame(Console& console, const wxString& title, const wxPoint& pos, const wxSize& size);

  OperatorPanel* panel = nullptr;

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
  void OnLogFlush(wxThreadEvent& event);

 private:
  wxMenu* BuildFileMenu();
  wxMenu* BuildUnitsMenu();
  void AppendZoomItems(wxMenu* view);
  // Exit and the close box: the run stopped and waited for, the windows
  // destroyed; the application ends with its last window.
  void EndProgram();
  // Break at... and Watch...: the dialog, then the point set or cleared.
  void AskForPoint(DebugPointKind kind);
  Console& console;
  wxDECLARE_EVENT_TABLE();
};

// The title of the main window: the machine's panel legend.
extern const char* const kMainTitle;
