// The workbench's stepping and its pane of variables and calls: Step
// Over, Into and Out through the towers of Hanoi with the call stack and
// the locals checked at each stop, a variable set while stopped that the
// program then uses, and the values a step changed marked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/debug_pane.h"
#include "gui/editor.h"
#include "gui/source_debugger.h"
#include "gui_test_util.h"

namespace {

class Workbench_Debug : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PowerOnConsole());
    char pattern[] = "/tmp/dravik-steps-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    if (WorkerActive(TheMachine())) StopAndWait(TheMachine());
    PumpUntil([] { return !bench().Session().Running(); }, 20000);
    TheConsole().sourceDebugger->Points().Clear(TheMachine());
    if (EditorFrame* frame = bench().Frame()) {
      for (SourcePage* page : bench().Pages()) page->SetSavePoint();
      while (frame->book->GetPageCount() > 0) frame->book->DeletePage(0);
      frame->listing = nullptr;
      frame->Hide();
    }
    TheConsole().sourceDebugger->NewProgram(nullptr, "");
    ResetConsole();
    std::filesystem::remove_all(dir);
  }
  static Workbench& bench() { return *TheConsole().workbench; }
  static DebugPane& pane() { return *bench().Pane(); }
  static void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    bench().Frame()->ProcessWindowEvent(event);
  }
  // Waits for the end of a step or a run begun after `executed`
  // instructions, and for the pane to show it.
  static void WaitForStop(uint64_t executed = UINT64_MAX) {
    ASSERT_TRUE(PumpUntil([executed] {
      return !WorkerActive(TheMachine()) && !bench().Session().Running() &&
             (executed == UINT64_MAX || InstructionsExecuted(TheMachine()) != executed);
    }, 30000)) << LogText();
    bench().Refresh();
  }
  // The source line (from 1) the pane's innermost call is at, and the depth.
  static int Line() { return pane().Frames().empty() ? 0 : pane().Frames()[0].line; }
  static size_t Depth() { return pane().Frames().size(); }
  static std::string Value(DebugScope scope, const std::string& name) {
    const int row = pane().RowOf(scope, name);
    return row < 0 ? "(none)" : pane().Rows()[static_cast<size_t>(row)].value;
  }
  static bool Changed(DebugScope scope, const std::string& name) {
    const int row = pane().RowOf(scope, name);
    return row >= 0 && pane().Rows()[static_cast<size_t>(row)].changed;
  }
  // hanoi.pl0 copied here, open, built and stopped by a breakpoint at `line`.
  SourcePage* StartHanoiAt(int line) {
    const std::string path = dir + "/hanoi.pl0";
    std::filesystem::copy_file(DRAVIK_SOURCE_DIR "/examples/hanoi.pl0", path);
    SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    EXPECT_TRUE(bench().Build(page));
    std::string error;
    EXPECT_TRUE(TheConsole().sourceDebugger->Points().Add(TheMachine(), DebugPointKind::kBreakpoint,
                                                          "hanoi.pl0:" + std::to_string(line), &error))
        << error;
    EXPECT_TRUE(bench().Run(page));
    WaitForStop();
    TheConsole().sourceDebugger->Points().Clear(TheMachine());
    return page;
  }

  std::string dir;
};

