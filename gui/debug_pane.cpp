// The pane of variables and calls.
#include "gui/debug_pane.h"

#include <wx/filename.h>
#include <wx/splitter.h>

#include <algorithm>

#include "core/machine.h"
#include "core/run.h"

namespace {

// Shows the calls, variables and watches of a stopped program and marks the values that differ
// from the last stop shown. Refresh notices a new stop, turns the current values into the ones to
// compare with, and fetches the calls; the Read methods then fill the rows from the session, and
// the Show methods copy them to the grids. Edits come back through the grid events to the session.
// `showing_` is set while the pane changes its own controls, so that the handlers ignore events
// this causes.
const wxColour kChangedText(200, 0, 0);
const wxColour kChangedBack(255, 246, 200);

// The key finds the same variable again at the next stop. Memory variables go by address, such as
// "M:120", so equal names at different addresses stay apart; registers go by name.
std::string KeyOf(DebugScope scope, const DebugVariable& v) {
  if (scope == DebugScope::kRegisters) return "R:" + v.name;
  return "M:" + std::to_string(v.address);
}

wxString Place(const DebugFrame& f) {
  if (f.line <= 0) return wxString::Format("%u", f.address);
  return wxFileName(wxString::FromUTF8(f.path.c_str())).GetFullName() + wxString::Format(":%d", f.line);
}

}  // namespace

DebugPane::DebugPane(wxWindow* parent, Machine& machine, std::shared_ptr<DebugSession> session)
    : wxPanel(parent, wxID_ANY), machine_(machine), session_(std::move(session)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Calls"), 0, wxLEFT | wxTOP, 4);
  stack = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 110), wxLC_REPORT | wxLC_SINGLE_SEL);
  stack->AppendColumn("Call", wxLIST_FORMAT_LEFT, 110);
  stack->AppendColumn("Line", wxLIST_FORMAT_LEFT, 130);
  sizer->Add(stack, 0, wxEXPAND | wxALL, 2);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Variables"), 0, wxLEFT | wxTOP, 4);
  variables = new wxGrid(this, wxID_ANY);
  variables->CreateGrid(0, 2);
  variables->SetColLabelValue(0, "Name");
  variables->SetColLabelValue(1, "Value");
  variables->SetRowLabelSize(0);
  variables->SetColSize(0, 110);
  variables->SetColSize(1, 140);
  sizer->Add(variables, 2, wxEXPAND | wxALL, 2);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Watch"), 0, wxLEFT | wxTOP, 4);
  watchGrid = new wxGrid(this, wxID_ANY);
  watchGrid->CreateGrid(1, 2);
  watchGrid->SetColLabelValue(0, "Expression");
  watchGrid->SetColLabelValue(1, "Value");
  watchGrid->SetRowLabelSize(0);
  watchGrid->SetColSize(0, 110);
  watchGrid->SetColSize(1, 140);
  sizer->Add(watchGrid, 1, wxEXPAND | wxALL, 2);
  SetSizer(sizer);

  stack->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
    if (!showing_) ChooseFrame(static_cast<int>(event.GetIndex()));
  });
  // CHANGING comes before the grid takes the new text and can be vetoed, which a refused value
  // needs. The watches use CHANGED, since they accept what is typed.
  variables->Bind(wxEVT_GRID_CELL_CHANGING, &DebugPane::OnVariableChanging, this);
  watchGrid->Bind(wxEVT_GRID_CELL_CHANGED, &DebugPane::OnWatchChanged, this);
  ShowWatches();
}

