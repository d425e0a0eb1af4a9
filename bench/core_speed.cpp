// Unpaced speed of the instruction cycle.
//
//   bench_core_speed                   Google Benchmark figures
//   bench_core_speed --count N MIX     runs N instructions of MIX (add,
//                                      add-glow, muldiv, or add with
//                                      --history 20: history) and exits;
//                                      bench/host_instructions.sh
//                                      runs it under callgrind to count host
//                                      instructions per emulated instruction.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/debug.h"
#include "core_programs.h"

namespace {

void RunUnpaced(Machine& m, uint64_t instructions, bool multiplyDivide) {
  multiplyDivide ? LoadMultiplyDivideMix(m) : LoadAddStoreTransferMix(m);
  SetPaced(m, false);
  SetInstructionLimit(m, instructions);
  RunToStop(m);
  m.log.Take();
}

void BM_AddStoreTransferMix(benchmark::State& state) {
  Machine m;
  PrepareMachine(m);
  const uint64_t n = 2000000;
  for (auto _ : state) RunUnpaced(m, n, false);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = emulated instructions");
}
BENCHMARK(BM_AddStoreTransferMix)->Unit(benchmark::kMillisecond)->UseRealTime();

// The debugger's path: a breakpoint that the program never reaches makes
// the run loop check every instruction.
void BM_AddStoreTransferMixWithBreakpoint(benchmark::State& state) {
  Machine m;
  PrepareMachine(m);
  SetBreakpoint(m, 4095);
  const uint64_t n = 2000000;
  for (auto _ : state) RunUnpaced(m, n, false);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = emulated instructions");
}
BENCHMARK(BM_AddStoreTransferMixWithBreakpoint)->Unit(benchmark::kMillisecond)->UseRealTime();

// --history N: every instruction is kept for the log at the end of the
// run; only the last N are formatted then.
void BM_AddStoreTransferMixWithHistory(benchmark::State& state) {
  Machine m;
  PrepareMachine(m);
  SetHistory(m, 20);
  const uint64_t n = 2000000;
  for (auto _ : state) RunUnpaced(m, n, false);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = emulated instructions");
}
BENCHMARK(BM_AddStoreTransferMixWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MultiplyDivideMix(benchmark::State& state) {
  Machine m;
  PrepareMachine(m);
  const uint64_t n = 2000000;
  for (auto _ : state) RunUnpaced(m, n, true);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = emulated instructions");
}
BENCHMARK(BM_MultiplyDivideMix)->Unit(benchmark::kMillisecond)->UseRealTime();

// The panel's side of a run: 100 million instructions unpaced while
// another thread reads the lamps every 10 ms (ten times as often as the
// console's panel), with the lamps' glow off (0) and on (1). The two
// figures differ by what the worker's glow samples cost.
void BM_UnpacedWhileThePanelReads(benchmark::State& state) {
  Machine m;
  PrepareMachine(m);
  SetLampGlow(m, state.range(0) != 0);
  const uint64_t n = 100000000;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread panel([&] {
      while (!done.load()) {
        ReadPanelSnapshot(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    RunUnpaced(m, n, false);
    done.store(true);
    panel.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = emulated instructions");
}
BENCHMARK(BM_UnpacedWhileThePanelReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    Machine m;
    PrepareMachine(m);
    // "add-glow": the add mix with the lamps' glow sampled, as under the
    // console's panel.
    SetLampGlow(m, std::strcmp(argv[3], "add-glow") == 0);
    if (std::strcmp(argv[3], "history") == 0) SetHistory(m, 20);
    RunUnpaced(m, std::strtoull(argv[2], nullptr, 10), std::strcmp(argv[3], "muldiv") == 0);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
