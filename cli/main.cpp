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
// word, gap, printed line or log line did not reach its file; it outranks
// 0, 1, 3, 4 and 130), 130 interrupted.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/debug.h"
#include "core/log.h"
#include "dravik_version.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "io/media.h"
#include "io/units.h"
#include "tools/assembler.h"
#include "tools/data_dir.h"
#include "tools/decks.h"
#include "tools/output_file.h"
#include "tools/pl0.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitCheck = 1;
constexpr int kExitPrepare = 2;
constexpr int kExitLimit = 3;
constexpr int kExitDebugStop = 4;
constexpr int kExitLost = 5;
constexpr int kExitInterrupted = 130;

const char kUsage[] =
    "Usage:\n"
    "  dravik-cli run [OPTIONS] PROGRAM   assemble or load PROGRAM (.a, .txt, .pl0, .deck),\n"
    "                                     LOAD it and run until the machine stops\n"
    "  dravik-cli asm SOURCE DECK         assemble SOURCE into the deck file DECK\n"
    "  dravik-cli pl0 SOURCE              compile PL/0 SOURCE into out.a beside it\n"
    "  dravik-cli dump DECK               list DECK word by word\n"
    "  dravik-cli punch TEXT DECK         octal half-words, one a line, into DECK\n"
    "\n"
    "Options of run:\n"
    "  --media DIR             media folder (created if missing)\n"
    "  --direct                assemble straight into memory and start at 0: no cards\n"
    "  --paced                 run at the machine's own pace (default: as fast as possible)\n"
    "  --max-instructions N    stop after N instructions (exit status 3)\n"
    "  --log FILE              log messages into FILE (default: standard error)\n"
    "  --state FILE            the registers and indicators after the run, as JSON\n"
    "  --memory FILE           the memory after the run, one cell a line in octal\n"
    "  --tape N=PATH           mount the tape file PATH on tape unit N (1-4)\n"
    "  --scratch N             mount a fresh scratch tape on unit N (1-4)\n"
    "  --sense N               sense switch N (1-6) on; repeatable\n"
    "  --load card|tape|drum   the load selector (default card); with tape or drum\n"
    "                          PROGRAM may be left out\n"
    "  --trace FILE            one line per executed instruction into FILE (- for\n"
    "                          standard error): the instruction and the registers after it\n"
    "  --history N             after the run, the last N instructions into the log\n"
    "  --break ADDR            stop before the instruction at ADDR (decimal, or octal\n"
    "                          with a leading 0; exit status 4); repeatable\n"
    "  --watch ADDR            stop after an instruction that changes the half-word at\n"
    "                          ADDR (exit status 4); repeatable\n"
    "  --debug                 diagnostic output and the label listing on standard error\n"
    "  --help                  this text\n"
    "  --version               the program's version\n"
    "\n"
    "Exit status: 0 stopped by STOP, 1 COPY CHECK or DIV. CHECK, 2 could not prepare\n"
    "(also: the media folder can't be made or another console or dravik-cli uses it),\n"
    "3 instruction limit reached, 4 breakpoint or watchpoint reached, 5 output lost\n"
    "(a card, tape word, gap, drum word, printed line, log line, --state or --memory\n"
    "did not reach its file: a full disk, a closed pipe),\n"
    "130 interrupted (Ctrl-C stops the machine).\n";

// --- output channels ---------------------------------------------------------

// The tool's own output: where log text goes (standard error, --log FILE,
// or standard output for a listing).
FILE* logOut = stderr;
std::mutex logMutex;

// The name of the log's destination, for the message about lost output.
std::string logName = "standard error";

void FlushLogText(LogSink& log) {
  std::lock_guard<std::mutex> lock(logMutex);
  std::string text = log.Take();
  if (!text.empty()) {
    const bool written = std::fwrite(text.data(), 1, text.size(), logOut) == text.size();
    if (std::fflush(logOut) != 0 || !written) {
      std::clearerr(logOut);
      log.NoteLost();
    }
  }
}

