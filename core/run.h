// Run control: the run loop, its pacing and the stop request.
//
// Whoever owns the worker thread (the console's RunThread, the headless tool,
// the tests) claims the machine with ClaimWorker, starts a thread whose
// body is RunMachine, and RunMachine releases the claim when it returns.
#pragma once

#include <cstdint>

class Machine;

// Sleep resolution by default: owed time below it is carried, not slept.
constexpr int64_t kDefaultSleepResolutionNs = 1000000;

// Monotonic clock, nanoseconds.
uint64_t ClockNanoseconds();

// The run loop; the worker thread's body. Holds machine access while it
// executes, hands it over between instructions, releases it to sleep.
void RunMachine(Machine& m);

// Ends a run: the one way, callable from either thread.
void StopMachine(Machine& m);

// Stops a run between two instructions and waits until its worker has
// ended ("Stopped" logged, the units' end of run done). Returns false when
// no worker was active. A caller holding machine access gets the stop but
// not the wait.
bool StopAndWait(Machine& m);

// A run may begin only when no worker is active: true and marked active,
// or false (a worker is running; START is then ignored).
bool ClaimWorker(Machine& m);
// Undoes a claim whose thread could not be started.
void ReleaseWorker(Machine& m);
// True from a successful ClaimWorker until RunMachine has returned.
bool WorkerActive(const Machine& m);

// Pacing: on (the machine's own times; the GUI) or off (as fast as the host
// allows; the headless tool, benchmarks). On for a new machine.
void SetPaced(Machine& m, bool paced);
bool Paced(const Machine& m);
// 0 sleeps whenever anything is owed.
void SetSleepResolution(Machine& m, int64_t nanoseconds);

// The lamps' glow (core/glow.h): sampled by the worker only for a panel
// that shows them; off for a new machine. Taken at the start of a run.
void SetLampGlow(Machine& m, bool on);

// Instruction limit for a run (0 = none). When it is reached the run ends
// as by StopMachine and InstructionLimitReached() turns true.
void SetInstructionLimit(Machine& m, uint64_t limit);
bool InstructionLimitReached(const Machine& m);
// Instructions executed by RunMachine since the machine was made.
uint64_t InstructionsExecuted(Machine& m);

// Runs a program to its stop on a new worker thread and waits for it:
// ClaimWorker, std::thread(RunMachine), join. For the headless tool and
// tests. Returns false when a worker was already active.
bool RunToStop(Machine& m);

// --- pacing ----------------------------------------------------------------
//
// The pacer keeps a balance of nanoseconds between the machine's charged
// time and real time. Instructions that ran faster than their charge add
// the difference as debt (a negative balance); when the debt reaches the
// sleep resolution the worker sleeps and adds back what it actually slept,
// overshoot included, so a long sleep pays for the following instructions.
// Being slower than the machine is never recorded: a slow host simply runs
// slower.
//
// Owed time below the resolution (1 ms by default) is carried rather than
// slept: sleeping for every 50-microsecond instruction would cost some
// 20,000 system calls a second.

// Where the pacer reads the time and sleeps; tests give it a clock of
// their own.
class PaceClock {
 public:
  virtual ~PaceClock() = default;
  virtual uint64_t Now() = 0;              // ns, monotonic
  virtual void Sleep(int64_t nanoseconds) = 0;
};

// CLOCK_MONOTONIC and clock_nanosleep.
class MonotonicClock : public PaceClock {
 public:
  uint64_t Now() override;
  void Sleep(int64_t nanoseconds) override;
};

class Pacer {
 public:
  Pacer(PaceClock& clock, int64_t resolutionNs) : clock_(clock), resolution_(resolutionNs) {}
  // The pace starts now.
  void Start() { since_ = clock_.Now(); }
  // Instructions charging `chargedUs` microseconds have run since the last
  // call: returns the nanoseconds the worker owes in sleep, or 0.
  int64_t Account(uint64_t chargedUs);
  // Sleeps `owed` nanoseconds and books what was really slept.
  void Sleep(int64_t owed);
  int64_t Balance() const { return balance_; }
  uint64_t LastReading() const { return since_; }

 private:
  PaceClock& clock_;
  int64_t resolution_;
  int64_t balance_ = 0;
  uint64_t since_ = 0;
};
