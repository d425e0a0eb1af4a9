// The debugger session: what a debugger front end (the debugger server of
// dravik-cli, the console) shows and does with a loaded program, headless.
//
// - frames: one per active PL/0 procedure call, innermost first, read from
//   the run-time library's display (.levels) and stack as the compiled code
//   keeps them (tools/pl0.cpp, runtime/stack.a), then the main block; an
//   assembler program has one frame;
// - variables by frame (a frame's locals, the main block's globals) and the
//   registers, each settable while the machine is stopped;
// - evaluate: a variable, a label, an address or a register;
// - runs: continue, and steps by source line (over, into, out of PL/0
//   procedures) or by instruction, each on a worker thread of its own that
//   is the core's run loop; pause between two instructions.
//
// Every stop this session makes goes through DebuggerStop (the one place
// that asks the core to stop a run for the debugger).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "tools/source_map.h"

// A PL/0 procedure as its out.a describes it.
struct DebugProcedure {
  std::string name;            // as written in the PL/0 source
  std::string label;           // its label in out.a ("move.1")
  int level = 1;               // its block's nesting level; its frame is at .levels + 2*level
  uint32_t entry = 0;          // the label's address: the first hword of its entry
  uint32_t bodyStart = 0;      // the first hword after its frame pointer is set
  uint32_t bodyEnd = 0;        // the "restore frame ptr" hword: its return begins
  uint32_t end = 0;            // one past its last hword (the tr .trpop)
  std::vector<std::pair<int, std::string>> variables;   // (local index, name)
};

struct DebugFrame {
  std::string name;        // the procedure's name, "main", or the program's file
  std::string path;        // the source file (as the map has it), "" unknown
  int line = 0;            // its line there, 0 unknown
  uint32_t address = 0;    // the instruction: IC for the innermost, the call for the others
  int procedure = -1;      // index into Procedures(), -1 the main block or a program
  uint32_t frameBase = 0;  // local 0's full word (even address); 0 none known
  bool complete = true;    // false while the procedure builds or takes down its frame
};

struct DebugVariable {
  std::string name;
  std::string value;           // decimal; registers "decimal (octal)"
  uint32_t address = 0;        // a variable's even address; 0 for registers
  bool fullWord = true;
};

enum class DebugScope { kLocals, kGlobals, kRegisters };

enum class DebugRun { kContinue, kInstruction, kNext, kStepIn, kStepOut };

// Why a run of the session ended.
enum class DebugStopReason {
  kStep,             // a step finished
  kBreakpoint,       // a breakpoint the core stopped at
  kWatchpoint,       // a watched value changed
  kPause,            // asked for
  kLimit,            // the instruction limit
  kMachineStop,      // the 701 stopped by itself (STOP, a check)
};

struct DebugStopEvent {
  DebugStopReason reason = DebugStopReason::kStep;
  uint32_t address = 0;   // IC at the stop
};

class DebugSession {
 public:
  explicit DebugSession(Machine& m);
  ~DebugSession();
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  // The loaded program's map (null: addresses only). For a PL/0 program the
  // procedures come from its out.a's header.
  void SetProgram(std::shared_ptr<const SourceMap> map);
  const SourceMap* Map() const { return map_.get(); }
  const std::vector<DebugProcedure>& Procedures() const { return procedures_; }

  // --- state (machine access taken; the machine should be stopped) ---
  std::vector<DebugFrame> Frames();
  std::vector<DebugVariable> Variables(DebugScope scope, int frame);
  // "" or the reason. `text`: a decimal number (a leading 0 is octal; for
  // the indicators and switches also on/off/true/false). *shown: the new value.
  std::string SetVariable(DebugScope scope, int frame, const std::string& name,
                          const std::string& text, std::string* shown);
  // A variable of the frame or the main block, a register, a label, an
  // address (a number) or "[N]" (the cell): its value, or "" with *error.
  std::string Evaluate(const std::string& expression, int frame, std::string* error);

  // --- runs ---
  // Starts a run on a worker thread; false when one is going. `done` is
  // called on that thread when it ends (the machine then stopped).
  bool Start(DebugRun kind, uint64_t instructionLimit, std::function<void(const DebugStopEvent&)> done);
  // The same run on the caller's own thread (a front end's worker): Begin
  // marks the session's run as going (false when one is), on the thread
  // that decides to start it; RunHere then runs it and returns how it
  // ended, the session idle again. `claimed`: the caller holds the
  // machine's worker claim (ClaimWorker) for the run's first stretch.
  bool Begin();
  DebugStopEvent RunHere(DebugRun kind, uint64_t instructionLimit, bool claimed);
  // A pause between two instructions; the run's `done` says kPause.
  void Pause();
  bool Running() const;
  // Waits until no run is going (the worker joined).
  void Join();
  // Instructions executed by the machine so far.
  uint64_t Executed();

 private:
  // The one call that asks the core's run control to stop for the debugger.
  void DebuggerStop();
  bool RunSegment(const std::vector<uint32_t>& stops, uint64_t limit, bool claimed);
  std::vector<DebugFrame> FramesLocked();
  uint32_t LabelAddress(const std::string& name) const;
  int ProcedureAt(uint32_t address) const;
  bool FindVariable(const std::string& name, int frame, DebugVariable* found);

  Machine& m_;
  std::shared_ptr<const SourceMap> map_;
  std::vector<DebugProcedure> procedures_;
  uint32_t levels_ = 0;   // .levels, or 0 without a PL/0 program
  std::function<void(const DebugStopEvent&)> done_;
  std::thread worker_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool pauseAsked_ = false;
};

// Reads the procedures from a PL/0 program's out.a header and finds their
// code in the map. Empty without them.
std::vector<DebugProcedure> ReadProcedures(const SourceMap& map);
