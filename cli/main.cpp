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
// reached, 130 interrupted.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "tools/pl0.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitCheck = 1;
constexpr int kExitPrepare = 2;
constexpr int kExitLimit = 3;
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
    "  --debug                 diagnostic output and the label listing on standard error\n"
    "  --help                  this text\n"
    "  --version               the program's version\n"
    "\n"
    "Exit status: 0 stopped by STOP, 1 COPY CHECK or DIV. CHECK, 2 could not prepare,\n"
    "3 instruction limit reached, 130 interrupted (Ctrl-C stops the machine).\n";

// --- output channels ---------------------------------------------------------

FILE* logOut = stderr;
std::mutex logMutex;

void FlushLogText() {
  std::lock_guard<std::mutex> lock(logMutex);
  std::string text = TakePendingLog();
  if (!text.empty()) {
    std::fwrite(text.data(), 1, text.size(), logOut);
    std::fflush(logOut);
  }
}

void OnPrintedLine(const std::string& line72) {
  size_t end = line72.find_last_not_of(' ');
  std::string line = end == std::string::npos ? std::string() : line72.substr(0, end + 1);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int Failure(const std::string& message) {
  FlushLogText();
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitPrepare;
}

// One line: the texts of the tools may end in a line end of their own.
std::string OneLine(const char* text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// --- media folder ------------------------------------------------------------
//
// The media folder is $XDG_DATA_HOME/701/io-components. To make it DIR, a
// private XDG_DATA_HOME is made whose 701/io-components is a link to DIR;
// it is removed at exit.

std::string linkRoot;

void RemoveMediaLink() {
  if (linkRoot.empty()) return;
  unlink((linkRoot + "/701/io-components").c_str());
  rmdir((linkRoot + "/701").c_str());
  rmdir(linkRoot.c_str());
  linkRoot.clear();
}

bool MakeDirectories(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool UseMediaFolder(const std::string& dir, std::string* error) {
  if (!MakeDirectories(dir)) {
    *error = "Can't create folder: " + dir;
    return false;
  }
  char* resolved = realpath(dir.c_str(), nullptr);
  if (!resolved) {
    *error = "Can't create folder: " + dir;
    return false;
  }
  std::string target = resolved;
  std::free(resolved);

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/dravik-media-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    *error = "Can't create a temporary folder in " + pattern;
    return false;
  }
  linkRoot = buffer.data();
  std::atexit(RemoveMediaLink);
  if (mkdir((linkRoot + "/701").c_str(), 0700) != 0 ||
      symlink(target.c_str(), (linkRoot + "/701/io-components").c_str()) != 0) {
    *error = "Can't link the media folder " + target;
    return false;
  }
  setenv("XDG_DATA_HOME", linkRoot.c_str(), 1);
  return true;
}

// --- interruption ------------------------------------------------------------
//
// Ctrl-C (or SIGTERM, SIGHUP) during a run stops the machine as STOP would:
// the run ends, its units are flushed and the state is written; the exit
// status is then 130. Outside a run the tool just ends.

std::atomic<bool> interrupted{false};
std::atomic<bool> runPhase{false};      // from just before LOAD
std::atomic<bool> runFinished{false};

void WatchSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every later thread inherits it
  std::thread([signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      interrupted = true;
      if (!runPhase) {
        RemoveMediaLink();
        _exit(kExitInterrupted);
      }
      // The worker may be about to start: stop it until the run is over.
      while (!runFinished) {
        if (WorkerActive()) StopMachine();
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

// Parses argv[first..]; the options common to every command (--log,
// --debug, --media) are accepted everywhere, the run options only for run.
bool ParseOptions(int argc, char** argv, int first, bool runOptions, RunOptions* options,
                  std::vector<std::string>* operands, std::string* error) {
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* text = nullptr;
    uint64_t number = 0;
    if (arg == "--debug") {
      options->debug = true;
    } else if (arg == "--log") {
      if (!value(&text)) return false;
      options->logPath = text;
    } else if (arg == "--media") {
      if (!value(&text)) return false;
      options->media = text;
    } else if (!runOptions && arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (arg == "--direct") {
      options->direct = true;
    } else if (arg == "--paced") {
      options->paced = true;
    } else if (arg == "--max-instructions") {
      if (!value(&text)) return false;
      if (!ParseNumber(text, 1, UINT64_MAX, &number)) {
        *error = std::string("--max-instructions needs a positive number, not ") + text;
        return false;
      }
      options->maxInstructions = number;
    } else if (arg == "--state") {
      if (!value(&text)) return false;
      options->statePath = text;
    } else if (arg == "--memory") {
      if (!value(&text)) return false;
      options->memoryPath = text;
    } else if (arg == "--tape") {
      if (!value(&text)) return false;
      const char* equals = std::strchr(text, '=');
      std::string unit = equals ? std::string(text, equals) : std::string();
      if (!equals || !ParseNumber(unit.c_str(), 1, 4, &number) || !equals[1]) {
        *error = std::string("--tape needs N=PATH with N from 1 to 4, not ") + text;
        return false;
      }
      options->tapes.emplace_back(static_cast<int>(number), equals + 1);
    } else if (arg == "--scratch") {
      if (!value(&text)) return false;
      if (!ParseNumber(text, 1, 4, &number)) {
        *error = std::string("--scratch needs a tape unit from 1 to 4, not ") + text;
        return false;
      }
      options->scratch.push_back(static_cast<int>(number));
    } else if (arg == "--sense") {
      if (!value(&text)) return false;
      if (!ParseNumber(text, 1, 6, &number)) {
        *error = std::string("--sense needs a sense switch from 1 to 6, not ") + text;
        return false;
      }
      options->sense.push_back(static_cast<int>(number));
    } else if (arg == "--load") {
      if (!value(&text)) return false;
      std::string unit = text;
      if (unit == "card") {
        options->load = 0;
      } else if (unit == "tape") {
        options->load = 1;
      } else if (unit == "drum") {
        options->load = 2;
      } else {
        *error = "--load needs card, tape or drum, not " + unit;
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      operands->push_back(arg);
    }
  }
  return true;
}

bool SetUpChannels(const RunOptions& options, std::string* error) {
  SetDebugSink(options.debug ? stderr : nullptr);
  SetTraceSink(options.debug ? stderr : nullptr);
  if (!options.logPath.empty()) {
    logOut = std::fopen(options.logPath.c_str(), "w");
    if (!logOut) {
      logOut = stderr;
      *error = "Can't open log file " + options.logPath + " (" + std::strerror(errno) + ")";
      return false;
    }
  }
  SetLogFlushHook(FlushLogText);
  SetPrintedLineHook(OnPrintedLine);
  if (!options.media.empty()) return UseMediaFolder(options.media, error);
  return true;
}

bool RegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

// The out.a that the PL/0 compiler writes beside its source.
std::string CompiledPath(const std::string& source) {
  size_t slash = source.rfind('/');
  return slash == std::string::npos ? "out.a" : source.substr(0, slash + 1) + "out.a";
}

// --- after the run -----------------------------------------------------------

const char* Bool(bool value) { return value ? "true" : "false"; }

bool WriteState(const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  MachineAccess access;
  auto reg = [&](const char* name, const Register& r) {
    std::fprintf(out, "\"%s\":{\"sign\":%u,\"magnitude\":%llu},", name, r.sign,
                 static_cast<unsigned long long>(r.magnitude));
  };
  std::fprintf(out, "{\"ic\":%u,\"ir\":%llu,", Machine.ic,
               static_cast<unsigned long long>(Machine.ir));
  reg("ac", Machine.ac);
  reg("mq", Machine.mq);
  reg("mr", Machine.mr);
  std::fprintf(out,
               "\"overflow\":%s,\"divideCheck\":%s,\"copyCheck\":%s,\"stopped\":%s,"
               "\"senseLights\":[%s,%s,%s,%s],\"instructions\":%llu}\n",
               Bool(Machine.overflow), Bool(Machine.divideCheck), Bool(Machine.copyCheck),
               Bool(Machine.stopped), Bool(Machine.senseLights[0]), Bool(Machine.senseLights[1]),
               Bool(Machine.senseLights[2]), Bool(Machine.senseLights[3]),
               static_cast<unsigned long long>(InstructionsExecuted()));
  return std::fclose(out) == 0;
}

bool WriteMemory(const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  MachineAccess access;
  for (unsigned i = 0; i < kMemorySize; ++i) {
    std::fprintf(out, "%06o\n", Machine.memory[i] & kHwordMask);
  }
  return std::fclose(out) == 0;
}

// A paced run that lasts shows, on a terminal, how far it has come.
class ProgressLine {
 public:
  explicit ProgressLine(bool wanted) {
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
                   static_cast<unsigned long long>(InstructionsExecuted()), seconds);
      std::fflush(stderr);
      shown = true;
    }
    if (shown) std::fprintf(stderr, "\r\033[K");
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

// --- commands ------------------------------------------------------------------

int Run(const RunOptions& options) {
  enum class Kind { kNone, kAssembler, kPl0, kDeck } kind = Kind::kNone;
  const std::string& program = options.program;
  if (!program.empty()) {
    if (EndsWith(program, ".pl0")) {
      kind = Kind::kPl0;
    } else if (EndsWith(program, ".a") || EndsWith(program, ".txt")) {
      kind = Kind::kAssembler;
    } else if (EndsWith(program, ".deck")) {
      kind = Kind::kDeck;
    } else {
      return Failure("dravik-cli: " + program + ": not a .a, .txt, .pl0 or .deck file");
    }
    if (!RegularFile(program)) return Failure("dravik-cli: can't open " + program);
  }
  if (options.direct && kind != Kind::kAssembler && kind != Kind::kPl0) {
    return Failure("dravik-cli: --direct needs a .a, .txt or .pl0 program");
  }
  if (kind == Kind::kNone && options.load == 0) {
    return Failure("dravik-cli: run needs a PROGRAM when loading from cards");
  }
  for (const auto& [unit, path] : options.tapes) {
    if (!RegularFile(path)) return Failure("dravik-cli: can't open tape file " + path);
  }

  SetPaced(options.paced);
  SetInstructionLimit(options.maxInstructions);
  PanelPowerOn();
  for (int unit : options.scratch) MediaPath(static_cast<unsigned>(unit), true);
  for (const auto& [unit, path] : options.tapes) {
    MediaPath(kTapeBase + static_cast<unsigned>(unit) - 1, true, path);
  }
  for (int sw : options.sense) PanelSetSenseSwitch(std::to_string(sw).c_str(), true);

  std::string source = program;
  if (kind == Kind::kPl0) {
    char errorText[kErrorTextSize];
    if (!pl0_compile(program.c_str(), errorText)) {
      return Failure("Compile Error: " + OneLine(errorText));
    }
    source = CompiledPath(program);
  }

  if (kind == Kind::kAssembler || kind == Kind::kPl0) {
    char errorText[kErrorTextSize];
    if (options.direct) {
      if (!AssembleFile(source.c_str(), nullptr, errorText)) {
        return Failure("Assembly Error: " + OneLine(errorText));
      }
      PanelReset();
      MachineAccess access;
      Machine.ic = 0;
    } else {
      std::string reader = MediaPath(kReaderAddress);
      if (!AssembleFile(source.c_str(), reader.c_str(), errorText)) {
        // As at the console: a failed assembly leaves the reader empty.
        if (FILE* empty = std::fopen(reader.c_str(), "wb")) std::fclose(empty);
        return Failure("Assembly Error: " + OneLine(errorText));
      }
    }
  } else if (kind == Kind::kDeck) {
    if (!CopyFile(program, MediaPath(kReaderAddress))) {
      return Failure("Error: failed to copy file " + program);
    }
  }
  if (kind != Kind::kNone && !options.direct) {
    LogPrint("Card reader loaded\n");
    MachineAccess access;
    ResetCardReader();
    ResetAndClear();
  }

  runPhase = true;
  FlushLogText();
  if (!options.direct) {
    PanelSetLoadSelector(options.load);
    if (!PanelLoadPrepare()) return Failure("dravik-cli: LOAD was refused");
  }
  if (!interrupted) {
    ProgressLine progress(options.paced);
    if (!RunToStop()) return Failure("dravik-cli: the machine is already running");
  }
  runFinished = true;
  std::fflush(stdout);
  CloseAllUnits();
  FlushLogText();

  if (!options.statePath.empty() && !WriteState(options.statePath)) {
    return Failure("dravik-cli: can't write " + options.statePath);
  }
  if (!options.memoryPath.empty() && !WriteMemory(options.memoryPath)) {
    return Failure("dravik-cli: can't write " + options.memoryPath);
  }
  if (interrupted) return kExitInterrupted;
  if (InstructionLimitReached()) return kExitLimit;
  MachineAccess access;
  return Machine.copyCheck || Machine.divideCheck ? kExitCheck : kExitStopped;
}

int Assemble(const std::string& source, const std::string& deck) {
  char errorText[kErrorTextSize];
  if (!AssembleFile(source.c_str(), deck.c_str(), errorText)) {
    return Failure("Assembly Error: " + OneLine(errorText));
  }
  FlushLogText();
  return 0;
}

int Compile(const std::string& source) {
  char errorText[kErrorTextSize];
  if (!pl0_compile(source.c_str(), errorText)) {
    return Failure("Compile Error: " + OneLine(errorText));
  }
  FlushLogText();
  return 0;
}

int Dump(const std::string& deck) {
  if (!RegularFile(deck)) return Failure("Can't open " + deck);
  FlushLogText();
  // The listing is this command's output.
  FILE* log = logOut;
  logOut = stdout;
  DumpDeckToLog(deck);
  FlushLogText();
  logOut = log;
  return 0;
}

int Punch(const std::string& text, const std::string& deck) {
  ConvertResult result = ConvertTextFileToDeck(text, deck);
  if (!result.ok) return Failure(result.error);
  FlushLogText();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
  SetAsmLibraryFolder(FindDataFolders().runtime);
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
  if (!SetUpChannels(options, &error)) {
    std::fprintf(stderr, "dravik-cli: %s\n", error.c_str());
    return kExitPrepare;
  }

  WatchSignals();
  int status;
  if (command == "run") {
    options.program = operands.empty() ? std::string() : operands[0];
    status = Run(options);
  } else if (command == "asm") {
    status = Assemble(operands[0], operands[1]);
  } else if (command == "pl0") {
    status = Compile(operands[0]);
  } else if (command == "dump") {
    status = Dump(operands[0]);
  } else {
    status = Punch(operands[0], operands[1]);
  }
  FlushLogText();
  std::fflush(stdout);
  if (logOut != stderr) std::fclose(logOut);
  return status;
}
