// The Debug menu: trace to the log, breakpoints and watchpoints at the
// INSTRUCTION ENTRY switches' address.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui_test_util.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads that keep every core busy until they go: a machine loaded by
// other work.
class CpuHogs {
 public:
  CpuHogs() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency()) + 1;
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~CpuHogs() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// One pass of the event loop: the queued events, then the toolkit's.
void OnePass() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
}

class DebugMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PowerOnConsole());
    panel = TheConsole().frame->panel;
    // 0 radd 10, 1 add 12, 2 store 10, 3 trzero 5 (never), 4 tr 0, 5 stop.
    MachineAccess access(TheMachine());
    Machine& m = TheMachine();
    m.memory[0] = Instr(0, OP_RADD, 10);
    m.memory[1] = Instr(0, OP_ADD, 12);
    m.memory[2] = Instr(0, OP_STORE, 10);
    m.memory[3] = Instr(0, OP_TRZERO, 5);
    m.memory[4] = Instr(0, OP_TR, 0);
    m.memory[10] = 0;
    m.memory[12] = 1;
    m.ic = 0;
  }
  void TearDown() override { ResetConsole(); }

  void Menu(int id, bool checked = false) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(checked ? 1 : 0);
    TheConsole().frame->ProcessWindowEvent(event);
  }
  // Break at... or Watch..., the dialog answered with `where`.
  void Ask(int id, const wxString& where) {
    seams.entries = {where};
    Menu(id);
  }
  // The entry switches' address part, clicked as the operator does.
  void SetEntryAddress(uint32_t address) {
    for (int k = 6; k < 18; ++k) {
      if ((address >> (17 - k)) & 1) {
        Toggle* t = panel->instructionEntrySwitches[k];
        ClickAt(t, wxPoint(t->GetClientSize().x / 2, t->LowerHalf().y + 2));
      }
    }
    Pump(30);
  }
  // START, and wait for the run to stop at the debugger's stop, which
  // says where.
  void StartAndWaitForTheStop() {
    Click(panel->start);
    ASSERT_TRUE(PumpUntil([] { return LogText().Matches("*Stopped\nStopped at *\n"); }, 10000)) << LogText();
    ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
    Pump(150);
  }
  static uint32_t Cell(uint32_t address) {
    MachineAccess access(TheMachine());
    return TheMachine().memory[address];
  }

  OperatorPanel* panel = nullptr;
};

TEST_F(DebugMenu, BreakAtStopsThereAndStartGoesOn) {
  // The dialog starts with the switches' address; OK takes it.
  SetEntryAddress(2);
  seams.entries = {"2"};
  Menu(ID_BREAK_AT_ENTRY);
  ASSERT_EQ(seams.entryInitials.size(), 1u);
  EXPECT_EQ(seams.entryInitials[0], "2");
  EXPECT_TRUE(LogText().EndsWith("Breakpoints: 2\nWatchpoints: none\n")) << LogText();
  StartAndWaitForTheStop();
  EXPECT_TRUE(LogText().EndsWith("Breakpoint at 2\nStopped\nStopped at 2\n")) << LogText();
  EXPECT_EQ(panel->instructionCounter->GetValue(), 2u);
  EXPECT_EQ(panel->instructionRegister->GetValue(), Instr(0, OP_STORE, 10));
  EXPECT_EQ(Cell(10), 0u);
  // START goes on from the breakpoint: once round the loop.
  StartAndWaitForTheStop();
  EXPECT_EQ(Cell(10), 1u);
  EXPECT_EQ(panel->instructionCounter->GetValue(), 2u);
  // MULTIPLE STEP goes on from there too.
  ClickAt(panel->modeSwitch, wxPoint(panel->modeSwitch->GetClientSize().x / 2,
                                     panel->modeSwitch->LowerHalf().y + 2));
  Click(panel->multipleStep);
  ASSERT_TRUE(PumpUntil([] { return Cell(10) == 2; }, 2000));
  // A second toggle clears it; Clear Breakpoints clears them all.
  Ask(ID_BREAK_AT_ENTRY, "2");
  EXPECT_TRUE(LogText().EndsWith("Breakpoints: none\nWatchpoints: none\n"));
  Ask(ID_BREAK_AT_ENTRY, " 02 ");
  Ask(ID_WATCH_ENTRY, "2");
  EXPECT_TRUE(LogText().EndsWith("Breakpoints: 2\nWatchpoints: 2\n"));
  Menu(ID_CLEAR_BREAKPOINTS);
  EXPECT_TRUE(LogText().EndsWith("Breakpoints: none\nWatchpoints: none\n"));
}

