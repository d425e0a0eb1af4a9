// Files from the desktop, the saved machine's menu items, the recent files
// and the windows' places kept in the settings.
#include "gui/desktop_files.h"

#include <wx/display.h>

#include <wx/filename.h>
#include <wx/menu.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/machine.h"
#include "core/panel.h"
#include "gui/console.h"
#include "gui/editor.h"
#include "gui/io_panel.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/memory_window.h"
#include "gui/seams.h"
#include "gui/settings.h"
#include "gui/source_debugger.h"
#include "io/saved_machine.h"
#include "io/unit_transfer.h"
#include "io/units.h"
#include "tools/operator_desk.h"
#include "tools/pl0.h"
#include "tools/saved_debugger.h"

namespace {

// Sorts a file path by kind and takes it to its loader, and does the console's part of saved
// machines, file menus and window places. A dropped or recent path goes through Console::OpenFile,
// which turns away what is not a regular file, asks KindOfFile, and calls one loader. The loaders
// defined here refuse during a run, then do the work and report to the log or a message box.
// PlacedWindows gives the windows that get drop targets and whose places are kept, keyed by name.
// The settings may be absent, so each use tests for them first.
const char kMachineWildcard[] = "Saved machine (*.dravik)|*.dravik";

// The path's extension is put in lower case but the given one is not, so callers pass it in lower
// case and without the dot: "PROG.PL0" matches "pl0".
bool HasExtension(const wxString& path, const char* extension) {
  return wxFileName(path).GetExt().Lower() == extension;
}

// A saved machine's first bytes name its format. Only a regular file is
// looked into: a FIFO's open would wait for a writer.
bool BeginsAsSavedMachine(const wxString& path) {
  FILE* in = OpenUnitFile(std::string(path.utf8_str()), "rb");
  if (!in) return false;
  // At most 127 of the 128 bytes are read, and the string is built from the count read, so a short
  // file or one holding zero bytes is searched over just what came in.
  char head[128] = {};
  const size_t got = std::fread(head, 1, sizeof head - 1, in);
  std::fclose(in);
  // The quotes are part of the mark. It is 22 bytes long, so it must begin at offset 105 or
  // earlier to lie whole within the 127 bytes read.
  return std::string(head, got).find("\"dravik-saved-machine\"") != std::string::npos;
}

}  // namespace

// A known extension settles the kind without opening the file, so saved-machine text in
// "notes.txt" still counts as assembler source. Only an unknown extension leads to a look at the
// content, and a file that can't be opened for that look ends as kUnknown.
DesktopFileKind KindOfFile(const wxString& path) {
  if (HasExtension(path, "a") || HasExtension(path, "txt")) return DesktopFileKind::kAssembler;
  if (HasExtension(path, "pl0")) return DesktopFileKind::kPl0;
  if (HasExtension(path, "deck")) return DesktopFileKind::kDeck;
  if (HasExtension(path, "dravik") || BeginsAsSavedMachine(path)) return DesktopFileKind::kSavedMachine;
  return DesktopFileKind::kUnknown;
}

bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  bool all = true;
  // The call stands left of &&, so a failure does not keep the later files from being opened. The
  // answer is true only if all of them opened.
  for (const wxString& file : files) all = console_.OpenFile(file, window_) && all;
  return all;
}

// ---------------------------------------------------------------------------
// The console's side

