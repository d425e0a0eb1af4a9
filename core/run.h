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

// Ends a run as the machine itself stops (a STOP, a check, the MANUAL
// switch, RESET, POWER OFF): the selected unit leaves ready, and the run's
// end does the units' end of run. Callable from either thread.
void StopMachine(Machine& m);

// --- the debugger's stops ---------------------------------------------------
//
// A stop the debugger makes (a breakpoint, a watchpoint, a run stop, the
// instruction limit, a pause) ends the run between two instructions and
// leaves every unit as it is: ready, its word count, the card at the read
// station, the half-made line or card, the open tape record and its
// direction, the drum address. START (or a saved machine taken up again)
// then runs exactly what the run in one go would have run. The units' end
// of run (the printer's half line, the punch's half card, the tapes' record
// gaps) is left for the end of the machine's work: the end of a later run
// the machine stops itself, or FinishUnitWork.

// A pause asked for from any thread (an interrupt, a debugger client): the
// run stops at the worker's next look between two instructions, within one
// burst, with DebugStop::kPause. No effect when no run is going.
void PauseMachine(Machine& m);
// The debugger's stop itself, from the worker with machine access held.
void DebuggerStopMachine(Machine& m);
// True when the last run or step ended at a debugger's stop.
bool EndedAtDebuggerStop(Machine& m);
// The end of the machine's work after a debugger's stop: the units' end of
// run as a run's end does it (the printer's half line printed, the punch's
// half card punched, every open tape record ended by its gap), with the
// units as the stop left them. Does nothing when nothing is left half made.
// RESET, POWER OFF, LOAD and the end of the program call it; after it the
// machine no longer stands at a debugger's stop. Takes machine access.
void FinishUnitWork(Machine& m);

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
// at a debugger's stop and InstructionLimitReached() turns true.
void SetInstructionLimit(Machine& m, uint64_t limit);
bool InstructionLimitReached(const Machine& m);
// A STOP with a minus sign is an error stop: the machine stops as at any
// STOP, and the run's result says the program reports an error. The
// run-time library stops this way (STACK OVERFLOW); the log says so with
// "*** Error stop at N". True when the last run or step ended so.
bool ErrorStopReached(const Machine& m);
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
