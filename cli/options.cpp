// dravik-cli's command line and the checks on the files it names.
#include "cli/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "tools/output_file.h"
#include "tools/pl0.h"

const char kUsage[] =
    "Usage:\n"
    "  dravik-cli run [OPTIONS] PROGRAM   assemble or load PROGRAM (.a, .txt, .pl0, .deck),\n"
    "                                     LOAD it and run until the machine stops\n"
    "  dravik-cli run --resume FILE [OPTIONS]\n"
    "                                     go on from a saved machine, as START would\n"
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
    "  --save-machine FILE     the whole machine after the run, however it ended, for\n"
    "                          --resume or the console's Open Machine (.dravik)\n"
    "  --resume FILE           start from the saved machine FILE instead of a LOAD;\n"
    "                          no PROGRAM then\n"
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
    "(a card, tape word, gap, drum word, printed line, log line, --state, --memory or\n"
    "--save-machine did not reach its file: a full disk, a closed pipe),\n"
    "130 interrupted (Ctrl-C stops the machine).\n";

namespace {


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
    {"--save-machine", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       o->saveMachinePath = v;
       return NonEmpty("--save-machine", v, e);
     }},
    {"--resume", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       o->resumePath = v;
       return NonEmpty("--resume", v, e);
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

}  // namespace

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


std::string CheckOutputs(const RunOptions& options, const std::string& command,
                         const std::vector<std::string>& operands, const std::string& media) {
  std::vector<std::pair<std::string, std::string>> kept;   // (what, path)
  for (const std::string& operand : operands) kept.emplace_back("the input", operand);
  if (command == "run" || command == "pl0") {
    for (const std::string& operand : operands) {
      if (EndsWith(operand, ".pl0")) kept.emplace_back("the compiled program", Pl0OutputPath(operand));
    }
  }
  for (const auto& [unit, path] : options.tapes) kept.emplace_back("a tape", path);
  if (!options.resumePath.empty()) kept.emplace_back("the saved machine", options.resumePath);
  if (command == "run") {
    for (const char* name : {"card-reader.deck", "card-punch.deck", "drum-1.drum", "drum-2.drum",
                             "drum-3.drum", "drum-4.drum", "scratch-1.tape", "scratch-2.tape",
                             "scratch-3.tape", "scratch-4.tape", "in-use.lock"}) {
      kept.emplace_back("a medium", media + "/" + name);
    }
  }
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--log", &options.logPath},
      {"--state", &options.statePath},
      {"--memory", &options.memoryPath},
      {"--save-machine", &options.saveMachinePath}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const std::string& out = *outputs[i].second;
    if (out.empty()) continue;
    for (const auto& [what, path] : kept) {
      // The machine resumed from may be saved again in its place: it has
      // been read whole before the run, and the new file replaces it only
      // when it is complete.
      if (outputs[i].second == &options.saveMachinePath && path == options.resumePath) continue;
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

bool RegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Unreadable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  return S_ISREG(info.st_mode) ? "" : "not a regular file";
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

