// The editor's colouring without the editor: a 4000-line source styled
// whole, PL/0 and assembler (the shipped examples repeated).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/source_styles.h"
#include "sources.h"

namespace {


void BM_Style4000Lines(benchmark::State& state, const char* example, SourceLanguage language) {
  const std::string text = Lines4000(example);
  std::vector<uint8_t> styles(text.size());
  for (auto _ : state) {
    StyleSource(language, text.data(), text.size(), false, styles.data());
    benchmark::DoNotOptimize(styles.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_Style4000Lines, pl0, "hanoi.pl0", SourceLanguage::kPl0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Style4000Lines, assembler, "squares.a", SourceLanguage::kAssembler)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
