// dravik-cli run.
#include "cli/run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "core/debug.h"
#include "core/panel.h"
#include "core/run.h"
#include "io/saved_machine.h"
#include "io/whole_file.h"
#include "io/units.h"
#include "tools/assembler.h"
#include "tools/debug_names.h"
#include "tools/output_file.h"
#include "tools/operator_desk.h"
#include "tools/paper_file.h"
#include "tools/pl0.h"
#include "tools/saved_debugger.h"
#include "tools/source_map.h"
#include "tools/stop_place.h"

std::shared_ptr<Interruption> Interruption::Watch(Machine& machine, std::function<bool()> anyLost) {
  auto interruption = std::make_shared<Interruption>();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every later thread inherits it
  int forcedEnd = kForcedEndSeconds;
  if (const char* seconds = std::getenv("DRAVIK_FORCED_END_SECONDS")) {
    char* end = nullptr;
    const long value = std::strtol(seconds, &end, 10);
    if (end != seconds && *end == '\0' && value > 0 && value <= 86400) forcedEnd = static_cast<int>(value);
  }
  std::thread([signals, &machine, interruption, anyLost, forcedEnd] {
    auto endNow = [&anyLost] { _exit(anyLost && anyLost() ? kExitLost : kExitInterrupted); };
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (!interruption->runPhase_) _exit(kExitInterrupted);
      if (interruption->interrupted_.exchange(true)) endNow();   // the second signal
      // The stop may never be taken (the worker sits in a write that does
      // not return): it is asked for on a thread of its own, and the
      // process ends after a few seconds whatever happens.
      std::thread([&machine, interruption] {
        while (!interruption->runFinished_) {
          PauseMachine(machine);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }).detach();
      std::thread([endNow, forcedEnd] {
        std::this_thread::sleep_for(std::chrono::seconds(forcedEnd));
        endNow();
      }).detach();
    }
  }).detach();
  return interruption;
}

namespace {

// A paced run that lasts shows, on a terminal, how far it has come.
class ProgressLine {
 public:
  ProgressLine(Machine& machine, bool wanted) : machine_(machine) {
    if (wanted && isatty(fileno(stderr))) thread_ = std::thread([this] { Show(); });
  }
  ~ProgressLine() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Show() {
    auto start = std::chrono::steady_clock::now();
    bool shown = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) {
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds < 3) continue;
      // Paced, the machine keeps to real time, so the run's elapsed time is
      // its emulated time.
      std::fprintf(stderr, "\r%llu instructions, %.1f s emulated ",
                   static_cast<unsigned long long>(InstructionsExecuted(machine_)), seconds);
      std::fflush(stderr);
      shown = true;
    }
    if (shown) std::fprintf(stderr, "\r\033[K");
  }

  Machine& machine_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

enum class ProgramKind { kNone, kAssembler, kPl0, kDeck };

// What the run's PROGRAM is, by its name; "" when it is fit to run, else
// the reason it is not.
std::string CheckProgram(const RunOptions& options, ProgramKind* kind) {
  const std::string& program = options.program;
  *kind = ProgramKind::kNone;
  if (!program.empty()) {
    if (EndsWith(program, ".pl0")) {
      *kind = ProgramKind::kPl0;
    } else if (EndsWith(program, ".a") || EndsWith(program, ".txt")) {
      *kind = ProgramKind::kAssembler;
    } else if (EndsWith(program, ".deck")) {
      *kind = ProgramKind::kDeck;
    } else {
      return "dravik-cli: " + program + ": not a .a, .txt, .pl0 or .deck file";
    }
    if (std::string why = Unreadable(program); !why.empty()) {
      return "dravik-cli: can't open " + program + " (" + why + ")";
    }
  }
  if (!options.resumePath.empty()) {
    // The saved machine is the whole starting point: no program, no LOAD.
    if (*kind != ProgramKind::kNone) {
      return "dravik-cli: --resume starts from the saved machine; give no PROGRAM with it";
    }
    if (options.direct) return "dravik-cli: --resume and --direct can't go together";
  }
  if (options.direct && *kind != ProgramKind::kAssembler && *kind != ProgramKind::kPl0) {
    return "dravik-cli: --direct needs a .a, .txt or .pl0 program";
  }
  if (*kind == ProgramKind::kNone && options.load == 0 && options.resumePath.empty()) {
    return "dravik-cli: run needs a PROGRAM when loading from cards";
  }
  for (const auto& [unit, path] : options.tapes) {
    if (std::string why = Unreadable(path); !why.empty()) {
      return "dravik-cli: can't open tape file " + path + " (" + why + ")";
    }
  }
  return "";
}

