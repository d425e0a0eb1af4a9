// The printer's paper written out: a 100,000-line paper (1,516 pages of
// fanfold) as PDF and as text, streamed onto /dev/null the way
// dravik-cli run --printer-pdf writes it. The goal: under two seconds, and
// a memory that does not grow with the paper (the counter rss_growth_kb is
// the growth of the process's peak resident size over the whole write).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "tools/paper_file.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A line as a program prints them: numbers in columns.
std::string Line(int n) {
  char text[80];
  std::snprintf(text, sizeof text, "%6d   %12d   %12d   TOTAL %20lld", n, n * 7, n % 977,
                static_cast<long long>(n) * n);
  return text;
}

void WritePaperOfLines(benchmark::State& state, PaperFormat format) {
  const int lines = static_cast<int>(state.range(0));
  long growth = 0;
  for (auto _ : state) {
    FILE* sink = std::fopen("/dev/null", "w");
    const long before = PeakKilobytes();
    PaperWriter writer(sink, format);
    for (int i = 0; i < lines; ++i) writer.Add(Line(i), i == 0);
    const std::string failure = writer.Finish();
    growth = PeakKilobytes() - before;
    std::fclose(sink);
    if (!failure.empty()) state.SkipWithError(failure.c_str());
  }
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  state.counters["lines"] = lines;
}

void BM_PaperPdf(benchmark::State& state) { WritePaperOfLines(state, PaperFormat::kPdf); }
void BM_PaperText(benchmark::State& state) { WritePaperOfLines(state, PaperFormat::kText); }

}  // namespace

// The small paper first, so that the large one's growth is the paper's,
// not the first use of the font.
BENCHMARK(BM_PaperPdf)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaperText)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