bool Console::OpenFile(const wxString& path, wxWindow* parent) {
  // Whatever its name, a FIFO, a device or a folder is refused at once,
  // never opened (a FIFO would hold the console in open() for ever).
  struct stat info;
  // A stat that fails, as for a missing path, passes on to the code below, which gives its own
  // message. Links are followed, so a link to a regular file is accepted.
  if (::stat(path.utf8_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    ShowMessage(wxString::Format("Can't open %s: %s", path,
                                 SystemErrorText(S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile)),
                parent);
    return false;
  }
  bool ok = false;
  // A source opens in the editor as well as going into the card reader
  // (a file that can't be read gets the load's message alone).
  const DesktopFileKind kind = KindOfFile(path);
  // The page is opened before the load and its result is not used, so the source is on view even
  // when the load is refused or fails.
  if ((kind == DesktopFileKind::kAssembler || kind == DesktopFileKind::kPl0) && frame &&
      wxFileName::IsFileReadable(path)) {
    workbench->OpenSource(path);
  }
  switch (kind) {
    case DesktopFileKind::kAssembler: ok = AssembleIntoReader(path, parent); break;
    case DesktopFileKind::kPl0: ok = CompileIntoReader(path, parent); break;
    case DesktopFileKind::kDeck: ok = LoadDeckIntoReader(path, parent); break;
    case DesktopFileKind::kSavedMachine: ok = OpenMachine(path, parent); break;
    case DesktopFileKind::kUnknown:
      ShowMessage(wxString::Format("Can't open %s: not an assembler source (.a, .txt), a PL/0 "
                                   "program (.pl0), a deck (.deck) or a saved machine (.dravik)",
                                   path),
                  parent);
      return false;
  }
  // The compile and deck loaders have added the path already when they succeed. A wxFileHistory
  // moves a path it holds to the top instead of listing it twice, so adding it again does no harm.
  if (ok && settings) settings->Recent().AddFileToHistory(path);
  return ok;
}

bool Console::CompileIntoReader(const wxString& source, wxWindow* parent) {
  if (RefuseWhileRunning("assemble into the card reader", parent)) return false;
  const std::string path(source.utf8_str());
  // One desk call runs the compile, the assembly and the load, so a failure at any stage comes
  // back in the same result.
  const DeskResult loaded = CompileAssembleLoad(machine, path, libraryFolder, Pl0OutputFolders());
  // The reader shows the program's own source, not the out.a made from it.
  const bool ok = TakeReaderResult(loaded, source, parent);
  if (ok && settings) settings->Recent().AddFileToHistory(source);
  return ok;
}

bool Console::LoadDeckIntoReader(const wxString& deck, wxWindow* parent) {
  // The reader's deck is the running program's medium, and the load
  // clears memory.
  if (RefuseWhileRunning("load the card reader", parent)) return false;
  const bool ok = TakeReaderResult(LoadReaderDeck(machine, std::string(deck.utf8_str())), deck, parent);
  if (ok && settings) settings->Recent().AddFileToHistory(deck);
  return ok;
}

// The debugger's map and points are saved as extra sections beside the machine, and OpenMachine
// reads them back from the restored sections. The recent list is left to the caller.
bool Console::SaveMachineTo(const wxString& path, wxWindow* parent) {
  if (RefuseWhileRunning("save the machine", parent)) return false;
  const SavedMachineResult saved =
      SaveMachine(machine, std::string(path.utf8_str()), DebuggerSections(sourceDebugger->Map().get(), sourceDebugger->Points()));
  if (!saved.ok) {
    machine.log.Print("*** %s\n", saved.error.c_str());
    FlushLog();
    ShowMessage(wxString::FromUTF8(saved.error.c_str()), parent);
    return false;
  }
  machine.log.Print("Machine saved to %s\n", static_cast<const char*>(path.utf8_str()));
  FlushLog();
  return true;
}

// The order is machine, then debugger, then display. A refused or failed restore returns before
// the debugger's map and points are touched.
bool Console::OpenMachine(const wxString& path, wxWindow* parent) {
  if (RefuseWhileRunning("open a saved machine", parent)) return false;
  // Punched cards or scratch-tape words not saved that the saved
  // machine's media would replace: the operator decides, as for Empty
  // Punch and Mount Scratch.
  RestoreChoices choices;
  // The restore calls this with its list of losses. They go into one question, a line for each, so
  // two losses make one box with two indented lines.
  choices.discard = [this, parent](const std::vector<std::string>& losses) {
    wxString list;
    for (const std::string& loss : losses) list += "\n  " + wxString::FromUTF8(loss.c_str());
    return AskToDiscard("The saved machine's media replace these in the media folder:" + list +
                            "\n\nDiscard them and open the machine?",
                        parent, "Open Machine");
  };
  const SavedMachineResult restored = RestoreMachine(machine, std::string(path.utf8_str()), choices);
  if (!restored.ok) {
    FlushLog();
    ShowMessage(wxString::FromUTF8(restored.error.c_str()), parent);
    return false;
  }
  machine.log.Print("Machine restored from %s\n", static_cast<const char*>(path.utf8_str()));
  // The debugger as it was saved: the program's map (or none: the
  // previous program's names go) and its breakpoints and watchpoints.
  const SavedDebugger saved = ReadDebuggerSections(restored.sections);
  // A warning does not stop the restore: it is logged, and the map and requests that were read are
  // still used.
  if (!saved.warning.empty()) machine.log.Print("*** %s\n", saved.warning.c_str());
  // The old points go first, so that NewProgram does not carry them into the new map. The saved
  // requests come last, when the map they name lines in is in place.
  sourceDebugger->Points().Clear(machine);
  sourceDebugger->NewProgram(saved.map, std::string(wxFileName(path).GetFullName().utf8_str()));
  sourceDebugger->Points().Restore(machine, saved.requests);
  ShowReaderDeck(wxString::FromUTF8(units.cardReader.path));
  // The tape units' labels show the restored mounts.
  if (IOComponentsPanel* panel = ComponentsPanel()) {
    // SetTapeLabel takes no unit number, so currentTapeUnit is stepped through the units and then
    // put back to the operator's choice. The panel counts from 0 and the units from 1: panel index
    // 0 shows unit 1.
    const int current = panel->currentTapeUnit;
    for (int tape = 0; tape < kTapeUnits; ++tape) {
      panel->currentTapeUnit = tape;
      const std::string mounted = units.MountedPath(tape + 1);
      panel->SetTapeLabel(mounted.empty() ? wxString("[empty]") : wxString::FromUTF8(mounted));
    }
    panel->currentTapeUnit = current;
  }
  RefreshPanel();
  return true;
}

wxString Console::ChooseProgramFile(ProgramDialog which, wxWindow* parent, const wxString& message,
                                    const wxString& wildcard) {
  const wxString examples = wxString::FromUTF8(data.examples.c_str());
  wxString fallback = settings ? settings->LastFolder("program") : wxString();
  // The home folder stands in when no folder is kept, when the kept one is gone, and when it lies
  // inside the examples. Choosing an example does store its folder below, and the next call turns
  // it down here.
  if (fallback.empty() || !wxDirExists(fallback) || FolderInside(fallback, examples)) fallback = wxGetHomeDir();
  const wxString chosen = ChooseProgram(which, parent, message, wildcard, fallback, examples);
  if (!chosen.empty() && settings) settings->SetLastFolderOf("program", chosen);
  return chosen;
}

// The dialog's name is the settings key for its last folder, so saving and opening a machine, both
// "machine", share one. A cancelled dialog gives an empty path and leaves that folder as it was.
wxString Console::ChooseFile(const char* dialog, wxWindow* parent, const wxString& message,
                             const wxString& wildcard, long style) {
  const wxString chosen =
      gFileDialog(parent, message, wildcard, style, settings ? settings->LastFolder(dialog) : wxString());
  if (!chosen.empty() && settings) settings->SetLastFolderOf(dialog, chosen);
  return chosen;
}

// ---------------------------------------------------------------------------
// Menus, drop targets and window places

namespace {

struct PlacedWindow {
  // The key under which the settings keep this window's place; a changed name no longer finds the
  // place kept before.
  const char* name;
  wxFrame* window;
};

// Only windows that exist now are listed, so KeepSettings leaves alone the kept place of one not
// yet made. The editor window is not here: the workbench keeps its layout.
std::vector<PlacedWindow> PlacedWindows(Console& console) {
  std::vector<PlacedWindow> windows;
  if (console.frame) windows.push_back({"main", console.frame});
  if (console.components) windows.push_back({"components", static_cast<wxFrame*>(console.ComponentsWindow())});
  if (console.log) windows.push_back({"log", console.log});
  if (MemoryWindow* memory = console.sourceDebugger ? console.sourceDebugger->Memory() : nullptr) {
    windows.push_back({"memory", memory});
  }
  return windows;
}

}  // namespace

void Console::InstallDesktopFiles() {
  if (!frame) return;
  // File: the saved machine and the recent files, before About.
  wxMenuBar* bar = frame->GetMenuBar();
  wxMenu* file = bar ? bar->GetMenu(0) : nullptr;
  wxMenu* view = bar ? bar->GetMenu(bar->FindMenu("View")) : nullptr;
  if (file) {
    // Stops at the first separator, or at the end if there is none, and then moves on with each
    // insertion so the items stand in this order. With the separator at 2, the new one goes to 2,
    // Save to 3, Open to 4 and Open Recent to 5, and the old one ends at 6.
    size_t at = 0;
    while (at < file->GetMenuItemCount() && !file->FindItemByPosition(at)->IsSeparator()) ++at;
    file->Insert(at++, wxMenuItem::New(file, wxID_SEPARATOR));
    file->Insert(at++, ID_SAVE_MACHINE, "Save Machine...", "Save the whole machine in a file");
    file->Insert(at++, ID_OPEN_MACHINE, "Open Machine...", "Take up a saved machine again");
    auto* recent = new wxMenu;
    file->Insert(at++, wxID_ANY, "Open Recent", recent, "Open a program, deck or machine used lately");
    if (settings) {
      // UseMenu makes later additions to the history show in this submenu; AddFilesToMenu puts in
      // the paths the history already holds.
      settings->Recent().UseMenu(recent);
      settings->Recent().AddFilesToMenu(recent);
    }
    // An empty list says so, in an item that can't be chosen.
    recent->Append(ID_RECENT_NONE, "(none)")->Enable(false);
    // Adds or removes the "(none)" item to match the history. It runs once now and again whenever
    // a menu opens, since files are added to the history in between.
    auto showNone = [this, recent] {
      const bool none = !settings || settings->Recent().GetCount() == 0;
      wxMenuItem* item = recent->FindItem(ID_RECENT_NONE);
      if (none && !item) recent->Append(ID_RECENT_NONE, "(none)")->Enable(false);
      if (!none && item) recent->Destroy(item);
    };
    showNone();
    frame->Bind(wxEVT_MENU_OPEN, [showNone](wxMenuEvent& event) {
      showNone();
      event.Skip();
    });
  }
  if (view) view->Append(ID_RESET_WINDOW_LAYOUT, "Reset Window Layout", "Put the windows where they first stood");

  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    const wxString chosen = ChooseFile("machine", frame, "Save the machine as.", kMachineWildcard,
                                       wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chosen.empty()) return;
    wxString path = chosen;
    if (wxFileName(path).GetExt().empty()) path += kSavedMachineExtension;
    if (SaveMachineTo(path, frame) && settings) settings->Recent().AddFileToHistory(path);
  }, ID_SAVE_MACHINE);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    // Refused before the dialog, as Load Binary Deck... is.
    if (RefuseWhileRunning("open a saved machine", frame)) return;
    const wxString chosen = ChooseFile("machine", frame, "Choose a saved machine.", kMachineWildcard,
                                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chosen.empty()) return;
    if (OpenMachine(chosen, frame) && settings) settings->Recent().AddFileToHistory(chosen);
  }, ID_OPEN_MACHINE);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
    if (!settings) return;
    // The menu ids run on from wxID_FILE1 in the history's order, so wxID_FILE1 + 2 is entry 2.
    const wxString path = settings->Recent().GetHistoryFile(event.GetId() - wxID_FILE1);
    if (!path.empty()) OpenFile(path, frame);
  }, wxID_FILE1, wxID_FILE1 + static_cast<int>(kRecentFiles) - 1);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    // The kept places are dropped as well as the present ones changed. KeepSettings will store
    // wherever the windows stand when it next runs.
    if (settings) settings->ForgetWindowPlaces();
    PlaceWindowsAsFirst();
  }, ID_RESET_WINDOW_LAYOUT);

  for (const PlacedWindow& placed : PlacedWindows(*this)) {
    // A window owns and deletes its drop target, so each one gets its own.
    placed.window->SetDropTarget(new FileDropTarget(*this, placed.window));
  }
}

