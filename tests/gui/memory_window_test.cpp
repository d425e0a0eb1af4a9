// Debugging by source in the console: the memory window (its rows, a
// breakpoint by a click in the margin, a cell edited while stopped and
// refused while running) and Debug -> Step Source Line on a PL/0 program.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/grid.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/disasm.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/main_frame.h"
#include "gui/memory_window.h"
#include "gui/operator_panel.h"
#include "gui/settings.h"
#include "gui/source_debugger.h"
#include "gui_test_util.h"
#include "tools/pl0.h"

namespace {

class SourceDebugging : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PowerOnConsole());
    panel = TheConsole().frame->panel;
    char pattern[] = "/tmp/dravik-memory-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    debugger().ShowMemory();
    memory = debugger().Memory();
    ASSERT_NE(memory, nullptr);
    // The window where it opens, before a test scrolls its rows.
    ASSERT_TRUE(PumpUntil([] { return !TheConsole().Placing(); }, 10000));
    Pump(50);
  }
  void TearDown() override {
    if (WorkerActive(TheMachine())) StopAndWait(TheMachine());
    ClearBreakpoints(TheMachine());
    if (memory) memory->Hide();
    ResetConsole();
    std::filesystem::remove_all(dir);
  }
  static SourceDebugger& debugger() { return *TheConsole().sourceDebugger; }
  static void Put(uint32_t address, uint32_t hword) {
    MachineAccess access(TheMachine());
    TheMachine().memory[address] = hword;
  }
  static uint32_t Cell(uint32_t address) {
    MachineAccess access(TheMachine());
    return TheMachine().memory[address];
  }
  static uint32_t Ic() {
    MachineAccess access(TheMachine());
    return TheMachine().ic;
  }
  // A double-click on a cell and, when its editor opens, `text` typed and
  // taken. False when no editor opened.
  bool EditByDoubleClick(int row, int column, const wxString& text) {
    wxGrid* grid = memory->grid;
    wxGridEvent dclick(grid->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, grid, row, column);
    grid->ProcessWindowEvent(dclick);
    if (!grid->IsCellEditControlShown()) return false;
    wxGridCellEditor* editor = grid->GetCellEditor(row, column);
    static_cast<wxTextCtrl*>(editor->GetControl())->SetValue(text);
    editor->DecRef();
    grid->DisableCellEditControl();
    Pump(20);
    return true;
  }
  // A panel button, pressed by its event: the memory window may cover it.
  void Press(int id) {
    wxCommandEvent press(wxEVT_BUTTON, id);
    panel->ProcessWindowEvent(press);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return dir + "/" + name;
  }

  OperatorPanel* panel = nullptr;
  MemoryWindow* memory = nullptr;
  std::string dir;
};

TEST_F(SourceDebugging, MemoryWindowScrollsItsRowsAndShowsTheRegisters) {
  Put(4095, Instr(1, OP_RADD, 100));
  memory->RefreshFromMachine();
  wxGrid* grid = memory->grid;
  EXPECT_EQ(grid->GetNumberRows(), 4096);
  EXPECT_EQ(grid->GetCellValue(4095, MemoryWindow::kAddress), "4095  07777");
  EXPECT_EQ(grid->GetCellValue(4095, MemoryWindow::kValue), "0520144");
  EXPECT_EQ(grid->GetCellValue(4095, MemoryWindow::kInstruction), "- RADD     100");
  // Down to the last row and back up, by the box and by the scroll bar.
  wxString why;
  ASSERT_TRUE(memory->GoTo("07777", &why)) << why;
  Pump(50);
  EXPECT_TRUE(grid->IsVisible(4095, MemoryWindow::kAddress));
  EXPECT_FALSE(grid->IsVisible(0, MemoryWindow::kAddress));
  grid->Scroll(0, 0);
  Pump(50);
  EXPECT_TRUE(grid->IsVisible(0, MemoryWindow::kAddress));
  EXPECT_FALSE(memory->GoTo("4096", &why));
  EXPECT_EQ(why, "4096 is past memory (0 to 4095)");
  EXPECT_FALSE(memory->GoTo("loop", &why));
  EXPECT_EQ(why, "No source names: assemble or load a program with its map first");
  // The registers as numbers; the row at IC marked.
  {
    MachineAccess access(TheMachine());
    TheMachine().ac = Register{1, 5};
    TheMachine().ic = 7;
  }
  memory->RefreshFromMachine();
  EXPECT_TRUE(memory->registers->GetLabel().Contains("AC  -5 (05)")) << memory->registers->GetLabel();
  EXPECT_TRUE(memory->registers->GetLabel().Contains("IC  7 (00007)")) << memory->registers->GetLabel();
  EXPECT_EQ(memory->IcRow(), 7);
  // Hidden, it reads nothing.
  memory->Hide();
  const uint64_t reads = memory->Reads();
  TheConsole().RefreshPanel();
  memory->RefreshFromMachine();
  EXPECT_EQ(memory->Reads(), reads);
}