void DebugPane::Refresh(bool force) {
  // Nothing is recorded while the pane is hidden, so the next comparison is with the last stop it
  // showed, not with the last stop there was.
  if (!IsShownOnScreen() || WorkerActive(machine_) || session_->Running()) return;
  const uint64_t executed = InstructionsExecuted(machine_);
  const SourceMap* map = session_->Map();
  // The count of executed instructions tells one stop from the next: an unchanged count with the
  // same map is the same stop.
  const bool newStop = executed != shownExecuted_ || map != shownMap_;
  if (!newStop && !force) return;
  // A forced refresh at the same stop leaves `before_` alone, so the marks stay. If a variable was
  // 5 and is now 6, `before_` still holds 5 after the redraw.
  if (newStop) {
    // Another program compares with nothing.
    before_ = map == shownMap_ ? now_ : std::map<std::string, std::string>{};
    now_.clear();
    chosen_ = 0;
  }
  shownExecuted_ = executed;
  shownMap_ = map;
  // The frames must be fetched before the variables and watches, which are read for the chosen
  // frame.
  frames_ = session_->Frames();
  chosen_ = std::clamp(chosen_, 0, static_cast<int>(frames_.size()) - 1);
  showing_ = true;
  stack->DeleteAllItems();
  for (size_t i = 0; i < frames_.size(); ++i) {
    const long item = stack->InsertItem(static_cast<long>(i), wxString::FromUTF8(frames_[i].name.c_str()));
    stack->SetItem(item, 1, Place(frames_[i]));
  }
  if (!frames_.empty()) stack->SetItemState(chosen_, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  showing_ = false;
  ReadVariables();
  ReadWatches();
  ShowVariables();
  ShowWatches();
}

void DebugPane::ChooseFrame(int frame) {
  if (frame < 0 || static_cast<size_t>(frame) >= frames_.size()) return;
  chosen_ = frame;
  // After a click the row is selected already. For a call from code it is selected here, with
  // `showing_` set so that the selection does not call ChooseFrame again.
  if (stack->GetItemState(frame, wxLIST_STATE_SELECTED) == 0) {
    showing_ = true;
    stack->SetItemState(frame, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    showing_ = false;
  }
  ReadVariables();
  ReadWatches();
  ShowVariables();
  ShowWatches();
  if (onFrameChosen) onFrameChosen(frames_[static_cast<size_t>(frame)]);
}

void DebugPane::ReadVariables() {
  rows_.clear();
  auto section = [this](DebugScope scope, int frame, const std::string& heading) {
    const std::vector<DebugVariable> found = session_->Variables(scope, frame);
    // A section without variables gets no heading either.
    if (found.empty()) return;
    Row head;
    head.scope = scope;
    // A heading is a row with an empty name and its text in `value`; ShowVariables and Edit tell
    // it from a variable by that empty name.
    head.value = heading;
    rows_.push_back(head);
    for (const DebugVariable& v : found) {
      Row row;
      row.scope = scope;
      row.name = v.name;
      row.value = v.value;
      row.key = KeyOf(scope, v);
      const auto before = before_.find(row.key);
      // A variable without an earlier value, as at the first stop, is not marked.
      row.changed = before != before_.end() && before->second != v.value;
      now_[row.key] = v.value;
      rows_.push_back(row);
    }
  };
  if (!frames_.empty() && frames_[static_cast<size_t>(chosen_)].procedure >= 0) {
    section(DebugScope::kLocals, chosen_, "Locals of " + frames_[static_cast<size_t>(chosen_)].name);
  }
  section(DebugScope::kGlobals, chosen_, "Main block");
  section(DebugScope::kRegisters, chosen_, "Registers");
}

void DebugPane::ReadWatches() {
  watchValues_.clear();
  watchChanged_.clear();
  for (const std::string& expression : watches_) {
    std::string error;
    std::string value = session_->Evaluate(expression, chosen_, &error);
    // An expression that fails shows its error as its value, so going from a value to an error
    // counts as a change.
    if (value.empty()) value = error;
    // The frame's number is part of the key: "W:0:x" and "W:1:x" are separate, so choosing another
    // call does not mark a watch as changed.
    const std::string key = "W:" + std::to_string(chosen_) + ":" + expression;
    const auto before = before_.find(key);
    watchChanged_.push_back(before != before_.end() && before->second != value);
    now_[key] = value;
    watchValues_.push_back(value);
  }
}

void DebugPane::ShowVariables() {
  showing_ = true;
  variables->BeginBatch();
  if (variables->GetNumberRows() > 0) variables->DeleteRows(0, variables->GetNumberRows());
  variables->AppendRows(static_cast<int>(rows_.size()));
  // Grid row i is `rows_[i]`, headings included; Edit relies on this when it takes the grid's row
  // number as an index.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    const int r = static_cast<int>(i);
    variables->SetReadOnly(r, 0);
    if (row.name.empty()) {
      variables->SetCellValue(r, 0, wxString::FromUTF8(row.value.c_str()));
      variables->SetCellSize(r, 0, 1, 2);
      variables->SetCellFont(r, 0, variables->GetDefaultCellFont().Bold());
      variables->SetReadOnly(r, 1);
      continue;
    }
    variables->SetCellValue(r, 0, wxString::FromUTF8(row.name.c_str()));
    variables->SetCellValue(r, 1, wxString::FromUTF8(row.value.c_str()));
    // IR's value is shown as an instruction; it is set as a number.
    if (row.changed) {
      variables->SetCellTextColour(r, 1, kChangedText);
      variables->SetCellBackgroundColour(r, 1, kChangedBack);
    }
  }
  variables->EndBatch();
  showing_ = false;
}

void DebugPane::ShowWatches() {
  showing_ = true;
  watchGrid->BeginBatch();
  if (watchGrid->GetNumberRows() > 0) watchGrid->DeleteRows(0, watchGrid->GetNumberRows());
  // One empty row at the end takes a new expression.
  watchGrid->AppendRows(static_cast<int>(watches_.size()) + 1);
  for (size_t i = 0; i < watches_.size(); ++i) {
    const int r = static_cast<int>(i);
    watchGrid->SetCellValue(r, 0, wxString::FromUTF8(watches_[i].c_str()));
    // `watchValues_` can be shorter than `watches_`: an expression added while the machine runs is
    // not evaluated yet and shows no value.
    if (i < watchValues_.size()) watchGrid->SetCellValue(r, 1, wxString::FromUTF8(watchValues_[i].c_str()));
    watchGrid->SetReadOnly(r, 1);
    if (i < watchChanged_.size() && watchChanged_[i]) {
      watchGrid->SetCellTextColour(r, 1, kChangedText);
      watchGrid->SetCellBackgroundColour(r, 1, kChangedBack);
    }
  }
  watchGrid->SetReadOnly(static_cast<int>(watches_.size()), 1);
  watchGrid->EndBatch();
  showing_ = false;
}

// The scope is needed because a local and a global may share a name. The -1 for no match is
// refused by Edit.
int DebugPane::RowOf(DebugScope scope, const std::string& name) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].scope == scope && rows_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Returns an empty string when the value was set, otherwise the reason, which also goes to
// `onMessage` if the session or the running machine refused it.
std::string DebugPane::Edit(int row, const wxString& text) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size() || rows_[static_cast<size_t>(row)].name.empty()) {
    return "no variable there";
  }
  // This is a copy, because ReadVariables clears `rows_` while the target is still in use.
  const Row target = rows_[static_cast<size_t>(row)];
  std::string why, shown;
  if (WorkerActive(machine_)) {
    why = "the machine is running";
  } else {
    why = session_->SetVariable(target.scope, chosen_, target.name, std::string(text.utf8_str()), &shown);
  }
  if (!why.empty()) {
    if (onMessage) onMessage("*** Set " + target.name + ": " + why);
    return why;
  }
  // What the operator set is no change the program made.
  now_[target.key] = shown;
  ReadVariables();
  ReadWatches();
  // Edit runs inside the grid's own event, and ShowVariables deletes the rows. The redraw waits
  // until the grid has finished with the cell, and then replaces the typed text with the value as
  // the session gives it.
  CallAfter([this] {
    ShowVariables();
    ShowWatches();
  });
  return "";
}