// The operator's preparation: power, pace, tapes and sense switches.
// "" when ready, else why not (a scratch tape that can't be made).
std::string PrepareMachine(Machine& m, const RunOptions& options, SavedDebugger* resumed) {
  SetPaced(m, options.paced);
  UnitsOf(m).tapeMountHint = [](int tape) {
    return "mount one with --scratch " + std::to_string(tape) + " or --tape " + std::to_string(tape) +
           "=FILE";
  };
  SetInstructionLimit(m, options.maxInstructions);
  // A saved machine comes with its power, tapes and switches; the options
  // then act on it as the operator would before pressing START.
  if (!options.resumePath.empty()) {
    // Without an operator to ask, media not saved are never replaced: the
    // restore refuses, naming them.
    const SavedMachineResult restored = RestoreMachine(m, options.resumePath);
    if (!restored.ok) return "dravik-cli: " + restored.error;
    m.log.Print("Machine restored from %s\n", options.resumePath.c_str());
    *resumed = ReadDebuggerSections(restored.sections);
    if (!resumed->warning.empty()) m.log.Print("*** %s\n", resumed->warning.c_str());
    // START at the console refuses these; so does the resume.
    {
      MachineAccess access(m);
      const char* why = !m.power ? "power is off" : m.manualMode ? "the machine is in MANUAL" : nullptr;
      if (why != nullptr) {
        return "dravik-cli: --resume " + options.resumePath + ": Can't start - " + why +
               " in the saved machine";
      }
    }
    // A new scratch tape on a unit the saved machine is writing would
    // empty the tape under its program.
    Units& units = UnitsOf(m);
    for (int unit : options.scratch) {
      if (unit < 1 || unit > kTapeUnits) continue;
      const bool scratch = units.MountedPath(unit) == units.ScratchTapePath(unit);
      const uint64_t words = scratch ? units.UnsavedScratchWords(unit) : 0;
      bool writing;
      {
        MachineAccess access(m);
        writing = units.tapes[unit - 1].tapeDirection == TapeDirection::kWriting;
      }
      if (words > 0 || writing) {
        return "dravik-cli: --scratch " + std::to_string(unit) + " would empty tape " + std::to_string(unit) +
               ", which the saved machine " + options.resumePath + " is writing (" + std::to_string(words) +
               " word" + (words == 1 ? "" : "s") + " not saved)";
      }
    }
  } else {
    PanelPowerOn(m);
  }
  for (int unit : options.scratch) {
    if (DeskResult mounted = MountScratchTape(m, unit); !mounted.ok) return "dravik-cli: " + mounted.error;
  }
  for (const auto& [unit, path] : options.tapes) {
    if (DeskResult mounted = MountSavedTape(m, unit, path); !mounted.ok) return "dravik-cli: " + mounted.error;
  }
  for (int sw : options.sense) PanelSetSenseSwitch(m, std::to_string(sw).c_str(), true);
  return "";
}

