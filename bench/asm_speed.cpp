// Assembler speed on a program that nearly fills memory: 1300 labelled rows,
// each referred to once, and 1300 rows with hword literals (3900 hwords in
// all). Label references go through an index built once per assembly, so a
// full program costs about as much as reading its source and writing its
// deck.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/machine.h"
#include "tools/assembler.h"

namespace {

std::string WriteProgram() {
  char pattern[] = "/tmp/dravik-asm-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::ofstream source(dir + "/big.a");
  for (int i = 0; i < 1300; ++i) {
    source << "l" << i << " radd l" << (1299 - i) << "   # a reference\n";
    source << "  add =" << i << "\n";
  }
  return dir;
}

void BM_AssembleFullMemory(benchmark::State& state) {
  std::string dir = WriteProgram();
  std::string source = dir + "/big.a";
  std::string deck = dir + "/big.deck";
  for (auto _ : state) {
    AsmResult assembled = AssembleSource(source, AsmOptions{});
    std::string error = assembled.error;
    if (!assembled.ok || !WriteAssembledDeck(assembled, deck, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 2600);
  state.SetLabel("items = source lines");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AssembleFullMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
