// The debugger: breakpoints, watchpoints, the trace and the history, and
// the operator's steps.
//
// Its state belongs to the machine (Machine::debug) and is read and written
// under machine access. The run loop asks DebugActive once per burst: with
// nothing set it runs its bursts as always (the instruction cycle keeps the
// history itself); with anything else set it runs DebugBurst, one
// instruction at a time with the checks around it.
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
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Machine;

// Why the last run or step stopped for the debugger: a breakpoint, a
// watchpoint, one of the run's own stops (a step by source line, run to
// cursor), or a pause asked for (PauseMachine: an interrupt, a debugger
// client). The instruction limit has InstructionLimitReached (core/run.h).
enum class DebugStop { kNone, kBreakpoint, kWatchpoint, kRunStop, kPause };

// Names of addresses, from whoever knows the program's source (the tools'
// source map). With names set, the trace and history lines, the break and
// watch messages and the STOP line end with the name of the instruction's
// address; without, they stay as they are. The object must not change once
// set: the worker reads it while it runs.
class AddressNames {
 public:
  virtual ~AddressNames() = default;
  // "label+offset FILE:LINE" for an instruction's address; "" unknown.
  virtual std::string Describe(uint32_t address) const = 0;
  // The variable or label that names a data cell; "" unknown.
  virtual std::string DataName(uint32_t address) const = 0;
};

// Half step: the two halves of the instruction cycle.
enum class HalfStepPhase {
  kNone,             // no half step in progress
  kInstructionRead,  // INSTR. TIME: ir read, ic advanced
  kExecuted,         // EXEC. TIME: the instruction has run
};

// Trace lines the log takes between two flushes of the console; past them
// the trace drops lines and says how many.
constexpr int kTraceLogBudget = 400;

// One instruction of the history: what its trace line shows. The
// registers after it are kept as whoever ran it held them, so that keeping
// them costs the instruction cycle no work: the cycle's own form, or, with
// kHistoryPlain in location, the machine's (HistoryRegisters in core/cpu.h
// reads either).
struct HistoryEntry {
  uint32_t location, hword;
  uint64_t mr, ac, mq;
  uint32_t mrSign, acSign, mqSign;
};
constexpr uint32_t kHistoryPlain = 1u << 31;

struct DebugState {
  bool active = false;                  // anything below is set
  uint64_t breakpoints[4096 / 64] = {}; // one bit per location
  std::vector<uint32_t> watches;        // watched half-word addresses
  // A program that starts through the run-time library's loader has its
  // memory filled by the loader (hwords 0 .. loaderEnd - 1) first: no
  // watchpoint holds for an instruction there, so a watch sees what the
  // program does, never the loading, however often LOAD runs it. 0: none.
  uint32_t loaderEnd = 0;
  FILE* traceFile = nullptr;            // one line per instruction, or none
  int traceFileError = 0;               // the first write the file refused, or 0
  bool traceToLog = false;
  std::atomic<int> traceLogBudget{kTraceLogBudget};
  uint64_t traceLogDropped = 0;
  // The last historySize instructions, a ring of what their trace lines
  // show, formatted only when the history is logged. The ring has all its
  // entries from the start; historyTotal says how many were written.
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
  // The run's own stops (a step by source line, run to cursor): like
  // breakpoints, but cleared when the run ends.
  uint64_t runStops[4096 / 64] = {};
  bool anyRunStop = false;
  // Names for the messages, or none.
  std::shared_ptr<const AddressNames> names;
  // Says where the machine stopped (SetStopReport), or none.
  std::function<void(Machine&, uint32_t address)> stopReport;
};

// --- setting it up (each takes machine access) ------------------------------

// Toggles a breakpoint; returns true when it is now set.
bool ToggleBreakpoint(Machine& m, uint32_t address);
void SetBreakpoint(Machine& m, uint32_t address);
bool ToggleWatchpoint(Machine& m, uint32_t address);
void SetWatchpoint(Machine& m, uint32_t address);
// The end of the loader the program in memory starts through (0: none).
void SetLoaderEnd(Machine& m, uint32_t address);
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

// Names for the messages (nullptr: addresses only, as without a source).
void SetAddressNames(Machine& m, std::shared_ptr<const AddressNames> names);
std::shared_ptr<const AddressNames> GetAddressNames(Machine& m);
// "  " and the name of an instruction's address, or "" (no names, or none
// known); machine access held.
std::string AddressSuffix(const Machine& m, uint32_t address);

// Where the machine stopped, told to `report` (with machine access held,
// on the thread that ran: the worker or the operator's) after every step
// (MULTIPLE STEP, HALF STEP) and at the end of every run that a debugger's
// stop or the operator (MANUAL, RESET, POWER OFF) ended; a STOP and a check
// say so in their own lines. The address is the instruction that runs
// next (at INSTR. TIME, the one read into ir). The tools' stop place
// (tools/stop_place.h) is the one report the front ends give.
void SetStopReport(Machine& m, std::function<void(Machine&, uint32_t address)> report);
// The report, for the place the machine stands at now (machine access held).
void ReportStopPlace(Machine& m);

// Stops for the next run only: it stops before the first instruction at one
// of them (not the one it starts at), and they are gone when it ends.
void SetRunStops(Machine& m, const std::vector<uint32_t>& addresses);

// One trace line (with its newline) for the instruction `hword` that ran at
// `location`, with the registers as they are now; the location's name at
// the end when the machine has names.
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
