// Run control: the run loop, its pacing and the stop request.
//
// Whoever owns the worker thread (the GUI's MyThread, the headless tool,
// the tests) claims the machine with ClaimWorker, starts a thread whose
// body is RunMachine, and RunMachine releases the claim when it returns.
#pragma once

#include <cstdint>

// Microseconds charged for the instruction being executed: 50, or 456 for
// MPY, MPYR and DIV.
extern int32_t instructionTime;
constexpr int32_t kInstructionTimeUs = 50;
constexpr int32_t kMultiplyDivideTimeUs = 456;

// Nanoseconds: negative = the machine is ahead and owes a sleep.
extern int64_t paceBalance;
// Clock reading at the end of the last ExecuteInstruction (ns).
extern uint64_t lastInstructionEnd;
// The run's accumulated input-output delay in microseconds; always 0.
extern uint64_t ioDelayTotal;

// Monotonic clock, nanoseconds.
uint64_t ClockNanoseconds();

// The run loop; the worker thread's body. Holds machine access while it
// executes, hands it over between instructions, releases it to sleep.
void RunMachine();

// Ends a run: the one way, callable from either thread.
void StopMachine();

// A run may begin only when no worker is active: true and marked active,
// or false (a worker is running; START is then ignored).
bool ClaimWorker();
// Undoes a claim whose thread could not be started.
void ReleaseWorker();
// True from a successful ClaimWorker until RunMachine has returned.
bool WorkerActive();

// Pacing: on (the machine's own times; the GUI) or off (as fast as the host
// allows; the headless tool, benchmarks). On at program start.
void SetPaced(bool paced);
bool Paced();

// Sleep resolution: owed time below this is carried in paceBalance instead
// of slept. 0 sleeps whenever anything is owed.
void SetSleepResolution(int64_t nanoseconds);
constexpr int64_t kDefaultSleepResolutionNs = 1000000;

// Instruction limit for a run (0 = none). When it is reached the run ends
// as by StopMachine and InstructionLimitReached() turns true.
void SetInstructionLimit(uint64_t limit);
bool InstructionLimitReached();
// Instructions executed by RunMachine since program start.
uint64_t InstructionsExecuted();

// Runs a program to its stop on a new worker thread and waits for it:
// ClaimWorker, std::thread(RunMachine), join. For the headless tool and
// tests. Returns false when a worker was already active.
bool RunToStop();
