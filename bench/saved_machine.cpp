// Host time to save and to open a machine whose four scratch tapes are
// full (each to the tape's end, some 2.2 MB): the file carries them all.
// Both should take well under a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/machine.h"
#include "core/panel.h"
#include "io/saved_machine.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

struct Bench {
  Bench() : root(MakeFolder()), units(AttachUnits(m, root + "/media")) {
    units.EnsureMediaFolder();
    PanelPowerOn(m);
    for (int tape = 1; tape <= kTapeUnits; ++tape) {
      units.MountScratch(tape);
      FILE* file = std::fopen(units.ScratchTapePath(tape).c_str(), "wb");
      for (uint64_t i = 0; i < kTapeEndByte / 8; ++i) WriteUnitWord(file, i * 0123 + static_cast<uint64_t>(tape));
      std::fclose(file);
    }
    file = root + "/full.dravik";
  }
  ~Bench() {
    units.CloseAll();
    std::filesystem::remove_all(root);
  }
  static std::string MakeFolder() {
    char pattern[] = "/tmp/dravik-bench-saved-XXXXXX";
    return mkdtemp(pattern);
  }
  std::string root;
  Machine m;
  Units& units;
  std::string file;
} bench;

void BM_SaveFourFullScratchTapes(benchmark::State& state) {
  for (auto _ : state) {
    const SavedMachineResult saved = SaveMachine(bench.m, bench.file);
    if (!saved.ok) state.SkipWithError(saved.error.c_str());
  }
  state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(bench.file)) / (1 << 20);
}
BENCHMARK(BM_SaveFourFullScratchTapes)->Unit(benchmark::kMillisecond);

// The media folder already holds the saved tapes: opening compares them
// and writes none; and into a fresh folder, where it writes all four.
void BM_OpenFourFullScratchTapes(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  if (!SaveMachine(bench.m, bench.file).ok) state.SkipWithError("save failed");
  Machine other;
  Units& units = AttachUnits(other, bench.root + (fresh ? "/fresh" : "/media"));
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      units.CloseAll();
      std::filesystem::remove_all(bench.root + "/fresh");
      state.ResumeTiming();
    }
    const SavedMachineResult restored = RestoreMachine(fresh ? other : bench.m, bench.file);
    if (!restored.ok) state.SkipWithError(restored.error.c_str());
  }
  units.CloseAll();
}
BENCHMARK(BM_OpenFourFullScratchTapes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
