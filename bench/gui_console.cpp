// The console's costs on the GUI thread: one refresh tick of the panel with
// nothing changed and with every register changing, and appending a long
// run's log output to the log window.
#include <benchmark/benchmark.h>
#include <wx/wx.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <iterator>
#include <system_error>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"
#include "core/machine.h"
#include "core/panel.h"
#include "gui/console_app.h"
#include "gui/editor.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/memory_window.h"
#include "gui/operator_panel.h"
#include "gui/source_debugger.h"
#include "sources.h"

wxIMPLEMENT_APP_NO_MAIN(ConsoleApp);

namespace {

Console& TheConsole() { return *wxGetApp().console; }
Machine& TheMachine() { return TheConsole().machine; }

void Settle() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// Runs the event loop until `done` holds, for at most about five seconds
// (the window manager answers in its own time).
template <typename F>
void SettleUntil(F done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    Settle();
    wxMilliSleep(10);
  }
  Settle();
}

// Nothing changed since the last tick: every lamp compares and stays.
void BM_RefreshTickQuiet(benchmark::State& state) {
  OperatorPanel* panel = TheConsole().frame->panel;
  panel->RefreshPanel();
  Settle();
  for (auto _ : state) panel->RefreshPanel();
}
BENCHMARK(BM_RefreshTickQuiet)->Unit(benchmark::kMicrosecond);

void ChangeEveryRegister(uint64_t n) {
  MachineAccess access(TheMachine());
  TheMachine().ac = Register{static_cast<uint32_t>(n & 1), (n * 0x9e3779b97ULL) & kAcMagnitudeMask};
  TheMachine().mq = Register{static_cast<uint32_t>((n >> 1) & 1), (n * 0x7f4a7c15ULL) & kMagnitudeMask};
  TheMachine().mr = Register{static_cast<uint32_t>((n >> 2) & 1), (n * 0x2545f491ULL) & kMagnitudeMask};
  TheMachine().ic = static_cast<uint32_t>(n & kAddressMask);
  TheMachine().ir = static_cast<uint32_t>((n * 40503u) & kHwordMask);
  TheMachine().overflow = n & 1;
  TheMachine().running = (n >> 1) & 1;
  for (int i = 0; i < 4; ++i) TheMachine().senseLights[i] = (n >> i) & 1;
}

// Every register and lamp changes: the tick itself only asks for repaints.
void BM_RefreshTickAllChanging(benchmark::State& state) {
  OperatorPanel* panel = TheConsole().frame->panel;
  uint64_t n = 1;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeEveryRegister(n++);
    state.ResumeTiming();
    panel->RefreshPanel();
  }
  Settle();
}
BENCHMARK(BM_RefreshTickAllChanging)->Unit(benchmark::kMicrosecond);

// As above, and the lamp rows and lights repainted at once: what a tick
// costs the GUI thread in all.
void BM_RefreshTickAllChangingPainted(benchmark::State& state) {
  OperatorPanel* panel = TheConsole().frame->panel;
  uint64_t n = 1;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeEveryRegister(n++);
    state.ResumeTiming();
    panel->RefreshPanel();
    panel->Update();
  }
}
BENCHMARK(BM_RefreshTickAllChangingPainted)->Unit(benchmark::kMicrosecond);

// A run with every lamp glowing and changing, the panel at 1x and at 2x:
// each tick the worker's
// samples (taken here, untimed) leave every lamp at another level. Timed:
// the tick (taking the glow counts, computing the levels, asking for the
// repaints) and the repaint itself. The counters give the panel's share of
// a core at its refresh rate (kRefreshPeriodMs): cpu_percent from the GUI
// thread's own processor time, wall_percent from the wall clock (which
// includes waiting for Xvfb's software drawing).
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The panel drawn at a scale (the argument, in per cent): the main window
// made large enough to show it whole (make bench gives the display room).
void ShowPanelAt(OperatorPanel* panel, int percent) {
  const double scale = percent / 100.0;
  MainFrame* frame = TheConsole().frame;
  const wxSize chrome = frame->GetSize() - frame->GetClientSize();
  const wxSize size(static_cast<int>(kPanelDesignWidth * scale) + chrome.x + 4,
                   static_cast<int>(kPanelDesignHeight * scale) + chrome.y + 4);
  frame->SetSize(size);
  SettleUntil([&] { return frame->GetSize() == size; });
  panel->SetZoom(scale);
  Settle();
}

void BM_RefreshTickGlowingPainted(benchmark::State& state) {
  OperatorPanel* panel = TheConsole().frame->panel;
  ShowPanelAt(panel, static_cast<int>(state.range(0)));
  Machine& m = TheMachine();
  {
    MachineAccess access(m);
    m.running = true;
  }
  uint64_t n = 1;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A different mix of samples each tick: every lamp's level moves.
    const int samples = 8 + static_cast<int>(n % 24);
    for (int i = 0; i < samples; ++i) {
      ChangeEveryRegister(n * 7919 + static_cast<uint64_t>(i) * (n % 5 + 1));
      MachineAccess access(m);
      m.running = true;
      SampleLampGlow(m);
    }
    ++n;
    state.ResumeTiming();
    const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
    panel->RefreshPanel();
    panel->Update();
    cpu += ThreadCpuSeconds() - cpu0;
    wall += WallSeconds() - wall0;
  }
  const double ticks = static_cast<double>(state.iterations());
  const double period = kRefreshPeriodMs / 1000.0;
  state.counters["cpu_percent"] = 100.0 * cpu / ticks / period;
  state.counters["wall_percent"] = 100.0 * wall / ticks / period;
  {
    MachineAccess access(m);
    m.running = false;
  }
  panel->RefreshPanel();
}
BENCHMARK(BM_RefreshTickGlowingPainted)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// The same ticks on a quiet machine (a run that changes nothing): the tick
// finds nothing to repaint.
void BM_RefreshTickGlowingQuiet(benchmark::State& state) {
  OperatorPanel* panel = TheConsole().frame->panel;
  Machine& m = TheMachine();
  ChangeEveryRegister(12345);
  {
    MachineAccess access(m);
    m.running = true;
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      MachineAccess access(m);
      for (int i = 0; i < 16; ++i) SampleLampGlow(m);
    }
    state.ResumeTiming();
    panel->RefreshPanel();
    panel->Update();
  }
  {
    MachineAccess access(m);
    m.running = false;
  }
  panel->RefreshPanel();
}
BENCHMARK(BM_RefreshTickGlowingQuiet)->Unit(benchmark::kMicrosecond);

