// Paced accuracy and cost: wall time against the machine's charged time, and
// the CPU the worker spends, for the two sleep resolutions.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "core_programs.h"

namespace {

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sample {
  double ratio;   // wall / charged
  double cpu;     // percent of one core
};

Sample RunOnce(Machine& m, bool multiplyDivide, uint64_t instructions, double chargedSeconds,
               int64_t resolution) {
  multiplyDivide ? LoadMultiplyDivideMix(m) : LoadAddStoreTransferMix(m);
  SetPaced(m, true);
  SetSleepResolution(m, resolution);
  SetInstructionLimit(m, instructions);
  const double cpu0 = CpuSeconds();
  const uint64_t t0 = ClockNanoseconds();
  RunToStop(m);
  const double wall = (ClockNanoseconds() - t0) / 1e9;
  const double cpu = CpuSeconds() - cpu0;
  m.log.Take();
  return Sample{wall / chargedSeconds, 100.0 * cpu / wall};
}

// Five runs of a case: the medians, and the range of the CPU figure, which
// other work on the host moves the most.
void Measure(Machine& m, const char* name, bool multiplyDivide, uint64_t instructions,
             double chargedSeconds, int64_t resolution) {
  constexpr int kRuns = 5;
  double ratios[kRuns];
  double cpus[kRuns];
  for (int i = 0; i < kRuns; ++i) {
    const Sample s = RunOnce(m, multiplyDivide, instructions, chargedSeconds, resolution);
    ratios[i] = s.ratio;
    cpus[i] = s.cpu;
  }
  std::sort(ratios, ratios + kRuns);
  std::sort(cpus, cpus + kRuns);
  std::printf("%-34s resolution %4lld us: wall/charged %.4f (%.4f to %.4f)  "
              "worker CPU %5.2f%% of one core (%.2f to %.2f)\n",
              name, static_cast<long long>(resolution / 1000), ratios[kRuns / 2], ratios[0],
              ratios[kRuns - 1], cpus[kRuns / 2], cpus[0], cpus[kRuns - 1]);
}

}  // namespace

int main() {
  Machine m;
  PrepareMachine(m);
  // 20,000 instructions of 50 us: one second.
  // The multiply/divide mix: 11 instructions a pass, two of them 456 us.
  const uint64_t passes = 2000;
  const double mixCharged = passes * (9 * 50e-6 + 2 * 456e-6);
  for (int64_t resolution : {int64_t{0}, kDefaultSleepResolutionNs}) {
    Measure(m, "20,000 instructions of 50 us", false, 20000, 1.0, resolution);
    Measure(m, "multiply/divide mix (456 us)", true, passes * 11, mixCharged, resolution);
  }
  return 0;
}
