// The run loop and its pacing.
//
// The worker runs instructions in bursts: between two bursts it looks at
// the hand-over request, the stop flag and the instruction limit, and (when
// paced) at the clock. A burst ends early after an instruction that stops
// the machine, so a STOP, a divide check or a copy check ends the run at
// once. Operations from other threads still land between two instructions:
// they wait at most one burst.
#include "core/run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/cpu.h"
#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"

namespace {

// Instructions between two looks at the hand-over request, on average:
// some 10 µs of host time unpaced. Paced, a burst charges 800 µs (950 µs
// at most), below the default sleep resolution.
constexpr uint64_t kBurst = 256;
constexpr uint64_t kPacedBurst = 16;

// The lamps are sampled at the end of a burst. Bursts of one length would
// catch a loop whose length divides it at the same instruction every time,
// and its lamps would stand still instead of glowing; so a burst's length
// varies by a few instructions about the usual one (-4 to +3 paced, -16 to
// +15 unpaced), which brings every phase of such a loop to the samples in
// turn.
uint64_t BurstLength(bool paced, uint64_t serial) {
  return paced ? kPacedBurst - 4 + ((serial * 5) & 7) : kBurst - 16 + ((serial * 13) & 31);
}

}  // namespace

uint64_t ClockNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t MonotonicClock::Now() { return ClockNanoseconds(); }

void MonotonicClock::Sleep(int64_t ns) {
  timespec request;
  request.tv_sec = static_cast<time_t>(ns / 1000000000);
  request.tv_nsec = static_cast<long>(ns % 1000000000);
  // An interrupted sleep is simply shorter: the balance counts what was slept.
  clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
}

int64_t Pacer::Account(uint64_t chargedUs) {
  const uint64_t now = clock_.Now();
  const int64_t elapsed = static_cast<int64_t>(now - since_);
  since_ = now;
  const int64_t slack = static_cast<int64_t>(chargedUs) * 1000 - elapsed;
  if (slack > 0) balance_ -= slack;
  return balance_ < 0 && -balance_ >= resolution_ ? -balance_ : 0;
}

void Pacer::Sleep(int64_t owed) {
  const uint64_t before = clock_.Now();
  clock_.Sleep(owed);
  const uint64_t after = clock_.Now();
  balance_ += static_cast<int64_t>(after - before);
  since_ = after;
}

void SetPaced(Machine& m, bool on) { m.run.paced.store(on); }
bool Paced(const Machine& m) { return m.run.paced.load(std::memory_order_relaxed); }
void SetSleepResolution(Machine& m, int64_t ns) { m.run.sleepResolution.store(ns < 0 ? 0 : ns); }
void SetLampGlow(Machine& m, bool on) { m.run.lampGlow.store(on); }
void SetInstructionLimit(Machine& m, uint64_t limit) { m.run.instructionLimit.store(limit); }
bool InstructionLimitReached(const Machine& m) { return m.run.limitReached.load(); }
bool ErrorStopReached(const Machine& m) { return m.run.errorStop.load(); }
// A worker publishes its count only between bursts and when it hands over
// access, so asking for access is what brings the count up to date.
uint64_t InstructionsExecuted(Machine& m) {
  MachineAccess access(m);
  return m.run.executedTotal.load(std::memory_order_relaxed);
}

bool ClaimWorker(Machine& m) {
  bool expected = false;
  if (!m.run.workerActive.compare_exchange_strong(expected, true)) return false;
  // A stop request left for an earlier worker is not for this one.
  m.run.haltRequested.store(false);
  m.run.pauseRequested.store(false);
  return true;
}
void ReleaseWorker(Machine& m) { m.run.workerActive.store(false); }
bool WorkerActive(const Machine& m) { return m.run.workerActive.load(); }

namespace {

// What every stop does, with machine access held: the run flags down and
// the run's I/O delay logged.
void EndRun(Machine& m) {
  m.stopped = true;
  m.running = false;
  m.log.Print("Total I/O delay: %.2f sec\n",
              static_cast<double>(static_cast<float>(m.run.ioDelayTotal / 1e6)));
}

}  // namespace

void StopMachine(Machine& m) {
  MachineAccess access(m);
  m.ioIndicator = false;
  if (m.units) m.units->MachineStopped();
  EndRun(m);
}

void PauseMachine(Machine& m) {
  if (WorkerActive(m)) m.run.pauseRequested.store(true);
}

void DebuggerStopMachine(Machine& m) {
  MachineAccess access(m);
  m.run.debuggerStop = true;
  EndRun(m);
}

