// The console: the machine, the three windows and the hand-offs between
// the worker thread and the windows.
#include "gui/console.h"

#include <wx/filename.h>

#include "gui/settings.h"

#include <wx/display.h>
#include <wx/evtloop.h>

#include <cstdio>
#include <string>
#include <vector>
#include <thread>

#include "core/debug.h"
#include "core/run.h"
#include "tools/assembler.h"
#include "tools/pl0.h"
#include "tools/operator_desk.h"
#include "gui/events.h"
#include "gui/io_panel.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui/seams.h"
#include "gui/editor.h"
#include "gui/source_debugger.h"
#include "io/media.h"
#include "tools/stop_place.h"

// ---------------------------------------------------------------------------
// Worker thread

wxThread::ExitCode RunThread::Entry() {
  RunMachine(machine);
  return 0;
}

// ---------------------------------------------------------------------------
// The console

Console::Console(const std::string& mediaFolder)
    : units(AttachUnits(machine, mediaFolder)),
      pl0Folder(DefaultPl0Folder()),
      sourceDebugger(std::make_unique<SourceDebugger>(*this)),
      workbench(std::make_unique<Workbench>(*this)) {
  // The console is made on the GUI thread, which shows the log: what it
  // logs (dumps, listings) reaches the window whole.
  machine.log.SetShowingThread(std::this_thread::get_id());
  InstallHooks();
  // Every step and stop says where, by address until a program's map comes.
  ReportStopPlaces(machine, nullptr);
  logFlushLater.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { FlushLog(true); });
  // A window shown (PlaceWhenShown) takes its place again once the window
  // manager shows it, or after a while without one.
  placeOneLater_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    constexpr int kTriesWithoutWindowManager = 40;   // of 50 ms
    if (!placing_) {
      placeOneLater_.Stop();
      return;
    }
    const bool shown = placing_->IsShownOnScreen() && placing_->GetSize() != placing_->GetClientSize();
    if (shown || ++placingTries_ >= kTriesWithoutWindowManager) {
      placeOneLater_.Stop();
      placing_->SetSize(placingAt_);
      placing_ = nullptr;
    }
  });
  SetPaced(machine, true);
  // The panel shows the lamps' glow during a run.
  SetLampGlow(machine, true);
  // The reader holds whatever deck its file has from an earlier session:
  // its counter shows that deck's cards from the start.
  units.ResetCardReader();
  // The punch, likewise, holds the cards left in it, unsaved.
  units.ResetCardPunch();
}

// A run still going is stopped first: the worker must not outlive the
// machine it runs.
Console::~Console() {
  *alive_ = false;
  logFlushLater.Stop();
  placeLater_.Stop();
  placeOneLater_.Stop();
  StopAndWait(machine);
  machine.log.SetFlushHook(nullptr);
  units.onPrintedLine = nullptr;
  units.onCardCount = nullptr;
  units.onMediaFolderError = nullptr;
}

OperatorPanel* Console::Panel() const { return frame ? frame->panel : nullptr; }
wxWindow* Console::ComponentsWindow() const { return components; }
IOComponentsPanel* Console::ComponentsPanel() const {
  return components ? components->panel : nullptr;
}

std::string Console::MissingPicture(const std::string& folder) {
  static const char* const kPictures[] = {
      "card-reader-711-75x75.jpg", "card-punch-721-75x75.jpg", "tape-726a-75x75.jpg",
      "printer-716-75x75.jpg",     "knob-45left.png",          "knob-0.png",
      "knob-45right.png"};
  std::string error;
  for (const char* picture : kPictures) {
    if (ImageFilePath(picture, folder, &error).empty()) return error;
  }
  return "";
}

void Console::BuildWindows() {
  // First at a size for a display without decorations; PlaceWindowsAsFirst
  // then measures what the window manager adds and lays the three out on
  // the display the main window opened on.
  const wxRect area = wxDisplay(0u).GetClientArea();
  const WindowGeometry g = ComputeWindowGeometry(area);
  frame = new MainFrame(*this, kMainTitle, g.main.GetPosition(), g.main.GetSize());
  frame->Show(true);
  components = new IOComponentsFrame(*this, "INPUT-OUTPUT COMPONENTS", g.components.GetPosition(),
                                     g.components.GetSize());
  components->Show(true);
  log = new LogFrame("Log", g.log.GetPosition());
  log->SetSize(g.log);
  log->Show(true);
  PlaceWindowsAsFirst();
  placeLater_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (!frame || !components || !log) {
      placeLater_.Stop();
      return;
    }
    constexpr int kTriesWithoutWindowManager = 40;   // of 50 ms
    const bool shown = frame->IsShownOnScreen() && components->IsShownOnScreen() && log->IsShownOnScreen();
    const bool measured = log->GetSize() != log->GetClientSize();
    if ((shown && measured) || ++placeTries_ >= kTriesWithoutWindowManager) {
      placeLater_.Stop();
      PlaceWindowsAsFirst();
      PlaceWindowsFromSettings();
      windowsPlaced_ = true;
    }
  });
  placeLater_.Start(50);
  InstallPrinterMenu(*this);

  // Closing a secondary window (the window manager's close, Alt-F4) hides
  // it; F4 brings it back. Should the toolkit destroy it anyway, the
  // console forgets it before it goes.
  for (wxFrame* window : {static_cast<wxFrame*>(components), static_cast<wxFrame*>(log)}) {
    window->Bind(wxEVT_CLOSE_WINDOW, [window](wxCloseEvent& event) {
      if (event.CanVeto()) {
        window->Hide();
        event.Veto();
      } else {
        event.Skip();
      }
    });
  }
  for (wxFrame* window : {static_cast<wxFrame*>(frame), static_cast<wxFrame*>(components),
                          static_cast<wxFrame*>(log)}) {
    window->Bind(wxEVT_DESTROY, [this, window, alive = alive_](wxWindowDestroyEvent& event) {
      // The toolkit may delete the windows at its exit, after the console.
      if (*alive && event.GetEventObject() == window) {
        if (window == log) log = nullptr;
        if (window == components) components = nullptr;
        if (window == frame) frame = nullptr;
      }
      event.Skip();
    });
  }
}