// Printed lines that did not reach standard output (a full disk, a pipe
// whose reader has gone).
std::atomic<uint64_t> printedLinesLost{0};
std::atomic<bool> outputBroken{false};

// A standard output that refuses a line ends the run as SIGTERM does: the
// machine stops between two instructions, the units are flushed and the
// state is written; the exit status is then 5.
void OnPrintedLine(Machine& machine, const std::string& line72) {
  size_t end = line72.find_last_not_of(' ');
  std::string line = end == std::string::npos ? std::string() : line72.substr(0, end + 1);
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && !std::ferror(stdout)) return;
  std::clearerr(stdout);
  printedLinesLost.fetch_add(1);
  if (!outputBroken.exchange(true)) StopMachine(machine);
}

int Failure(LogSink& log, const std::string& message) {
  FlushLogText(log);
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitPrepare;
}

// One line: the texts of the tools may end in a line end of their own.
std::string OneLine(const char* text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// --- interruption ------------------------------------------------------------
//
// Ctrl-C (or SIGTERM, SIGHUP) during a run stops the machine as STOP would:
// the run ends, its units are flushed and the state is written; the exit
// status is then 130. Outside a run the tool just ends.

std::atomic<bool> interrupted{false};
std::atomic<bool> runPhase{false};      // from just before LOAD
std::atomic<bool> runFinished{false};

void WatchSignals(Machine& machine) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every later thread inherits it
  std::thread([signals, &machine] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      interrupted = true;
      if (!runPhase) _exit(kExitInterrupted);
      // The worker may be about to start: stop it until the run is over.
      while (!runFinished) {
        if (WorkerActive(machine)) StopMachine(machine);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }).detach();
}

// --- options -----------------------------------------------------------------

struct RunOptions {
  std::string program;
  std::string media;
  bool direct = false;
  bool paced = false;
  bool debug = false;
  uint64_t maxInstructions = 0;
  std::string logPath;
  std::string statePath;
  std::string memoryPath;
  std::vector<std::pair<int, std::string>> tapes;
  std::vector<int> scratch;
  std::vector<int> sense;
  int load = 0;
  std::string tracePath;
  uint64_t history = 0;
  std::vector<uint32_t> breaks;
  std::vector<uint32_t> watches;
  std::string library;   // the run-time library folder for `incl`
};

bool ParseNumber(const char* text, uint64_t low, uint64_t high, uint64_t* value) {
  if (!text || !*text) return false;
  char* end;
  errno = 0;
  unsigned long long number = std::strtoull(text, &end, 10);
  if (*end || errno || text[0] == '-' || number < low || number > high) return false;
  *value = number;
  return true;
}

// A memory address as the assembler writes numbers: decimal, or octal when
// it begins with 0.
bool ApplyAddress(const char* option, const char* value, std::vector<uint32_t>* into,
                  std::string* error) {
  const bool octal = value[0] == '0' && value[1] != '\0';
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(value, &end, octal ? 8 : 10);
  if (value[0] == '\0' || *end || errno || value[0] == '-' || value[0] == '+' ||
      number >= kMemorySize) {
    *error = std::string(option) + " needs an address from 0 to 4095 (07777), not " + value;
    return false;
  }
  into->push_back(static_cast<uint32_t>(number));
  return true;
}

// One option: its name, whether it takes a value, whether only `run`
// takes it, and what it does with the value (false: *error says why).
struct OptionEntry {
  const char* name;
  bool takesValue;
  bool runOnly;
  bool (*apply)(const char* value, RunOptions* options, std::string* error);
};

bool NonEmpty(const char* name, const char* value, std::string* error) {
  if (value[0] != '\0') return true;
  *error = std::string("option ") + name + " needs a value";
  return false;
}

bool ApplyUnit(const char* option, const char* value, uint64_t high, const char* what,
               std::vector<int>* into, std::string* error) {
  uint64_t number = 0;
  if (!ParseNumber(value, 1, high, &number)) {
    *error = std::string(option) + " needs " + what + ", not " + value;
    return false;
  }
  into->push_back(static_cast<int>(number));
  return true;
}