// Step Over, Into and Out by F10, F11 and Shift+F11 through the
// recursion: at each stop the call stack's depth, the line, the innermost
// frame's locals and the main block's variables; IC's line follows.
TEST_F(Workbench_Debug, StepsThroughTheRecursionFrameByFrame) {
  SourcePage* page = StartHanoiAt(30);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Line(), 30);
  EXPECT_EQ(Depth(), 1u);
  struct Stop {
    int action;
    int line;
    size_t depth;
    std::vector<std::pair<std::string, std::string>> locals, globals;
  };
  const std::vector<Stop> stops = {
      {ID_STEP_OVER, 31, 1, {}, {{"n", "4"}, {"from", "1"}, {"to", "3"}, {"moves", "0"}}},
      {ID_STEP_INTO, 14, 2, {{"spare", "0"}, {"myfrom", "0"}, {"myto", "0"}}, {{"n", "4"}}},
      {ID_STEP_OVER, 15, 2, {}, {}},
      {ID_STEP_OVER, 16, 2, {}, {}},
      {ID_STEP_OVER, 18, 2, {}, {}},
      {ID_STEP_OVER, 19, 2, {{"myfrom", "1"}, {"myto", "3"}}, {}},
      {ID_STEP_OVER, 20, 2, {{"spare", "2"}}, {}},
      {ID_STEP_OVER, 21, 2, {}, {{"n", "3"}}},
      {ID_STEP_INTO, 14, 3, {{"spare", "0"}, {"myfrom", "0"}, {"myto", "0"}}, {{"to", "2"}}},
      {ID_STEP_OVER, 15, 3, {}, {}},
      {ID_STEP_OVER, 16, 3, {}, {}},
      {ID_STEP_OVER, 18, 3, {}, {}},
      {ID_STEP_OVER, 19, 3, {{"myfrom", "1"}, {"myto", "2"}}, {}},
      // Out of the inner call, whose own calls made seven moves.
      {ID_STEP_OUT, 22, 2, {{"spare", "2"}, {"myfrom", "1"}, {"myto", "3"}}, {{"n", "3"}, {"moves", "7"}}},
      {ID_STEP_OVER, 23, 2, {}, {}},
      {ID_STEP_OVER, 24, 2, {}, {{"moves", "8"}}},
      // Out of the outermost call: all fifteen moves made.
      {ID_STEP_OUT, 32, 1, {}, {{"n", "4"}, {"moves", "15"}}},
  };
  bench().Frame()->Raise();
  page->SetFocus();
  Pump(50);
  for (size_t i = 0; i < stops.size(); ++i) {
    const Stop& stop = stops[i];
    SCOPED_TRACE("stop " + std::to_string(i + 1) + " at line " + std::to_string(stop.line));
    const uint64_t executed = InstructionsExecuted(TheMachine());
    if (i % 2 == 0) {
      Menu(stop.action);
    } else {
      // Every other one from the keyboard.
      wxUIActionSimulator sim;
      const int key = stop.action == ID_STEP_OVER ? WXK_F10 : WXK_F11;
      sim.Char(key, stop.action == ID_STEP_OUT ? wxMOD_SHIFT : wxMOD_NONE);
    }
    WaitForStop(executed);
    ASSERT_EQ(Line(), stop.line);
    ASSERT_EQ(Depth(), stop.depth);
    for (size_t f = 0; f + 1 < Depth(); ++f) EXPECT_EQ(pane().Frames()[f].name, "move");
    EXPECT_EQ(pane().Frames().back().name, "main");
    for (const auto& [name, value] : stop.locals) EXPECT_EQ(Value(DebugScope::kLocals, name), value) << name;
    for (const auto& [name, value] : stop.globals) EXPECT_EQ(Value(DebugScope::kGlobals, name), value) << name;
    int line = -1;
    EXPECT_TRUE(PumpUntil([&] { return bench().CurrentLinePage(&line) == page && line == stop.line - 1; }, 5000));
    if (i == 12) {
      // Two calls deep: the outer call waits at its call on line 21, and a
      // click on its row shows its own locals and puts the caret there.
      ASSERT_EQ(pane().Frames()[1].line, 21);
      EXPECT_EQ(pane().Frames()[2].line, 31);
      pane().ChooseFrame(1);
      EXPECT_EQ(Value(DebugScope::kLocals, "myto"), "3");
      EXPECT_EQ(Value(DebugScope::kLocals, "spare"), "2");
      EXPECT_EQ(page->GetCurrentLine(), 20);
      pane().ChooseFrame(2);
      EXPECT_EQ(pane().RowOf(DebugScope::kLocals, "myto"), -1);   // main has none
      EXPECT_EQ(Value(DebugScope::kGlobals, "n"), "3");
      pane().ChooseFrame(0);
    }
  }
  EXPECT_TRUE(LogText().Contains("Printed: 13 "));
}

