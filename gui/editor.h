// The programmer's workbench: the source editor window, one tab per file
// and a Listing tab; Build (Ctrl+B) and Run (F5) from it, a failed build's
// line marked, the source line of IC highlighted while the machine is
// stopped, breakpoints by a click in the margin, Run to Line.
//
// The console keeps one Workbench; its window is made on first use. Every
// act on the machine or the media goes through the same headless calls as
// the console's menus (tools/operator_desk, core/debug): the editor only
// holds the text being edited.
#pragma once

#include <wx/aui/auibook.h>
#include <wx/fdrepdlg.h>
#include <wx/stc/stc.h>
#include <wx/wx.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/source_file.h"
#include "tools/source_map.h"
#include "tools/source_styles.h"

class Console;
class EditorFrame;

// Menu ids of the workbench.
enum {
  ID_NEW_PROGRAM = 2301,
  ID_OPEN_PROGRAM,
  ID_SAVE_PROGRAM,
  ID_SAVE_PROGRAM_AS,
  ID_CLOSE_PROGRAM,
  ID_BUILD_PROGRAM,
  ID_RUN_PROGRAM,
  ID_FIND_PROGRAM,
  ID_REPLACE_PROGRAM,
  ID_RUN_TO_LINE,
  ID_TOGGLE_BREAKPOINT,
  ID_SHOW_EDITOR,
  ID_EDITOR_TIMER,
};

// The question before unsaved edits are lost: Save, Discard or Cancel.
// Returns wxID_YES (save), wxID_NO (discard) or wxID_CANCEL. Tests answer it.
using SaveQuestionFn = int (*)(const wxString& message, wxWindow* parent);
extern SaveQuestionFn gAskToSave;

// The editor's margin markers.
enum {
  kMarkerBreakpoint = 1,
  kMarkerError = 2,
  kMarkerCurrentLine = 3,   // the line's background
  kMarkerCurrentArrow = 4,  // and an arrow in the margin
};
constexpr int kMarkerMargin = 1;
// The annotation style of an error message under its line.
constexpr int kStyleErrorAnnotation = kStyleCount + 1;

// One source file in a tab.
class SourcePage : public wxStyledTextCtrl {
 public:
  SourcePage(wxWindow* parent, const wxString& path, SourceLanguage language);

  wxString path;              // "" for a new program not saved yet
  SourceLanguage language;
  SourceStamp stamp;          // of the file as last read or saved
  bool asked = false;         // a change on disk already offered
  // The tab's name: the file's name, "*" after it while modified.
  wxString Title() const;
  // Styles [start, end) of the text (start is moved to its line's start).
  void Restyle(int start, int end);
  // Lines (from 0) that carry a breakpoint marker.
  std::vector<int> BreakpointLines() const;
  void ClearErrors();
  void MarkError(int line, const wxString& message);

 private:
  void OnStyleNeeded(wxStyledTextEvent& event);
};

class Workbench {
 public:
  explicit Workbench(Console& console);
  ~Workbench();
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  // The main window's File items: New Program, Open Program... (Ctrl+O),
  // Save (Ctrl+S), Save As..., put at the top of `file`, their handlers
  // bound to `frame`; and View -> Editor.
  void AddMenuItems(wxFrame* frame, wxMenu* file, wxMenu* view);

  // The editor window, made on first use; null before.
  EditorFrame* Frame() const { return frame_; }
  EditorFrame* ShowEditor();
  // Opens `path` in a tab (or shows its tab); null, with a message box,
  // when it can't be read.
  SourcePage* OpenSource(const wxString& path, bool readOnly = false);
  SourcePage* NewProgram();
  // Open Program...: the program dialog, then OpenSource.
  void ChooseAndOpen(wxWindow* parent);

  // The current page's Save and Save As...; false when not saved.
  bool Save(SourcePage* page);
  bool SaveAs(SourcePage* page);
  // Build: saves the page, then compiles (PL/0) and assembles it into the
  // card reader as the desk does; a failure marks its line and is logged.
  bool Build(SourcePage* page);
  // Run: Build, then LOAD (which starts the program).
  bool Run(SourcePage* page);
  // Asks about every tab with unsaved edits; false when the user cancels.
  bool CanClose(wxWindow* parent);
  // Closing one tab: asks when it has unsaved edits; false when cancelled.
  bool CanClosePage(SourcePage* page);

  // A click in the margin or the context menu: a breakpoint at the line's
  // first half-word toggled (the same breakpoints as Debug -> Break at...);
  // before the file is built, the marker waits for the build.
  void ToggleBreakpointAt(SourcePage* page, int line);
  // Run to Line: runs until the line's first half-word is about to run.
  bool RunToLine(SourcePage* page, int line);

  // The refresh while the window is shown: the line of IC while stopped,
  // the breakpoints' markers, files changed on disk.
  void Refresh();
  // Asks about the files changed on disk (not while a question is open).
  void CheckFilesOnDisk();

  // The tab of a file (by device and inode, else by name); null none.
  SourcePage* PageOf(const std::string& path) const;
  std::vector<SourcePage*> Pages() const;
  SourcePage* CurrentPage() const;
  // The Listing tab's text ("" before a build).
  wxString ListingText() const;
  // The page and line (from 0) of IC's highlight; null none.
  SourcePage* CurrentLinePage(int* line) const;

 private:
  // The map's file index of a page; -2 none. For the PL/0 source, -1 with
  // *pl0 set.
  int MapFileOf(const SourcePage* page, bool* pl0) const;
  // The line (from 1) of the page that an address comes from; 0 none.
  int LineOfAddress(const SourcePage* page, uint32_t address) const;
  // The first half-word of a line (from 0) of the page; false none (with
  // the reason).
  bool AddressOfLine(SourcePage* page, int line, uint32_t* address, std::string* error) const;
  // A new tab's handlers: its title, the margin click, the context menu.
  void Install(SourcePage* page);
  void ShowListing(const std::string& source, const std::string& pl0Source);
  void ShowBuildError(const std::string& error);
  void SyncBreakpointMarkers(bool force);
  void ShowCurrentLine();
  void Log(const std::string& line);

  Console& console_;
  EditorFrame* frame_ = nullptr;
  std::vector<uint32_t> shownBreakpoints_;
  bool breakpointsShown_ = false;
  // IC's highlight: shown for the map it was made with, after a build.
  uint32_t shownIc_ = 0xffffffff;
  const SourceMap* shownMap_ = nullptr;
  uint32_t icAtBuild_ = 0;
  bool asking_ = false;
  SourcePage* currentLinePage_ = nullptr;
  int currentLine_ = -1;
};

// The editor window: the tabs, its own File, Edit and Run menus.
class EditorFrame : public wxFrame {
 public:
  EditorFrame(Workbench& workbench, wxWindow* parent);

  wxAuiNotebook* book = nullptr;
  wxStyledTextCtrl* listing = nullptr;   // the Listing tab, made on first build
  wxTimer timer;

  // Find and replace on the current page.
  void ShowFind(bool replace);

 private:
  void OnClose(wxCloseEvent& event);
  void OnPageClose(wxAuiNotebookEvent& event);
  void OnFind(wxFindDialogEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnActivate(wxActivateEvent& event);
  Workbench& workbench_;
  wxFindReplaceData findData_;
  wxFindReplaceDialog* findDialog_ = nullptr;
};