// The program into the card reader (or, --direct, into memory): compiled,
// assembled or copied. "" on success, else the message. *sources: the
// files an assembly read; *map: the program's source map, or none.
std::string LoadProgram(Machine& m, const RunOptions& options, ProgramKind kind,
                        std::vector<FileId>* sources, std::shared_ptr<SourceMap>* map) {
  Units& units = UnitsOf(m);
  const std::string& program = options.program;
  std::string source = program;
  // The reader's deck is a medium: a FIFO there would hold the tool in
  // open(), a device would swallow the deck.
  if (kind != ProgramKind::kNone && !options.direct) {
    struct stat info;
    if (stat(units.ReaderDeckPath().c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return "dravik-cli: the card reader's deck " + units.ReaderDeckPath() + " is not a regular file";
    }
  }
  if (options.direct) {
    // Straight into memory: no cards.
    std::string compiled;   // a PL/0 program's out.a, assembled as it was written
    if (kind == ProgramKind::kPl0) {
      std::string error;
      if (!CompileProgram(m, options, program, &source, &error, &compiled)) return "Compile Error: " + OneLine(error);
    }
    const std::string* text = kind == ProgramKind::kPl0 ? &compiled : nullptr;
    const AsmResult assembled = AssembleProgram(m, source, options.library, text);
    *sources = assembled.sources;
    if (std::string why = CheckOutputsAgainstSources(options, "run", {program}, units.MediaFolder(), *sources);
        !why.empty()) {
      return why;
    }
    if (!assembled.ok) return "Assembly Error: " + OneLine(assembled.error);
    // An empty or comment-only program would run the all-zero memory's
    // STOP 0.
    if (assembled.used == 0) return "dravik-cli: nothing to load: " + program + " makes no instructions";
    *map = BuildSourceMap(assembled, kind == ProgramKind::kPl0 ? program : "", text);
    if (std::string why = WriteMapFile(**map, assembled.sources, options); !why.empty()) return why;
    PanelReset(m);
    MachineAccess access(m);
    std::copy(assembled.image.begin(), assembled.image.end(), m.memory);
    // A program that begins with the run-time library's loader starts
    // where the loader would hand over once the cards were in.
    m.ic = static_cast<uint32_t>(std::max(0, LoaderHandOver(map->get())));
    return "";
  }
  // Into the card reader, as the operator does it at the console.
  DeskResult loaded;
  switch (kind) {
    case ProgramKind::kNone: return "";
    case ProgramKind::kPl0:
      loaded = CompileAssembleLoad(m, program, options.library, Pl0Folders{options.pl0Folder, options.neverWritten});
      break;
    case ProgramKind::kAssembler: loaded = AssembleIntoReader(m, program, options.library); break;
    case ProgramKind::kDeck: loaded = LoadReaderDeck(m, program); break;
  }
  // The outputs are checked against every file the assembly read (the
  // log has not been written yet).
  *sources = loaded.sources;
  if (std::string why = CheckOutputsAgainstSources(options, "run", {program}, units.MediaFolder(), *sources);
      !why.empty()) {
    return why;
  }
  if (!loaded.ok) return OneLine(loaded.error);
  *map = loaded.sourceMap;
  if (!options.mapPath.empty()) {
    if (kind == ProgramKind::kDeck) return "dravik-cli: --map needs a program to assemble (.a, .txt, .pl0)";
    if (std::string why = WriteMapFile(**map, loaded.sources, options); !why.empty()) return why;
  }
  // LOAD from an empty reader would run the all-ones memory of RESET AND
  // CLEAR MEMORY without end.
  if (options.load == 0 && loaded.cards == 0) {
    return "dravik-cli: nothing to load: " + program + " gives no cards";
  }
  return "";
}

// The breakpoints and watchpoints, their names resolved with the map: ""
// or the message naming the one that can't be.
std::string SetDebugPoints(Machine& m, const RunOptions& options, const std::shared_ptr<SourceMap>& map,
                           const std::string& program, DebugPoints& points) {
  // A run's points are its options, a resumed run's too (the points the
  // machine was saved with are the console's to give back): by name, they
  // are resolved in the map the saved machine brought.
  points.ProgramLoaded(m, map, program);
  for (const auto& [option, kind, list] :
       {std::tuple{"--break", DebugPointKind::kBreakpoint, &options.breaks},
        std::tuple{"--watch", DebugPointKind::kWatchpoint, &options.watches}}) {
    for (const std::string& words : *list) {
      std::string error;
      if (!points.Add(m, kind, words, &error)) return std::string("dravik-cli: ") + option + " " + words + ": " + error;
    }
  }
  return "";
}

// After the run: the units closed, the state and memory written, the exit
// status. A result that can't be written whole is output lost; the other
// is still written.
int FinishRun(Machine& m, Outputs& out, const Interruption& interruption,
              const RunOptions& options, bool mediaFolderLost, const SourceMap* map,
              const DebugPoints& points) {
  if (options.history > 0) LogHistory(m);
  out.FlushStandardOutput();
  // The machine as the run left it, before its units are closed.
  bool machineSaved = true;
  if (!options.saveMachinePath.empty()) {
    const SavedMachineResult saved = SaveMachine(m, options.saveMachinePath, DebuggerSections(map, points));
    if (!saved.ok) {
      m.log.Print("%s\n", saved.error.c_str());
      machineSaved = false;
    }
  }
  // A debugger's stop (a breakpoint, the limit, an interrupt) left the
  // units' work half made. The saved machine holds it for --resume; without
  // one it is finished here, as the run's end would have, so that nothing
  // is lost.
  if (options.saveMachinePath.empty() || !machineSaved) {
    FinishUnitWork(m);
    out.FlushStandardOutput();
  }
  UnitsOf(m).CloseAll();
  out.FlushLog(m.log);
  if (!options.statePath.empty()) {
    if (std::string lost = WriteState(m, options.statePath); !lost.empty()) {
      out.NoteLostFile("--state " + lost);
    }
  }
  if (!options.memoryPath.empty()) {
    if (std::string lost = WriteMemory(m, options.memoryPath); !lost.empty()) {
      out.NoteLostFile("--memory " + lost);
    }
  }
  if (!machineSaved) out.NoteLostFile("can't write --save-machine " + options.saveMachinePath);
  return RunEndStatus(m, interruption.Interrupted(), mediaFolderLost);
}

}  // namespace

