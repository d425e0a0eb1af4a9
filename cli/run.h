// dravik-cli run: the operator's preparation (power, pace, tapes, sense
// switches, the program into the card reader), LOAD, the run to its stop,
// and the exit status from how it ended.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "cli/options.h"
#include "cli/outputs.h"
#include "core/machine.h"
#include "tools/source_map.h"
#include <string>
#include <vector>

// Ctrl-C (or SIGTERM, SIGHUP) during a run pauses the machine as a
// debugger's stop does (core/run.h): the run ends between two instructions
// with every unit as it was, so --save-machine keeps the half-made work for
// --resume; without it the units' work is finished at exit. The state is
// written and the exit status is then 130. Outside a run the tool just ends.
class Interruption {
 public:
  // Blocks the three signals in this thread (and so in every thread made
  // after it) and waits for them on a thread of its own, which stops
  // `machine` when one comes during a run. A thread that never comes back
  // (a write to a pipe nobody reads) can't hold the tool: a second signal,
  // or kForcedEndSeconds after the first, ends the process at once with
  // 130, or 5 when `anyLost` says output was lost.
  // DRAVIK_FORCED_END_SECONDS, when set to a number, replaces
  // kForcedEndSeconds (the tests make it long to see the second signal).
  static std::shared_ptr<Interruption> Watch(Machine& machine, std::function<bool()> anyLost);
  static constexpr int kForcedEndSeconds = 3;

  bool Interrupted() const { return interrupted_; }
  // From just before LOAD: a signal now stops the run instead of ending
  // the tool.
  void RunBegins() { runPhase_ = true; }
  void RunEnds() { runFinished_ = true; }

 private:
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> runPhase_{false};
  std::atomic<bool> runFinished_{false};
};

// The pieces of the run that the debugger server shares with it.
// The program checked, the machine prepared (power, pace, tapes, sense
// switches, or the saved machine) and the program into the card reader or
// memory: "" or the message. *sources: the files an assembly read.
std::string PrepareProgram(Machine& m, const RunOptions& options, std::vector<FileId>* sources,
                           std::shared_ptr<SourceMap>* map);
// LOAD from the selected unit (not for --direct or --resume): "" or the message.
std::string LoadAndReady(Machine& m, const RunOptions& options);
// The exit status of a run that has ended, from how it ended.
int RunEndStatus(Machine& m, bool interrupted, bool mediaFolderLost);

// The run command; returns the exit status.
int RunCommand(Machine& m, Outputs& out, Interruption& interruption, const RunOptions& options);