// A click in the margin sets a breakpoint there, a second clears it: the
// Debug menu's list.
// A refresh on a machine at rest repaints nothing; one that finds a cell
// changed repaints that row (and the rows the counter left and reached).
TEST_F(SourceDebugging, TheMemoryWindowRepaintsOnlyWhatChanged) {
  memory->RefreshFromMachine();
  memory->RefreshFromMachine();
  EXPECT_EQ(memory->RowsRepainted(), 0);
  Put(300, 0123);
  memory->RefreshFromMachine();
  EXPECT_EQ(memory->RowsRepainted(), 1);
  {
    MachineAccess access(TheMachine());
    TheMachine().ic = 301;
  }
  memory->RefreshFromMachine();
  EXPECT_EQ(memory->RowsRepainted(), 2);
  memory->RefreshFromMachine();
  EXPECT_EQ(memory->RowsRepainted(), 0);
}

// The counter's row stands in the middle of the view with the next
// instructions under it; a Go-to's refusal is said in the window.
TEST_F(SourceDebugging, TheCurrentRowStandsInTheMiddleAndGoToErrorsShowInTheWindow) {
  Pump(100);
  for (const uint32_t ic : {2000u, 40u, 4000u}) {
    SCOPED_TRACE(ic);
    {
      MachineAccess access(TheMachine());
      TheMachine().ic = ic;
    }
    memory->RefreshFromMachine();
    Pump(30);
    const int rowHeight = memory->grid->GetDefaultRowSize();
    const int view = memory->grid->GetGridWindow()->GetClientSize().y;
    int x = 0, y = 0, unitX = 1, unitY = 1;
    memory->grid->GetViewStart(&x, &y);
    memory->grid->GetScrollPixelsPerUnit(&unitX, &unitY);
    const int rowOnScreen = static_cast<int>(ic) * rowHeight - y * unitY;
    // Whole on screen, and five rows after it too where memory has them.
    EXPECT_GE(rowOnScreen, 0);
    EXPECT_LE(rowOnScreen + rowHeight * (ic + 6 <= kMemorySize ? 6 : 1), view);
    if (ic >= 100 && ic + 100 < kMemorySize) EXPECT_NEAR(rowOnScreen + rowHeight / 2, view / 2, rowHeight);
  }
  memory->addressBox->SetValue("5000");
  wxCommandEvent enter(wxEVT_TEXT_ENTER, memory->addressBox->GetId());
  enter.SetEventObject(memory->addressBox);
  memory->addressBox->ProcessWindowEvent(enter);
  EXPECT_EQ(memory->status->GetLabel(), "5000 is past memory (0 to 4095)");
  memory->addressBox->SetValue("12");
  memory->addressBox->ProcessWindowEvent(enter);
  EXPECT_EQ(memory->status->GetLabel(), "");
  EXPECT_EQ(memory->CursorRow(), 12);
}

// The memory window opens beside the panel, clear of the main window and
// its menus, on the screen; its place is kept with the others.
TEST_F(SourceDebugging, TheMemoryWindowOpensBesideThePanelAndKeepsItsPlace) {
  TheConsole().settings->ForgetWindowPlaces();
  TheConsole().PlaceWindowsAsFirst();
  Pump(100);
  TheConsole().PlaceWhenShown(memory, TheConsole().MemoryWindowPlace(memory->GetSize()));
  ASSERT_TRUE(PumpUntil([&] { return !memory->GetRect().Intersects(TheConsole().frame->GetRect()); }, 5000))
      << memory->GetRect().x << "," << memory->GetRect().y << " " << memory->GetRect().width << "x"
      << memory->GetRect().height;
  const wxRect area = wxDisplay(0u).GetClientArea();
  EXPECT_TRUE(area.Contains(memory->GetRect()));
  TheConsole().KeepSettings();
  ASSERT_TRUE(TheConsole().settings->WindowPlace("memory"));
  EXPECT_EQ(*TheConsole().settings->WindowPlace("memory"), memory->GetRect());
  EXPECT_EQ(TheConsole().MemoryWindowPlace(memory->GetSize()), memory->GetRect());
}

TEST_F(SourceDebugging, ClickInTheMarginSetsAndClearsABreakpoint) {
  wxGrid* grid = memory->grid;
  wxString why;
  ASSERT_TRUE(memory->GoTo("2", &why));
  Pump(50);
  const wxRect cell = grid->CellToRect(2, MemoryWindow::kMargin);
  const wxPoint at = grid->CalcScrolledPosition(cell.GetPosition()) + wxPoint(cell.width / 2, cell.height / 2);
  ClickAt(grid->GetGridWindow(), at);
  ASSERT_TRUE(PumpUntil([] { return Breakpoints(TheMachine()) == std::vector<uint32_t>{2}; }, 3000));
  EXPECT_TRUE(LogText().EndsWith("Breakpoints: 2\nWatchpoints: none\n")) << LogText();
  EXPECT_TRUE(grid->GetCellValue(2, MemoryWindow::kMargin).StartsWith(wxString::FromUTF8("\xe2\x97\x8f")));
  Pump(600);   // not a double-click
  ClickAt(grid->GetGridWindow(), at);
  ASSERT_TRUE(PumpUntil([] { return Breakpoints(TheMachine()).empty(); }, 3000));
}

