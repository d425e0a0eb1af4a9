// The programmer's workbench: the source editor window.
#include "gui/editor.h"

#include <wx/aui/framemanager.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/debug_pane.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui/program_dialog.h"
#include "gui/seams.h"
#include "gui/settings.h"
#include "gui/source_debugger.h"
#include "tools/listing.h"
#include "tools/operator_desk.h"
#include "tools/output_file.h"

namespace {

// Runs the program editor and ties its pages to the machine, the breakpoints and the stepping
// session. Menu commands, margin clicks and a 100 ms timer call the Workbench, which opens and
// saves pages, builds one into the card reader and starts steps on a worker thread. A build hands
// its source map to the source debugger; highlights, breakpoint markers and steps look lines up in
// that map, so they follow the program last loaded and not later edits. The window is made at the
// first ShowEditor, so frame_ is null until then.
int AskToSaveWithDialog(const wxString& message, wxWindow* parent) {
  wxMessageDialog dialog(parent, message, "Unsaved changes", wxYES_NO | wxCANCEL | wxICON_QUESTION);
  dialog.SetYesNoCancelLabels("&Save", "&Discard", "Cancel");
  const int answer = dialog.ShowModal();
  return answer == wxID_YES ? wxID_YES : answer == wxID_NO ? wxID_NO : wxID_CANCEL;
}

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }
wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// Colours of the styles, readable on the system's light or dark theme.
struct StyleColour {
  int style;
  wxColour light, dark;
  bool bold, italic;
};
const StyleColour kStyleColours[] = {
    {kStyleComment, wxColour(0x3f, 0x7f, 0x3f), wxColour(0x8f, 0xc0, 0x8f), false, true},
    {kStyleKeyword, wxColour(0x00, 0x00, 0xa0), wxColour(0x80, 0xa8, 0xff), true, false},
    {kStyleMnemonic, wxColour(0x00, 0x50, 0x90), wxColour(0x70, 0xc0, 0xff), true, false},
    {kStyleLabel, wxColour(0x80, 0x00, 0x80), wxColour(0xe0, 0x90, 0xe0), false, false},
    {kStyleNumber, wxColour(0xa0, 0x50, 0x00), wxColour(0xff, 0xb0, 0x60), false, false},
    {kStyleOctal, wxColour(0x90, 0x20, 0x20), wxColour(0xff, 0x80, 0x80), false, false},
    {kStyleString, wxColour(0x00, 0x70, 0x70), wxColour(0x60, 0xe0, 0xe0), false, false},
    {kStyleInclude, wxColour(0x60, 0x30, 0x00), wxColour(0xe0, 0xc0, 0x60), true, false},
    {kStyleOperator, wxColour(0x40, 0x40, 0x40), wxColour(0xc0, 0xc0, 0xc0), false, false},
};

// Dark means the three channels average under 128, a sum under 384: a grey of 0x30 in each gives
// 144 and counts as dark. A page asks once, when it is made, and keeps those colours.
bool DarkTheme() {
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  return window.Red() + window.Green() + window.Blue() < 3 * 128;
}

// Equal text is enough, even for a file that does not exist; SameFile is asked only about two
// different spellings.
bool SameSource(const std::string& a, const std::string& b) {
  if (a == b) return true;
  return SameFile(a, b);
}

}  // namespace

// A pointer, so that another function can answer in place of the dialog. CanClosePage takes
// wxID_YES as save and wxID_NO as discard, and any other answer keeps the tab open.
SaveQuestionFn gAskToSave = AskToSaveWithDialog;

// ---------------------------------------------------------------------------
// A page

SourcePage::SourcePage(wxWindow* parent, const wxString& path, SourceLanguage language)
    : wxStyledTextCtrl(parent, wxID_ANY), path(path), language(language) {
  const bool dark = DarkTheme();
  const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  const wxColour foreground = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
  StyleSetFont(wxSTC_STYLE_DEFAULT, font);
  StyleSetBackground(wxSTC_STYLE_DEFAULT, background);
  StyleSetForeground(wxSTC_STYLE_DEFAULT, foreground);
  // Copies the default style over all the others, so the font and base colours must be set before
  // it and the single styles' colours after it.
  StyleClearAll();
  for (const StyleColour& s : kStyleColours) {
    StyleSetForeground(s.style, dark ? s.dark : s.light);
    StyleSetBold(s.style, s.bold);
    StyleSetItalic(s.style, s.italic);
  }
  StyleSetForeground(kStyleErrorAnnotation, dark ? wxColour(0xff, 0xa0, 0xa0) : wxColour(0x90, 0x00, 0x00));
  StyleSetBackground(kStyleErrorAnnotation, dark ? wxColour(0x40, 0x10, 0x10) : wxColour(0xff, 0xe8, 0xe8));
  SetCaretForeground(foreground);
  // With the container lexer the control colours nothing itself: it sends STYLENEEDED, which
  // OnStyleNeeded answers.
  SetLexer(wxSTC_LEX_CONTAINER);
  SetTabWidth(8);
  SetUseTabs(true);
  // Margin 0: line numbers; margin 1: breakpoints, errors and IC, clicked
  // for a breakpoint.
  SetMarginType(0, wxSTC_MARGIN_NUMBER);
  SetMarginWidth(0, TextWidth(wxSTC_STYLE_LINENUMBER, "_99999"));
  SetMarginType(kMarkerMargin, wxSTC_MARGIN_SYMBOL);
  SetMarginWidth(kMarkerMargin, 16);
  // Without this, clicks in the margin send no event and set no breakpoint.
  SetMarginSensitive(kMarkerMargin, true);
  // The current-line marker is left out of both margins' masks on purpose: a background marker
  // that no margin shows colours the whole line of text.
  SetMarginMask(kMarkerMargin, (1 << kMarkerBreakpoint) | (1 << kMarkerError) | (1 << kMarkerCurrentArrow));
  SetMarginMask(0, 0);
  MarkerDefine(kMarkerBreakpoint, wxSTC_MARK_CIRCLE, wxColour(0x90, 0, 0), wxColour(0xd0, 0x20, 0x20));
  MarkerDefine(kMarkerError, wxSTC_MARK_SHORTARROW, wxColour(0x90, 0, 0), wxColour(0xff, 0x60, 0x00));
  MarkerDefine(kMarkerCurrentLine, wxSTC_MARK_BACKGROUND, wxNullColour,
               dark ? wxColour(0x50, 0x50, 0x10) : wxColour(0xff, 0xf4, 0x90));
  MarkerDefine(kMarkerCurrentArrow, wxSTC_MARK_ARROW, wxColour(0x60, 0x60, 0), wxColour(0xf0, 0xd0, 0x00));
  AnnotationSetVisible(wxSTC_ANNOTATION_BOXED);
  // Only inserted and deleted text sends change events, so styling and markers do not.
  SetModEventMask(wxSTC_MOD_INSERTTEXT | wxSTC_MOD_DELETETEXT);
  Bind(wxEVT_STC_STYLENEEDED, &SourcePage::OnStyleNeeded, this);
}

wxString SourcePage::Title() const {
  wxString name = path.empty() ? wxString("Untitled") : wxFileName(path).GetFullName();
  if (GetReadOnly()) name += " (read-only)";
  return IsModified() ? name + "*" : name;
}