// 100,000 lines of a long run: logged, flushed as the hand-off does (a
// flush whenever more than 1000 characters are pending), and shown.
void BM_Append100000LogLines(benchmark::State& state) {
  wxTextCtrl* text = TheConsole().log->text;
  for (auto _ : state) {
    state.PauseTiming();
    text->Clear();
    Settle();
    state.ResumeTiming();
    for (int i = 0; i < 100000; ++i) {
      TheMachine().log.Print("   %d: + STOP     0   \t[mr: + 0 00; ac: + %d 0%o; mq: + 0 00]\n", i & 4095, i, i);
      if (TheMachine().log.Peek().size() > 1000) TheConsole().FlushLog();
    }
    TheConsole().FlushLog();
    text->Update();
    Settle();
  }
  state.counters["characters_kept"] = static_cast<double>(text->GetLastPosition());
}
BENCHMARK(BM_Append100000LogLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// The memory window on a machine at rest: what one refresh costs (the copy
// of memory and the comparison; no row is repainted). The panel's tick,
// which drives it, stops with the run, so a machine left idle costs
// nothing at all.
void BM_MemoryWindowIdleRefresh(benchmark::State& state) {
  TheConsole().sourceDebugger->ShowMemory();
  MemoryWindow* memory = TheConsole().sourceDebugger->Memory();
  SettleUntil([] { return !TheConsole().Placing(); });
  memory->RefreshFromMachine();
  Settle();
  int repainted = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds();
    memory->RefreshFromMachine();
    memory->Update();
    cpu += ThreadCpuSeconds() - cpu0;
    repainted += memory->RowsRepainted();
  }
  state.counters["rows_repainted"] = repainted;
  // Were a tick to run on the idle machine: its share of a core.
  state.counters["cpu_percent"] =
      100.0 * cpu / static_cast<double>(state.iterations()) / (kRefreshPeriodMs / 1000.0);
  memory->Hide();
}
BENCHMARK(BM_MemoryWindowIdleRefresh)->Unit(benchmark::kMicrosecond);
// A 4000-line source, restyled whole in the editor (what opening it, or an
// edit that opens a PL/0 comment at its top, costs): PL/0 and assembler,
// each the shipped examples repeated.
void BM_RestyleWhole4000LineSource(benchmark::State& state, const char* example, SourceLanguage language) {
  SourcePage* page = TheConsole().workbench->NewProgram();
  page->language = language;
  page->SetText(Lines4000(example));
  for (auto _ : state) {
    page->ClearDocumentStyle();
    page->Colourise(0, -1);
  }
  state.counters["lines"] = page->GetLineCount();
  page->SetSavePoint();
  TheConsole().workbench->Frame()->Hide();
}
BENCHMARK_CAPTURE(BM_RestyleWhole4000LineSource, pl0, "hanoi.pl0", SourceLanguage::kPl0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestyleWhole4000LineSource, assembler, "squares.a", SourceLanguage::kAssembler)
    ->Unit(benchmark::kMillisecond);

// One character typed at the top of the 4000 lines: the edit and the
// restyling of the screen's worth Scintilla asks for.
void BM_TypeAtTopOf4000Lines(benchmark::State& state) {
  SourcePage* page = TheConsole().workbench->NewProgram();
  page->SetText(Lines4000("hanoi.pl0"));
  page->Colourise(0, -1);
  for (auto _ : state) {
    page->InsertText(0, "x");
    page->Update();
    page->DeleteRange(0, 1);
    page->Update();
  }
  page->SetSavePoint();
  TheConsole().workbench->Frame()->Hide();
}
BENCHMARK(BM_TypeAtTopOf4000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  char media[] = "/tmp/dravik-gui-bench-XXXXXX";
  if (!mkdtemp(media)) return 2;
  setenv("XDG_DATA_HOME", media, 1);
  // No settings of the user's: the windows at their first places.
  setenv("XDG_CONFIG_HOME", (std::string(media) + "/config").c_str(), 1);
  // The hand-off socket in a runtime folder of the run's own.
  const std::string runtime = std::string(media) + "/run";
  if (mkdir(runtime.c_str(), 0700) != 0) return 2;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  unsetenv("DRAVIK_SCREENSHOTS");
  if (chdir(DRAVIK_ASSETS_DIR) != 0) return 2;
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  wxApp::SetInstance(new ConsoleApp);
  if (!wxEntryStart(wxArgc, wxArgv)) return 2;
  if (!wxTheApp->CallOnInit()) return 2;
  SettleUntil([] { return TheConsole().WindowsPlaced(); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The scratch media folder goes with the run.
  std::error_code ignored;
  std::filesystem::remove_all(media, ignored);
  std::_Exit(0);
}
