// dravik-cli's command line and the checks on the files it names.
#include "cli/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "io/media.h"
#include "io/saved_machine.h"
#include "tools/output_file.h"
#include "tools/pl0.h"
#include "tools/debug_names.h"

// Turns dravik-cli's arguments into a RunOptions and a list of operands, then refuses a command
// whose outputs would overwrite something it reads or another output. ParseOptions looks each
// option up in one table, and the entry found stores its value. main then fills in the library and
// PL/0 folders, and CheckOutputs builds the lists of files written and read and compares them by
// identity, not by spelling. That happens before the log is opened or the media folder claimed.
// CheckOutputsAgainstSources makes the same test against source files, given by their ids. Both
// checks return an empty string when nothing is wrong.
const char kUsage[] =
    "Usage:\n"
    "  dravik-cli run [OPTIONS] PROGRAM   assemble or load PROGRAM (.a, .txt, .pl0, .deck),\n"
    "                                     LOAD it and run until the machine stops\n"
    "  dravik-cli run --resume FILE [OPTIONS]\n"
    "                                     go on from a saved machine, as START would\n"
    "  dravik-cli asm SOURCE DECK         assemble SOURCE into the deck file DECK\n"
    "                                     (--map FILE: its source map too; --listing\n"
    "                                     FILE, - for standard output: its listing)\n"
    "  dravik-cli pl0 SOURCE              compile PL/0 SOURCE into out.a beside it\n"
    "  dravik-cli dump DECK               list DECK word by word\n"
    "  dravik-cli punch TEXT DECK         octal half-words, one a line, into DECK\n"
    "  dravik-cli dap [--port N]          a Debug Adapter Protocol server for editors, on\n"
    "                                     standard input and output (or 127.0.0.1:N)\n"
    "\n"
    "Options of run:\n"
    "  --media DIR             media folder (created if missing)\n"
    "  --direct                assemble straight into memory and start at 0 (after\n"
    "                          the run-time library's loader, if it has one): no cards\n"
    "  --paced                 run at the machine's own pace (default: as fast as possible)\n"
    "  --max-instructions N    stop after N instructions (exit status 3)\n"
    "  --log FILE              log messages into FILE (default, or -: standard error)\n"
    "  --state FILE            the registers and indicators after the run, as JSON\n"
    "                          (- for standard output)\n"
    "  --memory FILE           the memory after the run, one cell a line in octal\n"
    "                          (- for standard output)\n"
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
    "  --printer-pdf FILE      the run's printed lines also as a PDF of fanfold paper\n"
    "                          (- for standard output, which then has the PDF alone)\n"
    "  --history N             after the run, the last N instructions into the log\n"
    "  --break WHERE           stop before the instruction at WHERE (exit status 4):\n"
    "                          an address (decimal, or octal with a leading 0), a\n"
    "                          LABEL, or FILE:LINE (gcd.pl0:18); repeatable\n"
    "  --watch WHAT            stop after an instruction that changes the half-word at\n"
    "                          WHAT (exit status 4): an address, a LABEL (both halves\n"
    "                          of a full word) or a variable of a PL/0 program's main\n"
    "                          block; held from the program's start when it begins\n"
    "                          with the run-time library's loader; repeatable\n"
    "  --symbols               trace, history, break, watch and STOP lines end with\n"
    "                          label+offset and FILE:LINE\n"
    "  --map FILE              (run, asm) write the program's source map into FILE; a\n"
    "                          deck run from disk uses DECK.map beside it if it fits\n"
    "  --listing FILE          (asm) the assembler listing into FILE (- for standard\n"
    "                          output): each half-word's address, word and source line,\n"
    "                          then the labels\n"
    "  --debug                 diagnostic output and the label listing on standard error\n"
    "  --help                  this text\n"
    "  --version               the program's version\n"
    "\n"
    "Every output (--log, --state, --memory, --trace, --printer-pdf, --listing, out.a,\n"
    "a scratch tape, a DECK) must be a regular file (or a character device such as\n"
    "/dev/null) that is none of the inputs, tapes, media or other outputs, and in no\n"
    "media folder another run uses.\n"
    "\n"
    "Exit status: 0 stopped by STOP, 1 COPY CHECK or DIV. CHECK, 2 could not prepare\n"
    "(also: the media folder can't be made or another console or dravik-cli uses it),\n"
    "3 instruction limit reached, 4 breakpoint or watchpoint reached, 5 output lost\n"
    "(a card, tape word, gap, drum word, printed line, log line, trace line, --state,\n"
    "--memory, --printer-pdf or --save-machine did not reach its file: a full disk, a\n"
    "closed pipe; it outranks every other status but 2), 6 error stop (a STOP with a\n"
    "minus sign: the run-time library's errors such as STACK OVERFLOW stop so), 130\n"
    "interrupted (Ctrl-C stops the machine; a second Ctrl-C, or 3 seconds without the\n"
    "run ending, ends the tool at once).\n";

