// A PL/0 program from source to printed lines, stage by stage: compiling
// (CompilePl0), assembling with the run-time library into the card
// reader's deck (AssembleSource), and loading from cards and running it
// unpaced (LOAD, then the run loop to its STOP). The program prints the
// primes below 600, a few thousand instructions per printed line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/log.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "io/units.h"
#include "tools/assembler.h"
#include "tools/pl0.h"

namespace fs = std::filesystem;

namespace {

const char kProgram[] =
    "const max = 600;\n"
    "var n, d, prime;\n"
    "begin\n"
    "  n := 2;\n"
    "  while n < max do\n"
    "  begin\n"
    "    prime := 1;\n"
    "    d := 2;\n"
    "    while d * d <= n do\n"
    "    begin\n"
    "      if n / d * d = n then prime := 0;\n"
    "      d := d + 1\n"
    "    end;\n"
    "    if prime = 1 then print n;\n"
    "    n := n + 1\n"
    "  end\n"
    "end.\n";

int printedLines = 0;
void CountLine(const std::string&) { ++printedLines; }

// A private media folder and the program's source, made once.
struct Setup {
  fs::path dir;
  std::string source, outA, deck;
  Machine m;
  Units& units;

  Setup() : dir(MakeFolder()), units(AttachUnits(m, (dir / "701/io-components").string())) {
    source = (dir / "primes.pl0").string();
    outA = (dir / "out.a").string();
    std::ofstream(source) << kProgram;
    SetPaced(m, false);
    units.onPrintedLine = CountLine;
    PanelPowerOn(m);
    units.EnsureMediaFolder();
    deck = units.ReaderDeckPath();
    m.log.Take();
  }
  ~Setup() {
    units.CloseAll();
    fs::remove_all(dir);
  }
  static fs::path MakeFolder() {
    char pattern[] = "/tmp/dravik-bench-pl0-XXXXXX";
    return mkdtemp(pattern);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void Compile(benchmark::State& state) {
  Pl0Result compiled = CompilePl0(TheSetup().source);
  std::string error = compiled.error;
  if (!compiled.ok || !WritePl0Output(TheSetup().source, compiled.text, &error)) {
    state.SkipWithError(error.c_str());
  }
}

void Assemble(benchmark::State& state) {
  AsmResult assembled = AssembleSource(TheSetup().outA, AsmOptions{AsmDefaultLibraryFolder()});
  std::string error = assembled.error;
  if (!assembled.ok || !WriteAssembledDeck(assembled, TheSetup().deck, &error)) {
    state.SkipWithError(error.c_str());
  }
}

// LOAD from the card reader and run to the STOP; returns the instructions.
uint64_t LoadAndRun(benchmark::State& state) {
  Machine& m = TheSetup().m;
  {
    MachineAccess access(m);
    TheSetup().units.ResetCardReader();
    ResetAndClear(m);
  }
  PanelSetLoadSelector(m, 0);
  uint64_t before = InstructionsExecuted(m);
  if (!PanelLoadPrepare(m) || !RunToStop(m)) state.SkipWithError("the run did not start");
  m.log.Take();
  return InstructionsExecuted(m) - before;
}

void BM_Pl0Compile(benchmark::State& state) {
  for (auto _ : state) Compile(state);
}

void BM_Pl0Assemble(benchmark::State& state) {
  Compile(state);
  for (auto _ : state) Assemble(state);
}

void BM_Pl0LoadAndRun(benchmark::State& state) {
  Compile(state);
  Assemble(state);
  uint64_t instructions = 0;
  printedLines = 0;
  for (auto _ : state) instructions += LoadAndRun(state);
  const double runs = static_cast<double>(state.iterations());
  state.counters["instructions"] = instructions / runs;
  state.counters["lines"] = printedLines / runs;
  state.counters["instr/line"] = printedLines ? instructions / double(printedLines) : 0;
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_Pl0EndToEnd(benchmark::State& state) {
  for (auto _ : state) {
    Compile(state);
    Assemble(state);
    LoadAndRun(state);
  }
}

BENCHMARK(BM_Pl0Compile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Pl0Assemble)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Pl0LoadAndRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pl0EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
