// Paced accuracy and cost: wall time against the machine's charged time, and
// the CPU the worker spends, for the two sleep resolutions.
#include <sys/resource.h>

#include <cstdio>

#include "core_programs.h"

namespace {

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Charged time of the mixes per pass: see core_programs.h.
void Measure(Machine& m, const char* name, bool multiplyDivide, uint64_t instructions,
             double chargedSeconds, int64_t resolution) {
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
  std::printf("%-34s resolution %4lld us: wall/charged %.4f  worker CPU %5.2f%% of one core\n",
              name, static_cast<long long>(resolution / 1000), wall / chargedSeconds,
              100.0 * cpu / wall);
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