const OptionEntry kOptions[] = {
    {"--debug", false, false, [](const char*, RunOptions* o, std::string*) { return o->debug = true; }},
    {"--log", true, false,
     [](const char* v, RunOptions* o, std::string* e) {
       o->logPath = v;
       return NonEmpty("--log", v, e);
     }},
    {"--media", true, false,
     [](const char* v, RunOptions* o, std::string* e) {
       o->media = v;
       return NonEmpty("--media", v, e);
     }},
    {"--direct", false, true, [](const char*, RunOptions* o, std::string*) { return o->direct = true; }},
    {"--paced", false, true, [](const char*, RunOptions* o, std::string*) { return o->paced = true; }},
    {"--max-instructions", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       if (ParseNumber(v, 1, UINT64_MAX, &o->maxInstructions)) return true;
       *e = std::string("--max-instructions needs a positive number, not ") + v;
       return false;
     }},
    {"--state", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       o->statePath = v;
       return NonEmpty("--state", v, e);
     }},
    {"--memory", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       o->memoryPath = v;
       return NonEmpty("--memory", v, e);
     }},
    {"--tape", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       const char* equals = std::strchr(v, '=');
       const std::string unit = equals ? std::string(v, equals) : std::string();
       uint64_t number = 0;
       if (!equals || !ParseNumber(unit.c_str(), 1, 4, &number) || !equals[1]) {
         *e = std::string("--tape needs N=PATH with N from 1 to 4, not ") + v;
         return false;
       }
       o->tapes.emplace_back(static_cast<int>(number), equals + 1);
       return true;
     }},
    {"--scratch", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       return ApplyUnit("--scratch", v, 4, "a tape unit from 1 to 4", &o->scratch, e);
     }},
    {"--sense", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       return ApplyUnit("--sense", v, 6, "a sense switch from 1 to 6", &o->sense, e);
     }},
    {"--trace", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       o->tracePath = v;
       return NonEmpty("--trace", v, e);
     }},
    {"--history", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       if (ParseNumber(v, 1, 1000000, &o->history)) return true;
       *e = std::string("--history needs a number from 1 to 1000000, not ") + v;
       return false;
     }},
    {"--break", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       return ApplyAddress("--break", v, &o->breaks, e);
     }},
    {"--watch", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       return ApplyAddress("--watch", v, &o->watches, e);
     }},
    {"--load", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       static const char* const kUnits[] = {"card", "tape", "drum"};
       for (int k = 0; k < 3; ++k) {
         if (std::strcmp(v, kUnits[k]) == 0) {
           o->load = k;
           return true;
         }
       }
       *e = std::string("--load needs card, tape or drum, not ") + v;
       return false;
     }},
};

// Parses argv[first..]; the options common to every command (--log,
// --debug, --media) are accepted everywhere, the run options only for run.
bool ParseOptions(int argc, char** argv, int first, bool runOptions, RunOptions* options,
                  std::vector<std::string>* operands, std::string* error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() <= 1 || arg[0] != '-') {
      operands->push_back(arg);
      continue;
    }
    const OptionEntry* option = nullptr;
    for (const OptionEntry& candidate : kOptions) {
      if (arg == candidate.name && (runOptions || !candidate.runOnly)) option = &candidate;
    }
    if (!option) {
      *error = "unknown option " + arg;
      return false;
    }
    const char* value = "";
    if (option->takesValue) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!option->apply(value, options, error)) return false;
  }
  return true;
}

// A run claims its media folder (io/units.h): a second console or
// dravik-cli on the same folder is refused before anything is written.
bool SetUpChannels(Machine& machine, const RunOptions& options, bool claimMedia,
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
  if (!options.logPath.empty()) {
    logOut = std::fopen(options.logPath.c_str(), "we");
    if (!logOut) {
      logOut = stderr;
      *error = "Can't open log file " + options.logPath + " (" + std::strerror(errno) + ")";
      return false;
    }
    logName = options.logPath;
  }
  machine.log.SetFlushHook([&machine] { FlushLogText(machine.log); });
  UnitsOf(machine).onPrintedLine = [&machine](const std::string& line) {
    OnPrintedLine(machine, line);
  };
  return true;
}