bool EndedAtDebuggerStop(Machine& m) {
  MachineAccess access(m);
  return m.run.debuggerStop;
}

void FinishUnitWork(Machine& m) {
  MachineAccess access(m);
  if (m.units) {
    m.units->EndOfRun();
    // A run a debugger's stop ended had left its selected unit ready; the
    // run's end takes it out of ready, as the machine's own stop does.
    if (m.run.debuggerStop) m.units->MachineStopped();
  }
  // The work is over: the machine no longer stands at the debugger's stop,
  // and nothing is left there to go on with.
  m.run.debuggerStop = false;
}

void RunMachine(Machine& m) {
  {
    MachineAccess access(m);
    RunControl& run = m.run;
    m.stopped = false;
    m.running = true;
    run.ioDelayTotal = 0;
    run.limitReached.store(false);
    run.errorStop.store(false);
    run.debuggerStop = false;
    m.log.Print("Started\n");
    DebugRunStarting(m);
    // The instruction the run starts at is never held by a breakpoint.
    bool first = true;

    const bool paced = Paced(m);
    const uint64_t limit = run.instructionLimit.load();
    const uint64_t stopAt = limit != 0 ? limit : UINT64_MAX;
    const uint64_t executedBefore = run.executedTotal.load(std::memory_order_relaxed);
    uint64_t executed = 0;
    GlowReset(m.glow);
    const bool glow = run.lampGlow.load();
    uint64_t bursts = 0;
    MonotonicClock clock;
    Pacer pacer(clock, run.sleepResolution.load());
    pacer.Start();
    run.lastInstructionEnd = pacer.LastReading();

    for (;;) {
      if (run.access.Wanted()) {
        run.executedTotal.store(executedBefore + executed, std::memory_order_relaxed);
        run.access.Yield();
      }
      if (m.stopped) break;
      if (run.haltRequested.load(std::memory_order_relaxed)) {
        // A stop-and-wait: one that came before this worker began, or one
        // whose caller held access and could not wait (and may have reset
        // the stop flag since).
        StopMachine(m);
        break;
      }
      if (run.pauseRequested.load(std::memory_order_relaxed)) {
        run.pauseRequested.store(false, std::memory_order_relaxed);
        m.debug.lastStop = DebugStop::kPause;
        m.debug.stopAddress = m.ic & kAddressMask;
        DebuggerStopMachine(m);
        break;
      }
      if (executed == stopAt) {
        run.limitReached.store(true);
        DebuggerStopMachine(m);
        break;
      }
      const uint64_t count = std::min(stopAt - executed, BurstLength(paced, bursts++));
      // Breakpoints, watchpoints and the trace need one instruction at a
      // time; without them the burst runs as it is, with no charge kept
      // when nobody paces.
      uint64_t charged = 0;
      uint64_t* const charge = paced ? &charged : nullptr;
      executed += DebugActive(m) ? DebugBurst(m, count, charge, &first)
                                 : RunBurst(m, count, charge);
      if (glow && --m.glow.countdown == 0) SampleLampGlow(m);
      if (!paced) continue;

      run.executedTotal.store(executedBefore + executed, std::memory_order_relaxed);
      if (const int64_t owed = pacer.Account(charged); owed > 0) {
        run.access.Suspend();
        pacer.Sleep(owed);
        run.access.Resume();
      }
      run.lastInstructionEnd = pacer.LastReading();
    }
    run.executedTotal.store(executedBefore + executed, std::memory_order_relaxed);

    DebugRunEnded(m);
    m.log.Print("Stopped\n");
    // At a debugger's stop the units keep their work for the run to go on.
    if (m.units && !run.debuggerStop) m.units->EndOfRun();
    // A STOP and a check have said where in their own lines; a debugger's
    // stop and the operator's are told here.
    if (run.debuggerStop || run.haltRequested.load()) ReportStopPlace(m);
  }
  ReleaseWorker(m);
}

bool StopAndWait(Machine& m) {
  if (!WorkerActive(m)) return false;
  RunControl& run = m.run;
  run.haltRequested.store(true);
  {
    MachineAccess access(m);
    if (m.running && !m.stopped) StopMachine(m);
  }
  // A caller that holds access could never see the worker end: the worker
  // needs access to finish. The request stays up and the worker ends at its
  // next look, whatever the caller does to the machine meanwhile; the next
  // claim takes the request down.
  if (run.access.HeldByMe()) return true;
  while (WorkerActive(m)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  run.haltRequested.store(false);
  return true;
}

bool RunToStop(Machine& m) {
  if (!ClaimWorker(m)) return false;
  std::thread worker([&m] { RunMachine(m); });
  worker.join();
  return true;
}
