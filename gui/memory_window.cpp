// The memory window.
#include "gui/memory_window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "core/disasm.h"
#include "core/run.h"

// Shows the 701's memory as a grid with the registers above it, and lets the operator change
// cells, toggle breakpoints and run to a row. The grid draws from copies held by the window, and
// RefreshFromMachine brings those copies up to date under MachineAccess, so painting a cell does
// not read the machine. Edits and breakpoint toggles act on the machine first, then update the
// copy and repaint the row. Requests that need the rest of the program leave through the on...
// callbacks, which are tested before they are called. Address entry and cell edits report failure
// through a `why` string that Message puts in the status text.
enum {
  ID_MEMORY_GRID = 2400,
  ID_MEMORY_ADDRESS,
  ID_MEMORY_RUN_TO_CURSOR,
};

// The rows, drawn from the window's copy of the machine.
class MemoryTable : public wxGridTableBase {
 public:
  explicit MemoryTable(MemoryWindow& window) : window_(window) {}

  int GetNumberRows() override { return kMemorySize; }
  int GetNumberCols() override { return MemoryWindow::kColumns; }

  // Builds the text on demand from the window's copies, so a cell shows a new value only once the
  // copy has changed and the cell is repainted. Label and Source stay empty while there is no
  // source map.
  wxString GetValue(int row, int column) override {
    const uint32_t address = static_cast<uint32_t>(row);
    const uint32_t cell = window_.memory_[address];
    const SourceMap* map = window_.map_.get();
    switch (column) {
      case MemoryWindow::kMargin: {
        // One bit per address, 64 to a word: address 130 is bit 2 of word 2 (130 >> 6 = 2, 130 &
        // 63 = 2).
        const bool breakpoint = (window_.breakpoints_[address >> 6] >> (address & 63)) & 1;
        wxString mark = breakpoint ? wxString::FromUTF8("\xe2\x97\x8f") : wxString(" ");
        if (row == window_.icRow_) mark += wxString::FromUTF8("\xe2\x96\xb6");
        return mark;
      }
      case MemoryWindow::kAddress:
        // Decimal, then octal with a leading 0, the two forms GoTo accepts: address 64 reads "64"
        // and "00100".
        return wxString::Format("%4u  0%04o", address, address);
      case MemoryWindow::kValue:
        return wxString::Format("0%06o", cell);
      case MemoryWindow::kInstruction:
        return wxString::Format("%c %-8s %u", HwordSign(cell) ? '-' : '+', InstructionName(cell),
                                HwordAddress(cell));
      case MemoryWindow::kLabel:
        return map ? wxString::FromUTF8(map->LabelAt(address)) : wxString();
      case MemoryWindow::kSource:
        if (!map) return wxString();
        {
          const std::string line = map->LineName(address);
          if (line.empty()) return wxString();
          return wxString::FromUTF8(line + "  " + map->LineText(address));
        }
    }
    return wxString();
  }

  // Edits go through the window, which refuses them while the machine
  // runs; the grid's own store does nothing.
  void SetValue(int, int, const wxString&) override {}

  wxString GetColLabelValue(int column) override {
    // Indexed by column number, so the order must match MemoryWindow's column constants, and a new
    // column needs its heading here.
    static const char* const kLabels[] = {"", "Address", "Value", "Instruction", "Label", "Source"};
    return kLabels[column];
  }

  // Makes a fresh attribute whose reference passes to the caller. Read-only columns keep the grid
  // from opening an editor where EditCell would refuse the text anyway.
  wxGridCellAttr* GetAttr(int row, int column, wxGridCellAttr::wxAttrKind) override {
    auto* attr = new wxGridCellAttr;
    if (column != MemoryWindow::kValue && column != MemoryWindow::kInstruction) attr->SetReadOnly();
    if (row == window_.icRow_) attr->SetBackgroundColour(wxColour(255, 236, 150));
    return attr;
  }

 private:
  MemoryWindow& window_;
};

