// The application, the main window with its menus, the log window, the
// components window's frame and the worker thread.
#pragma once

#include <wx/wx.h>

#include <atomic>

#include "tools/data_dir.h"

class MyPanel;
class IOComponentsPanel;
class MyFrame;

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
};

// Frame styles: the two secondary windows have no close box and cannot be
// resized; the main window has a close box.
constexpr long kSecondaryFrameStyle = wxCAPTION | wxCLIP_CHILDREN | wxSYSTEM_MENU | wxMINIMIZE_BOX;
constexpr long kMainFrameStyle = kSecondaryFrameStyle | wxCLOSE_BOX;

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

// The worker thread: a detached thread whose body runs the machine. It
// deletes itself when the run ends; its destructor clears the main
// window's record of it.
class MyThread : public wxThread {
 public:
  explicit MyThread(MyFrame* frame) : wxThread(wxTHREAD_DETACHED), frame(frame) {}
  ~MyThread() override;

 protected:
  ExitCode Entry() override;

 private:
  MyFrame* frame;
};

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

class IOComponentsFrame : public wxFrame {
 public:
  IOComponentsFrame(const wxString& title, const wxPoint& pos, const wxSize& size);
  IOComponentsPanel* panel = nullptr;
};

class MyFrame : public wxFrame {
 public:
  MyFrame(const wxString& title, const wxPoint& pos, const wxSize& size);

  std::atomic<MyThread*> thread{nullptr};
  MyPanel* panel = nullptr;

  void OnAbout(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnConvertToBinary(wxCommandEvent& event);
  void OnDumpBinary(wxCommandEvent& event);
  void OnDumpMemory(wxCommandEvent& event);
  void OnStart(wxCommandEvent& event);
  void OnCompilePl0(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnShowAllWindows(wxCommandEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnShow(wxShowEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnLogFlush(wxThreadEvent& event);

 private:
  void EndProgram();
  wxDECLARE_EVENT_TABLE();
};

class MyApp : public wxApp {
 public:
  IOComponentsFrame* components = nullptr;
  LogFrame* log = nullptr;
  DataFolders data;   // where the pictures, pages and examples are (set by main)

  bool OnInit() override;
  int FilterEvent(wxEvent& event) override;
};

extern MyApp* theApp;
extern MyFrame* mainFrame;

// Restores and raises the components window and then the log window.
void ShowAllWindows();
// Moves the pending log text into the log window.
void FlushLog();
// Brings the lamps up to date and flushes the log (no-op before the panel
// exists).
void RefreshPanel();
// The title of the main window: the machine's panel legend.
extern const char* const kMainTitle;