// Styling goes on from where the control last stopped, up to the position it now needs.
void SourcePage::OnStyleNeeded(wxStyledTextEvent& event) { Restyle(GetEndStyled(), event.GetPosition()); }

void SourcePage::Restyle(int start, int end) {
  // Goes back to the start of the line, so that a word cut by the last styled position is coloured
  // whole. If the line starts at 40 and styling stopped at 47, it begins again at 40.
  start = PositionFromLine(LineFromPosition(start));
  end = std::min(end, GetLength());
  if (end <= start) return;
  // A PL/0 comment open at the line's start: its newline is a comment's.
  const bool inComment = language == SourceLanguage::kPl0 && start > 0 && GetStyleAt(start - 1) == kStyleComment;
  // Positions count bytes, not characters, so the raw UTF-8 text is taken and gets one style byte
  // for each of its bytes.
  const wxCharBuffer text = GetTextRangeRaw(start, end);
  const size_t length = static_cast<size_t>(end - start);
  std::vector<uint8_t> styles(length);
  StyleSource(language, text.data(), length, inComment, styles.data());
  StartStyling(start);
  SetStyleBytes(static_cast<int>(length), reinterpret_cast<char*>(styles.data()));
}

std::vector<int> SourcePage::BreakpointLines() const {
  std::vector<int> lines;
  auto* self = const_cast<SourcePage*>(this);   // MarkerNext only reads
  // MarkerNext gives the line it is asked about if that line has the marker, so the search must go
  // on from line + 1; it gives -1 when none is left. Lines count from 0.
  for (int line = self->MarkerNext(0, 1 << kMarkerBreakpoint); line >= 0;
       line = self->MarkerNext(line + 1, 1 << kMarkerBreakpoint)) {
    lines.push_back(line);
  }
  return lines;
}

void SourcePage::ClearErrors() {
  MarkerDeleteAll(kMarkerError);
  AnnotationClearAll();
}

// The line counts from 0. Marks add up from call to call, so Build clears the pages' old errors
// before it can set a new one.
void SourcePage::MarkError(int line, const wxString& message) {
  MarkerAdd(line, kMarkerError);
  AnnotationSetText(line, message);
  AnnotationSetStyle(line, kStyleErrorAnnotation);
  GotoLine(line);
  EnsureVisibleEnforcePolicy(line);
}

// ---------------------------------------------------------------------------
// The window

EditorFrame::EditorFrame(Workbench& workbench, wxWindow* parent, Machine& machine,
                         std::shared_ptr<DebugSession> session)
    : wxFrame(parent, wxID_ANY, "Programs", wxDefaultPosition, wxSize(1080, 640)),
      timer(this, ID_EDITOR_TIMER),
      workbench_(workbench) {
  auto* file = new wxMenu;
  file->Append(ID_NEW_PROGRAM, "&New Program\tCtrl+N");
  file->Append(ID_OPEN_PROGRAM, "&Open Program...\tCtrl+O");
  file->Append(ID_SAVE_PROGRAM, "&Save\tCtrl+S");
  file->Append(ID_SAVE_PROGRAM_AS, "Save &As...\tCtrl+Shift+S");
  file->AppendSeparator();
  file->Append(ID_CLOSE_PROGRAM, "&Close Tab\tCtrl+W");
  auto* edit = new wxMenu;
  edit->Append(wxID_UNDO, "&Undo\tCtrl+Z");
  edit->Append(wxID_REDO, "&Redo\tCtrl+Y");
  edit->AppendSeparator();
  edit->Append(wxID_CUT, "Cu&t\tCtrl+X");
  edit->Append(wxID_COPY, "&Copy\tCtrl+C");
  edit->Append(wxID_PASTE, "&Paste\tCtrl+V");
  edit->Append(wxID_SELECTALL, "Select &All\tCtrl+A");
  edit->AppendSeparator();
  edit->Append(ID_FIND_PROGRAM, "&Find...\tCtrl+F");
  edit->Append(ID_REPLACE_PROGRAM, "R&eplace...\tCtrl+H");
  auto* run = new wxMenu;
  run->Append(ID_BUILD_PROGRAM, "&Build\tCtrl+B", "Save, compile and assemble into the card reader");
  run->Append(ID_RUN_PROGRAM, "&Run\tF5", "Build, then LOAD");
  run->AppendSeparator();
  run->Append(ID_TOGGLE_BREAKPOINT, "Toggle &Breakpoint\tF9", "A breakpoint at the caret's line");
  run->Append(ID_RUN_TO_LINE, "Run to &Line", "Run until the caret's line is about to run");
  auto* debug = new wxMenu;
  debug->Append(ID_CONTINUE_PROGRAM, "&Continue", "Go on from the stop (F5 while stopped)");
  debug->Append(ID_STEP_OVER, "Step &Over\tF10", "Run to the next source line, over PL/0 calls");
  debug->Append(ID_STEP_INTO, "Step &Into\tF11", "Run to the next source line, into PL/0 calls");
  debug->Append(ID_STEP_OUT, "Step O&ut\tShift+F11", "Run until the PL/0 procedure returns");
  debug->AppendSeparator();
  debug->AppendCheckItem(ID_SHOW_DEBUG_PANE, "&Variables and Calls", "Show the pane of variables and calls");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(edit, "&Edit");
  bar->Append(run, "&Run");
  bar->Append(debug, "&Debug");
  SetMenuBar(bar);

  aui = std::make_unique<wxAuiManager>(this);
  book = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxAUI_NB_DEFAULT_STYLE | wxAUI_NB_CLOSE_ON_ALL_TABS);
  book->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &EditorFrame::OnPageClose, this);
  pane = new DebugPane(this, machine, std::move(session));
  aui->AddPane(book, wxAuiPaneInfo().Name("editor").CenterPane());
  // The name "debug" is the key by which GetPane and a saved layout find this pane; a new name
  // would lose the kept layout.
  aui->AddPane(pane, wxAuiPaneInfo().Name("debug").Caption("Variables and Calls").Right().BestSize(280, 600)
                         .MinSize(200, 200).CloseButton(true));
  aui->Update();
  debug->Check(ID_SHOW_DEBUG_PANE, true);
  // The pane's own close button does not go through ShowPane, so its menu item is unticked here.
  Bind(wxEVT_AUI_PANE_CLOSE, [debug](wxAuiManagerEvent& event) {
    if (event.GetPane() && event.GetPane()->name == "debug") debug->Check(ID_SHOW_DEBUG_PANE, false);
    event.Skip();
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) { workbench_.ShowPane(event.IsChecked()); }, ID_SHOW_DEBUG_PANE);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { workbench_.Step(DebugRun::kContinue); }, ID_CONTINUE_PROGRAM);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { workbench_.Step(DebugRun::kNext); }, ID_STEP_OVER);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { workbench_.Step(DebugRun::kStepIn); }, ID_STEP_INTO);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { workbench_.Step(DebugRun::kStepOut); }, ID_STEP_OUT);

  // The page is looked up at each command, so a command acts on the page in front at that moment.
  auto page = [this] { return workbench_.CurrentPage(); };
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { workbench_.NewProgram(); }, ID_NEW_PROGRAM);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { workbench_.ChooseAndOpen(this); }, ID_OPEN_PROGRAM);
  Bind(wxEVT_MENU, [this, page](wxCommandEvent&) { if (page()) workbench_.Save(page()); }, ID_SAVE_PROGRAM);
  Bind(wxEVT_MENU, [this, page](wxCommandEvent&) { if (page()) workbench_.SaveAs(page()); }, ID_SAVE_PROGRAM_AS);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    const int at = book->GetSelection();
    if (at == wxNOT_FOUND) return;
    // The Listing is not a SourcePage, so the cast gives null and it closes without a question.
    auto* source = dynamic_cast<SourcePage*>(book->GetPage(at));
    if (source && !workbench_.CanClosePage(source)) return;
    // Forgotten before the page is deleted; ShowListing makes a new one when it finds the pointer
    // null.
    if (book->GetPage(at) == listing) listing = nullptr;
    book->DeletePage(at);
  }, ID_CLOSE_PROGRAM);
  Bind(wxEVT_MENU, [this, page](wxCommandEvent&) { if (page()) workbench_.Build(page()); }, ID_BUILD_PROGRAM);
  // F5: Continue while the debugger holds the program, else build and run.
  Bind(wxEVT_MENU, [this, page](wxCommandEvent&) {
    if (workbench_.StoppedInProgram()) workbench_.Step(DebugRun::kContinue);
    else if (page()) workbench_.Run(page());
  }, ID_RUN_PROGRAM);
  Bind(wxEVT_MENU, [this, page](wxCommandEvent&) {
    if (page()) workbench_.ToggleBreakpointAt(page(), page()->GetCurrentLine());
  }, ID_TOGGLE_BREAKPOINT);
  Bind(wxEVT_MENU, [this, page](wxCommandEvent&) {
    if (page()) workbench_.RunToLine(page(), page()->GetCurrentLine());
  }, ID_RUN_TO_LINE);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowFind(false); }, ID_FIND_PROGRAM);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowFind(true); }, ID_REPLACE_PROGRAM);
  // The edit items act on the page that has the focus (the Listing too).
  for (int id : {wxID_UNDO, wxID_REDO, wxID_CUT, wxID_COPY, wxID_PASTE, wxID_SELECTALL}) {
    // The id is captured by value, so each of the six handlers keeps its own.
    Bind(wxEVT_MENU, [this, id](wxCommandEvent&) {
      const int at = book->GetSelection();
      auto* text = at == wxNOT_FOUND ? nullptr : dynamic_cast<wxStyledTextCtrl*>(book->GetPage(at));
      if (!text) return;
      switch (id) {
        case wxID_UNDO: text->Undo(); break;
        case wxID_REDO: text->Redo(); break;
        case wxID_CUT: text->Cut(); break;
        case wxID_COPY: text->Copy(); break;
        case wxID_PASTE: text->Paste(); break;
        default: text->SelectAll(); break;
      }
    }, id);
  }
  Bind(wxEVT_CLOSE_WINDOW, &EditorFrame::OnClose, this);
  Bind(wxEVT_TIMER, &EditorFrame::OnTimer, this, ID_EDITOR_TIMER);
  Bind(wxEVT_ACTIVATE, &EditorFrame::OnActivate, this);
  Bind(wxEVT_FIND, &EditorFrame::OnFind, this);
  Bind(wxEVT_FIND_NEXT, &EditorFrame::OnFind, this);
  Bind(wxEVT_FIND_REPLACE, &EditorFrame::OnFind, this);
  Bind(wxEVT_FIND_REPLACE_ALL, &EditorFrame::OnFind, this);
  Bind(wxEVT_FIND_CLOSE, [this](wxFindDialogEvent&) {
    if (findDialog_) findDialog_->Destroy();
    // Cleared so that ShowFind does not destroy the same dialog a second time.
    findDialog_ = nullptr;
  });
}