void Console::PlaceWhenShown(wxTopLevelWindow* window, const wxRect& place) {
  const wxRect clamped = ClampToScreens(place, ScreensPresent());
  window->SetSize(clamped);
  placing_ = window;
  placingAt_ = clamped;
  placingTries_ = 0;
  if (!placeOneLater_.IsRunning()) placeOneLater_.Start(50);
}

wxRect Console::MemoryWindowPlace(const wxSize& size) const {
  if (settings) {
    if (std::optional<wxRect> kept = settings->WindowPlace("memory")) return *kept;
  }
  if (!frame) return wxRect(wxPoint(0, 0), size);
  const wxRect main = frame->GetRect();
  const int display = wxDisplay::GetFromWindow(frame);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  // Right of the main window where it fits (narrowed down to a usable
  // width), else under it (lowered as needed): never over the panel.
  constexpr int kLeastWidth = 420, kLeastHeight = 240;
  const int right = area.GetRight() - main.GetRight();
  const int below = area.GetBottom() - main.GetBottom();
  if (right >= std::min(size.x, kLeastWidth) && right >= below * size.x / std::max(1, size.y)) {
    return wxRect(main.GetRight() + 1, main.y, std::min(size.x, right), std::min(size.y, area.GetBottom() - main.y + 1));
  }
  if (below >= kLeastHeight) return wxRect(main.x, main.GetBottom() + 1, std::min(size.x, area.width), std::min(size.y, below));
  return wxRect(main.GetRight() + 1, main.y, size.x, size.y);
}

void Console::DestroyWindows() {
  for (wxFrame* window : {static_cast<wxFrame*>(components), static_cast<wxFrame*>(log),
                          static_cast<wxFrame*>(frame)}) {
    if (window) window->Destroy();
  }
}

void Console::FlushLog(bool paced) {
  if (paced) {
    if (const int64_t wait = logBudget.Wait(); wait > 0) {
      if (!logFlushLater.IsRunning()) {
        logFlushLater.StartOnce(static_cast<int>(wait / 1'000'000) + 1);
      }
      return;
    }
  }
  logFlushLater.Stop();
  // The trace may send the log another batch of lines.
  RefillTraceLog(machine);
  ReportLostOutput();
  size_t wholeLength = 0;
  const std::string pending = machine.log.Take(&wholeLength);
  if (pending.empty() || !log) return;
  logBudget.Show(pending, wholeLength, [this](const std::string& piece) {
    wxString block(piece.c_str(), wxConvUTF8, piece.size());
    if (block.empty()) block = wxString(piece.c_str(), wxConvISO8859_1, piece.size());
    log->Append(block);
  });
  // Let the window repaint even in the middle of a long operation on the
  // GUI thread; only painting and other UI events run here, never a click.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!yieldingForLog_ && loop && !loop->IsYielding()) {
    yieldingForLog_ = true;
    loop->YieldFor(wxEVT_CATEGORY_UI);
    yieldingForLog_ = false;
  }
}

void Console::ReportLostOutput() {
  if (units.LostOutput() == 0 || !frame) return;
  const std::vector<std::string> files = units.LostFiles();
  if (files.size() <= lostFilesReported_) return;
  wxString names;
  for (size_t i = lostFilesReported_; i < files.size(); ++i) {
    names += wxString::FromUTF8(files[i].c_str()) + "\n";
  }
  lostFilesReported_ = files.size();
  // After the handler that found it: the box must not open inside a flush.
  frame->CallAfter([names] {
    ShowMessage("Output lost: what the machine wrote did not all reach\n" + names +
                "(see the log for the reason)");
  });
}

void Console::RefreshPanel() {
  if (OperatorPanel* panel = Panel()) {
    panel->RefreshPanel();
  } else {
    FlushLog();
  }
}

void Console::ShowAllWindows() {
  for (wxFrame* window : {static_cast<wxFrame*>(components), static_cast<wxFrame*>(log)}) {
    if (!window) continue;
    window->Show(true);
    window->Restore();
    window->Raise();
  }
}