int RunEndStatus(Machine& m, bool interrupted, bool mediaFolderLost) {
  if (interrupted) return kExitInterrupted;
  // A media folder gone during the run stopped it ("Can't create folder"
  // is in the log): the run did not end as its program meant.
  if (mediaFolderLost) return kExitPrepare;
  if (InstructionLimitReached(m)) return kExitLimit;
  if (LastDebugStop(m) != DebugStop::kNone) return kExitDebugStop;
  // A STOP with a minus sign: the program (the run-time library's STACK
  // OVERFLOW) says it ends in error.
  if (ErrorStopReached(m)) return kExitErrorStop;
  MachineAccess access(m);
  return m.copyCheck || m.divideCheck ? kExitCheck : kExitStopped;
}

std::string PrepareProgram(Machine& m, const RunOptions& options, std::vector<FileId>* sources,
                           std::shared_ptr<SourceMap>* map) {
  ProgramKind kind;
  if (std::string why = CheckProgram(options, &kind); !why.empty()) return why;
  SavedDebugger resumed;
  if (std::string why = PrepareMachine(m, options, &resumed); !why.empty()) return why;
  // A resumed machine's program is known by the map it brought.
  *map = resumed.map;
  return LoadProgram(m, options, kind, sources, map);
}

std::string LoadAndReady(Machine& m, const RunOptions& options) {
  if (!options.direct && options.resumePath.empty()) {
    PanelSetLoadSelector(m, options.load);
    if (!PanelLoadPrepare(m)) return "dravik-cli: LOAD read nothing; not started";
  }
  return "";
}