// The manager must let go of the frame before the frame is destroyed.
EditorFrame::~EditorFrame() { aui->UnInit(); }

// The window's close box hides it: its tabs stay open for the next time.
void EditorFrame::OnClose(wxCloseEvent& event) {
  // A close that can't be vetoed goes on to the default handling, which destroys the window.
  if (!event.CanVeto()) {
    event.Skip();
    return;
  }
  // Refreshing a hidden window is wasted work; ShowEditor starts the timer again.
  timer.Stop();
  Hide();
}

void EditorFrame::OnPageClose(wxAuiNotebookEvent& event) {
  wxWindow* window = book->GetPage(static_cast<size_t>(event.GetSelection()));
  // The veto keeps the tab when the user cancels, or when saving was chosen and did not succeed.
  if (auto* source = dynamic_cast<SourcePage*>(window); source && !workbench_.CanClosePage(source)) {
    event.Veto();
    return;
  }
  if (window == listing) listing = nullptr;
}

void EditorFrame::OnTimer(wxTimerEvent&) {
  // Catches a window hidden in some other way than by OnClose.
  if (!IsShown()) {
    timer.Stop();
    return;
  }
  workbench_.Refresh();
}

void EditorFrame::OnActivate(wxActivateEvent& event) {
  event.Skip();
  // The check may put up a message box, so it waits until this activation has been dealt with.
  if (event.GetActive()) CallAfter([this] { workbench_.CheckFilesOnDisk(); });
}

void EditorFrame::ShowFind(bool replace) {
  // One dialog at a time: an open Find is replaced when Replace is asked for, and the other way
  // round.
  if (findDialog_) findDialog_->Destroy();
  if (SourcePage* page = workbench_.CurrentPage(); page && !page->GetSelectedText().empty()) {
    findData_.SetFindString(page->GetSelectedText());
  }
  findData_.SetFlags(wxFR_DOWN);
  // The dialog keeps a pointer to findData_, which is a member so that it outlives the call.
  findDialog_ = new wxFindReplaceDialog(this, &findData_, replace ? "Replace" : "Find",
                                        replace ? wxFR_REPLACEDIALOG : 0);
  findDialog_->Show();
}

