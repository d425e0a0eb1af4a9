// Start-up, the main window with its menus, the log window, the components
// window's frame and the worker thread.
#include "gui/main.h"

#include <wx/evtloop.h>
#include <wx/filename.h>

#include <algorithm>
#include <atomic>

#include "core/log.h"
#include "dravik_version.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/demo.h"
#include "gui/events.h"
#include "gui/io_panel.h"
#include "gui/panel.h"
#include "gui/program_dialog.h"
#include "gui/seams.h"
#include "io/media.h"
#include "io/units.h"
#include "tools/decks.h"
#include "tools/pl0.h"

MyApp* theApp = nullptr;
MyFrame* mainFrame = nullptr;
extern std::atomic<bool> logFlushQueued;

const char* const kMainTitle = "ELECTRONIC DATA PROCESSING MACHINE          TYPE 701";

WindowGeometry ComputeWindowGeometry(int screenWidth, int screenHeight, int mainX, int mainWidth) {
  WindowGeometry g;
  g.mainSize = wxSize(std::min(static_cast<int>(0.8 * screenWidth), 1080),
                      std::min(static_cast<int>(0.8 * screenHeight), 710));
  if (mainWidth < 0) mainWidth = g.mainSize.x;
  g.componentsPos = wxPoint(std::min(screenWidth - 630, mainX + mainWidth - 14), 0);
  g.componentsSize = wxSize(570, 690);
  g.logPos = wxPoint(0, std::min(screenHeight - 260, 702));
  g.logClientSize = wxSize(std::min(static_cast<int>(0.8 * screenWidth), 1064), 200);
  return g;
}

// ---------------------------------------------------------------------------
// Worker thread

wxThread::ExitCode MyThread::Entry() {
  RunMachine();
  return 0;
}