// The switches need not hold the address: the dialog takes it, in octal
// here.
TEST_F(DebugMenu, WatchStopsAfterTheStoreThatChangesIt) {
  Ask(ID_WATCH_ENTRY, "012");
  EXPECT_EQ(seams.entryInitials.at(0), "0");
  StartAndWaitForTheStop();
  EXPECT_TRUE(LogText().Contains("Watchpoint 10 changed by the instruction at 2 (0000000 to 0000001)\n"))
      << LogText();
  EXPECT_TRUE(LogText().EndsWith("Stopped\nStopped at 3\n")) << LogText();
  EXPECT_EQ(panel->instructionCounter->GetValue(), 3u);
}

TEST_F(DebugMenu, TraceToLogShowsTheInstructionsAsTheyRun) {
  Menu(ID_TRACE_TO_LOG, true);
  Ask(ID_BREAK_AT_ENTRY, "4");
  StartAndWaitForTheStop();
  const wxString log = LogText();
  EXPECT_TRUE(log.Contains("   0: + RADD     10  \t[mr: + 0 00; ac: + 0 00; mq: + 0 00]\n")) << log;
  EXPECT_TRUE(log.Contains("   2: + STORE    10  \t[mr: + 262144 01000000; ac: + 262144 01000000; "
                           "mq: + 0 00]\n")) << log;
  Menu(ID_TRACE_TO_LOG, false);
  const size_t lines = log.Freq('\n');
  StartAndWaitForTheStop();
  EXPECT_FALSE(LogText().Mid(log.size()).Contains("STORE")) << LogText();
  EXPECT_GT(lines, 4u);
}