int RunCommand(Machine& m, Outputs& out, Interruption& interruption, const RunOptions& options) {
  ProgramKind kind;
  if (std::string why = CheckProgram(options, &kind); !why.empty()) return out.Failure(m.log, why);
  if (options.printerPdfPath == "-" && (options.statePath == "-" || options.memoryPath == "-")) {
    return out.Failure(m.log, std::string("dravik-cli: --printer-pdf - and --") +
                                  (options.statePath == "-" ? "state" : "memory") +
                                  " - can't both write standard output");
  }
  for (const auto& [name, path] : {std::pair<const char*, const std::string*>{"--state", &options.statePath},
                                   {"--memory", &options.memoryPath}}) {
    if (path->empty()) continue;
    if (std::string why = OutputUnfit(*path); !why.empty()) {
      return out.Failure(m.log, std::string("dravik-cli: can't write ") + name + " " + why);
    }
  }
  // The machine saved at the end goes into a regular file whose folder is
  // there: refused now, not after the run.
  if (!options.saveMachinePath.empty()) {
    if (std::string why = WholeFileTargetProblem(options.saveMachinePath); !why.empty()) {
      return out.Failure(m.log, "dravik-cli: can't write --save-machine " + options.saveMachinePath + " (" + why + ")");
    }
  }
  SavedDebugger resumed;
  if (std::string why = PrepareMachine(m, options, &resumed); !why.empty()) return out.Failure(m.log, why);
  std::shared_ptr<SourceMap> map = resumed.map;
  std::vector<FileId> sources;
  if (std::string why = LoadProgram(m, options, kind, &sources, &map); !why.empty()) {
    return out.Failure(m.log, why);
  }
  // --map with --resume writes the map the saved machine brought.
  if (!options.resumePath.empty() && !options.mapPath.empty()) {
    if (!map) {
      return out.Failure(m.log, "dravik-cli: --map " + options.mapPath + ": the saved machine " +
                                    options.resumePath + " has no source map");
    }
    if (std::string why = WriteMapFile(*map, {}, options); !why.empty()) return out.Failure(m.log, why);
  }
  // Every file the run reads is known: the log may begin.
  out.ReleaseLog(m.log);
  const std::string& named = options.resumePath.empty() ? options.program : options.resumePath;
  const std::string program = named.substr(named.rfind('/') + 1);
  DebugPoints points;
  if (std::string why = SetDebugPoints(m, options, map, program, points); !why.empty()) {
    return out.Failure(m.log, why);
  }
  if (options.symbols) {
    if (map) {
      SetAddressNames(m, map);
    } else {
      m.log.Print("*** No source names: the program has no source map\n");
    }
  }

  // Where the run stops, when a debugger's stop ends it, is said with the
  // program's names.
  ReportStopPlaces(m, map);
  interruption.RunBegins();
  out.FlushLog(m.log);
  if (std::string why = LoadAndReady(m, options); !why.empty()) return out.Failure(m.log, why);
  FILE* trace = nullptr;
  if (!options.tracePath.empty()) {
    std::string why;
    trace = options.tracePath == "-" ? stderr : OpenOutputFile(options.tracePath, true, &why);
    if (!trace) return out.Failure(m.log, "dravik-cli: can't write --trace " + why);
  }
  SetTraceFile(m, trace);
  // --printer-pdf: the paper written page by page as the lines come; with
  // - it takes standard output for itself.
  FILE* pdfFile = nullptr;
  std::unique_ptr<PaperWriter> pdf;
  const auto printLine = UnitsOf(m).onPrintedLine;
  if (!options.printerPdfPath.empty()) {
    const bool toStandardOutput = options.printerPdfPath == "-";
    std::string why;
    pdfFile = toStandardOutput ? stdout : OpenOutputFile(options.printerPdfPath, true, &why);
    if (!pdfFile) return out.Failure(m.log, "dravik-cli: can't write --printer-pdf " + why);
    pdf = std::make_unique<PaperWriter>(pdfFile, PaperFormat::kPdf);
    UnitsOf(m).onPrintedLine = [&pdf, printLine, toStandardOutput](const std::string& line) {
      pdf->Add(line, pdf->LinesWritten() == 0);
      if (!toStandardOutput && printLine) printLine(line);
    };
  }
  SetHistory(m, options.history);
  std::atomic<bool> mediaFolderLost{false};
  UnitsOf(m).onMediaFolderError = [&mediaFolderLost](const std::string&) { mediaFolderLost = true; };
  if (!interruption.Interrupted()) {
    ProgressLine progress(m, options.paced);
    if (!RunToStop(m)) {
      UnitsOf(m).onMediaFolderError = nullptr;
      return out.Failure(m.log, "dravik-cli: the machine is already running");
    }
  }
  UnitsOf(m).onMediaFolderError = nullptr;
  interruption.RunEnds();
  SetTraceFile(m, nullptr);
  if (pdf) {
    // A debugger's stop left a line half printed: without a saved machine to
    // keep it, the tool's end puts it out (as FinishRun would), and it
    // belongs on this paper.
    if (options.saveMachinePath.empty()) FinishUnitWork(m);
    // The run's end printed its last line: the last page is done.
    UnitsOf(m).onPrintedLine = printLine;
    std::string reason = pdf->Finish();
    pdf.reset();
    errno = 0;
    if (pdfFile != stdout && std::fclose(pdfFile) != 0 && reason.empty()) reason = std::strerror(errno);
    if (!reason.empty()) {
      out.NoteLostFile("--printer-pdf " +
                       (pdfFile == stdout ? std::string("standard output") : options.printerPdfPath) + " (" +
                       reason + ")");
    }
  }
  if (trace != nullptr) {
    // Lost trace text: a line the file refused during the run, or what its
    // stream still held at the close.
    int reason = TraceFileError(m);
    errno = 0;
    if (std::fflush(trace) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
    if (trace != stderr && std::fclose(trace) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
    if (reason != 0) {
      out.NoteLostFile("trace text did not reach " +
                       (trace == stderr ? std::string("standard error") : options.tracePath) + " (" +
                       std::strerror(reason) + ")");
    }
  }
  return FinishRun(m, out, interruption, options, mediaFolderLost, map.get(), points);
}

