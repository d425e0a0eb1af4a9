// Host time of one COPY per kind of unit. The machine charges 50
// microseconds for every instruction, COPY included; a COPY must take far
// less on the host for a paced run to keep the machine's own speed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "io/media.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

// A media folder of its own for the whole program, removed at the end.
struct TemporaryMedia {
  TemporaryMedia() {
    char pattern[] = "/tmp/dravik-bench-io-XXXXXX";
    root = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~TemporaryMedia() {
    CloseAllUnits();
    std::filesystem::remove_all(root);
  }
  std::string root;
} media;

// Every benchmark starts from program-start units, with the diagnostic
// lines dropped.
void FreshUnits() {
  CloseAllUnits();
  SetDebugSink(nullptr);
}

void Copy(uint32_t address) {
  Machine.ic = 101;
  HandleCopy(1, address);
}

void BM_ReaderCopy(benchmark::State& state) {
  FreshUnits();
  {
    FILE* deck = std::fopen(MediaPath(kReaderAddress).c_str(), "wb");
    for (int i = 0; i < 24 * 1000; ++i) WriteUnitWord(deck, static_cast<uint64_t>(i));
    std::fclose(deck);
  }
  HandleRead(0, kReaderAddress);
  for (auto _ : state) {
    if (cardReader.wordCount == 24) {
      if (cardReader.position >= 24 * 1000) cardReader.position = 0;
      HandleRead(0, kReaderAddress);
    }
    Copy(100);
  }
  TakePendingLog();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReaderCopy);

void BM_TapeWriteCopy(benchmark::State& state) {
  FreshUnits();
  MediaPath(1, true);
  HandleWrite(0, kTapeBase);
  uint64_t words = 0;
  for (auto _ : state) {
    if (++words % 100000 == 0) {  // keep the file short of the end of tape
      HandleRewind(0, kTapeBase);
      HandleWrite(0, kTapeBase);
    } else if (words % 24 == 0) {
      HandleWrite(0, kTapeBase);  // a record gap every 24 words
    }
    Copy(100);
  }
  TakePendingLog();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapeWriteCopy);

void BM_TapeReadCopy(benchmark::State& state) {
  FreshUnits();
  {
    FILE* tape = std::fopen(MediaPath(1, true).c_str(), "wb");
    for (int r = 0; r < 1000; ++r) {
      for (int i = 0; i < 24; ++i) WriteUnitWord(tape, static_cast<uint64_t>(i));
      WriteUnitWord(tape, EOR_GAP);
    }
    WriteUnitWord(tape, EOF_GAP);
    std::fclose(tape);
  }
  HandleRead(0, kTapeBase);
  for (auto _ : state) {
    Copy(100);
    if (Machine.ic == 103) HandleRead(0, kTapeBase);  // end of record
    else if (Machine.ic == 102) {                     // end of file
      HandleRewind(0, kTapeBase);
      HandleRead(0, kTapeBase);
    }
  }
  TakePendingLog();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapeReadCopy);

void BM_DrumWriteCopy(benchmark::State& state) {
  FreshUnits();
  HandleWrite(0, kDrumBase);
  for (auto _ : state) {
    if (drums[0].position >= 4096) HandleSetDrum(0, 0);
    Copy(100);
  }
  TakePendingLog();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrumWriteCopy);

void BM_PrinterLine(benchmark::State& state) {
  FreshUnits();
  SetPrintedLineHook([](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
  for (auto _ : state) {
    HandleWrite(0, kPrinterAddress);
    for (int i = 0; i < 24; ++i) Copy(100);
  }
  SetPrintedLineHook(nullptr);
  state.SetItemsProcessed(state.iterations() * 24);
}
BENCHMARK(BM_PrinterLine);

}  // namespace

BENCHMARK_MAIN();