bool RegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Why a file the tool must read is unfit: "" when it is a regular file.
std::string Unreadable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  return S_ISREG(info.st_mode) ? "" : "not a regular file";
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool CopyFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buffer[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (std::fwrite(buffer, 1, n, out) != n) ok = false;
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

// --- after the run -----------------------------------------------------------

const char* Bool(bool value) { return value ? "true" : "false"; }

bool WriteState(Machine& m, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  const uint64_t instructions = InstructionsExecuted(m);
  MachineAccess access(m);
  auto reg = [&](const char* name, const Register& r) {
    std::fprintf(out, "\"%s\":{\"sign\":%u,\"magnitude\":%llu},", name, r.sign,
                 static_cast<unsigned long long>(r.magnitude));
  };
  std::fprintf(out, "{\"ic\":%u,\"ir\":%llu,", m.ic,
               static_cast<unsigned long long>(m.ir));
  reg("ac", m.ac);
  reg("mq", m.mq);
  reg("mr", m.mr);
  static const char* const kDebugStops[] = {"none", "breakpoint", "watchpoint"};
  std::fprintf(out,
               "\"overflow\":%s,\"divideCheck\":%s,\"copyCheck\":%s,\"stopped\":%s,"
               "\"senseLights\":[%s,%s,%s,%s],\"instructions\":%llu,"
               "\"debugStop\":\"%s\",\"debugAddress\":%u}\n",
               Bool(m.overflow), Bool(m.divideCheck), Bool(m.copyCheck),
               Bool(m.stopped), Bool(m.senseLights[0]), Bool(m.senseLights[1]),
               Bool(m.senseLights[2]), Bool(m.senseLights[3]),
               static_cast<unsigned long long>(instructions),
               kDebugStops[static_cast<int>(m.debug.lastStop)], m.debug.stopAddress);
  return std::fclose(out) == 0;
}

bool WriteMemory(Machine& m, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  MachineAccess access(m);
  for (unsigned i = 0; i < kMemorySize; ++i) {
    std::fprintf(out, "%06o\n", m.memory[i] & kHwordMask);
  }
  return std::fclose(out) == 0;
}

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

// --- commands ------------------------------------------------------------------

// Compiles a PL/0 source into out.a beside it, as the console does.
bool CompileProgram(Machine& m, const std::string& source, std::string* error) {
  Pl0Result compiled = pl0_compile(source);
  *error = compiled.error;
  if (!compiled.ok || !pl0_write_out(source, compiled.text, error)) return false;
  m.log.Debug("Compiled OK\n");
  return true;
}

// Assembles as the console does: the label listing goes to the debugger
// channel and the counts to the diagnostic channel.
AsmResult AssembleProgram(Machine& m, const std::string& source, const std::string& library) {
  AsmResult assembled = AssembleSource(source, AsmOptions{library});
  m.log.Trace("%s", assembled.labels.c_str());
  m.log.Debug("%s", assembled.diagnostics.c_str());
  return assembled;
}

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
  if (options.direct && *kind != ProgramKind::kAssembler && *kind != ProgramKind::kPl0) {
    return "dravik-cli: --direct needs a .a, .txt or .pl0 program";
  }
  if (*kind == ProgramKind::kNone && options.load == 0) {
    return "dravik-cli: run needs a PROGRAM when loading from cards";
  }
  for (const auto& [unit, path] : options.tapes) {
    if (std::string why = Unreadable(path); !why.empty()) {
      return "dravik-cli: can't open tape file " + path + " (" + why + ")";
    }
  }
  return "";
}