void Console::StartWorker() {
  auto* worker = new RunThread(machine);
  if (worker->Run() != wxTHREAD_NO_ERROR) {
    wxLogError("Can't create the thread!");
    delete worker;
    ReleaseWorker(machine);
  }
}

bool Console::RefuseWhileRunning(const wxString& action, wxWindow* parent) {
  if (!WorkerActive(machine)) return false;
  ShowMessage(wxString::Format("Can't %s while the machine is running", action), parent);
  return true;
}

Pl0Folders Console::Pl0OutputFolders() const {
  Pl0Folders folders{pl0Folder, {}};
  if (!data.examples.empty()) folders.neverWritten.push_back(data.examples);
  return folders;
}

bool Console::AskToDiscard(const wxString& question, wxWindow* parent, const wxString& discard) {
  return AskWithVerbs(question, "Discard?", discard, "Keep", parent);
}

bool Console::AssembleIntoReader(const wxString& source, wxWindow* parent) {
  if (RefuseWhileRunning("assemble into the card reader", parent)) return false;
  const bool ok = TakeReaderResult(
      ::AssembleIntoReader(machine, std::string(source.utf8_str()), libraryFolder), source, parent);
  // Every program and deck the reader takes, however it came, is offered
  // again under File -> Open Recent.
  if (ok && settings) settings->Recent().AddFileToHistory(source);
  return ok;
}

bool Console::TakeReaderResult(const DeskResult& loaded, const wxString& shown, wxWindow* parent) {
  if (loaded.ok) {
    sourceDebugger->NewProgram(loaded.sourceMap, std::string(wxFileName(shown).GetFullName().utf8_str()));
    ShowReaderDeck(shown);
  }
  RefreshPanel();
  if (!loaded.ok) ShowMessage(wxString::FromUTF8(loaded.error.c_str()), parent);
  return loaded.ok;
}

// The message names the address, shortened to fit a message box: a query
// (a card's 288 digits) is left out, and a long address loses its middle.
// The log keeps the same line.
void Console::OpenInBrowser(const wxString& url, wxWindow* parent) {
  wxString why;
  if (gLaunchBrowser(url, &why)) return;
  if (why.empty()) why = "the browser did not start";
  constexpr size_t kShownLength = 100;
  wxString shown = url.BeforeFirst('?');
  if (shown.length() > kShownLength) {
    shown = shown.Left(kShownLength / 2 - 2) + "..." + shown.Right(kShownLength / 2 - 1);
  }
  const wxString message = "Can't start a web browser for " + shown + ": " + why;
  machine.log.Print("*** %s\n", static_cast<const char*>(message.utf8_str()));
  FlushLog();
  ShowMessage(message, parent);
}

void Console::ShowReaderDeck(const wxString& label) {
  if (IOComponentsPanel* panel = ComponentsPanel()) panel->ShowReaderDeck(label);
}

void Console::ShowPunchedCards(int cards) {
  if (IOComponentsPanel* panel = ComponentsPanel()) panel->SetPunchedCards(cards);
}

// ---------------------------------------------------------------------------
// Hand-offs from the worker: each queues an event (safe from any thread)
// and returns; the windows exist before any run starts.

void Console::InstallHooks() {
  machine.log.SetFlushHook([this] {
    // One flush request in the queue is enough: the flush takes all the
    // pending text.
    if (!frame || logFlushQueued.exchange(true)) return;
    wxQueueEvent(frame, new wxThreadEvent(LogFlushEvent));
  });
  units.tapeMountHint = [](int tape) {
    return "choose tape " + std::to_string(tape) + " in the components window and press Mount Scratch or "
           "Mount Saved...";
  };
  // The log's entry is made here, on the worker, in the run's own order:
  // before the STOP line of an instruction that comes after the line. The
  // paper's view follows on the GUI thread.
  units.onPrintedLine = [this](const std::string& line) {
    machine.log.Print("Printed: %s\n", line.c_str());
    IOComponentsPanel* panel = ComponentsPanel();
    if (!panel) return;
    auto* event = new wxThreadEvent(PrinterLineEvent);
    event->SetString(wxString::FromUTF8(line.c_str()));
    wxQueueEvent(panel, event);
  };
  // The worker stops its run; the message box is the GUI thread's. An act
  // of the operator's on the GUI thread shows the failure it returns.
  units.onMediaFolderError = [this](const std::string& message) {
    if (!frame || wxIsMainThread()) return;
    const wxString text = wxString::FromUTF8(message.c_str());
    frame->CallAfter([this, text] {
      FlushLog();
      ShowMessage(text, frame);
    });
  };
  units.onCardCount = [this](uint32_t unitAddress, int cards, int deckCards) {
    IOComponentsPanel* panel = ComponentsPanel();
    if (!panel) return;
    auto* event = new wxThreadEvent(CardCounterEvent);
    event->SetInt(static_cast<int>(unitAddress));
    event->SetExtraLong(cards);
    event->SetPayload(deckCards);
    wxQueueEvent(panel, event);
  };
}
