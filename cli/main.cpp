// dravik-cli: the 701 without its console.
//
// Prepares a program exactly as the operator does at the console (POWER ON,
// the card reader loaded with the assembled or given deck, RESET AND CLEAR
// MEMORY, LOAD from the selected unit) and runs it until the machine stops.
// Printed lines go to standard output; log messages to standard error or a
// file; the diagnostic channels only with --debug.
//
// Exit status: 0 stopped by a STOP, 1 stopped with COPY CHECK or DIV. CHECK
// lit, 2 the program could not be prepared, 3 the instruction limit was
// reached, 4 stopped at a breakpoint or watchpoint, 5 output lost (a card,
// word, gap, printed line, log or trace line, --state or --memory did not
// reach its file; it outranks every status but 2), 6 an error stop (a STOP
// with a minus sign), 130 interrupted.
//
// The program is in four parts: the command line (cli/options), the output
// channels (cli/outputs), the run (cli/run) and the other commands
// (cli/commands); this file sets the machine up and dispatches.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dap.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/run.h"
#include "core/machine.h"
#include "dravik_version.h"
#include "io/media.h"
#include "tools/pl0.h"
#include "io/units.h"
#include "tools/assembler.h"
#include "tools/data_dir.h"

namespace {

// A run claims its media folder (io/units.h): a second console or
// dravik-cli on the same folder is refused before anything is written.
bool SetUpChannels(Machine& machine, Outputs& out, const RunOptions& options, bool claimMedia,
                   std::string* error) {
  machine.log.SetDebugSink(options.debug ? stderr : nullptr);
  machine.log.SetTraceSink(options.debug ? stderr : nullptr);
  if (!options.media.empty()) {
    // The folder is made now, so that a folder that can't be made is a
    // preparation failure, not a surprise in the middle of a run.
    if (!MakeFolders(options.media)) {
      *error = "Can't create folder: " + options.media;
      return false;
    }
    UnitsOf(machine).SetMediaFolder(options.media);
  }
  if (claimMedia && !UnitsOf(machine).ClaimMediaFolder("dravik-cli", error)) return false;
  if (!options.logPath.empty() && !out.OpenLog(options.logPath, error)) return false;
  machine.log.SetFlushHook([&machine, &out] { out.FlushLog(machine.log); });
  UnitsOf(machine).onPrintedLine = [&machine, &out](const std::string& line) {
    out.PrintLine(machine, line);
  };
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe or a file past its size limit is a failed write, reported
  // and counted, not the end of the process before the tapes and the state
  // are saved.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitPrepare : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("dravik-cli %s\n", DRAVIK_VERSION);
    return 0;
  }
  // The run-time library for `incl`: beside the program, wherever it is.
  std::string command = argv[1];
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }

  // The debugger server sets a machine up for each launch it is asked for.
  if (command == "dap") return DapCommand(argc, argv, 2);

  RunOptions options;
  std::vector<std::string> operands;
  std::string error;
  struct Command {
    const char* name;
    size_t operands;
    bool runOptions;
  };
  const Command commands[] = {{"run", 1, true}, {"asm", 2, false}, {"pl0", 1, false},
                              {"dump", 1, false}, {"punch", 2, false}};
  const Command* chosen = nullptr;
  for (const Command& c : commands) {
    if (command == c.name) chosen = &c;
  }
  if (!chosen) {
    std::fprintf(stderr, "dravik-cli: unknown command %s\n%s", command.c_str(), kUsage);
    return kExitPrepare;
  }
  if (!ParseOptions(argc, argv, 2, chosen->runOptions, &options, &operands, &error)) {
    std::fprintf(stderr, "dravik-cli: %s\n", error.c_str());
    return kExitPrepare;
  }
  if (!options.listingPath.empty() && command != "asm") {
    std::fprintf(stderr, "dravik-cli: --listing is an option of asm only\n");
    return kExitPrepare;
  }
  // An option the command would take and then do nothing with is refused:
  // only run and asm make a source map.
  if (!options.mapPath.empty() && command != "run" && command != "asm") {
    std::fprintf(stderr, "dravik-cli: --map is an option of run and asm, not of %s\n", command.c_str());
    return kExitPrepare;
  }
  bool optionalProgram =
      command == "run" && (options.load != 0 || !options.resumePath.empty()) && operands.empty();
  if (operands.size() != chosen->operands && !optionalProgram) {
    std::fprintf(stderr, "dravik-cli: %s takes %zu file name%s\n%s", chosen->name,
                 chosen->operands, chosen->operands == 1 ? "" : "s", kUsage);
    return kExitPrepare;
  }
  // The machine, its media folder worked out once: the XDG rule, or
  // --media.
  Machine machine;
  AttachUnits(machine, DefaultMediaFolder());
  // The run-time library: the data folder's, or $DRAVIK_LIBRARY. A PL/0
  // program's out.a goes beside it, or in the per-user folder when that
  // can't be written or is the shipped examples.
  const DataFolders data = FindDataFolders();
  options.library = data.runtime;
  if (options.library.empty()) options.library = AsmDefaultLibraryFolder();
  options.pl0Folder = DefaultPl0Folder();
  if (!data.examples.empty()) options.neverWritten.push_back(data.examples);
  {
    const std::string media = options.media.empty() ? DefaultMediaFolder() : options.media;
    if (std::string why = CheckOutputs(options, command, operands, media); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return kExitPrepare;
    }
  }
  Outputs out;
  if (!SetUpChannels(machine, out, options, command == "run", &error)) {
    std::fprintf(stderr, "dravik-cli: %s\n", error.c_str());
    return kExitPrepare;
  }

  // The commands that read nothing beyond their operands let the log begin
  // now; run and asm once their assembly has listed its sources.
  if (command != "run" && command != "asm") out.ReleaseLog(machine.log);
  const std::shared_ptr<Interruption> interruption =
      Interruption::Watch(machine, [&machine, &out] { return out.AnyLost(machine); });
  int status;
  if (command == "run") {
    options.program = operands.empty() ? std::string() : operands[0];
    status = RunCommand(machine, out, *interruption, options);
  } else if (command == "asm") {
    status = AssembleCommand(machine, out, options, operands[0], operands[1]);
  } else if (command == "pl0") {
    status = CompileCommand(machine, out, options, operands[0]);
  } else if (command == "dump") {
    status = DumpCommand(machine, out, operands[0]);
  } else {
    status = PunchCommand(machine, out, operands[0], operands[1]);
  }
  out.FlushLog(machine.log);
  out.FlushStandardOutput();
  out.CloseLog(machine.log);
  // Output that did not reach its file outranks how the run ended: the
  // results are not all there.
  if (status != kExitPrepare && out.ReportLost(machine)) return kExitLost;
  return status;
}