void EditorFrame::OnFind(wxFindDialogEvent& event) {
  SourcePage* page = workbench_.CurrentPage();
  if (!page) return;
  const wxString what = event.GetFindString();
  if (what.empty()) return;
  int flags = 0;
  if (event.GetFlags() & wxFR_MATCHCASE) flags |= wxSTC_FIND_MATCHCASE;
  if (event.GetFlags() & wxFR_WHOLEWORD) flags |= wxSTC_FIND_WHOLEWORD;
  page->SetSearchFlags(flags);
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_FIND_REPLACE_ALL) {
    // Groups the replacements so that one Undo takes them all back.
    page->BeginUndoAction();
    int at = 0, count = 0;
    for (;;) {
      page->SetTargetStart(at);
      page->SetTargetEnd(page->GetLength());
      if (page->SearchInTarget(what) < 0) break;
      // The search goes on after the text just put in, so that text is not searched again.
      // Replacing "a" by "aa" in "aba" matches at 0, goes on from 2, matches at 3, and ends with
      // "aabaa" and a count of 2. Empty search text was turned away above, since it would match
      // without end.
      at = page->GetTargetStart() + page->ReplaceTarget(event.GetReplaceString());
      ++count;
    }
    page->EndUndoAction();
    SetStatusText(wxString::Format("%d replaced", count));
    return;
  }
  // The first Replace with no match selected only finds one; the next replaces it and goes on to
  // the one after.
  if (type == wxEVT_FIND_REPLACE && page->GetSelectedText() == what) {
    page->ReplaceSelection(event.GetReplaceString());
  }
  const bool down = (event.GetFlags() & wxFR_DOWN) != 0;
  // A target whose end lies before its start is searched backwards. Starting beyond the selection
  // on the side searched keeps the match already selected from being found again.
  page->SetTargetStart(down ? page->GetSelectionEnd() : page->GetSelectionStart());
  page->SetTargetEnd(down ? page->GetLength() : 0);
  if (page->SearchInTarget(what) < 0) {
    // Wrapped once around the text.
    page->SetTargetStart(down ? 0 : page->GetLength());
    // The second pass covers the whole text, so a single match is found again even when it is the
    // one selected.
    page->SetTargetEnd(down ? page->GetLength() : 0);
    if (page->SearchInTarget(what) < 0) {
      wxBell();
      return;
    }
  }
  page->SetSelection(page->GetTargetStart(), page->GetTargetEnd());
  page->EnsureCaretVisible();
}

// ---------------------------------------------------------------------------
// The workbench

namespace {

// A debugger session's run on a worker thread of the console's kind: a
// detached thread that ends with the run. It holds the session.
class SessionRunThread : public wxThread {
 public:
  // A detached thread deletes itself when Entry returns, so once Run has succeeded its pointer
  // must not be used, and the body must hold what it needs.
  explicit SessionRunThread(std::function<void()> body) : wxThread(wxTHREAD_DETACHED), body_(std::move(body)) {}

 protected:
  ExitCode Entry() override {
    body_();
    return 0;
  }

 private:
  std::function<void()> body_;
};

}  // namespace

// The session is shared: the pane holds it, and so does the worker of a step.
Workbench::Workbench(Console& console)
    : console_(console), session_(std::make_shared<DebugSession>(console.machine)) {}

// A session's run still going ends first: its thread must not outlive the
// machine (the console has asked its run to stop by now).
Workbench::~Workbench() {
  if (!session_->Running()) return;
  // Pause only asks for the stop, so the loop below waits until the run has really ended.
  session_->Pause();
  while (session_->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Callers get the session with the current program's map, except during a run, when the change of
// map waits.
DebugSession& Workbench::Session() {
  SyncSession();
  return *session_;
}

void Workbench::SyncSession() {
  // The source debugger holds the current map and the session is brought into line with it. The
  // two are compared by address and not by content.
  const std::shared_ptr<const SourceMap> map = console_.sourceDebugger->Map();
  // Never under a run: a step's worker may not have marked its run yet.
  if (session_->Map() != map.get() && !session_->Running() && !WorkerActive(console_.machine)) {
    session_->SetProgram(map);
  }
}

// True when the debugger holds the program that is now in the reader. F5 asks this to choose
// between Continue and a new build and run.
bool Workbench::StoppedInProgram() const {
  Machine& m = console_.machine;
  const std::shared_ptr<const SourceMap> map = console_.sourceDebugger->Map();
  if (!map || WorkerActive(m) || !EndedAtDebuggerStop(m)) return false;
  MachineAccess access(m);
  // A build leaves IC where it was, perhaps at a stop of the program before. If IC was 100 at the
  // build and still is, shownMap_ is null and the answer is no. Once a line has been highlighted
  // from this map, shownMap_ matches, and a later stop at 100 counts.
  return m.ic != icAtBuild_ || shownMap_ == map.get();
}

// True means that the run was started, not that it has finished: the steps happen on the worker.
bool Workbench::Step(DebugRun kind) {
  Machine& m = console_.machine;
  if (WorkerActive(m) || session_->Running()) return false;
  SyncSession();
  // Continue needs no source lines; the other kinds move by them and so need a map.
  if (kind != DebugRun::kContinue && !session_->Map()) {
    Log("*** Step: no source lines (build the program, or load it with its map)");
    return false;
  }
  // START's checks (power, MANUAL) and its claim of the worker.
  if (!PanelStartClaim(m)) {
    console_.FlushLog();
    return false;
  }
  // The session's run is marked going on the worker, under the claim that
  // keeps every other run out until it has begun.
  std::shared_ptr<DebugSession> session = session_;
  // The claim passes to the worker here. If the session can't begin, the worker gives the claim
  // back itself; otherwise no later run could start.
  auto* worker = new SessionRunThread([session, kind, &m] {
    if (session->Begin()) session->RunHere(kind, 0, true);
    else ReleaseWorker(m);
  });
  if (worker->Run() != wxTHREAD_NO_ERROR) {
    // A thread that never started does not delete itself, so it is deleted here and the claim
    // given back.
    delete worker;
    ReleaseWorker(m);
    Log("*** Can't create the thread!");
    return false;
  }
  // This run did not come from the panel's own buttons, so its refresh timer is started here if it
  // is not going already.
  if (OperatorPanel* panel = console_.Panel(); panel && !panel->timer.IsRunning()) {
    panel->timer.Start(kRefreshPeriodMs, wxTIMER_CONTINUOUS);
  }
  return true;
}

DebugPane* Workbench::Pane() const { return frame_ ? frame_->pane : nullptr; }

void Workbench::ShowPane(bool show) {
  if (!frame_) return;
  // Show only changes the pane's record; the Update after it lays the window out anew.
  frame_->aui->GetPane("debug").Show(show);
  frame_->aui->Update();
  frame_->GetMenuBar()->Check(ID_SHOW_DEBUG_PANE, show);
  // The pane reads nothing while hidden, so the read is forced rather than left to the next stop.
  if (show) frame_->pane->Refresh(true);
}

bool Workbench::PaneShown() const { return frame_ && frame_->aui->GetPane("debug").IsShown(); }

void Workbench::KeepLayout(ConsoleSettings& settings) const {
  // If the editor was never opened there is no layout to take, and the kept one stays.
  if (frame_) settings.SetPaneLayout(frame_->aui->SavePerspective());
}

void Workbench::ShowFrame(const DebugFrame& frame) {
  // A frame's lines count from 1, so 0 or less means that it has no place in a source.
  if (frame.path.empty() || frame.line <= 0) return;
  SourcePage* page = PageOf(frame.path);
  if (!page) {
    // The folder is compared with its slash, so a folder whose name merely begins the same is not
    // taken for the library. Library files open read-only.
    const bool library =
        !console_.libraryFolder.empty() && frame.path.rfind(console_.libraryFolder + "/", 0) == 0;
    page = OpenSource(FromUtf8(frame.path), library);
    if (!page) return;
  }
  frame_->book->SetSelection(static_cast<size_t>(frame_->book->GetPageIndex(page)));
  page->GotoLine(frame.line - 1);
  page->EnsureVisibleEnforcePolicy(frame.line - 1);
}

void Workbench::AddMenuItems(wxFrame* frame, wxMenu* file, wxMenu* view) {
  // Counting up from 0 puts these items at the head of the menu in the order written, with the
  // separator after them.
  size_t at = 0;
  file->Insert(at++, ID_NEW_PROGRAM, "New Program", "A new program in the editor");
  file->Insert(at++, ID_OPEN_PROGRAM, "Open Program...\tCtrl+O", "Open a program's source in the editor");
  file->Insert(at++, ID_SAVE_PROGRAM, "Save\tCtrl+S", "Save the program in the editor");
  file->Insert(at++, ID_SAVE_PROGRAM_AS, "Save As...", "Save the program in the editor under another name");
  file->Insert(at++, wxMenuItem::New(file, wxID_SEPARATOR));
  view->Append(ID_SHOW_EDITOR, "&Editor", "Show the program editor");
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { NewProgram(); }, ID_NEW_PROGRAM);
  frame->Bind(wxEVT_MENU, [this, frame](wxCommandEvent&) { ChooseAndOpen(frame); }, ID_OPEN_PROGRAM);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (SourcePage* page = CurrentPage()) Save(page);
  }, ID_SAVE_PROGRAM);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (SourcePage* page = CurrentPage()) SaveAs(page);
  }, ID_SAVE_PROGRAM_AS);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowEditor(); }, ID_SHOW_EDITOR);
}