// What Break at... and Watch... take: an address in decimal or octal, and
// with the program's source map a label, a FILE:LINE or a variable. A
// cancel changes nothing; a bad entry says why and changes nothing.
TEST_F(DebugMenu, BreakAtAndWatchTakeAddressesAndTheProgramsNames) {
  const struct {
    const char* name;
    bool withMap;
    int id;
    const char* entry;
    const char* log;       // the lists logged, or nullptr: nothing set
    const char* message;   // the start of the message box's text, or nullptr
  } cases[] = {
      {"cancel", false, ID_BREAK_AT_ENTRY, "", nullptr, nullptr},
      {"decimal", false, ID_BREAK_AT_ENTRY, "100", "Breakpoints: 100\nWatchpoints: none\n", nullptr},
      {"octal", false, ID_WATCH_ENTRY, "0144", "Breakpoints: none\nWatchpoints: 100\n", nullptr},
      {"past memory", false, ID_BREAK_AT_ENTRY, "4096", nullptr,
       "Break at 4096: an address from 0 to 4095 (07777), not 4096"},
      {"bad octal", false, ID_WATCH_ENTRY, "0129", nullptr,
       "Watch 0129: an address from 0 to 4095 (07777), not 0129"},
      {"twenty digits", false, ID_BREAK_AT_ENTRY, "12345678901234567890", nullptr,
       "Break at 12345678901234567890: an address from 0 to 4095 (07777), not 12345678901234567890"},
      {"a name without a map", false, ID_BREAK_AT_ENTRY, "start", nullptr,
       "Break at start: no source names for start: the program has no source map"},
      {"label", true, ID_BREAK_AT_ENTRY, "start", "Breakpoints: start (hello.a, at 48)\nWatchpoints: none\n",
       nullptr},
      {"source line", true, ID_BREAK_AT_ENTRY, "hello.a:86",
       "Breakpoints: hello.a:86 (hello.a, at 73)\nWatchpoints: none\n", nullptr},
      {"unknown label", true, ID_BREAK_AT_ENTRY, "nowhere", nullptr, "Break at nowhere: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PowerOnConsole());
    if (c.withMap) {
      ASSERT_TRUE(TheConsole().AssembleIntoReader(DRAVIK_SOURCE_DIR "/assets/demo/hello.a", TheConsole().frame));
    }
    const wxString before = LogText();
    Ask(c.id, c.entry);
    ASSERT_EQ(seams.entryPrompts.size(), 1u);
    // The prompt offers names only when the program has them.
    EXPECT_EQ(seams.entryPrompts[0].Contains("label") || seams.entryPrompts[0].Contains("variable"), c.withMap)
        << seams.entryPrompts[0];
    EXPECT_EQ(LogText().Mid(before.size()), c.log ? c.log : "");
    if (c.message) {
      ASSERT_EQ(seams.messages.size(), 1u);
      EXPECT_TRUE(seams.messages[0].StartsWith(c.message)) << seams.messages[0];
    } else {
      EXPECT_TRUE(seams.messages.empty());
    }
    if (!c.log) {
      EXPECT_TRUE(Breakpoints(TheMachine()).empty());
      EXPECT_TRUE(Watchpoints(TheMachine()).empty());
    }
    ClearBreakpoints(TheMachine());
  }
}

// Two programs that start through the run-time library's loader; the
// second has two hwords more before main, so every name moves.
std::string CounterProgram(bool moved) {
  return std::string("        incl self-load.a\n") + (moved ? "        noop\n        noop\n" : "") +
         "main    -radd count\n"
         "        -add one\n"
         "        -store count\n"
         "        tr main\n"
         "count   word 0\n"
         "one     word 1\n";
}

// Breakpoints and watchpoints across two programs: set by name they follow
// the words into the next program, set by address they go with theirs; the
// watch holds from the loader's hand-over and covers the counter's full
// word, so LOAD stops at the breakpoint of the second program, START at
// the counter's first change, and LOAD again at the breakpoint.
TEST_F(DebugMenu, PointsFollowTheirNamesIntoTheNextProgram) {
  const std::filesystem::path folder = std::filesystem::path(testMediaRoot) / "debug-programs";
  std::filesystem::create_directories(folder / "edited");
  std::ofstream(folder / "count.a") << CounterProgram(false);
  std::ofstream(folder / "edited" / "count.a") << CounterProgram(true);
  ASSERT_TRUE(TheConsole().AssembleIntoReader((folder / "count.a").string(), TheConsole().frame));
  Ask(ID_BREAK_AT_ENTRY, "main");
  Ask(ID_BREAK_AT_ENTRY, "300");
  Ask(ID_WATCH_ENTRY, "count");
  EXPECT_TRUE(LogText().EndsWith("Breakpoints: main (count.a, at 36) 300 (count.a)\n"
                                 "Watchpoints: count (count.a, at 40 and 41, from the program's start)\n"))
      << LogText();

  const wxString before = LogText();
  ASSERT_TRUE(TheConsole().AssembleIntoReader((folder / "edited" / "count.a").string(), TheConsole().frame));
  const wxString log = LogText().Mid(before.size());
  EXPECT_TRUE(log.Contains("Breakpoint main set at 38\n"
                           "Breakpoint 300 cleared: set by address, and count.a is another program\n"
                           "Watchpoint count set at 42 and 43\n"))
      << log;
  EXPECT_EQ(Breakpoints(TheMachine()), std::vector<uint32_t>{38});

  Click(panel->load);
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()) && LogText().Contains("Breakpoint at 38"); },
                        10000))
      << LogText();
  EXPECT_FALSE(LogText().Mid(before.size()).Contains("Watchpoint 4")) << LogText();
  EXPECT_TRUE(LogText().Matches("*Breakpoint at 38  main count.a:4\nStopped\nStopped at 38  main count.a:4  *\n"))
      << LogText();
  Click(panel->start);
  ASSERT_TRUE(PumpUntil([] { return LogText().Contains("Watchpoint 43 (count) changed by the instruction at 40 "
                                                       "(0000000 to 0000001)"); }, 10000))
      << LogText();
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
  // The same program again, and LOAD: the loader puts the counter's 0
  // back, and no watch sees it.
  const wxString second = LogText();
  ASSERT_TRUE(TheConsole().AssembleIntoReader((folder / "edited" / "count.a").string(), TheConsole().frame));
  Click(panel->load);
  ASSERT_TRUE(PumpUntil([&] { return !WorkerActive(TheMachine()) &&
                                     LogText().Mid(second.size()).Contains("Breakpoint at 38"); }, 10000))
      << LogText();
  EXPECT_FALSE(LogText().Mid(second.size()).Contains("changed by")) << LogText();
  Menu(ID_CLEAR_BREAKPOINTS);
  std::filesystem::remove_all(folder);
}

