#include "gui_test_util.h"

#include "core/debug.h"
#include "core/panel.h"

#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/io_panel.h"
#include "tools/operator_desk.h"
#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/memory_window.h"
#include "gui/operator_panel.h"
#include "gui/seams.h"
#include "gui/source_debugger.h"

#include <cstring>

SeamRecord seams;

Console& TheConsole() { return *wxGetApp().console; }
Machine& TheMachine() { return TheConsole().machine; }
Units& TheUnits() { return TheConsole().units; }
TestLog testLog;
std::string testMediaRoot;

void Pump(int ms) {
  const wxLongLong end = wxGetLocalTimeMillis() + ms;
  do {
    wxTheApp->ProcessPendingEvents();
    // Passing true makes a nested Yield return quietly instead of asserting, so Pump may be called
    // while events are already being handled.
    wxTheApp->Yield(true);
    wxMilliSleep(1);
  } while (wxGetLocalTimeMillis() < end);
}

void ClickAt(wxWindow* window, const wxPoint& local) {
  window->GetParent()->Update();
  wxUIActionSimulator sim;
  // The simulator works in screen coordinates, while `local` is relative to the window's client
  // area. The pumping between move, press and release lets the window handle each event before the
  // next arrives.
  sim.MouseMove(window->ClientToScreen(local));
  Pump(20);
  sim.MouseDown();
  Pump(20);
  sim.MouseUp();
  Pump(40);
}

void Click(wxWindow* window) {
  const wxSize size = window->GetClientSize();
  ClickAt(window, wxPoint(size.x / 2, size.y / 2));
}

namespace {

wxString AnswerDialog(wxWindow*, const wxString& message, const wxString&, long, const wxString&) {
  seams.dialogTitles.push_back(message);
  if (seams.answers.empty()) return "";
  const wxString answer = seams.answers.front();
  seams.answers.erase(seams.answers.begin());
  return answer;
}

int RecordMessage(const wxString& message, const wxString&, long style, wxWindow*) {
  seams.messages.push_back(message);
  seams.styles.push_back(style);
  // Only a yes/no question uses up a queued reply; a plain notice returns wxOK and leaves the
  // queue alone. With the queue empty, a question is answered No.
  if (!(style & wxYES_NO)) return wxOK;
  if (seams.replies.empty()) return wxNO;
  const int reply = seams.replies.front();
  seams.replies.erase(seams.replies.begin());
  return reply;
}

wxString AnswerTextEntry(wxWindow*, const wxString& message, const wxString&, const wxString& initial) {
  seams.entryPrompts.push_back(message);
  seams.entryInitials.push_back(initial);
  if (seams.entries.empty()) return "";
  const wxString answer = seams.entries.front();
  seams.entries.erase(seams.entries.begin());
  return answer;
}

bool RecordUrl(const wxString& url, wxString*) {
  seams.urls.push_back(url);
  return true;
}

}  // namespace

void InstallTestSeams() {
  gFileDialog = AnswerDialog;
  gMessageBox = RecordMessage;
  gTextEntry = AnswerTextEntry;
  gLaunchBrowser = RecordUrl;
}

wxString LogText() {
  TheConsole().FlushLog();
  return TheConsole().log->text->GetValue();
}

void ResetConsole() {
  // The worker is stopped first, since the steps below rewrite the machine state it runs on.
  if (WorkerActive(TheMachine())) {
    StopMachine(TheMachine());
    PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000);
  }
  OperatorPanel* panel = TheConsole().frame->panel;
  panel->timer.Stop();
  // No program's names from an earlier test; the memory window hidden.
  TheConsole().sourceDebugger->Points().Clear(TheMachine());
  TheConsole().sourceDebugger->NewProgram(nullptr, "");
  TheConsole().sourceDebugger->SetShowNames(true);
  if (MemoryWindow* memory = TheConsole().sourceDebugger->Memory()) memory->Hide();
  {
    MachineAccess access(TheMachine());
    TheMachine().power = false;
    TheMachine().manualMode = false;
    std::memset(TheMachine().instructionEntry, 0, sizeof TheMachine().instructionEntry);
    std::memset(TheMachine().mqEntry, 0, sizeof TheMachine().mqEntry);
    std::memset(TheMachine().senseSwitches, 0, sizeof TheMachine().senseSwitches);
    TheMachine().loadSelector = 0;
    TheMachine().debug.halfStep = HalfStepPhase::kNone;
    ResetRegisters(TheMachine());
  }
  ClearBreakpoints(TheMachine());
  SetTraceToLog(TheMachine(), false);
  // wxMenuBar::Check sends no menu event, so the tick and the trace setting must each be reset.
  TheConsole().frame->GetMenuBar()->Check(ID_TRACE_TO_LOG, false);
  TheConsole().ShowAllWindows();
  // The panel draws the switches from the machine; at its design size.
  panel->SetZoom(1.0);
  Pump(30);
  panel->RefreshPanel();
  TheMachine().log.Print(nullptr);
  TheConsole().log->Clear();
  TheConsole().log->SetFilter(LogFilter::kEverything);
  ChangePrinterPaper(TheMachine());
  TheConsole().ComponentsPanel()->paper->ShowPaper();
  TheConsole().ShowReaderDeck("");
  TheConsole().ComponentsPanel()->loadDeck->SetControlDown(false);
  // Cleared near the end, so that anything the steps above recorded is dropped too.
  seams = SeamRecord{};
  testLog.lines.clear();
}

bool PressPowerOn() {
  Click(TheConsole().frame->panel->powerOn);
  return PumpUntil([] { return ReadPanelSnapshot(TheMachine()).power; }, 2000);
}

// The reset turns power off first, so a true result comes from this click and not from an earlier
// test.
bool PowerOnConsole() {
  ResetConsole();
  return PressPowerOn();
}