EditorFrame* Workbench::ShowEditor() {
  // The window is made once and then only shown again, so its tabs and callbacks last from one
  // showing to the next.
  if (!frame_) {
    frame_ = new EditorFrame(*this, console_.frame, console_.machine, session_);
    frame_->CreateStatusBar();
    frame_->pane->onFrameChosen = [this](const DebugFrame& f) { ShowFrame(f); };
    frame_->pane->onMessage = [this](const std::string& line) { Log(line); };
    if (console_.settings) {
      const wxString layout = console_.settings->PaneLayout();
      // The layout can be loaded only after the constructor has added the panes, since it is
      // matched to them by name. It may hide the pane, so the menu's tick is set from the result.
      if (!layout.empty() && frame_->aui->LoadPerspective(layout)) {
        frame_->GetMenuBar()->Check(ID_SHOW_DEBUG_PANE, frame_->aui->GetPane("debug").IsShown());
      }
    }
  }
  frame_->Show(true);
  frame_->Restore();
  frame_->Raise();
  if (!frame_->timer.IsRunning()) frame_->timer.Start(100);
  return frame_;
}

// The Listing drops out through the cast. The list is made anew at each call, so it holds no page
// whose tab has closed.
std::vector<SourcePage*> Workbench::Pages() const {
  std::vector<SourcePage*> pages;
  if (!frame_) return pages;
  for (size_t i = 0; i < frame_->book->GetPageCount(); ++i) {
    if (auto* page = dynamic_cast<SourcePage*>(frame_->book->GetPage(i))) pages.push_back(page);
  }
  return pages;
}

SourcePage* Workbench::CurrentPage() const {
  if (!frame_) return nullptr;
  const int at = frame_->book->GetSelection();
  if (at != wxNOT_FOUND) {
    if (auto* page = dynamic_cast<SourcePage*>(frame_->book->GetPage(static_cast<size_t>(at)))) return page;
  }
  // The Listing in front: the last source page.
  const std::vector<SourcePage*> pages = Pages();
  // Last by tab order, not the one used last; null when only the Listing is open.
  return pages.empty() ? nullptr : pages.back();
}

// A page not yet saved has no path and never matches. Since SameSource looks past the spelling, a
// file under a second name finds its open tab.
SourcePage* Workbench::PageOf(const std::string& path) const {
  for (SourcePage* page : Pages()) {
    if (!page->path.empty() && SameSource(Utf8(page->path), path)) return page;
  }
  return nullptr;
}

namespace {

void Retitle(wxAuiNotebook* book, SourcePage* page) {
  const int at = book->GetPageIndex(page);
  if (at != wxNOT_FOUND) book->SetPageText(static_cast<size_t>(at), page->Title());
}

void WatchTitle(wxAuiNotebook* book, SourcePage* page) {
  // The star in a title follows the save point, which is left by an edit and reached again by
  // saving or by undoing back to it, so both events retitle the tab.
  page->Bind(wxEVT_STC_SAVEPOINTREACHED, [book, page](wxStyledTextEvent&) { Retitle(book, page); });
  page->Bind(wxEVT_STC_SAVEPOINTLEFT, [book, page](wxStyledTextEvent&) { Retitle(book, page); });
}

}  // namespace

SourcePage* Workbench::NewProgram() {
  EditorFrame* frame = ShowEditor();
  // A new program counts as PL/0 until SaveAs takes the language from the name chosen.
  auto* page = new SourcePage(frame->book, "", SourceLanguage::kPl0);
  Install(page);
  page->SetFocus();
  return page;
}

SourcePage* Workbench::OpenSource(const wxString& path, bool readOnly) {
  const std::string file = Utf8(path);
  // A file already open is only brought to the front: its text is not read again, and the readOnly
  // argument does not change the page.
  if (SourcePage* open = PageOf(file)) {
    ShowEditor();
    frame_->book->SetSelection(static_cast<size_t>(frame_->book->GetPageIndex(open)));
    return open;
  }
  std::string text, error;
  if (!ReadSourceText(file, &text, &error)) {
    Log("*** " + error);
    ShowMessage(FromUtf8(error), frame_ ? static_cast<wxWindow*>(frame_) : static_cast<wxWindow*>(console_.frame));
    return nullptr;
  }
  EditorFrame* frame = ShowEditor();
  auto* page = new SourcePage(frame->book, path, LanguageOfPath(file));
  page->SetTextRaw(text.c_str());
  // Without this, Undo could take away the file's own text. The save point after it marks the page
  // as unchanged.
  page->EmptyUndoBuffer();
  page->SetSavePoint();
  // CheckFilesOnDisk compares this stamp with the file's later ones to notice a change made
  // elsewhere.
  page->stamp = StampOf(file);
  // Comes after the text is set, since a read-only page takes no text, and before Install, whose
  // title shows it.
  page->SetReadOnly(readOnly);
  Install(page);
  breakpointsShown_ = false;   // the new page shows the breakpoints in it
  return page;
}

void Workbench::Install(SourcePage* page) {
  WatchTitle(frame_->book, page);
  frame_->book->AddPage(page, page->Title(), true);
  // The event gives a position in the text, which is turned into the line beside the click.
  page->Bind(wxEVT_STC_MARGINCLICK, [this, page](wxStyledTextEvent& event) {
    ToggleBreakpointAt(page, page->LineFromPosition(event.GetPosition()));
  });
  page->Bind(wxEVT_CONTEXT_MENU, [this, page](wxContextMenuEvent& event) {
    wxMenu menu;
    menu.Append(wxID_UNDO, "Undo");
    menu.Append(wxID_REDO, "Redo");
    menu.AppendSeparator();
    menu.Append(wxID_CUT, "Cut");
    menu.Append(wxID_COPY, "Copy");
    menu.Append(wxID_PASTE, "Paste");
    menu.AppendSeparator();
    menu.Append(ID_TOGGLE_BREAKPOINT, "Toggle Breakpoint");
    menu.Append(ID_RUN_TO_LINE, "Run to Line");
    // The line clicked, or the caret's when the menu came from the keyboard.
    wxPoint at = event.GetPosition();
    int line = page->GetCurrentLine();
    if (at != wxDefaultPosition) {
      at = page->ScreenToClient(at);
      line = page->LineFromPosition(page->PositionFromPoint(at));
    }
    // The choice is returned here and not sent as a menu command. The frame's handlers for these
    // ids use the caret's line, while this menu must act on the line clicked.
    const int chosen = page->GetPopupMenuSelectionFromUser(menu, at);
    switch (chosen) {
      case wxID_UNDO: page->Undo(); break;
      case wxID_REDO: page->Redo(); break;
      case wxID_CUT: page->Cut(); break;
      case wxID_COPY: page->Copy(); break;
      case wxID_PASTE: page->Paste(); break;
      case ID_TOGGLE_BREAKPOINT: ToggleBreakpointAt(page, line); break;
      case ID_RUN_TO_LINE: RunToLine(page, line); break;
      default: break;
    }
  });
}