// Watch... on a PL/0 variable is listed before LOAD, as asked.
TEST_F(DebugMenu, AVariablesWatchIsListedBeforeLoad) {
  const std::filesystem::path folder = std::filesystem::path(testMediaRoot) / "debug-pl0";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(DRAVIK_SOURCE_DIR "/examples/gcd.pl0", folder / "gcd.pl0");
  ASSERT_TRUE(TheConsole().CompileIntoReader((folder / "gcd.pl0").string(), TheConsole().frame)) << LogText();
  Ask(ID_WATCH_ENTRY, "t");
  EXPECT_TRUE(LogText().EndsWith("Watchpoints: t (gcd.pl0, from the program's start)\n")) << LogText();
  Ask(ID_WATCH_ENTRY, "t");
  EXPECT_TRUE(LogText().EndsWith("Watchpoints: none\n")) << LogText();
  std::filesystem::remove_all(folder);
}

// A handler that throws: the operator is told, the console goes on with
// its machine as it was.
TEST_F(DebugMenu, AnExceptionInAHandlerIsReportedAndTheMachineKept) {
  constexpr int kThrowingItem = wxID_HIGHEST + 901;
  TheConsole().frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { throw std::runtime_error("a test's fault"); },
                           kThrowingItem);
  wxCommandEvent event(wxEVT_MENU, kThrowingItem);
  EXPECT_FALSE(TheConsole().frame->GetEventHandler()->SafelyProcessEvent(event));
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(seams.messages[0].StartsWith("Internal error (a test's fault): that act was abandoned"))
      << seams.messages[0];
  EXPECT_TRUE(LogText().Contains("*** Internal error (a test's fault)")) << LogText();
  EXPECT_EQ(Cell(1), Instr(0, OP_ADD, 12));
  Ask(ID_BREAK_AT_ENTRY, "4");
  StartAndWaitForTheStop();
  EXPECT_TRUE(LogText().Contains("Breakpoint at 4\n")) << LogText();
}

// A traced run on a loaded machine: the log's flushes leave the GUI thread
// its time, so RESET and MANUAL, posted as the panel's controls post them,
// are handled within a few passes of the event loop while the trace floods
// the log; each stops the run on the spot. The log's clock says that the
// window is slow (a second gone at every look): each flush shows the
// worker's last lines and counts the rest as dropped.
TEST_F(DebugMenu, ATracedRunOnALoadedMachineStopsWithinAFewPasses) {
  CpuHogs hogs;
  struct SlowClock {
    SlowClock() {
      TheConsole().logBudget = LogFlushBudget([this] { return now += 1'000'000'000; });
    }
    ~SlowClock() { TheConsole().logBudget = LogFlushBudget(); }
    int64_t now = 0;
  } slowClock;
  Menu(ID_TRACE_TO_LOG, true);
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "MANUAL" : "RESET");
    {
      MachineAccess access(TheMachine());
      TheMachine().ic = 0;
    }
    const uint64_t before = InstructionsExecuted(TheMachine());
    wxCommandEvent start(wxEVT_BUTTON, ID_PANEL_START);
    panel->OnButtonStart(start);
    ASSERT_TRUE(PumpUntil([&] { return InstructionsExecuted(TheMachine()) > before + 3000; }, 60000));
    // Flushes under way: the worker's requests and the refresh ticks.
    for (int i = 0; i < 20; ++i) OnePass();
    ASSERT_TRUE(WorkerActive(TheMachine()));
    if (manual) {
      // The mode switch pressed down and released, as the mouse does.
      Toggle* mode = panel->modeSwitch;
      wxMouseEvent down(wxEVT_LEFT_DOWN);
      down.m_x = mode->GetClientSize().x / 2;
      down.m_y = mode->LowerHalf().y + 2;
      mode->GetEventHandler()->ProcessEvent(down);
      wxMouseEvent up(wxEVT_LEFT_UP);
      mode->GetEventHandler()->ProcessEvent(up);
    } else {
      wxPostEvent(panel, wxCommandEvent(wxEVT_BUTTON, ID_PANEL_RESET));
    }
    int passes = 0;
    while (WorkerActive(TheMachine()) && passes < 50) {
      OnePass();
      ++passes;
    }
    EXPECT_FALSE(WorkerActive(TheMachine()));
    EXPECT_LE(passes, 5);
  }
  const wxString log = LogText();
  EXPECT_TRUE(log.Contains("RADD")) << log.Right(2000);
  EXPECT_TRUE(log.Contains(" lines of the log dropped here (no time to show them)\n")) << log.Right(2000);
}

}  // namespace