// The entry switches' way: a cell changes only while the machine is stopped.
TEST_F(SourceDebugging, CellEditedWhileStoppedAndRefusedWhileRunning) {
  ASSERT_TRUE(EditByDoubleClick(10, MemoryWindow::kValue, "0123456"));
  EXPECT_EQ(Cell(10), 0123456u);
  EXPECT_EQ(memory->grid->GetCellValue(10, MemoryWindow::kValue), "0123456");
  ASSERT_TRUE(EditByDoubleClick(11, MemoryWindow::kInstruction, "-radd 100"));
  EXPECT_EQ(Cell(11), Instr(1, OP_RADD, 100));
  // Not a value: nothing changes, the log says why.
  ASSERT_TRUE(EditByDoubleClick(11, MemoryWindow::kValue, "frob"));
  EXPECT_EQ(Cell(11), Instr(1, OP_RADD, 100));
  EXPECT_TRUE(LogText().Contains("*** Memory 11 not changed: not an octal half-word nor an instruction: frob"))
      << LogText();

  // A loop at 0 runs until stopped.
  Put(0, Instr(0, OP_TR, 0));
  {
    MachineAccess access(TheMachine());
    TheMachine().ic = 0;
  }
  Press(ID_PANEL_START);
  ASSERT_TRUE(PumpUntil([] { return WorkerActive(TheMachine()); }, 3000)) << LogText();
  EXPECT_FALSE(EditByDoubleClick(10, MemoryWindow::kValue, "7"));
  EXPECT_TRUE(LogText().Contains("Can't change memory while the machine is running")) << LogText();
  wxString why;
  EXPECT_FALSE(memory->EditCell(10, MemoryWindow::kValue, "7", &why));
  EXPECT_EQ(why, "Can't change memory while the machine is running");
  EXPECT_EQ(Cell(10), 0123456u);
  StopAndWait(TheMachine());
  ASSERT_TRUE(EditByDoubleClick(10, MemoryWindow::kValue, "7"));
  EXPECT_EQ(Cell(10), 7u);
}

// Step Source Line through a PL/0 program: each step stops with IC at the
// first half-word of the next line, which the memory window marks.
TEST_F(SourceDebugging, StepSourceLineWalksAPl0ProgramLineByLine) {
  const std::string source = Write("p.pl0",
                                   "var a, b;\n"        // 1
                                   "begin\n"            // 2
                                   "  a := 1;\n"        // 3
                                   "  b := a + 2;\n"    // 4
                                   "  a := b * 3;\n"    // 5
                                   "  print a\n"        // 6
                                   "end.\n");           // 7
  const Pl0Result compiled = CompilePl0(source);
  ASSERT_TRUE(compiled.ok) << compiled.error;
  std::string error;
  ASSERT_TRUE(WritePl0Output(source, compiled.text, &error)) << error;
  ASSERT_TRUE(TheConsole().AssembleIntoReader(wxString::FromUTF8(dir + "/out.a"), TheConsole().frame));
  const std::shared_ptr<const SourceMap> map = debugger().Map();
  ASSERT_NE(map, nullptr);
  std::vector<uint32_t> starts;
  for (int line = 3; line <= 7; ++line) {
    uint32_t address;
    ASSERT_TRUE(map->ResolveCode("p.pl0:" + std::to_string(line), &address, &error)) << error;
    starts.push_back(address);
  }
  // LOAD runs the loader and stops at line 3.
  SetBreakpoint(TheMachine(), starts[0]);
  Press(ID_PANEL_LOAD);
  ASSERT_TRUE(PumpUntil([] { return LastDebugStop(TheMachine()) == DebugStop::kBreakpoint &&
                                    !WorkerActive(TheMachine()); }, 20000)) << LogText();
  EXPECT_EQ(Ic(), starts[0]);
  ClearBreakpoints(TheMachine());
  for (size_t k = 1; k < starts.size(); ++k) {
    SCOPED_TRACE(k + 3);
    wxCommandEvent step(wxEVT_MENU, ID_STEP_SOURCE_LINE);
    TheConsole().frame->ProcessWindowEvent(step);
    ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 20000));
    EXPECT_EQ(Ic(), starts[k]);
    EXPECT_EQ(LastDebugStop(TheMachine()), DebugStop::kRunStop);
    Pump(150);   // a panel refresh
    TheConsole().RefreshPanel();
    EXPECT_EQ(memory->IcRow(), static_cast<int>(starts[k]));
  }
  // The names reach the log: the STOP line ends with its line.
  wxCommandEvent step(wxEVT_MENU, ID_STEP_SOURCE_LINE);
  TheConsole().frame->ProcessWindowEvent(step);
  ASSERT_TRUE(PumpUntil([] { return LogText().EndsWith("Stopped\n") && !WorkerActive(TheMachine()); }, 20000));
  EXPECT_TRUE(LogText().Contains(" p.pl0:7\nStopped\n")) << LogText();
}

}  // namespace