void Workbench::ChooseAndOpen(wxWindow* parent) {
  const wxString chosen = console_.ChooseProgramFile(
      ProgramDialog::kAssemble, parent, "Choose a program to open in the editor.",
      "Programs (*.pl0;*.a;*.txt)|*.pl0;*.a;*.txt|PL/0 files (*.pl0)|*.pl0|Assembler files (*.a;*.txt)|*.a;*.txt|"
      "All files|*");
  if (!chosen.empty() && OpenSource(chosen) && console_.settings) console_.settings->Recent().AddFileToHistory(chosen);
}

bool Workbench::Save(SourcePage* page) {
  // SaveAs asks for a name and then calls Save again, this time with a path.
  if (page->path.empty()) return SaveAs(page);
  if (page->GetReadOnly()) return false;
  // The shipped examples are never written into: an edited one is saved
  // under a name of the user's.
  const wxString examples = wxString::FromUTF8(console_.data.examples.c_str());
  if (!examples.empty() && FolderInside(wxFileName(page->path).GetPath(), examples)) {
    Log("The shipped examples are never written into: save " + Utf8(wxFileName(page->path).GetFullName()) +
        " under another name");
    return SaveAs(page);
  }
  const std::string path = Utf8(page->path);
  std::string error;
  const wxCharBuffer text = page->GetTextRaw();
  // On failure the save point and the stamp stay as they were, so the page still counts as
  // changed.
  if (!SaveSourceText(path, std::string(text.data(), text.length()), &error)) {
    Log("*** " + error);
    ShowMessage(FromUtf8(error), frame_);
    return false;
  }
  page->SetSavePoint();
  // Takes the stamp of the file just written; otherwise CheckFilesOnDisk would take this save for
  // a change made elsewhere.
  page->stamp = StampOf(path);
  page->asked = false;
  Retitle(frame_->book, page);
  return true;
}

bool Workbench::SaveAs(SourcePage* page) {
  const wxString chosen =
      gFileDialog(frame_, "Save the program as.", "PL/0 files (*.pl0)|*.pl0|Assembler files (*.a)|*.a|All files|*",
                  wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                  page->path.empty() ? wxString() : wxFileName(page->path).GetPath());
  if (chosen.empty()) return false;
  const wxString examples = wxString::FromUTF8(console_.data.examples.c_str());
  // Save sends a page inside the examples folder back here, so such a choice must be refused
  // before Save is called, or the two would go on calling each other.
  if (!examples.empty() && FolderInside(wxFileName(chosen).GetPath(), examples)) {
    ShowMessage("The shipped examples are never written into: choose another folder for " + chosen, frame_);
    return false;
  }
  // Two tabs on one file would overwrite each other's text, and PageOf would find only the first
  // of them.
  if (SourcePage* other = PageOf(Utf8(chosen)); other && other != page) {
    ShowMessage(chosen + " is open in another tab: close that tab first", frame_);
    return false;
  }
  const wxString previous = page->path;
  // Save writes to the page's own path, so the new one is put in first and taken back if the save
  // fails.
  page->path = chosen;
  page->language = LanguageOfPath(Utf8(chosen));
  if (!Save(page)) {
    page->path = previous;
    return false;
  }
  page->SetReadOnly(false);
  // The new name may have changed the language, as when a new program is saved with ".a", so all
  // the old colouring goes and the whole text is styled again.
  page->ClearDocumentStyle();
  page->Colourise(0, -1);
  Retitle(frame_->book, page);
  return true;
}

bool Workbench::CanClosePage(SourcePage* page) {
  if (!page->IsModified()) return true;
  const wxString name = page->path.empty() ? wxString("The new program") : page->path;
  switch (gAskToSave(name + " has changes that are not saved.\nSave them before closing?", frame_)) {
    // Choosing to save and then cancelling the file dialog gives false, so the tab stays.
    case wxID_YES: return Save(page);
    case wxID_NO: return true;
    default: return false;
  }
}

bool Workbench::CanClose(wxWindow*) {
  for (SourcePage* page : Pages()) {
    if (!page->IsModified()) continue;
    // The page comes to the front first, so the user sees which text the question is about. The
    // first Cancel ends the round, and pages already discarded stay open with their changes.
    frame_->book->SetSelection(static_cast<size_t>(frame_->book->GetPageIndex(page)));
    if (!CanClosePage(page)) return false;
  }
  return true;
}

void Workbench::Log(const std::string& line) {
  console_.machine.log.Print("%s\n", line.c_str());
  console_.FlushLog();
}

// Gives the page's index among the map's files, or -2 when there is no map, no path or no match;
// callers test for a negative. The PL/0 source is tried first and flagged, because its lines are
// kept in pl0Line and not in file and line.
int Workbench::MapFileOf(const SourcePage* page, bool* pl0) const {
  *pl0 = false;
  const std::shared_ptr<const SourceMap> map = console_.sourceDebugger->Map();
  if (!map || page->path.empty()) return -2;
  const std::string path = Utf8(page->path);
  if (map->pl0File >= 0 && SameSource(map->files[map->pl0File].path, path)) {
    *pl0 = true;
    return map->pl0File;
  }
  for (size_t i = 0; i < map->files.size(); ++i) {
    if (SameSource(map->files[i].path, path)) return static_cast<int>(i);
  }
  return -2;
}

// The line counts from 1, as in the map, and 0 means that the address was not made from this page.
// Callers take 1 off for the editor.
int Workbench::LineOfAddress(const SourcePage* page, uint32_t address) const {
  bool pl0 = false;
  const int file = MapFileOf(page, &pl0);
  const std::shared_ptr<const SourceMap> map = console_.sourceDebugger->Map();
  // With no map MapFileOf has already given -2, so the first test also keeps the second from
  // reading through a null map.
  if (file < 0 || address >= map->hwords.size()) return 0;
  const SourceMapHword& h = map->hwords[address];
  if (pl0) return h.pl0Line;
  return h.file == file ? h.line : 0;
}