namespace {


// Digits only: strtoull alone would take " -1" (blanks, a sign) and wrap it.
bool AllDigits(const char* text) {
  // Null and empty text count as no number, so the "=PATH" form of --tape, whose unit part is
  // empty, is refused through here.
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// Reads a plain decimal number between low and high, both included, and leaves *value alone on
// failure. The base is fixed at 10, so "010" is ten here, while an address for --break with a
// leading 0 is octal.
bool ParseNumber(const char* text, uint64_t low, uint64_t high, uint64_t* value) {
  if (!AllDigits(text)) return false;
  char* end;
  // strtoull sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  unsigned long long number = std::strtoull(text, &end, 10);
  // The errno test matters when high is UINT64_MAX: 18446744073709551616 overflows, strtoull
  // returns the largest value, and the range test alone would accept it.
  if (*end || errno || text[0] == '-' || number < low || number > high) return false;
  *value = number;
  return true;
}

// A memory address as the assembler writes numbers (decimal, or octal when
// it begins with 0), checked now; a name, kept for the source map.
bool ApplyAddress(const char* option, const char* value, std::vector<std::string>* into,
                  std::string* error) {
  DebugWords words;
  std::string why;
  if (!ParseDebugWords(value, &words, &why)) {
    *error = std::string(option) + " " + value + ": " + why;
    return false;
  }
  // The text stored is the one ParseDebugWords left in words, not the raw argument. Repeated
  // options add up in the order given.
  into->push_back(words.text);
  return true;
}

// One option: its name, whether it takes a value, whether only `run`
// takes it, and what it does with the value (false: *error says why).
struct OptionEntry {
  // Compared whole with the argument, dashes included, so neither an abbreviation nor a
  // "--name=value" form matches.
  const char* name;
  bool takesValue;
  // For a command without run options such an entry is passed over in the search, so "asm --trace
  // f" ends as an unknown option.
  bool runOnly;
  // A plain function pointer, so the lambdas in the table can't capture anything; that is why each
  // one spells out its own option name for its messages. An option without a value is handed an
  // empty string.
  bool (*apply)(const char* value, RunOptions* options, std::string* error);
};

// Refuses an empty value, as in --log "". An empty path in RunOptions means that the option was
// not given, so without this test the option would be dropped silently. The table entries store
// the value first and test it afterwards; a false result stops the parse, so the empty path is not
// used.
bool NonEmpty(const char* name, const char* value, std::string* error) {
  if (value[0] != '\0') return true;
  *error = std::string("option ") + name + " needs a value";
  return false;
}

// Shared by --scratch and --sense: a number from 1 to high is appended to the list. Repeats are
// not filtered here. A doubled --sense just stands twice in the list, but a doubled --scratch
// gives two outputs of one name, which CheckOutputs refuses.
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

// One row for each option. In the flag rows the assignment is also the result: it stores true and
// returns true, which reports success. A path option given twice keeps the last value, while
// --tape, --scratch, --sense, --break and --watch collect all of theirs.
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
       // Zero is refused; at the upper end only a number too large for 64 bits is.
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
       // The first "=" splits the value, so the path may hold more of them: "2=a=b.tape" is unit 2
       // and path "a=b.tape".
       const char* equals = std::strchr(v, '=');
       const std::string unit = equals ? std::string(v, equals) : std::string();
       uint64_t number = 0;
       // The order counts: equals[1] may be looked at only once equals is known not to be null. It
       // is the end of the string for "2=", a unit without a path.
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
    {"--printer-pdf", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       o->printerPdfPath = v;
       return NonEmpty("--printer-pdf", v, e);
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
    {"--symbols", false, true, [](const char*, RunOptions* o, std::string*) { return o->symbols = true; }},
    {"--map", true, false,
     [](const char* v, RunOptions* o, std::string* e) {
       o->mapPath = v;
       return NonEmpty("--map", v, e);
     }},
    {"--listing", true, false,
     [](const char* v, RunOptions* o, std::string* e) {
       o->listingPath = v;
       return NonEmpty("--listing", v, e);
     }},
    {"--load", true, true,
     [](const char* v, RunOptions* o, std::string* e) {
       // The position in this list is the value stored in options.load: card 0, tape 1, drum 2.
       // main relies on 0 being the card reader when it decides whether PROGRAM may be left out,
       // so the order must stay.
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

// Goes through argv from first on, with options and operands in any order. At the first error it
// returns false with *error set; options and operands then hold whatever came before it, and the
// caller must not go on with them.
bool ParseOptions(int argc, char** argv, int first, bool runOptions, RunOptions* options,
                  std::vector<std::string>* operands, std::string* error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument are operands. There is no "--" to end the options, so a
    // file whose name begins with a dash has to be given as "./-name".
    if (arg.size() <= 1 || arg[0] != '-') {
      operands->push_back(arg);
      continue;
    }
    const OptionEntry* option = nullptr;
    for (const OptionEntry& candidate : kOptions) {
      // With runOptions false the entries only run takes can't be chosen, and the message is the
      // same as for a misspelled option.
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
      // The next argument is taken whatever it looks like: "--log -" gets its dash this way, and
      // "--log --debug" names a file called --debug. The increment keeps the value from being read
      // again as an option or operand.
      value = argv[++i];
    }
    if (!option->apply(value, options, error)) return false;
  }
  return true;
}


namespace {

// The guard's list of the outputs that options name: one line each.
struct OutputOption {
  // Used in messages and also as a key: CheckOutputs recognizes "--save-machine" by this text, so
  // the two must change together.
  const char* name;
  // A pointer to a member, so that one loop can read the path out of any RunOptions.
  std::string RunOptions::*path;
};
// A new option that writes a file needs a row here as well as in kOptions. Without it the file is
// compared with no input and no other output.
const OutputOption kOutputOptions[] = {
    {"--log", &RunOptions::logPath},
    {"--state", &RunOptions::statePath},
    {"--memory", &RunOptions::memoryPath},
    {"--trace", &RunOptions::tracePath},
    {"--printer-pdf", &RunOptions::printerPdfPath},
    {"--save-machine", &RunOptions::saveMachinePath},
    {"--map", &RunOptions::mapPath},
    {"--listing", &RunOptions::listingPath},
};

// `path` made absolute with its "." and ".." taken out and the links of
// its longest existing folder resolved: the name a file that does not
// exist yet will have.
std::string ResolvedPath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    // With a null buffer getcwd allocates the string itself, so it is freed below. If the folder
    // can't be found, "." stands in for it.
    char* cwd = getcwd(nullptr, 0);
    absolute = std::string(cwd ? cwd : ".") + "/" + path;
    std::free(cwd);
  }
  // Walk up to the longest prefix that exists; resolve it, then put the
  // rest back on, lexically.
  std::vector<std::string> rest;
  std::string head = absolute;
  for (;;) {
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    // realpath succeeds only for a name that exists, so the first success on the way up is the
    // longest existing prefix, with its links resolved.
    if (char* real = realpath(head.c_str(), nullptr)) {
      head = real;
      std::free(real);
      break;
    }
    const size_t slash = head.find_last_of('/');
    if (slash == std::string::npos || head == "/") break;
    // The parts are collected from the last to the first, which is why the loop below runs
    // backwards. Take "new/../x.map" in /home/u, where new does not exist: rest becomes "x.map",
    // "..", "new" and head /home/u. Putting them back gives /home/u/new, then /home/u, then
    // /home/u/x.map.
    rest.push_back(head.substr(slash + 1));
    // A slash at position 0 means that the parent is the root, which must stay "/" and not become
    // empty.
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
    if (*part == "." || part->empty()) continue;
    if (*part == "..") {
      const size_t slash = head.find_last_of('/');
      // Going up from the root, or from a name without a slash, gives the root.
      head = slash == 0 || slash == std::string::npos ? "/" : head.substr(0, slash);
      continue;
    }
    // The root already ends in a slash, so none is added there; otherwise "/" and "x" would become
    // "//x" and differ from the same path resolved in one piece.
    head += (head == "/" ? "" : "/") + *part;
  }
  return head;
}

// True when the two names reach one file: by device and inode when both
// exist, by resolved path otherwise.
bool SameTarget(const std::string& a, const std::string& b) {
  FileId x{}, y{};
  const bool hasX = FileIdOf(a, &x), hasY = FileIdOf(b, &y);
  if (hasX && hasY) return x == y;
  // One name exists and the other doesn't, so they can't be the same file.
  if (hasX != hasY) return false;
  // Neither exists yet, so there are no ids to compare. This is what catches "--log out.txt
  // --trace ./out.txt" before either file has been made.
  return ResolvedPath(a) == ResolvedPath(b);
}

// Exactly "-"; a file of that name can still be reached as "./-".
bool IsStandardStream(const std::string& path) { return path == "-"; }

}  // namespace

// Where the compiled out.a of a PL/0 source goes. It depends on pl0Folder and neverWritten, so
// main sets both before it calls CheckOutputs.
Pl0OutputPlace Pl0PlaceOf(const RunOptions& options, const std::string& source) {
  return Pl0OutputPlaceFor(source, options.pl0Folder, options.neverWritten);
}

// Lists the files the command would write, each with the words a message calls it by. Options left
// out and those sent to a standard stream are not in it. The media folder is passed in because
// options.media is empty when the default folder is used.
std::vector<NamedFile> CommandOutputs(const RunOptions& options, const std::string& command,
                                      const std::vector<std::string>& operands,
                                      const std::string& media) {
  std::vector<NamedFile> outputs;
  for (const OutputOption& option : kOutputOptions) {
    // Member selection binds tighter than ".*", so this reads the field of options that
    // option.path points to.
    const std::string& path = options.*option.path;
    if (!path.empty() && !IsStandardStream(path)) outputs.push_back({option.name, path});
  }
  if (command == "run" || command == "pl0") {
    for (const std::string& operand : operands) {
      // The text "the compiled program" is also a key: CheckOutputsAgainstSources skips the output
      // by it.
      if (EndsWith(operand, ".pl0")) outputs.push_back({"the compiled program", Pl0PlaceOf(options, operand).path});
    }
  }
  if (command == "run") {
    for (int unit : options.scratch) {
      // The file name is made by the same function that CommandInputs uses to leave scratch tapes
      // out of the media, so one tape can't land in both lists and be refused as its own input.
      outputs.push_back({"--scratch " + std::to_string(unit),
                         media + "/" + ScratchTapeFileName(unit)});
    }
  }
  if ((command == "asm" || command == "punch") && operands.size() == 2) {
    outputs.push_back({"the deck", operands[1]});
  }
  return outputs;
}

// Lists the files the command reads or must keep. Inputs are compared with outputs only, not with
// one another, so a file may stand here twice without being refused.
std::vector<NamedFile> CommandInputs(const RunOptions& options, const std::string& command,
                                     const std::vector<std::string>& operands,
                                     const std::string& media) {
  std::vector<NamedFile> inputs;
  // The second operand of asm and punch is the deck they write. Counted as an input, it would
  // match itself among the outputs and each such command would be refused.
  const size_t read = (command == "asm" || command == "punch") ? 1 : operands.size();
  for (size_t i = 0; i < read && i < operands.size(); ++i) inputs.push_back({"the input", operands[i]});
  if (!options.resumePath.empty()) {
    inputs.push_back({"the saved machine", options.resumePath});
    // The media the saved machine brings: its media folder's files, put
    // into this one, and the tapes it has mounted from elsewhere. (A file
    // that is no saved machine is refused when it is restored.)
    std::vector<std::string> brought;
    std::string unread;
    if (command == "run" && SavedMachineMedia(options.resumePath, media, &brought, &unread)) {
      for (const std::string& path : brought) {
        // A --scratch on one of its tapes is weighed after the restore,
        // with the words it would empty.
        bool scratch = false;
        for (int unit : options.scratch) scratch = scratch || path == media + "/scratch-" + std::to_string(unit) + ".tape";
        if (!scratch) inputs.push_back({"a medium of the saved machine " + options.resumePath + ":", path});
      }
    }
  }
  if (command == "run") {
    for (const auto& [unit, path] : options.tapes) {
      inputs.push_back({"mounted on tape " + std::to_string(unit), path});
    }
    // The names are listed whether or not the files exist. For a medium that is not there yet
    // SameTarget compares resolved paths, so a --log with its name is refused too.
    for (const std::string& name : MediaFileNames()) {
      const std::string path = media + "/" + name;
      bool scratch = false;   // a scratch tape of this run is its output, not a kept medium
      for (int unit : options.scratch) scratch = scratch || name == ScratchTapeFileName(unit);
      if (!scratch) inputs.push_back({"a medium", path});
    }
  }
  return inputs;
}

// Returns the first conflict as a complete line for standard error, or an empty string. For each
// output it looks at the inputs, then the later outputs, then the folder the file would be in. For
// example, "--log x --trace x" gives "dravik-cli: --log x and --trace x name the same file".
std::string CheckOutputs(const RunOptions& options, const std::string& command,
                         const std::vector<std::string>& operands, const std::string& media) {
  const std::vector<NamedFile> outputs = CommandOutputs(options, command, operands, media);
  const std::vector<NamedFile> inputs = CommandInputs(options, command, operands, media);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const NamedFile& out = outputs[i];
    for (const NamedFile& in : inputs) {
      // The machine resumed from may be saved again in its place: it has
      // been read whole before the run, and the new file replaces it only
      // when it is complete.
      if (out.what == "--save-machine" && in.path == options.resumePath) continue;
      if (SameTarget(out.path, in.path)) {
        return "dravik-cli: " + out.what + " " + out.path + " is " + in.what + " " + in.path;
      }
    }
    // Starting after i compares each pair once and no output with itself.
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (SameTarget(out.path, outputs[j].path)) {
        return "dravik-cli: " + out.what + " " + out.path + " and " + outputs[j].what + " " +
               outputs[j].path + " name the same file";
      }
    }
    // Another run's media folder is that run's: nothing of this command
    // is written into it.
    if (std::string holder = MediaFolderHolderOf(out.path); !holder.empty()) {
      // main asks this before it claims its own media folder, so at that point the holder reported
      // is not this run.
      return "dravik-cli: " + out.what + " " + out.path + " is in a media folder in use by " + holder;
    }
  }
  return "";
}