void Console::PlaceWindowsAsFirst() {
  if (!frame) return;
  const int display = wxDisplay::GetFromWindow(frame);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  // The chrome is the outer size less the client size, the room taken by borders and title. The
  // log window's is measured for the frames beside the main one, and is zero without a log window.
  const wxSize frameChrome = log ? log->GetSize() - log->GetClientSize() : wxSize();
  const WindowGeometry g = ComputeWindowGeometry(area, frame->GetSize() - frame->GetClientSize(), frameChrome);
  frame->SetSize(g.main);
  if (components) components->SetSize(g.components);
  if (log) log->SetSize(g.log);
}

void Console::PlaceWindowsFromSettings() {
  if (!settings) return;
  const std::vector<wxRect> screens = ScreensPresent();
  for (const PlacedWindow& placed : PlacedWindows(*this)) {
    if (std::optional<wxRect> place = settings->WindowPlace(placed.name)) {
      // A kept place may lie on a display that is no longer there, so it is fitted to the screens
      // present now. A window with no kept place stays where it is.
      placed.window->SetSize(ClampToScreens(*place, screens));
    }
  }
  if (settings->TraceToLog()) {
    // Checking a menu item from code sends no menu event, so the trace itself and its check mark
    // are set separately.
    SetTraceToLog(machine, true);
    if (frame && frame->GetMenuBar()) frame->GetMenuBar()->Check(ID_TRACE_TO_LOG, true);
  }
  sourceDebugger->SetShowNames(settings->ShowSourceNames());
  if (frame && frame->GetMenuBar()) frame->GetMenuBar()->Check(ID_SHOW_SOURCE_NAMES, sourceDebugger->ShowNames());
}

// Collects the present state into the settings and writes them last; a value set after Save would
// not be in that write.
void Console::KeepSettings() {
  if (!settings) return;
  for (const PlacedWindow& placed : PlacedWindows(*this)) {
    settings->SetWindowPlace(placed.name, placed.window->GetRect());
  }
  settings->SetTraceToLog(TraceToLog(machine));
  settings->SetShowSourceNames(sourceDebugger->ShowNames());
  workbench->KeepLayout(*settings);
  settings->Save();
}
