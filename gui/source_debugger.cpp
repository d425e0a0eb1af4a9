// Debugging by source in the console.
#include "gui/source_debugger.h"

#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/main_frame.h"
#include "gui/memory_window.h"
#include "gui/operator_panel.h"
#include "tools/stop_place.h"

void SourceDebugger::AddMenuItems(wxFrame* frame, wxMenu* debug, wxMenu* view) {
  debug->AppendSeparator();
  debug->AppendCheckItem(ID_SHOW_SOURCE_NAMES, "Show Source Names",
                         "End log lines with the label and source line of their address");
  // The tick starts from showNames_, so a choice made before the menus were built shows here.
  // After that the handler takes the item's own new state.
  debug->Check(ID_SHOW_SOURCE_NAMES, showNames_);
  debug->Append(ID_STEP_SOURCE_LINE, "Step Source Line\tF8",
                "Run until the next source line begins");
  view->Append(ID_VIEW_MEMORY, "&Memory\tF5", "Show the memory window");
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { SetShowNames(event.IsChecked()); },
              ID_SHOW_SOURCE_NAMES);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { StepSourceLine(); }, ID_STEP_SOURCE_LINE);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowMemory(); }, ID_VIEW_MEMORY);
}

// The new map is in place before the breakpoints and watchpoints are carried over, and the memory
// window is refreshed last, so it reads the machine after both changes. A null map is passed on
// too, which drops the previous program's names.
void SourceDebugger::NewProgram(std::shared_ptr<const SourceMap> map, const std::string& program) {
  map_ = std::move(map);
  // Show Source Names decides only what this call gets; the stop places below get the map either
  // way.
  SetAddressNames(console_.machine, showNames_ ? map_ : nullptr);
  // Where a step or a stop leaves the machine is said by the map's names.
  ReportStopPlaces(console_.machine, map_);
  if (memory_) memory_->SetSourceMap(map_);
  points_.ProgramLoaded(console_.machine, map_, program);
  if (memory_) memory_->RefreshFromMachine();
}

void SourceDebugger::ShowPoints() {
  points_.LogList(console_.machine);
  console_.RefreshPanel();
}

void SourceDebugger::SetShowNames(bool on) {
  showNames_ = on;
  SetAddressNames(console_.machine, showNames_ ? map_ : nullptr);
}

// Calls the button's handler directly instead of posting the event, so by the next line the press
// has been handled and WorkerActive tells whether a run began.
bool SourceDebugger::Start() {
  OperatorPanel* panel = console_.Panel();
  if (!panel) return false;
  wxCommandEvent press(wxEVT_BUTTON, ID_PANEL_START);
  panel->OnButtonStart(press);
  return WorkerActive(console_.machine);
}

bool SourceDebugger::StepSourceLine() {
  Machine& m = console_.machine;
  if (!map_) {
    m.log.Print("*** Step Source Line: no source lines (assemble or load a program with its map)\n");
    console_.FlushLog();
    return false;
  }
  // Checked before SetRunStops, so a run already going keeps the stops it was started with.
  if (WorkerActive(m)) return false;
  uint32_t ic;
  {
    // Access to the machine is held only while the counter is read and ends with this block,
    // before Start.
    MachineAccess access(m);
    ic = m.ic;
  }
  SetRunStops(m, map_->StepStops(ic));
  if (Start()) return true;
  // START refused: the stops are taken back, or a later ordinary run could halt at them.
  SetRunStops(m, {});
  return false;
}

// Needs no source map: the one stop is the address itself.
bool SourceDebugger::RunToCursor(uint32_t address) {
  Machine& m = console_.machine;
  if (WorkerActive(m)) return false;
  SetRunStops(m, {address});
  if (Start()) return true;
  SetRunStops(m, {});
  return false;
}

void SourceDebugger::ShowMemory() {
  if (!memory_) {
    memory_ = new MemoryWindow(console_.frame, console_.machine,
                               kSecondaryFrameStyle | wxRESIZE_BORDER | wxCLOSE_BOX);
    // NewProgram skips a window not yet made, so the current map is handed over here.
    memory_->SetSourceMap(map_);
    memory_->onToggleBreakpoint = [this](uint32_t address) { points_.ToggleAddress(console_.machine, address); };
    memory_->onBreakpointsChanged = [this] { ShowPoints(); };
    memory_->onRunToCursor = [this](uint32_t address) { RunToCursor(address); };
    memory_->onMessage = [this](const wxString& text) {
      // The text goes through "%s" so that a percent sign in it is printed as it stands.
      console_.machine.log.Print("%s", text.utf8_str().data());
      console_.FlushLog();
    };
  }
  // Worked out before Show, after which IsShown would no longer tell.
  const bool first = !memory_->IsShown() && !placedOnce_;
  memory_->Show(true);
  memory_->Restore();
  memory_->Raise();
  // Beside the panel, or where it was kept, the first time it shows.
  if (first) {
    placedOnce_ = true;
    console_.PlaceWhenShown(memory_, console_.MemoryWindowPlace(memory_->GetSize()));
  }
  memory_->RefreshFromMachine();
}

void SourceDebugger::Refresh() {
  if (memory_) memory_->RefreshFromMachine();
}