// The files a command reads or keeps (its program, the compiler's out.a,
// the tapes, the media) must not be named as one of its outputs (--log,
// --state, --memory), nor two outputs as one file: "" or the message.
std::string CheckOutputs(const RunOptions& options, const std::string& command,
                         const std::vector<std::string>& operands, const std::string& media) {
  std::vector<std::pair<std::string, std::string>> kept;   // (what, path)
  for (const std::string& operand : operands) kept.emplace_back("the input", operand);
  if (command == "run" || command == "pl0") {
    for (const std::string& operand : operands) {
      if (EndsWith(operand, ".pl0")) kept.emplace_back("the compiled program", pl0_out_path(operand));
    }
  }
  for (const auto& [unit, path] : options.tapes) kept.emplace_back("a tape", path);
  if (command == "run") {
    for (const char* name : {"card-reader.deck", "card-punch.deck", "drum-1.drum", "drum-2.drum",
                             "drum-3.drum", "drum-4.drum", "scratch-1.tape", "scratch-2.tape",
                             "scratch-3.tape", "scratch-4.tape", "in-use.lock"}) {
      kept.emplace_back("a medium", media + "/" + name);
    }
  }
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--log", &options.logPath}, {"--state", &options.statePath}, {"--memory", &options.memoryPath}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const std::string& out = *outputs[i].second;
    if (out.empty()) continue;
    for (const auto& [what, path] : kept) {
      if (SameFile(out, path)) {
        return std::string("dravik-cli: ") + outputs[i].first + " " + out + " is " + what + " " + path;
      }
    }
    for (size_t j = i + 1; j < std::size(outputs); ++j) {
      const std::string& other = *outputs[j].second;
      if (!other.empty() && (other == out || SameFile(out, other))) {
        return std::string("dravik-cli: ") + outputs[i].first + " and " + outputs[j].first +
               " name the same file " + out;
      }
    }
  }
  return "";
}

// What did not reach its file, one line each, on standard error; true when
// anything was lost.
bool ReportLostOutput(Machine& m) {
  bool lost = false;
  Units& units = UnitsOf(m);
  if (const uint64_t n = units.LostOutput(); n != 0) {
    std::string files;
    for (const std::string& file : units.LostFiles()) files += (files.empty() ? "" : ", ") + file;
    std::fprintf(stderr, "dravik-cli: output lost: %llu write%s failed on %s\n",
                 static_cast<unsigned long long>(n), n == 1 ? "" : "s", files.c_str());
    lost = true;
  }
  if (const uint64_t n = printedLinesLost.load(); n != 0) {
    std::fprintf(stderr, "dravik-cli: output lost: %llu printed line%s did not reach standard output\n",
                 static_cast<unsigned long long>(n), n == 1 ? "" : "s");
    lost = true;
  }
  if (const uint64_t n = m.log.Lost(); n != 0) {
    std::fprintf(stderr, "dravik-cli: output lost: log text did not reach %s (%llu failed write%s)\n",
                 logName.c_str(), static_cast<unsigned long long>(n), n == 1 ? "" : "s");
    lost = true;
  }
  return lost;
}

// The operator's preparation: power, pace, tapes and sense switches.
// "" when ready, else why not (a scratch tape that can't be made).
std::string PrepareMachine(Machine& m, const RunOptions& options) {
  Units& units = UnitsOf(m);
  SetPaced(m, options.paced);
  SetInstructionLimit(m, options.maxInstructions);
  PanelPowerOn(m);
  for (int unit : options.scratch) {
    std::string error;
    if (units.MountScratch(unit, &error).empty()) return "dravik-cli: " + error;
  }
  for (const auto& [unit, path] : options.tapes) units.MountSaved(unit, path);
  for (int sw : options.sense) PanelSetSenseSwitch(m, std::to_string(sw).c_str(), true);
  return "";
}

