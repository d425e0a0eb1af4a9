// Host time of one COPY per kind of unit. The machine charges 50
// microseconds for every instruction, COPY included; a COPY must take far
// less on the host for a paced run to keep the machine's own speed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

// A machine with units in a media folder of its own for the whole program,
// removed at the end.
struct Bench {
  Bench() : root(MakeFolder()), units(AttachUnits(m, root + "/701/io-components")) {
    units.EnsureMediaFolder();
  }
  ~Bench() {
    units.CloseAll();
    std::filesystem::remove_all(root);
  }
  static std::string MakeFolder() {
    char pattern[] = "/tmp/dravik-bench-io-XXXXXX";
    return mkdtemp(pattern);
  }
  std::string root;
  Machine m;
  Units& units;
} bench;

Machine& m = bench.m;
Units& units = bench.units;

// Every benchmark starts from program-start units.
void FreshUnits() { units.CloseAll(); }

void Io(uint32_t op, uint32_t address) { ExecuteInputOutput(m, op, 0, address); }

void Copy(uint32_t address) {
  m.ic = 101;
  ExecuteInputOutput(m, OP_COPY, 1, address);
}

void BM_ReaderCopy(benchmark::State& state) {
  FreshUnits();
  {
    FILE* deck = std::fopen(units.ReaderDeckPath().c_str(), "wb");
    for (int i = 0; i < 24 * 1000; ++i) WriteUnitWord(deck, static_cast<uint64_t>(i));
    std::fclose(deck);
  }
  Io(OP_READ, kReaderAddress);
  for (auto _ : state) {
    if (units.cardReader.wordCount == 24) {
      if (units.cardReader.position >= 24 * 1000) units.cardReader.position = 0;
      Io(OP_READ, kReaderAddress);
    }
    Copy(100);
  }
  m.log.Take();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReaderCopy);

void BM_TapeWriteCopy(benchmark::State& state) {
  FreshUnits();
  units.MountScratch(1);
  Io(OP_WRITE, kTapeBase);
  uint64_t words = 0;
  for (auto _ : state) {
    if (++words % 100000 == 0) {  // keep the file short of the end of tape
      Io(OP_REWIND, kTapeBase);
      Io(OP_WRITE, kTapeBase);
    } else if (words % 24 == 0) {
      Io(OP_WRITE, kTapeBase);  // a record gap every 24 words
    }
    Copy(100);
  }
  m.log.Take();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapeWriteCopy);

void BM_TapeReadCopy(benchmark::State& state) {
  FreshUnits();
  {
    FILE* tape = std::fopen(units.MountScratch(1).c_str(), "wb");
    for (int r = 0; r < 1000; ++r) {
      for (int i = 0; i < 24; ++i) WriteUnitWord(tape, static_cast<uint64_t>(i));
      WriteUnitWord(tape, EOR_GAP);
    }
    WriteUnitWord(tape, EOF_GAP);
    std::fclose(tape);
  }
  Io(OP_READ, kTapeBase);
  for (auto _ : state) {
    Copy(100);
    if (m.ic == 103) Io(OP_READ, kTapeBase);  // end of record
    else if (m.ic == 102) {                     // end of file
      Io(OP_REWIND, kTapeBase);
      Io(OP_READ, kTapeBase);
    }
  }
  m.log.Take();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapeReadCopy);

void BM_DrumWriteCopy(benchmark::State& state) {
  FreshUnits();
  Io(OP_WRITE, kDrumBase);
  for (auto _ : state) {
    if (units.drums[0].position >= 4096) Io(OP_SETDR, 0);
    Copy(100);
  }
  m.log.Take();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrumWriteCopy);

void BM_PrinterLine(benchmark::State& state) {
  FreshUnits();
  units.onPrintedLine = [](const std::string& line) { benchmark::DoNotOptimize(line.data()); };
  for (auto _ : state) {
    Io(OP_WRITE, kPrinterAddress);
    for (int i = 0; i < 24; ++i) Copy(100);
  }
  units.onPrintedLine = nullptr;
  state.SetItemsProcessed(state.iterations() * 24);
}
BENCHMARK(BM_PrinterLine);

}  // namespace

BENCHMARK_MAIN();