bool Workbench::AddressOfLine(SourcePage* page, int line, uint32_t* address, std::string* error) const {
  bool pl0 = false;
  const int file = MapFileOf(page, &pl0);
  const std::shared_ptr<const SourceMap> map = console_.sourceDebugger->Map();
  const std::string name = Utf8(wxFileName(page->path).GetFullName()) + ":" + std::to_string(line + 1);
  if (file < 0) {
    *error = name + ": not part of the program in the card reader (Build it first)";
    return false;
  }
  // The first half-word made from the line (literals are no line's start).
  for (uint32_t a = 0; a < map->hwords.size(); ++a) {
    const SourceMapHword& h = map->hwords[a];
    if (h.literal || h.file < 0) continue;
    if (pl0 ? h.pl0Line == line + 1 : (h.file == file && h.line == line + 1)) {
      *address = a;
      return true;
    }
  }
  *error = name + ": the line makes no code";
  return false;
}

void Workbench::ToggleBreakpointAt(SourcePage* page, int line) {
  uint32_t address = 0;
  std::string error;
  bool pl0 = false;
  // A page outside the loaded program has no addresses, so its breakpoints exist only as markers.
  // Build turns them into real points.
  if (MapFileOf(page, &pl0) < 0) {
    // Not built yet: the marker waits for the build, which sets it.
    if (page->MarkerGet(line) & (1 << kMarkerBreakpoint)) {
      page->MarkerDelete(line, kMarkerBreakpoint);
    } else {
      page->MarkerAdd(line, kMarkerBreakpoint);
    }
    return;
  }
  // Checked before the toggle, so a line that makes no code is refused with a message and no point
  // is asked for.
  if (!AddressOfLine(page, line, &address, &error)) {
    Log("*** Break at " + error);
    return;
  }
  // By its FILE:LINE, as Break at... would: a rebuild resolves it again.
  const std::string words = Utf8(wxFileName(page->path).GetFullName()) + ":" + std::to_string(line + 1);
  bool set = false;
  if (!console_.sourceDebugger->Points().Toggle(console_.machine, DebugPointKind::kBreakpoint, words, &set,
                                                &error)) {
    Log("*** Break at " + words + ": " + error);
    return;
  }
  console_.sourceDebugger->ShowPoints();
  // The markers are drawn again from the machine's breakpoints and not placed on the line clicked,
  // so what shows is what is set.
  SyncBreakpointMarkers(true);
}

bool Workbench::RunToLine(SourcePage* page, int line) {
  uint32_t address = 0;
  std::string error;
  if (!AddressOfLine(page, line, &address, &error)) {
    Log("*** Run to Line: " + error);
    return false;
  }
  return console_.sourceDebugger->RunToCursor(address);
}

void Workbench::ShowBuildError(const std::string& error) {
  Log("*** " + error);
  std::string path, message;
  int line = 0;
  // An error that names no file and line can't be marked in a page, so it gets a message box
  // instead.
  if (!SplitSourceError(error, &path, &line, &message)) {
    ShowMessage(FromUtf8(error), frame_);
    return;
  }
  // An `incl` file's error opens that file; the run-time library's read-only.
  SourcePage* page = PageOf(path);
  if (!page) {
    const bool library = !console_.libraryFolder.empty() && path.rfind(console_.libraryFolder + "/", 0) == 0;
    page = OpenSource(FromUtf8(path), library);
  }
  if (!page) return;
  frame_->book->SetSelection(static_cast<size_t>(frame_->book->GetPageIndex(page)));
  const int shown = std::max(0, std::min(line - 1, page->GetLineCount() - 1));
  page->MarkError(shown, FromUtf8(message));
  page->SetFocus();
}