// Set while stopped, a local of the innermost call and a variable of the
// main block are what the program goes on with; F5 then continues (it
// does not build again). A value that is no number is refused and said.
TEST_F(Workbench_Debug, EditedVariablesAreUsedByTheProgram) {
  // The first print, four calls deep: myfrom * 10 + myto is 12.
  SourcePage* page = StartHanoiAt(22);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(Depth(), 5u);
  EXPECT_EQ(Value(DebugScope::kLocals, "myto"), "2");
  EXPECT_NE(pane().Edit(pane().RowOf(DebugScope::kLocals, "myto"), "seven"), "");
  EXPECT_TRUE(LogText().Contains("*** Set myto: not a number of 35 bits: seven"));
  EXPECT_EQ(pane().Edit(pane().RowOf(DebugScope::kLocals, "myto"), "7"), "");
  {
    // Typed into the grid's cell, as the user does.
    wxGrid* grid = pane().variables;
    const int row = pane().RowOf(DebugScope::kGlobals, "moves");
    grid->SetGridCursor(row, 1);
    grid->EnableCellEditControl();
    ASSERT_TRUE(grid->IsCellEditControlShown());
    wxGridCellEditor* editor = grid->GetCellEditor(row, 1);
    auto* text = dynamic_cast<wxTextCtrl*>(editor->GetControl());
    editor->DecRef();
    ASSERT_NE(text, nullptr);
    text->SetValue("100");
    grid->DisableCellEditControl();
    EXPECT_EQ(Value(DebugScope::kGlobals, "moves"), "100");
    EXPECT_TRUE(PumpUntil([&] { return grid->GetCellValue(row, 1) == "100"; }, 2000));
  }
  EXPECT_EQ(Value(DebugScope::kLocals, "myto"), "7");
  // The registers are set the same way.
  EXPECT_EQ(pane().Edit(pane().RowOf(DebugScope::kRegisters, "SENSE LIGHT 2"), "on"), "");
  EXPECT_EQ(Value(DebugScope::kRegisters, "SENSE LIGHT 2"), "on");
  ASSERT_TRUE(bench().StoppedInProgram());
  Menu(ID_RUN_PROGRAM);
  WaitForStop();
  const wxString log = LogText();
  const int edited = log.Find("Printed: 17 ");
  ASSERT_NE(edited, wxNOT_FOUND) << log;
  EXPECT_EQ(log.Find("Printed: "), edited) << log;
  EXPECT_TRUE(log.Contains("Printed: 115 "));   // the moves counted on from 100
  // At the program's end F5 is Run again.
  EXPECT_FALSE(bench().StoppedInProgram());
}

