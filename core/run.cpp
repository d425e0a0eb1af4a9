// The run loop and its pacing.
//
// Pacing keeps a balance of nanoseconds between the machine's charged time
// and real time. Each instruction that ran faster than its charge adds the
// difference as debt (a negative balance); when the debt is large enough the
// worker sleeps and adds back what it actually slept, overshoot included, so
// a long sleep pays for the following instructions. Being slower than the
// machine is never recorded: a slow host simply runs slower.
//
// Owed time below the sleep resolution (1 ms by default) is carried rather
// than slept. Sleeping for every 50-microsecond instruction costs some
// 20,000 system calls a second; carrying the debt to the next millisecond
// keeps the same average pace for a small fraction of that.
#include "core/run.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

#include "core/access.h"
#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "io/units.h"

int32_t instructionTime = kInstructionTimeUs;
int64_t paceBalance = 0;
uint64_t lastInstructionEnd = 0;
uint64_t ioDelayTotal = 0;

namespace {
std::atomic<bool> workerActive{false};
std::atomic<bool> paced{true};
std::atomic<int64_t> sleepResolution{kDefaultSleepResolutionNs};
std::atomic<uint64_t> instructionLimit{0};
std::atomic<bool> limitReached{false};
std::atomic<uint64_t> executedTotal{0};

void SleepNanoseconds(int64_t ns) {
  timespec request;
  request.tv_sec = static_cast<time_t>(ns / 1000000000);
  request.tv_nsec = static_cast<long>(ns % 1000000000);
  // An interrupted sleep is simply shorter: the balance counts what was slept.
  clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
}
}  // namespace

uint64_t ClockNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

void SetPaced(bool on) { paced.store(on); }
bool Paced() { return paced.load(std::memory_order_relaxed); }
void SetSleepResolution(int64_t ns) { sleepResolution.store(ns < 0 ? 0 : ns); }
void SetInstructionLimit(uint64_t limit) { instructionLimit.store(limit); }
bool InstructionLimitReached() { return limitReached.load(); }
uint64_t InstructionsExecuted() { return executedTotal.load(); }

bool ClaimWorker() {
  bool expected = false;
  return workerActive.compare_exchange_strong(expected, true);
}
void ReleaseWorker() { workerActive.store(false); }
bool WorkerActive() { return workerActive.load(); }

void StopMachine() {
  MachineAccess access;
  Machine.stopped = true;
  Machine.running = false;
  Machine.ioIndicator = false;
  if (selectedUnit) selectedUnit->ready = false;
  LogPrint("Total I/O delay: %.2f sec\n", static_cast<double>(static_cast<float>(ioDelayTotal / 1e6)));
}

void RunMachine() {
  {
    MachineAccess access;
    Machine.stopped = false;
    Machine.running = true;
    ioDelayTotal = 0;
    limitReached.store(false);
    LogPrint("Started\n");

    const bool pacedRun = Paced();
    const int64_t resolution = sleepResolution.load();
    const uint64_t limit = instructionLimit.load();
    uint64_t executed = 0;
    const uint64_t executedBefore = executedTotal.load(std::memory_order_relaxed);
    uint64_t t0 = ClockNanoseconds();
    lastInstructionEnd = t0;
    instructionTime = kInstructionTimeUs;

    for (;;) {
      if (MachineAccessWanted()) YieldMachineAccess();
      if (Machine.stopped) break;
      if (limit != 0 && executed >= limit) {
        limitReached.store(true);
        StopMachine();
        break;
      }
      Machine.ir = Machine.memory[Machine.ic & kAddressMask];
      ExecuteInstruction(false);
      ++executed;
      executedTotal.store(executedBefore + executed, std::memory_order_relaxed);

      if (pacedRun) {
        const uint64_t t1 = lastInstructionEnd;
        const uint64_t elapsedUs = (t1 - t0) / 1000;
        const int64_t slack = static_cast<int64_t>(instructionTime) - static_cast<int64_t>(elapsedUs);
        t0 = t1;
        if (slack > 0) {
          paceBalance -= slack * 1000;
          if (paceBalance < 0 && -paceBalance >= resolution) {
            SuspendMachineAccess();
            const uint64_t ts = ClockNanoseconds();
            SleepNanoseconds(-paceBalance);
            const uint64_t te = ClockNanoseconds();
            ResumeMachineAccess();
            paceBalance += static_cast<int64_t>(te - ts);
            t0 = ClockNanoseconds();
          }
        }
      }
      instructionTime = kInstructionTimeUs;
    }

    LogPrint("Stopped\n");
    EndOfRunFlush();
  }
  ReleaseWorker();
}

bool RunToStop() {
  if (!ClaimWorker()) return false;
  std::thread worker(RunMachine);
  worker.join();
  return true;
}