void Workbench::ShowListing(const std::string& source, const std::string& pl0Source) {
  std::string error;
  const std::string text = ListSource(source, console_.libraryFolder, &error, pl0Source);
  // The Listing tab is made at the first build, and again if it has been closed; later builds
  // refill it. It is added without coming to the front.
  if (!frame_->listing) {
    frame_->listing = new wxStyledTextCtrl(frame_->book, wxID_ANY);
    frame_->listing->StyleSetFont(wxSTC_STYLE_DEFAULT, wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
    frame_->listing->StyleClearAll();
    frame_->listing->SetMarginWidth(1, 0);
    frame_->book->AddPage(frame_->listing, "Listing", false);
  }
  // A read-only control refuses new text, so the lock is lifted for the change. An empty listing
  // shows the error in its place.
  frame_->listing->SetReadOnly(false);
  frame_->listing->SetTextRaw(text.empty() ? error.c_str() : text.c_str());
  frame_->listing->SetReadOnly(true);
  frame_->listing->EmptyUndoBuffer();
}

wxString Workbench::ListingText() const {
  return frame_ && frame_->listing ? frame_->listing->GetText() : wxString();
}

bool Workbench::Build(SourcePage* page) {
  Machine& m = console_.machine;
  if (console_.RefuseWhileRunning("assemble into the card reader", frame_)) return false;
  // The build reads the file on disk, so changes on the page must be saved first; a cancelled or
  // failed save ends the build.
  if ((page->IsModified() || page->path.empty()) && !Save(page)) return false;
  // Clears all the pages and not just this one, since the last error may have been marked in an
  // included file.
  for (SourcePage* p : Pages()) p->ClearErrors();
  // Breakpoints by FILE:LINE follow the new program (the debugger's
  // points are resolved again in it); the markers of a page not built yet
  // become such points once it is.
  bool pl0Page = false;
  // Taken before NewProgram, after which the page may be in the map and no longer count as
  // unbuilt. A page already in the map gives no lines here, because its breakpoints are points
  // already.
  const std::vector<int> lines =
      MapFileOf(page, &pl0Page) < 0 ? page->BreakpointLines() : std::vector<int>{};
  const std::string path = Utf8(page->path);
  console_.FlushLog();
  const bool pl0 = page->language == SourceLanguage::kPl0;
  const DeskResult built = pl0 ? CompileAssembleLoad(m, path, console_.libraryFolder, console_.Pl0OutputFolders())
                               : ::AssembleIntoReader(m, path, console_.libraryFolder);
  // A failed build returns before NewProgram, so the debugger keeps the previous map and points.
  if (!built.ok) {
    console_.RefreshPanel();
    ShowBuildError(built.error);
    breakpointsShown_ = false;
    return false;
  }
  const wxString shown = FromUtf8(pl0 ? built.path : path);
  // Must come before the points are added below, since their FILE:LINE words are looked up in the
  // new program's map.
  console_.sourceDebugger->NewProgram(built.sourceMap, Utf8(wxFileName(shown).GetFullName()));
  console_.ShowReaderDeck(shown);
  ShowListing(pl0 ? built.path : path, pl0 ? path : "");
  const std::string name = Utf8(wxFileName(page->path).GetFullName());
  for (int line : lines) {
    const std::string words = name + ":" + std::to_string(line + 1);
    std::string error;
    // A refused line is logged and the others are still tried. Its marker goes when
    // SyncBreakpointMarkers redraws the page from the machine's breakpoints.
    if (!console_.sourceDebugger->Points().Add(m, DebugPointKind::kBreakpoint, words, &error)) {
      Log("*** Break at " + words + ": " + error);
    }
  }
  if (!lines.empty()) console_.sourceDebugger->ShowPoints();
  {
    MachineAccess access(m);
    // While IC still has this value the new program counts as not yet moved, and neither
    // ShowCurrentLine nor StoppedInProgram takes an old stop for one of its own.
    icAtBuild_ = m.ic;
  }
  // Nothing has been highlighted from the new map yet; ShowCurrentLine sets this when it first
  // shows a line of it.
  shownMap_ = nullptr;
  breakpointsShown_ = false;
  console_.RefreshPanel();
  SyncBreakpointMarkers(true);
  return true;
}

bool Workbench::Run(SourcePage* page) {
  if (!Build(page)) return false;
  OperatorPanel* panel = console_.Panel();
  if (!panel) return false;
  wxCommandEvent press(wxEVT_BUTTON, ID_PANEL_LOAD);
  // The panel's handler is called directly, so this run goes through the same steps as a press of
  // LOAD.
  panel->OnButtonLoad(press);
  return WorkerActive(console_.machine);
}

void Workbench::SyncBreakpointMarkers(bool force) {
  const std::vector<uint32_t> now = Breakpoints(console_.machine);
  // Called at every timer tick, so an unchanged set of breakpoints returns at once. A new page or
  // a build clears breakpointsShown_ to get past this.
  if (!force && breakpointsShown_ && now == shownBreakpoints_) return;
  shownBreakpoints_ = now;
  breakpointsShown_ = true;
  for (SourcePage* page : Pages()) {
    bool pl0 = false;
    if (MapFileOf(page, &pl0) < 0) continue;   // not built: its markers wait
    page->MarkerDeleteAll(kMarkerBreakpoint);
    for (uint32_t address : now) {
      if (const int line = LineOfAddress(page, address); line > 0) page->MarkerAdd(line - 1, kMarkerBreakpoint);
    }
  }
}

SourcePage* Workbench::CurrentLinePage(int* line) const {
  *line = currentLine_;
  // The kept pointer may belong to a tab closed since, so it is only compared with the open pages
  // and never followed.
  for (SourcePage* page : Pages()) {
    if (page == currentLinePage_) return page;
  }
  return nullptr;
}

void Workbench::ShowCurrentLine() {
  Machine& m = console_.machine;
  const std::shared_ptr<const SourceMap> map = console_.sourceDebugger->Map();
  const bool running = WorkerActive(m);
  uint32_t ic = 0;
  {
    // IC is read under MachineAccess and copied, so the access is held for the one read and not
    // during the drawing.
    MachineAccess access(m);
    ic = m.ic;
  }
  // While running, and before the program put in the reader has moved,
  // nothing is highlighted.
  const bool show = map && !running && (ic != icAtBuild_ || shownMap_ == map.get());
  // The usual case at a tick: same place, same map, and a page already marked.
  if (show && ic == shownIc_ && shownMap_ == map.get() && currentLinePage_) return;
  for (SourcePage* page : Pages()) {
    page->MarkerDeleteAll(kMarkerCurrentLine);
    page->MarkerDeleteAll(kMarkerCurrentArrow);
  }
  // Reset before the early returns below, so that a place with no line to show is not taken for
  // one already shown.
  currentLinePage_ = nullptr;
  currentLine_ = -1;
  shownIc_ = 0xffffffff;
  if (!show || ic >= map->hwords.size()) return;
  const SourceMapHword& h = map->hwords[ic];
  std::string path;
  int line = 0;
  // A PL/0 line is preferred where the half-word has one. Other code, such as the run-time
  // library's, falls back to its assembler file and line.
  if (map->pl0File >= 0 && h.pl0Line > 0) {
    path = map->files[map->pl0File].path;
    line = h.pl0Line;
  } else if (h.file >= 0) {
    path = map->files[h.file].path;
    line = h.line;
  }
  if (path.empty() || line <= 0) return;
  SourcePage* page = PageOf(path);
  if (!page) {
    // The debugger went into a file not open: the run-time library's
    // files open read-only.
    const bool library = !console_.libraryFolder.empty() && path.rfind(console_.libraryFolder + "/", 0) == 0;
    // OpenSource puts up a message box when it can't read a file, and this runs at every tick, so
    // a file with an empty stamp is passed over quietly.
    if (StampOf(path) == SourceStamp{}) return;
    page = OpenSource(FromUtf8(path), library);
    if (!page) return;
    SyncBreakpointMarkers(true);
  }
  page->MarkerAdd(line - 1, kMarkerCurrentLine);
  page->MarkerAdd(line - 1, kMarkerCurrentArrow);
  page->EnsureVisibleEnforcePolicy(line - 1);
  // The tab is selected only if another is in front, so the notebook is not disturbed when the
  // page already shows.
  if (frame_->book->GetPage(static_cast<size_t>(std::max(0, frame_->book->GetSelection()))) != page) {
    frame_->book->SetSelection(static_cast<size_t>(frame_->book->GetPageIndex(page)));
  }
  currentLinePage_ = page;
  currentLine_ = line - 1;
  shownIc_ = ic;
  // Also tells StoppedInProgram that this program has been seen at a line, even if IC comes back
  // to its value at the build.
  shownMap_ = map.get();
}

void Workbench::Refresh() {
  if (!frame_ || !frame_->IsShown()) return;
  // Comes first, since it may open a page that then needs its breakpoint markers. The session
  // likewise gets the current map before the pane reads through it.
  ShowCurrentLine();
  SyncBreakpointMarkers(false);
  if (PaneShown()) {
    SyncSession();
    frame_->pane->Refresh();
  }
  CheckFilesOnDisk();
}

void Workbench::CheckFilesOnDisk() {
  // The message box below runs its own event loop, in which the timer and activation events call
  // this again; asking_ keeps a second question from opening over the first.
  if (asking_ || !frame_) return;
  asking_ = true;
  for (SourcePage* page : Pages()) {
    if (page->path.empty() || page->asked) continue;
    const std::string path = Utf8(page->path);
    const SourceStamp now = StampOf(path);
    // An empty stamp is passed over, so a file that can't be stamped leaves the page and its text
    // as they are.
    if (now == page->stamp || now == SourceStamp{}) continue;
    page->asked = true;
    frame_->book->SetSelection(static_cast<size_t>(frame_->book->GetPageIndex(page)));
    const wxString question =
        page->path + " was changed on disk.\n" +
        (page->IsModified() ? "Reload it and lose the changes made here?" : "Reload it?");
    if (gMessageBox(question, "File changed", wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION, frame_) != wxYES) {
      page->stamp = now;   // kept as it is here; asked again at the next change
      page->asked = false;
      continue;
    }
    std::string text, error;
    if (!ReadSourceText(path, &text, &error)) {
      Log("*** " + error);
      page->asked = false;
      continue;
    }
    const bool readOnly = page->GetReadOnly();
    // The lock is lifted for the new text, as in ShowListing, and then put back as it was. The
    // first visible line is kept so that the view does not jump to the top.
    page->SetReadOnly(false);
    const int line = page->GetFirstVisibleLine();
    page->SetTextRaw(text.c_str());
    page->SetReadOnly(readOnly);
    // The text now equals the file's, so the page counts as unchanged.
    page->SetSavePoint();
    page->SetFirstVisibleLine(line);
    page->stamp = now;
    page->asked = false;
    Retitle(frame_->book, page);
  }
  asking_ = false;
}
