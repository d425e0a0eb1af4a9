// The memory window (View -> Memory): one row per half-word with its
// address, value, disassembly, label and source line, the registers and
// indicators as numbers, breakpoints set by a click in the margin, and a
// cell edited by a double-click while the machine is stopped.
//
// The window reads the machine only at the panel's refresh, in one copy
// taken under machine access, and not at all while it is hidden; the grid
// draws the rows in view from that copy, so 4096 rows cost no more than
// the forty on screen, and repaints only the rows that changed (none on a
// machine at rest). The instruction counter's row stands in the middle of
// the view after a step or a stop, the next instructions under it. What
// the operator asked for and could not have (a Go-to, an edit) is said in
// the window, under the Go-to box.
#pragma once

#include <wx/grid.h>
#include <wx/wx.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/machine.h"
#include "tools/source_map.h"

class MemoryTable;

class MemoryWindow : public wxFrame {
 public:
  // Columns of the grid.
  enum Column { kMargin, kAddress, kValue, kInstruction, kLabel, kSource, kColumns };

  MemoryWindow(wxWindow* parent, Machine& machine, long style);

  // The program's names (nullptr: none).
  void SetSourceMap(std::shared_ptr<const SourceMap> map);
  std::shared_ptr<const SourceMap> SourceMapInUse() const { return map_; }

  // The panel's refresh: the machine's state into the window. Nothing while
  // the window is hidden.
  void RefreshFromMachine();
  // Brings a row into view and selects it.
  void ShowRow(uint32_t address);
  // An address (decimal, octal with a leading 0), a label or FILE:LINE, as
  // typed into the box; false with the reason in *why.
  bool GoTo(const wxString& text, wxString* why);

  // The margin's click: sets or clears the row's breakpoint.
  void ToggleBreakpointAt(int row);
  // A cell edited by the operator: false (nothing changed) with the
  // reason when the machine is running or the text is no value.
  bool EditCell(int row, int column, const wxString& text, wxString* why);
  // The row of the cursor (the grid's current row).
  int CursorRow() const;

  // The row marked as the instruction counter's, -1 before any refresh.
  int IcRow() const { return icRow_; }
  // How many times the window read the machine (for tests: none while hidden).
  uint64_t Reads() const { return reads_; }

  wxGrid* grid = nullptr;
  wxStaticText* registers = nullptr;
  wxTextCtrl* addressBox = nullptr;
  // The last refusal (a Go-to, an edit), "" when none.
  wxStaticText* status = nullptr;
  // How many rows the last refresh repainted (for tests and the benchmark).
  int RowsRepainted() const { return rowsRepainted_; }
  // Brings a row to the middle of the view.
  void CentreRow(int row);

  // After a breakpoint changed (the Debug menu's list); set by the owner.
  std::function<void()> onBreakpointsChanged;
  // How a click in the margin toggles a breakpoint (none: straight in the
  // machine's debugger).
  std::function<void(uint32_t)> onToggleBreakpoint;
  // Run to Cursor, from the grid's menu; set by the owner.
  std::function<void(uint32_t)> onRunToCursor;
  // A message for the operator (the log); set by the owner.
  std::function<void(const wxString&)> onMessage;

 private:
  friend class MemoryTable;
  void OnCellLeftClick(wxGridEvent& event);
  void OnCellDoubleClick(wxGridEvent& event);
  void OnCellChanging(wxGridEvent& event);
  void OnCellRightClick(wxGridEvent& event);
  void OnAddressEnter(wxCommandEvent& event);
  void OnRunToCursor(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void Message(const wxString& text);
  void ShowRegisters();

  Machine& machine_;
  MemoryTable* table_ = nullptr;   // owned by the grid
  std::shared_ptr<const SourceMap> map_;
  // The copy the grid draws from.
  uint32_t memory_[kMemorySize] = {};
  uint64_t breakpoints_[kMemorySize / 64] = {};
  uint32_t ic_ = 0;
  int icRow_ = -1;
  bool running_ = false;
  uint64_t reads_ = 0;
  int rowsRepainted_ = 0;
  bool everRefreshed_ = false;
  wxDECLARE_EVENT_TABLE();
};
