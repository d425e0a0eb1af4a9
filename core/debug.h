// The debugger: breakpoints, watchpoints, the trace and the history, and
// the operator's steps.
//
// Its state belongs to the machine (Machine::debug) and is read and written
// under machine access. The run loop asks DebugActive once per burst: with
// nothing set it runs its bursts as always; with anything set it runs
// DebugBurst, one instruction at a time with the checks around it.
//
// A breakpoint stops the run before the instruction at its address, except
// for the instruction the run starts at, so that START goes on from a
// breakpoint. A watchpoint stops it after the first instruction that
// changes the value of its half-word (a store of the value already there
// changes nothing). A trace line is the STOP line without its time column:
// the instruction view, a tab and the registers after the instruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Machine;

// Why the last run or step stopped for the debugger.
enum class DebugStop { kNone, kBreakpoint, kWatchpoint };

// Half step: the two halves of the instruction cycle.
enum class HalfStepPhase {
  kNone,             // no half step in progress
  kInstructionRead,  // INSTR. TIME: ir read, ic advanced
  kExecuted,         // EXEC. TIME: the instruction has run
};

// Trace lines the log takes between two flushes of the console; past them
// the trace drops lines and says how many.
constexpr int kTraceLogBudget = 400;

// One instruction of the history: what its trace line shows. Each
// register after the instruction: its magnitude, the sign in bit 63.
struct HistoryEntry {
  uint32_t location;
  uint32_t hword;
  uint64_t mr, ac, mq;
};

struct DebugState {
  bool active = false;                  // anything below is set
  uint64_t breakpoints[4096 / 64] = {}; // one bit per location
  std::vector<uint32_t> watches;        // watched half-word addresses
  FILE* traceFile = nullptr;            // one line per instruction, or none
  int traceFileError = 0;               // the first write the file refused, or 0
  bool traceToLog = false;
  std::atomic<int> traceLogBudget{kTraceLogBudget};
  uint64_t traceLogDropped = 0;
  // The last historySize instructions, a ring of what their trace lines
  // show, formatted only when the history is logged.
  size_t historySize = 0;
  std::vector<HistoryEntry> history;
  size_t historyNext = 0;
  uint64_t historyTotal = 0;
  // Why the last run stopped, and where.
  DebugStop lastStop = DebugStop::kNone;
  uint32_t stopAddress = 0;    // the breakpoint or watched address
  uint32_t stopLocation = 0;   // the instruction that changed a watched cell
  // Half step.
  HalfStepPhase halfStep = HalfStepPhase::kNone;
  uint32_t halfStepLocation = 0;
};

// --- setting it up (each takes machine access) ------------------------------

// Toggles a breakpoint; returns true when it is now set.
bool ToggleBreakpoint(Machine& m, uint32_t address);
void SetBreakpoint(Machine& m, uint32_t address);
bool ToggleWatchpoint(Machine& m, uint32_t address);
void SetWatchpoint(Machine& m, uint32_t address);
// Every breakpoint and watchpoint goes.
void ClearBreakpoints(Machine& m);
std::vector<uint32_t> Breakpoints(Machine& m);
std::vector<uint32_t> Watchpoints(Machine& m);
// "Breakpoints: 12 100" and "Watchpoints: none", to the log.
void LogBreakpoints(Machine& m);

// The trace to a file (nullptr: none); the caller keeps the file.
void SetTraceFile(Machine& m, FILE* file);
// The error number of the first trace line the file refused since it was
// set (a full disk, a closed pipe), or 0: trace text lost. Kept after
// the file is taken away (nullptr), until another is set.
int TraceFileError(Machine& m);
// The trace to the machine's log, within kTraceLogBudget lines per flush.
void SetTraceToLog(Machine& m, bool on);
bool TraceToLog(Machine& m);
// The console calls this when it has shown the log: the trace may add
// another budget of lines.
void RefillTraceLog(Machine& m);
// Keep the last `lines` trace lines (0: none).
void SetHistory(Machine& m, size_t lines);
// "Last %zu instructions:" and the kept lines, to the log.
void LogHistory(Machine& m);

DebugStop LastDebugStop(Machine& m);

// One trace line (with its newline) for the instruction `hword` that ran at
// `location`, with the registers as they are now.
std::string TraceLine(const Machine& m, unsigned location, uint32_t hword);

// --- the run loop's side (machine access held) --------------------------------

bool DebugActive(const Machine& m);
// Runs up to `count` instructions one at a time with the debugger's checks,
// ending early after one that stops the machine. `*first` marks the
// instruction the run starts at (no breakpoint there); it is cleared once
// an instruction has run. Returns how many ran and adds their charge.
uint64_t DebugBurst(Machine& m, uint64_t count, uint64_t* chargedUs, bool* first);
// The run is starting / has ended (a pending "dropped" note goes out).
void DebugRunStarting(Machine& m);
void DebugRunEnded(Machine& m);

// --- the operator's steps (machine access held) --------------------------------

// Executes the instruction in ir (fetched from ic first when `fetch`) as a
// run would, with the trace and the watchpoints; a STOP, a divide check or
// a copy check ends it as it ends a run ("Stopped", the units' end of run).
void StepInstruction(Machine& m, bool fetch);