MyThread::~MyThread() {
  if (frame) {
    MyThread* self = this;
    frame->thread.compare_exchange_strong(self, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Log window

wxBEGIN_EVENT_TABLE(LogFrame, wxFrame)
wxEND_EVENT_TABLE()

LogFrame::LogFrame(const wxString& title, const wxPoint& pos)
    : wxFrame(nullptr, wxID_ANY, title, pos, wxDefaultSize, kSecondaryFrameStyle) {
  text = new wxTextCtrl(this, wxID_ANY, "", wxPoint(0, 0), wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
  text->SetFont(wxFont(11, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
}

void LogFrame::Append(const wxString& block) {
  text->AppendText(block);
  const long last = text->GetLastPosition();
  if (last <= kLogKeepCharacters) return;
  // Drop the oldest text in one large piece, at a line boundary, so that
  // trimming is rare and the window shows whole lines.
  long cut = last - (kLogKeepCharacters - kLogTrimCharacters);
  const wxString probe = text->GetRange(cut, std::min(last, cut + 4096));
  const size_t newline = probe.find('\n');
  if (newline != wxString::npos) cut += static_cast<long>(newline) + 1;
  text->Remove(0, cut);
  text->SetInsertionPointEnd();
}

void FlushLog() {
  const std::string pending = TakePendingLog();
  if (pending.empty()) return;
  if (!theApp || !theApp->log) return;
  wxString block(pending.c_str(), wxConvUTF8, pending.size());
  if (block.empty()) block = wxString(pending.c_str(), wxConvISO8859_1, pending.size());
  theApp->log->Append(block);
  // Let the window repaint even in the middle of a long operation on the
  // GUI thread; only painting and other UI events run here, never a click.
  static bool yielding = false;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!yielding && loop && !loop->IsYielding()) {
    yielding = true;
    loop->YieldFor(wxEVT_CATEGORY_UI);
    yielding = false;
  }
}

void RefreshPanel() {
  if (mainFrame && mainFrame->panel) {
    mainFrame->panel->RefreshPanel();
  } else {
    FlushLog();
  }
}

void ShowAllWindows() {
  if (!theApp || !theApp->components || !theApp->log) return;
  theApp->components->Restore();
  theApp->components->Raise();
  theApp->log->Restore();
  theApp->log->Raise();
}

// ---------------------------------------------------------------------------
// Components window

IOComponentsFrame::IOComponentsFrame(const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, kSecondaryFrameStyle) {}

// ---------------------------------------------------------------------------
// Main window

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_MENU(wxID_ABOUT, MyFrame::OnAbout)
  EVT_MENU(wxID_EXIT, MyFrame::OnExit)
  EVT_MENU(ID_CONVERT_TO_BINARY, MyFrame::OnConvertToBinary)
  EVT_MENU(ID_DUMP_BINARY, MyFrame::OnDumpBinary)
  EVT_MENU(ID_DUMP_MEMORY, MyFrame::OnDumpMemory)
  EVT_MENU(ID_START, MyFrame::OnStart)
  EVT_MENU(ID_COMPILE_PL0, MyFrame::OnCompilePl0)
  EVT_MENU(ID_HELP_MANUAL, MyFrame::OnHelp)
  EVT_MENU(ID_HELP_PRINCIPLES, MyFrame::OnHelp)
  EVT_MENU(ID_HELP_WEB_PAGE, MyFrame::OnHelp)
  EVT_MENU(ID_SHOW_ALL_WINDOWS, MyFrame::OnShowAllWindows)
  EVT_ACTIVATE(MyFrame::OnActivate)
  EVT_SHOW(MyFrame::OnShow)
  EVT_SET_FOCUS(MyFrame::OnSetFocus)
  EVT_CLOSE(MyFrame::OnClose)
  EVT_LOG_FLUSH(MyFrame::OnLogFlush)
wxEND_EVENT_TABLE()

MyFrame::MyFrame(const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, kMainFrameStyle) {
  mainFrame = this;

  auto* file = new wxMenu;
  file->Append(ID_CONVERT_TO_BINARY, "Convert to &Binary...", "Convert octal file to binary deck");
  file->Append(ID_DUMP_BINARY, "Dump Binary...", "Dump binary deck to log");
  file->Append(ID_COMPILE_PL0, "Compile PL/0...", "Compile PL/0 to Assembler");
  file->AppendSeparator();
  file->Append(wxID_ABOUT, "&About\tCtrl-A", "Show About dialog");
  file->Append(wxID_EXIT, "E&xit\tAlt-X", "Quit this app");
  auto* debug = new wxMenu;
  debug->Append(ID_DUMP_MEMORY, "Dump Electrostatic &Memory", "Dump memory to Log window");
  debug->Append(ID_START, "S&tart\tCtrl+R", "Start");
  auto* view = new wxMenu;
  view->Append(ID_SHOW_ALL_WINDOWS, "Show All &Windows\tF4", "Show all windows");
  auto* help = new wxMenu;
  help->Append(ID_HELP_MANUAL, "Manual", "View Online Manual");
  help->Append(ID_HELP_PRINCIPLES, "Principles of Operation", "View IBM 701 Principles of Operation");
  help->Append(ID_HELP_WEB_PAGE, "701 Web Page", "Go to 701 web page");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(debug, "&Debug");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  panel = new MyPanel(this);
  panel->SetVirtualSize(1060, 650);
  panel->SetScrollRate(1, 1);
}

void MyFrame::OnAbout(wxCommandEvent&) {
  gMessageBox("Dravik " DRAVIK_VERSION ", an IBM 701 emulator. Copyright (c) the Dravik authors.",
              "Dravik",
              wxOK | wxICON_INFORMATION, this);
}

// Exit and the close box end the program the same way: at once, also while
// a program runs; the media files keep what was written to them.
void MyFrame::EndProgram() {
  static bool ending = false;
  if (ending) return;
  ending = true;
  if (panel) panel->timer.Stop();
  Close(true);
  gExitProcess(0);
  ending = false;   // only reached when a test stands in for the exit
}

void MyFrame::OnExit(wxCommandEvent&) { EndProgram(); }

void MyFrame::OnClose(wxCloseEvent&) { EndProgram(); }

void MyFrame::OnStart(wxCommandEvent& event) {
  if (panel) panel->OnButtonStart(event);
}

void MyFrame::OnDumpMemory(wxCommandEvent&) {
  {
    MachineAccess access;
    DumpMemory();
  }
  RefreshPanel();
}

void MyFrame::OnConvertToBinary(wxCommandEvent&) {
  wxWindow* parent = theApp ? static_cast<wxWindow*>(theApp->components) : this;
  if (RefuseWhileRunning("punch a converted deck", parent)) return;
  const wxString text = gFileDialog(parent, "Convert text file to binary card deck and punch.",
                                    "Text files (*.txt)|*.txt", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (text.empty()) return;
  ConvertResult result;
  {
    MachineAccess access;
    result = ConvertTextFileToDeck(std::string(text.utf8_str()), MediaPath(kPunchAddress));
  }
  FlushLog();
  if (!result.ok) {
    ShowMessage(wxString::FromUTF8(result.error.c_str()), parent);
    return;
  }
  if (ioPanel) ioPanel->SetPunchedCards(result.cards);
}

void MyFrame::OnDumpBinary(wxCommandEvent&) {
  if (RefuseWhileRunning("load the card reader", this)) return;
  const wxString deck = gFileDialog(this, "Choose binary deck to dump.", "Binary deck (*.deck)|*.deck",
                                    wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (deck.empty()) return;
  bool copied;
  {
    MachineAccess access;
    copied = CopyMedium(deck, wxString::FromUTF8(MediaPath(kReaderAddress)));
    // The reader starts the new deck from its first card.
    if (copied) ResetCardReader();
  }
  if (copied) {
    if (ioPanel) ioPanel->readerDeckLabel->SetLabel(deck);
    DumpDeckToLog(std::string(deck.utf8_str()));
  }
  RefreshPanel();
}

void MyFrame::OnCompilePl0(wxCommandEvent&) {
  wxString source = ChooseProgram(ProgramDialog::kCompile, this, "Choose PL/0 file to compile.",
                                  "PL/0 files (*.pl0)|*.pl0|Text files (*.txt)|*.txt",
                                  theApp ? wxString::FromUTF8(theApp->data.examples) : wxString());
  if (source.empty()) return;
  source.Replace("\\", "/");
  char errorText[512] = "";
  const bool ok = pl0_compile(source.utf8_str(), errorText);
  FlushLog();
  ShowMessage(ok ? wxString("Compiled OK")
                 : wxString::Format("Compile Error: %s", wxString::FromUTF8(errorText)),
              this);
  if (theApp && theApp->components) {
    theApp->components->Restore();
    theApp->components->Raise();
  }
  if (theApp && theApp->log) {
    theApp->log->Restore();
    theApp->log->Raise();
  }
}

void MyFrame::OnHelp(wxCommandEvent& event) {
  const char* path = event.GetId() == ID_HELP_MANUAL ? "/new/701/Programming-the-IBM-701.pdf"
                     : event.GetId() == ID_HELP_PRINCIPLES ? "/new/701/24-6042-1_701_PrincOps.pdf"
                                                           : "/701/";
  gLaunchBrowser(DocumentationUrl(path));
}

void MyFrame::OnShowAllWindows(wxCommandEvent&) { ShowAllWindows(); }

void MyFrame::OnActivate(wxActivateEvent&) {}
void MyFrame::OnShow(wxShowEvent&) {}
void MyFrame::OnSetFocus(wxFocusEvent&) {}

void MyFrame::OnLogFlush(wxThreadEvent&) {
  logFlushQueued = false;
  FlushLog();
}

// ---------------------------------------------------------------------------
// Application

bool MyApp::OnInit() {
  theApp = this;
  if (!wxApp::OnInit()) return false;
  InstallMachineHooks();
  SetPaced(true);

  const int screenWidth = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
  const int screenHeight = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
  WindowGeometry g = ComputeWindowGeometry(screenWidth, screenHeight);
  auto* frame = new MyFrame(kMainTitle, wxPoint(0, 0), g.mainSize);
  frame->Show(true);

  g = ComputeWindowGeometry(screenWidth, screenHeight, frame->GetPosition().x, frame->GetSize().x);
  components = new IOComponentsFrame("INPUT-OUTPUT COMPONENTS", g.componentsPos, g.componentsSize);
  components->panel = new IOComponentsPanel(components);
  components->Show(true);

  log = new LogFrame("Log", g.logPos);
  log->SetClientSize(g.logClientSize);
  log->Show(true);
  StartDemoIfAsked();
  return true;
}

int MyApp::FilterEvent(wxEvent& event) {
  if (event.GetEventType() == wxEVT_KEY_DOWN &&
      static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_F4) {
    ShowAllWindows();
    return Event_Processed;
  }
  return Event_Skip;
}