void DebugPane::OnVariableChanging(wxGridEvent& event) {
  if (showing_) return;
  // An edit outside the value column is vetoed without calling Edit; a refused value is vetoed
  // after it, and the cell keeps its old text.
  if (event.GetCol() != 1 || !Edit(event.GetRow(), event.GetString()).empty()) event.Veto();
}

void DebugPane::SetWatch(size_t index, const std::string& expression) {
  std::string text = expression;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // With two watches, index 2 is the empty last row and adds a third; a larger index also adds at
  // the end. Empty text removes an existing watch and adds nothing in the empty row.
  if (index >= watches_.size()) {
    if (text.empty()) return;
    watches_.push_back(text);
  } else if (text.empty()) {
    watches_.erase(watches_.begin() + static_cast<long>(index));
  } else {
    watches_[index] = text;
  }
  // Expressions are evaluated just while the program stands still; otherwise the values wait for a
  // later Refresh.
  if (!WorkerActive(machine_) && !session_->Running()) ReadWatches();
  // The rebuild is put off because OnWatchChanged calls this from within the grid's event.
  CallAfter([this] { ShowWatches(); });
}

wxString DebugPane::WatchValue(size_t index) const {
  return index < watchValues_.size() ? wxString::FromUTF8(watchValues_[index].c_str()) : wxString();
}

bool DebugPane::WatchChanged(size_t index) const { return index < watchChanged_.size() && watchChanged_[index]; }

void DebugPane::OnWatchChanged(wxGridEvent& event) {
  if (showing_ || event.GetCol() != 0) return;
  // The row number serves as the watch's index, since ShowWatches puts the watches in order from
  // row 0.
  SetWatch(static_cast<size_t>(event.GetRow()), std::string(watchGrid->GetCellValue(event.GetRow(), 0).utf8_str()));
}