// The program into the card reader (or, --direct, into memory): compiled,
// assembled or copied. "" on success, else the message.
std::string LoadProgram(Machine& m, const RunOptions& options, ProgramKind kind) {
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
  if (kind == ProgramKind::kPl0) {
    std::string error;
    if (!CompileProgram(m, program, &error)) return "Compile Error: " + OneLine(error.c_str());
    source = pl0_out_path(program);
  }
  if (kind == ProgramKind::kAssembler || kind == ProgramKind::kPl0) {
    const AsmResult assembled = AssembleProgram(m, source, options.library);
    if (options.direct) {
      if (!assembled.ok) return "Assembly Error: " + OneLine(assembled.error.c_str());
      PanelReset(m);
      MachineAccess access(m);
      std::copy(assembled.image.begin(), assembled.image.end(), m.memory);
      m.ic = 0;
      return "";
    }
    if (!units.EnsureMediaFolder()) return "Can't create folder: " + units.MediaFolder();
    const std::string reader = units.ReaderDeckPath();
    std::string error = assembled.error;
    if (!assembled.ok || !WriteAssembledDeck(assembled, reader, &error)) {
      // As at the console: a failed assembly leaves the reader empty, unless
      // its deck is one of the sources.
      if (!AssemblyRead(assembled, reader)) {
        if (FILE* empty = std::fopen(reader.c_str(), "wb")) std::fclose(empty);
      }
      return "Assembly Error: " + OneLine(error.c_str());
    }
  } else if (kind == ProgramKind::kDeck) {
    // The reader's own deck is already in the reader: copying it onto
    // itself would empty it.
    if (!units.EnsureMediaFolder() ||
        (!SameFile(program, units.ReaderDeckPath()) && !CopyFile(program, units.ReaderDeckPath()))) {
      return "Error: failed to copy file " + program;
    }
  }
  // LOAD from an empty reader would run the all-ones memory of RESET AND
  // CLEAR MEMORY without end.
  if (kind != ProgramKind::kNone && !options.direct && options.load == 0) {
    struct stat info;
    if (stat(units.ReaderDeckPath().c_str(), &info) != 0 || info.st_size < 8) {
      return "dravik-cli: nothing to load: " + program + " gives no cards";
    }
  }
  if (kind != ProgramKind::kNone) {
    m.log.Print("Card reader loaded\n");
    MachineAccess access(m);
    units.ResetCardReader();
    ResetAndClear(m);
  }
  return "";
}

// After the run: the units closed, the state and memory written, the exit
// status.
int FinishRun(Machine& m, const RunOptions& options) {
  if (options.history > 0) LogHistory(m);
  if (std::fflush(stdout) != 0 && !outputBroken.exchange(true)) printedLinesLost.fetch_add(1);
  UnitsOf(m).CloseAll();
  FlushLogText(m.log);
  // The run's results that can't be written are output lost.
  if (!options.statePath.empty() && !WriteState(m, options.statePath)) {
    Failure(m.log, "dravik-cli: output lost: can't write " + options.statePath);
    return kExitLost;
  }
  if (!options.memoryPath.empty() && !WriteMemory(m, options.memoryPath)) {
    Failure(m.log, "dravik-cli: output lost: can't write " + options.memoryPath);
    return kExitLost;
  }
  if (interrupted) return kExitInterrupted;
  if (InstructionLimitReached(m)) return kExitLimit;
  if (LastDebugStop(m) != DebugStop::kNone) return kExitDebugStop;
  MachineAccess access(m);
  return m.copyCheck || m.divideCheck ? kExitCheck : kExitStopped;
}

int Run(Machine& m, const RunOptions& options) {
  ProgramKind kind;
  if (std::string why = CheckProgram(options, &kind); !why.empty()) return Failure(m.log, why);
  if (std::string why = PrepareMachine(m, options); !why.empty()) return Failure(m.log, why);
  if (std::string why = LoadProgram(m, options, kind); !why.empty()) return Failure(m.log, why);

  runPhase = true;
  FlushLogText(m.log);
  if (!options.direct) {
    PanelSetLoadSelector(m, options.load);
    if (!PanelLoadPrepare(m)) return Failure(m.log, "dravik-cli: LOAD read nothing; not started");
  }
  FILE* trace = nullptr;
  if (!options.tracePath.empty()) {
    trace = options.tracePath == "-" ? stderr : std::fopen(options.tracePath.c_str(), "w");
    if (!trace) {
      return Failure(m.log, "dravik-cli: can't write " + options.tracePath + " (" +
                                std::strerror(errno) + ")");
    }
  }
  SetTraceFile(m, trace);
  SetHistory(m, options.history);
  for (uint32_t address : options.breaks) SetBreakpoint(m, address);
  for (uint32_t address : options.watches) SetWatchpoint(m, address);
  if (!interrupted) {
    ProgressLine progress(m, options.paced);
    if (!RunToStop(m)) return Failure(m.log, "dravik-cli: the machine is already running");
  }
  runFinished = true;
  SetTraceFile(m, nullptr);
  const bool traceWritten = trace == nullptr || trace == stderr || std::fclose(trace) == 0;
  const int status = FinishRun(m, options);
  if (!traceWritten) return Failure(m.log, "dravik-cli: can't write " + options.tracePath);
  return status;
}

