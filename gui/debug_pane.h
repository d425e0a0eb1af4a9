// The workbench's pane of variables and calls, docked beside the editor:
// the call stack (one row per active PL/0 call, innermost first, then the
// main block), the chosen frame's variables and the main block's by name in
// decimal, the registers, and a watch list of expressions (a variable, a
// label, an address). Values and registers are editable while the machine
// is stopped; what changed since the last stop is marked.
//
// Everything it shows and sets goes through the debugger session
// (tools/debug_session), the same calls the debugger server makes. It reads
// the machine only at a new stop (or an edit), and only while shown.
#pragma once

#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/wx.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/debug_session.h"

class Machine;

class DebugPane : public wxPanel {
 public:
  DebugPane(wxWindow* parent, Machine& machine, std::shared_ptr<DebugSession> session);

  // A frame chosen in the call stack: its place shown in the editor.
  std::function<void(const DebugFrame&)> onFrameChosen;
  // A refused edit or watch: a line for the log.
  std::function<void(const std::string&)> onMessage;

  // The refresh: at a new stop (or `force`) everything is read again and
  // compared with the last stop; during a run nothing is read.
  void Refresh(bool force = false);

  // The call stack as shown, innermost first.
  const std::vector<DebugFrame>& Frames() const { return frames_; }
  int ChosenFrame() const { return chosen_; }
  // A click on a call's row.
  void ChooseFrame(int frame);

  // A row of the variables' grid.
  struct Row {
    DebugScope scope = DebugScope::kLocals;
    std::string name;      // "" for a heading
    std::string value;
    std::string key;       // what "changed" compares: an address or a register
    bool changed = false;
  };
  const std::vector<Row>& Rows() const { return rows_; }
  // The row of a variable or register by name in a scope; -1 none.
  int RowOf(DebugScope scope, const std::string& name) const;
  // A value typed into a row: "" when set, else the reason (also logged).
  std::string Edit(int row, const wxString& text);

  // The watch list: its expressions and their values (or the reason).
  std::vector<std::string> Watches() const { return watches_; }
  void SetWatch(size_t index, const std::string& expression);   // past the end adds; "" removes
  wxString WatchValue(size_t index) const;
  bool WatchChanged(size_t index) const;

  wxListCtrl* stack = nullptr;
  wxGrid* variables = nullptr;
  wxGrid* watchGrid = nullptr;

 private:
  void ReadVariables();
  void ReadWatches();
  void ShowVariables();
  void ShowWatches();
  void OnVariableChanging(wxGridEvent& event);
  void OnWatchChanged(wxGridEvent& event);

  Machine& machine_;
  std::shared_ptr<DebugSession> session_;
  std::vector<DebugFrame> frames_;
  int chosen_ = 0;
  std::vector<Row> rows_;
  std::vector<std::string> watches_;
  std::vector<std::string> watchValues_;
  std::vector<bool> watchChanged_;
  // The values at the last stop and at the one before, by key.
  std::map<std::string, std::string> now_, before_;
  uint64_t shownExecuted_ = UINT64_MAX;
  const SourceMap* shownMap_ = nullptr;
  bool showing_ = false;   // filling the grids: their events are ours
};