// Repeats the check against files that are known only by id, such as those an assembly has read.
// Ids see through links and different spellings, so no path of the source is needed, but the
// message can name only the output. The result has the same form as that of CheckOutputs.
std::string CheckOutputsAgainstSources(const RunOptions& options, const std::string& command,
                                       const std::vector<std::string>& operands,
                                       const std::string& media, const std::vector<FileId>& sources) {
  for (const NamedFile& out : CommandOutputs(options, command, operands, media)) {
    if (out.what == "the compiled program") continue;   // written to be read by the assembly
    FileId id{};
    if (!FileIdOf(out.path, &id)) continue;   // a file not there yet is no source
    for (const FileId& source : sources) {
      if (source == id) return "dravik-cli: " + out.what + " " + out.path + " is a file the program reads";
    }
  }
  return "";
}

// stat follows links, so a link to a regular file counts as one. A missing file, a folder and a
// device all give false.
bool RegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Gives the reason a path can't serve as an input file, or an empty string for a regular file.
// Only stat is asked; the file is not opened.
std::string Unreadable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  return S_ISREG(info.st_mode) ? "" : "not a regular file";
}

// The comparison is exact as to case: "gcd.pl0" ends with ".pl0", "GCD.PL0" does not.
bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The length is tested first because text.size() - n is unsigned: for a text shorter than the
  // suffix it would wrap to a huge position and compare would throw.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