// What a stop changed is marked, in the grid as well; what stayed is not;
// the watch list's expressions (a variable, an address, a label) follow
// the stops the same way.
TEST_F(Workbench_Debug, ChangedValuesAreMarked) {
  SourcePage* page = StartHanoiAt(20);   // spare := 2 done, n := n - 1 next
  ASSERT_NE(page, nullptr);
  pane().SetWatch(0, "n");
  pane().SetWatch(1, " spare ");
  pane().SetWatch(2, "[0]");
  pane().SetWatch(3, "nosuch");
  ASSERT_EQ(pane().Watches(), (std::vector<std::string>{"n", "spare", "[0]", "nosuch"}));
  bench().Refresh();
  EXPECT_EQ(pane().WatchValue(0), "4");
  EXPECT_EQ(pane().WatchValue(1), "2");
  EXPECT_TRUE(pane().WatchValue(2).StartsWith("0: "));
  EXPECT_EQ(pane().WatchValue(3), "not a variable, register, label or address: nosuch");
  Menu(ID_STEP_OVER);
  WaitForStop();
  ASSERT_EQ(Line(), 21);
  EXPECT_TRUE(Changed(DebugScope::kGlobals, "n"));
  EXPECT_FALSE(Changed(DebugScope::kGlobals, "from"));
  EXPECT_FALSE(Changed(DebugScope::kLocals, "spare"));
  EXPECT_TRUE(Changed(DebugScope::kRegisters, "IC"));
  const int row = pane().RowOf(DebugScope::kGlobals, "n");
  EXPECT_EQ(pane().variables->GetCellValue(row, 1), "3");
  EXPECT_NE(pane().variables->GetCellBackgroundColour(row, 1),
            pane().variables->GetCellBackgroundColour(pane().RowOf(DebugScope::kGlobals, "from"), 1));
  EXPECT_EQ(pane().WatchValue(0), "3");
  EXPECT_TRUE(pane().WatchChanged(0));
  EXPECT_FALSE(pane().WatchChanged(1));
  // The next stop compares with this one: n stays, so it is no longer marked.
  Menu(ID_STEP_OVER);   // to := spare, then into the call: over it
  WaitForStop();
  ASSERT_EQ(Line(), 22);
  EXPECT_TRUE(Changed(DebugScope::kGlobals, "moves"));
  // Removing a watch by emptying its expression.
  pane().SetWatch(3, "");
  EXPECT_EQ(pane().Watches().size(), 3u);
}

// Step Over a call runs it whole as one step: into it, then straight to its
// return, not a run and a stop for each of the recursion's lines.
TEST_F(Workbench_Debug, StepOverACallIsOneStep) {
  SourcePage* page = StartHanoiAt(31);
  ASSERT_NE(page, nullptr);
  auto runs = [] {
    const wxString log = LogText();
    size_t count = 0;
    for (size_t at = log.find("Started\n"); at != wxString::npos; at = log.find("Started\n", at + 1)) ++count;
    return count;
  };
  const size_t before = runs();
  Menu(ID_STEP_OVER);
  WaitForStop();
  EXPECT_EQ(Line(), 32);
  EXPECT_EQ(Depth(), 1u);
  EXPECT_EQ(Value(DebugScope::kGlobals, "moves"), "15");
  EXPECT_LE(runs() - before, 3u) << LogText();
}

// Hidden, the pane reads nothing: a step leaves it as it was; shown again
// it catches up at once. Stepping while the machine runs is refused.
TEST_F(Workbench_Debug, HiddenPaneReadsNothing) {
  SourcePage* page = StartHanoiAt(30);
  ASSERT_NE(page, nullptr);
  bench().ShowPane(false);
  EXPECT_FALSE(bench().PaneShown());
  Menu(ID_STEP_OVER);
  WaitForStop();
  bench().Refresh();
  EXPECT_EQ(Line(), 30);
  EXPECT_EQ(Value(DebugScope::kGlobals, "n"), "0");
  bench().ShowPane(true);
  EXPECT_TRUE(bench().PaneShown());
  EXPECT_EQ(Line(), 31);
  EXPECT_EQ(Value(DebugScope::kGlobals, "n"), "4");
  // A run going (held at its start while the test has the machine): no
  // step starts, and no value is set.
  {
    MachineAccess hold(TheMachine());
    Menu(ID_CONTINUE_PROGRAM);
    ASSERT_TRUE(WorkerActive(TheMachine()));
    EXPECT_FALSE(bench().Step(DebugRun::kStepIn));
    EXPECT_EQ(pane().Edit(pane().RowOf(DebugScope::kGlobals, "n"), "1"), "the machine is running");
  }
  WaitForStop();
  EXPECT_TRUE(LogText().Contains("Printed: 15 "));
}

}  // namespace