// The grid entries name no window id: grid events climb from the grid through its panel to this
// frame. The menu entry serves the popup that OnCellRightClick opens.
wxBEGIN_EVENT_TABLE(MemoryWindow, wxFrame)
  EVT_GRID_CELL_LEFT_CLICK(MemoryWindow::OnCellLeftClick)
  EVT_GRID_CELL_LEFT_DCLICK(MemoryWindow::OnCellDoubleClick)
  EVT_GRID_CELL_CHANGING(MemoryWindow::OnCellChanging)
  EVT_GRID_CELL_RIGHT_CLICK(MemoryWindow::OnCellRightClick)
  EVT_TEXT_ENTER(ID_MEMORY_ADDRESS, MemoryWindow::OnAddressEnter)
  EVT_MENU(ID_MEMORY_RUN_TO_CURSOR, MemoryWindow::OnRunToCursor)
  EVT_CLOSE(MemoryWindow::OnClose)
wxEND_EVENT_TABLE()

MemoryWindow::MemoryWindow(wxWindow* parent, Machine& machine, long style)
    : wxFrame(parent, wxID_ANY, "Memory", wxDefaultPosition, wxSize(760, 640), style),
      machine_(machine) {
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(panel, wxID_ANY, "Go to (address, label or FILE:LINE):"), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  // wxTE_PROCESS_ENTER is what makes the box send the event that OnAddressEnter handles.
  addressBox = new wxTextCtrl(panel, ID_MEMORY_ADDRESS, "", wxDefaultPosition, wxSize(200, -1),
                              wxTE_PROCESS_ENTER);
  top->Add(addressBox, 0);
  status = new wxStaticText(panel, wxID_ANY, "");
  status->SetForegroundColour(wxColour(170, 0, 0));
  top->Add(status, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  sizer->Add(top, 0, wxALL | wxEXPAND, 6);
  registers = new wxStaticText(panel, wxID_ANY, "");
  registers->SetFont(wxFont(9, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  sizer->Add(registers, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);

  grid = new wxGrid(panel, ID_MEMORY_GRID);
  table_ = new MemoryTable(*this);
  // With true the grid owns the table and deletes it, so table_ must not be deleted by the window.
  grid->SetTable(table_, true);
  grid->SetDefaultCellFont(wxFont(9, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  grid->HideRowLabels();
  // CentreRow multiplies a row number by one row's height, which holds only while the rows stay
  // equally high.
  grid->DisableDragRowSize();
  grid->SetColSize(kMargin, 34);
  grid->SetColSize(kAddress, 90);
  grid->SetColSize(kValue, 70);
  grid->SetColSize(kInstruction, 120);
  grid->SetColSize(kLabel, 110);
  grid->SetColSize(kSource, 300);
  grid->SetSelectionMode(wxGrid::wxGridSelectRows);
  sizer->Add(grid, 1, wxEXPAND);
  panel->SetSizer(sizer);
}

// Shares ownership of the map, which may be null. The grid's names are redrawn here, but the
// header's "At" line changes only at the next ShowRegisters.
void MemoryWindow::SetSourceMap(std::shared_ptr<const SourceMap> map) {
  map_ = std::move(map);
  if (IsShown()) grid->ForceRefresh();
}

// Takes a snapshot, updates the header, then repaints by comparing the snapshot with the previous
// copies. A hidden window skips the work and keeps its old copies; the first refresh after it is
// shown again finds the differences.
void MemoryWindow::RefreshFromMachine() {
  if (!IsShown()) return;
  ++reads_;
  const int oldIc = icRow_;
  // Copied to locals first, because memory_ must still hold the old values for the comparison
  // below, and so that the machine is held only for the copying.
  uint32_t memory[kMemorySize];
  uint64_t breakpoints[kMemorySize / 64];
  {
    MachineAccess access(machine_);
    std::memcpy(memory, machine_.memory, sizeof memory);
    std::memcpy(breakpoints, machine_.debug.breakpoints, sizeof breakpoints);
    ic_ = machine_.ic & kAddressMask;
    running_ = WorkerActive(machine_);
  }
  // Set before any repaint, since the table reads icRow_ for the arrow and the background colour.
  icRow_ = static_cast<int>(ic_);
  ShowRegisters();
  // Only the rows that changed are repainted: a machine at rest costs
  // nothing but the comparison.
  rowsRepainted_ = 0;
  // The first time there is no earlier copy to compare with, so everything is taken over and
  // drawn.
  if (!everRefreshed_) {
    everRefreshed_ = true;
    std::memcpy(memory_, memory, sizeof memory_);
    std::memcpy(breakpoints_, breakpoints, sizeof breakpoints_);
    grid->ForceRefresh();
    rowsRepainted_ = kMemorySize;
  } else {
    for (int row = 0; row < static_cast<int>(kMemorySize); ++row) {
      const bool mark = (breakpoints[row >> 6] >> (row & 63)) & 1;
      const bool wasMark = (breakpoints_[row >> 6] >> (row & 63)) & 1;
      // The last test picks the row IC left and the row it reached: from 10 to 11, rows 10 and 11
      // are repainted even if their contents are unchanged.
      if (memory[row] != memory_[row] || mark != wasMark || (row == icRow_) != (row == oldIc)) {
        memory_[row] = memory[row];
        grid->RefreshBlock(row, 0, row, kColumns - 1);
        ++rowsRepainted_;
      }
    }
    std::memcpy(breakpoints_, breakpoints, sizeof breakpoints_);
  }
  // The row at IC follows a step or a stop; during a run the rows stay
  // where the operator put them.
  if (!running_ && icRow_ != oldIc) CentreRow(icRow_);
}

// Scrolls vertically so that the row's middle meets the view's middle, keeping the horizontal
// position. With rows 20 pixels high and a view of 400, row 100 gives 2000 + 10 - 200 = 1810,
// while row 3 gives -130, held at 0.
void MemoryWindow::CentreRow(int row) {
  if (row < 0 || row >= static_cast<int>(kMemorySize)) return;
  int unitX = 1, unitY = 1;
  grid->GetScrollPixelsPerUnit(&unitX, &unitY);
  // Without a vertical scroll unit the division below is impossible, so the row is merely made
  // visible.
  if (unitY <= 0) {
    grid->MakeCellVisible(row, kAddress);
    return;
  }
  const int rowHeight = grid->GetRowSize(row);
  const int viewHeight = grid->GetGridWindow()->GetClientSize().y;
  // Every row has the same height (the rows can't be resized).
  const int top = std::max(0, row * rowHeight + rowHeight / 2 - viewHeight / 2);
  int x = 0, y = 0;
  grid->GetViewStart(&x, &y);
  // Scroll counts in scroll units, not pixels: 1810 pixels at 15 a unit is position 120.
  grid->Scroll(x, top / unitY);
  // At the ends of memory the middle can't be had: the row whole, at least.
  grid->MakeCellVisible(row, kAddress);
}

// Reads the registers under its own MachineAccess but takes IC from ic_, so RefreshFromMachine
// must have set ic_ first.
void MemoryWindow::ShowRegisters() {
  Register ac, mq;
  uint64_t ir;
  bool overflow, divideCheck, copyCheck, tapeCheck;
  {
    MachineAccess access(machine_);
    ac = machine_.ac;
    mq = machine_.mq;
    ir = machine_.ir;
    overflow = machine_.overflow;
    divideCheck = machine_.divideCheck;
    copyCheck = machine_.copyCheck;
    tapeCheck = machine_.tapeCheck;
  }
  // Sign, decimal and octal: a positive magnitude of 8 in AC gives "+8 (010)". The mask limits the
  // number shown; P and Q are taken from AC's unmasked magnitude.
  const auto value = [](const char* name, const Register& r, uint64_t mask) {
    const uint64_t magnitude = r.magnitude & mask;
    return wxString::Format("%-3s %c%llu (0%llo)", name, r.sign ? '-' : '+',
                            static_cast<unsigned long long>(magnitude),
                            static_cast<unsigned long long>(magnitude));
  };
  wxString text;
  text += value("AC", ac, kMagnitudeMask) +
          wxString::Format("   P %d  Q %d\n", (ac.magnitude & kAcP) ? 1 : 0, (ac.magnitude & kAcQ) ? 1 : 0);
  text += value("MQ", mq, kMagnitudeMask) + "\n";
  const uint32_t irHword = static_cast<uint32_t>(ir) & kHwordMask;
  text += wxString::Format("IC  %u (0%04o)   IR 0%06o (%c %s %u)\n", ic_, ic_, irHword,
                           HwordSign(irHword) ? '-' : '+', InstructionName(irHword),
                           HwordAddress(irHword));
  text += wxString::Format("Overflow %d  Divide check %d  Copy check %d  Tape check %d",
                           overflow, divideCheck, copyCheck, tapeCheck);
  if (map_) {
    const std::string where = map_->Describe(ic_);
    if (!where.empty()) text += "\nAt " + wxString::FromUTF8(where);
  }
  // An unchanged text is not set again, which spares a repaint on refreshes where nothing moved.
  if (registers->GetLabel() != text) {
    // Counts line breaks: three without the "At" line, four with it.
    const bool taller = registers->GetLabel().Freq('\n') != text.Freq('\n');
    registers->SetLabel(text);
    // Another line (the program's place) makes the header taller: all of
    // it shows.
    if (taller) registers->GetParent()->Layout();
  }
}

// Masks the address into range, then moves the grid cursor as well as the selection, because Run
// to Cursor goes by the cursor.
void MemoryWindow::ShowRow(uint32_t address) {
  address &= kAddressMask;
  CentreRow(static_cast<int>(address));
  grid->SetGridCursor(static_cast<int>(address), kAddress);
  grid->SelectRow(static_cast<int>(address));
}

// Tries the text as a number, then as a name in the source map. On failure it returns false, fills
// `why`, which must not be null, and leaves the grid where it was.
bool MemoryWindow::GoTo(const wxString& typed, wxString* why) {
  wxString trimmed = typed;
  trimmed.Trim().Trim(false);
  const std::string text = std::string(trimmed.utf8_str());
  uint32_t address = 0;
  char* end = nullptr;
  // A leading 0 means octal: "100" is address 100, "0100" is 64. A lone "0" is read as decimal,
  // with the same result.
  const unsigned long number = std::strtoul(text.c_str(), &end, text.size() > 1 && text[0] == '0' ? 8 : 10);
  // The whole text must be a number. "12ab" stops before its end and goes to the map, as does
  // "08", since 8 is no octal digit. Testing the first character keeps out "-5", which strtoul
  // would accept.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0') {
    if (number >= kMemorySize) {
      *why = wxString::Format("%s is past memory (0 to 4095)", typed);
      return false;
    }
    address = static_cast<uint32_t>(number);
  } else {
    std::string error;
    if (!map_) {
      *why = "No source names: assemble or load a program with its map first";
      return false;
    }
    if (!map_->ResolveCode(text, &address, &error)) {
      *why = wxString::FromUTF8(error);
      return false;
    }
  }
  ShowRow(address);
  return true;
}

// Lets onToggleBreakpoint make the change when it is set, otherwise toggles in the machine
// directly; never both, as a second toggle would undo the first.
void MemoryWindow::ToggleBreakpointAt(int row) {
  if (row < 0 || row >= static_cast<int>(kMemorySize)) return;
  const uint32_t address = static_cast<uint32_t>(row);
  if (onToggleBreakpoint) {
    onToggleBreakpoint(address);
  } else {
    ToggleBreakpoint(machine_, address);
  }
  {
    MachineAccess access(machine_);
    // Copying the bits back lets the margin show the new mark at once, without waiting for the
    // next refresh.
    std::memcpy(breakpoints_, machine_.debug.breakpoints, sizeof breakpoints_);
  }
  if (onBreakpointsChanged) onBreakpointsChanged();
  grid->RefreshBlock(row, kMargin, row, kMargin);
}

// Both editable columns go through the same parser, so either accepts whatever ParseCellText does.
// Nothing is written unless the text parses and the machine is stopped.
bool MemoryWindow::EditCell(int row, int column, const wxString& text, wxString* why) {
  if (row < 0 || row >= static_cast<int>(kMemorySize) ||
      (column != kValue && column != kInstruction)) {
    *why = "Only the value and the instruction can be edited";
    return false;
  }
  uint32_t hword = 0;
  std::string error;
  if (!ParseCellText(std::string(text.utf8_str()), map_.get(), &hword, &error)) {
    *why = wxString::FromUTF8(error);
    return false;
  }
  {
    MachineAccess access(machine_);
    // The entry switches' way: only into a stopped machine.
    if (WorkerActive(machine_)) {
      *why = "Can't change memory while the machine is running";
      return false;
    }
    // The copy is changed together with memory, so the repaint shows the new word and the next
    // refresh sees no difference.
    machine_.memory[row] = hword;
    memory_[row] = hword;
  }
  grid->RefreshBlock(row, 0, row, kColumns - 1);
  return true;
}

int MemoryWindow::CursorRow() const { return grid->GetGridCursorRow(); }

// The status line drops the "*** " mark and the trailing newline; onMessage receives the text
// unaltered.
void MemoryWindow::Message(const wxString& text) {
  wxString shown = text;
  shown.Trim();
  if (shown.StartsWith("*** ")) shown = shown.Mid(4);
  status->SetLabel(shown);
  status->GetParent()->Layout();
  if (onMessage) onMessage(text);
}

void MemoryWindow::OnCellLeftClick(wxGridEvent& event) {
  if (event.GetCol() == kMargin) {
    ToggleBreakpointAt(event.GetRow());
    return;
  }
  // Skip hands the click on to the grid, which moves its cursor. A margin click is not passed on,
  // so toggling a breakpoint leaves the cursor alone.
  event.Skip();
}

void MemoryWindow::OnCellDoubleClick(wxGridEvent& event) {
  // The second click of a quick pair in the margin is a click of its own.
  if (event.GetCol() == kMargin) {
    ToggleBreakpointAt(event.GetRow());
    return;
  }
  if (event.GetCol() != kValue && event.GetCol() != kInstruction) return;
  // Refuses before the editor opens. EditCell tests again, because a run may start while the
  // editor is open.
  if (WorkerActive(machine_)) {
    Message("Can't change memory while the machine is running\n");
    return;
  }
  grid->SetGridCursor(event.GetRow(), event.GetCol());
  grid->EnableCellEditControl();
}

// The edit's text is taken here and the grid's own store is refused: the
// cell shows what memory holds, re-read from the copy.
void MemoryWindow::OnCellChanging(wxGridEvent& event) {
  wxString why;
  if (!EditCell(event.GetRow(), event.GetCol(), event.GetString(), &why)) {
    Message("*** Memory " + wxString::Format("%d", event.GetRow()) + " not changed: " + why + "\n");
  }
  // Vetoed after a successful edit too, since EditCell has already stored the word.
  event.Veto();
}

void MemoryWindow::OnCellRightClick(wxGridEvent& event) {
  // Puts the cursor on the clicked row first, as OnRunToCursor learns the row only from the
  // cursor.
  grid->SetGridCursor(event.GetRow(), kAddress);
  wxMenu menu;
  menu.Append(ID_MEMORY_RUN_TO_CURSOR, "Run to Cursor");
  PopupMenu(&menu);
}

void MemoryWindow::OnRunToCursor(wxCommandEvent&) {
  const int row = CursorRow();
  // The row is negative when the grid has no cursor, and then nothing is run.
  if (row >= 0 && onRunToCursor) onRunToCursor(static_cast<uint32_t>(row));
}

void MemoryWindow::OnAddressEnter(wxCommandEvent&) {
  wxString why;
  if (!GoTo(addressBox->GetValue(), &why)) {
    Message("*** " + why + "\n");
  } else {
    // Clears an earlier complaint once an address has been found.
    status->SetLabel("");
  }
}

// Closing hides: the window is made once and kept.
void MemoryWindow::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    return;
  }
  // A close that can't be vetoed goes on to the default handling, which destroys the window.
  event.Skip();
}