int Assemble(Machine& m, const RunOptions& options, const std::string& source,
             const std::string& deck) {
  const AsmResult assembled = AssembleProgram(m, source, options.library);
  std::string error = assembled.error;
  if (!assembled.ok || !WriteAssembledDeck(assembled, deck, &error)) {
    return Failure(m.log, "Assembly Error: " + OneLine(error.c_str()));
  }
  FlushLogText(m.log);
  return 0;
}

int Compile(Machine& m, const std::string& source) {
  std::string error;
  if (!CompileProgram(m, source, &error)) return Failure(m.log, "Compile Error: " + OneLine(error.c_str()));
  FlushLogText(m.log);
  return 0;
}

int Dump(Machine& m, const std::string& deck) {
  if (!RegularFile(deck)) return Failure(m.log, "Can't open " + deck);
  FlushLogText(m.log);
  // The listing is this command's output.
  FILE* log = logOut;
  const std::string name = logName;
  logOut = stdout;
  logName = "standard output";
  m.log.Append(DeckListing(deck));
  FlushLogText(m.log);
  if (m.log.Lost() == 0) logName = name;   // else the listing is what was lost
  logOut = log;
  return 0;
}

int Punch(Machine& m, const std::string& text, const std::string& deck) {
  ConvertResult result = ConvertTextFileToDeck(text, deck);
  m.log.Append(result.log);
  m.log.Debug("%s", result.diagnostics.c_str());
  if (!result.ok) return Failure(m.log, result.error);
  FlushLogText(m.log);
  return 0;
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
  bool optionalProgram = command == "run" && options.load != 0 && operands.empty();
  if (operands.size() != chosen->operands && !optionalProgram) {
    std::fprintf(stderr, "dravik-cli: %s takes %zu file name%s\n%s", chosen->name,
                 chosen->operands, chosen->operands == 1 ? "" : "s", kUsage);
    return kExitPrepare;
  }
  // The machine, its media folder worked out once: the XDG rule, or
  // --media.
  Machine machine;
  AttachUnits(machine, DefaultMediaFolder());
  {
    const std::string media = options.media.empty() ? DefaultMediaFolder() : options.media;
    if (std::string why = CheckOutputs(options, command, operands, media); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return kExitPrepare;
    }
  }
  if (!SetUpChannels(machine, options, command == "run", &error)) {
    std::fprintf(stderr, "dravik-cli: %s\n", error.c_str());
    return kExitPrepare;
  }

  // The run-time library: the data folder's, or $DRAVIK_LIBRARY.
  options.library = FindDataFolders().runtime;
  if (options.library.empty()) options.library = AsmDefaultLibraryFolder();
  WatchSignals(machine);
  int status;
  if (command == "run") {
    options.program = operands.empty() ? std::string() : operands[0];
    status = Run(machine, options);
  } else if (command == "asm") {
    status = Assemble(machine, options, operands[0], operands[1]);
  } else if (command == "pl0") {
    status = Compile(machine, operands[0]);
  } else if (command == "dump") {
    status = Dump(machine, operands[0]);
  } else {
    status = Punch(machine, operands[0], operands[1]);
  }
  FlushLogText(machine.log);
  if (std::fflush(stdout) != 0 && !outputBroken.exchange(true)) printedLinesLost.fetch_add(1);
  if (logOut != stderr && std::fclose(logOut) != 0) machine.log.NoteLost();
  logOut = stderr;
  // Output that did not reach its file outranks how the run ended: the
  // results are not all there.
  if (status != kExitPrepare && ReportLostOutput(machine)) return kExitLost;
  return status;
}
