// Memory of the tools on big inputs: the peak resident size of one act,
// measured in a child process of its own (so that one case's peak is not
// another's), against inputs far larger than any program. The memory a
// command takes must follow its output (a program of at most 4096
// half-words), not its input:
//   asm_comment_lines     asm --map of a source of 6 million comment lines
//                         around two instructions (about 180 MB);
//   foreign_deck_map      Load Binary Deck of a one-card deck beside a 60 MB
//                         DECK.map made for another deck.
// Counter peak_MB: the child's peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/machine.h"
#include "io/units.h"
#include "tools/assembler.h"
#include "tools/operator_desk.h"
#include "tools/source_map.h"

namespace {

struct Folder {
  Folder() {
    char pattern[] = "/tmp/dravik-bench-memory-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

// The peak resident size, in MB, of `act` run in a child process; -1 when
// it failed.
double PeakOfChild(const std::function<bool()>& act) {
  const pid_t child = fork();
  if (child == 0) _exit(act() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AsmCommentLines(benchmark::State& state) {
  Folder folder;
  const std::string source = folder.path + "/long.a";
  {
    std::ofstream out(source, std::ios::binary);
    out << "  stop 1\n";
    const std::string comment = "# one of six million comment lines, none of which makes a word\n";
    for (int k = 0; k < 6000000; ++k) out << comment;
    out << "  stop 2\n";
  }
  double peak = 0;
  for (auto _ : state) {
    peak = PeakOfChild([&] {
      const AsmResult assembled = AssembleSource(source, AsmOptions{});
      std::string error;
      return assembled.ok && WriteAssembledDeck(assembled, folder.path + "/long.deck", &error) &&
             WriteSourceMap(*BuildSourceMap(assembled), folder.path + "/long.deck.map", assembled.sources,
                            &error);
    });
  }
  state.counters["peak_MB"] = peak;
  if (peak < 0) state.SkipWithError("the assembly failed");
}
BENCHMARK(BM_AsmCommentLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ForeignDeckMap(benchmark::State& state) {
  Folder folder;
  const std::string source = folder.path + "/p.a";
  std::ofstream(source) << "  stop 1\n";
  const AsmResult assembled = AssembleSource(source, AsmOptions{});
  std::string error;
  WriteAssembledDeck(assembled, folder.path + "/p.deck", &error);
  {
    // Another deck's map: its deck line first, then 60 MB of text lines.
    std::ofstream map(folder.path + "/p.deck.map", std::ios::binary);
    map << "dravik-map 1\ndeck 24 0123456789abcdef\nfile 0 asm /elsewhere/q.a\n";
    const std::string line = "text 0 1 " + std::string(900, 'x') + "\n";
    for (uint64_t written = 0; written < (60ULL << 20); written += line.size()) map << line;
  }
  double peak = 0;
  for (auto _ : state) {
    peak = PeakOfChild([&] {
      Machine m;
      Units& units = AttachUnits(m, folder.path + "/media");
      units.EnsureMediaFolder();
      return LoadReaderDeck(m, folder.path + "/p.deck").ok;
    });
  }
  state.counters["peak_MB"] = peak;
  if (peak < 0) state.SkipWithError("the load failed");
}
BENCHMARK(BM_ForeignDeckMap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
