// Debugging by source in the console: the program's source map, names in
// the log (Debug -> Show Source Names), Debug -> Step Source Line, Run to
// Cursor and the memory window (View -> Memory).
//
// The console keeps one SourceDebugger. It learns the program's map when a
// program is assembled into the card reader or a deck is loaded with its
// map, and hands it to the machine for the names in the log. Stepping by
// line and running to the cursor are runs with stops of their own
// (SetRunStops), started as START starts a run, so they keep the run's
// pace and never block the console.
#pragma once

#include <wx/wx.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/debug_names.h"
#include "tools/source_map.h"

class Console;
class MemoryWindow;

// Menu ids of the items it adds.
enum {
  ID_SHOW_SOURCE_NAMES = 2101,
  ID_STEP_SOURCE_LINE = 2102,
  ID_VIEW_MEMORY = 2103,
};

class SourceDebugger {
 public:
  explicit SourceDebugger(Console& console) : console_(console) {}

  // Adds Debug -> Show Source Names and Step Source Line, and View ->
  // Memory, to the main window's menus, their handlers bound to it.
  void AddMenuItems(wxFrame* frame, wxMenu* debug, wxMenu* view);

  // Another program is in the machine (assembled or loaded into the card
  // reader, a saved machine opened), with its map or none; `program` names
  // it when it has no map. The breakpoints and watchpoints follow it
  // (DebugPoints::ProgramLoaded).
  void NewProgram(std::shared_ptr<const SourceMap> map, const std::string& program);
  std::shared_ptr<const SourceMap> Map() const { return map_; }

  // Break at..., Watch..., the memory window's margin and Clear
  // Breakpoints: the points as the operator asked for them.
  DebugPoints& Points() { return points_; }
  // The lists into the log, the panel and the memory window refreshed.
  void ShowPoints();

  // Names in the log (on by default).
  void SetShowNames(bool on);
  bool ShowNames() const { return showNames_; }

  // Runs until the instruction counter reaches the first half-word of
  // another source line; false (and a log line) when there are no lines or
  // START refuses.
  bool StepSourceLine();
  // Runs until the instruction at `address` is about to run.
  bool RunToCursor(uint32_t address);

  // The memory window, made on first use; null before.
  MemoryWindow* Memory() const { return memory_; }
  void ShowMemory();
  // The panel's refresh: the memory window follows (nothing while hidden).
  void Refresh();

 private:
  // START as its button does; false when it refused.
  bool Start();

  Console& console_;
  std::shared_ptr<const SourceMap> map_;
  DebugPoints points_;
  bool showNames_ = true;
  MemoryWindow* memory_ = nullptr;
  bool placedOnce_ = false;
};
