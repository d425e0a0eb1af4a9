// dravik-cli end to end: the built tool run on small programs in a
// temporary folder, with a temporary media folder; its exit status, its
// standard output and error, and the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/cpu.h"
#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"
#include "tools/assembler.h"
#include "io/unit_word.h"
#include "io/units.h"
#include "tools/debug_names.h"
#include "tools/decks.h"
#include "tools/listing.h"
#include "tools/pl0.h"
#include "tools/source_map.h"

namespace {

// Reads the deck into memory from the cards: LOAD has put word 0 into
// hwords 0 and 1 and started at 0. Twelve unrolled COPYs bring in the loop,
// which then copies word after word to the next even address, reads the
// next card at the end of each card and goes to `main` at the end of the
// deck. The deck is the memory image, so the loader reloads itself
// unchanged.
const char kLoader[] =
    "  -copy 2\n  -copy 4\n  -copy 6\n  -copy 8\n  -copy 10\n  -copy 12\n"
    "  -copy 14\n  -copy 16\n  -copy 18\n  -copy 20\n  -copy 22\n  -copy 24\n"
    "loop -copy 26\n"
    "  tr next\n"
    "  tr main       # end of the deck\n"
    "  read 2048     # end of a card\n"
    "  tr loop\n"
    "next radd ptr\n"
    "  add two\n"
    "  store ptr\n"
    "  storea loop\n"
    "  tr loop\n"
    "ptr hword 26\n"
    "two hword 2\n";

// Adds two full words; the sum is left in AC and in `c`.
const char kSum[] =
    "main -radd a\n"
    "  -add b\n"
    "  -store c\n"
    "  stop 7\n"
    "a word 30\n"
    "b word -12\n"
    "c word 0\n";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Whatever the tool does, nothing reaches the real home.
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Tool() { return Quote(DRAVIK_BINARY_DIR "/dravik-cli"); }
  std::string Media() const { return Path("media"); }

  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  Result Run(const std::vector<std::string>& args) { return RunWith("", args, Path("stdout")); }

  // Run with a shell prefix (a variable, a ulimit) and standard output
  // sent to `out`.
  Result RunWith(const std::string& prefix, const std::vector<std::string>& args,
                 const std::string& out) {
    std::string command = prefix + " " + Tool();
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(out) + " 2>" + Quote(Path("stderr")) + " </dev/null";
    Result result;
    int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Read(Path("stdout"));
    result.err = Read(Path("stderr"));
    return result;
  }

  // The JSON value after "key": up to the next "," or "}" at its level.
  std::string State(const std::string& key) {
    std::string json = Read(Path("state.json"));
    size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return "(missing)";
    at += key.size() + 3;
    int depth = 0;
    size_t end = at;
    for (; end < json.size(); ++end) {
      char c = json[end];
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && depth-- == 0) break;
      if (c == ',' && depth == 0) break;
    }
    return json.substr(at, end - at);
  }

  std::vector<std::string> MemoryLines() {
    std::vector<std::string> lines;
    std::istringstream in(Read(Path("memory.txt")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string dir_;
};

// --- running programs -------------------------------------------------------------

TEST_F(Cli, DirectRunLeavesStateAndMemory) {
  Write("sum.a", std::string("  tr main\n") + kSum);
  Result r = Run({"run", "--direct", "--media", Media(), "--state", Path("state.json"),
                  "--memory", Path("memory.txt"), Path("sum.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(State("ac"), "{\"sign\":0,\"magnitude\":18}");
  EXPECT_EQ(State("ic"), "7");
  EXPECT_EQ(State("stopped"), "true");
  EXPECT_EQ(State("copyCheck"), "false");
  EXPECT_EQ(State("senseLights"), "[false,false,false,false]");
  EXPECT_EQ(State("instructions"), "5");
  std::vector<std::string> memory = MemoryLines();
  ASSERT_EQ(memory.size(), 4096u);
  EXPECT_EQ(memory[0], "010001");     // tr 1
  EXPECT_EQ(memory[11], "000022");    // c = 18
  EXPECT_EQ(memory[4095], "000000");
  // Log messages on standard error, nothing of the silent channels.
  EXPECT_NE(r.err.find("Stopped\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Assembled"), std::string::npos);
}

TEST_F(Cli, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> options;
    int status;
    const char* stateKey;
    const char* stateValue;
  };
  const Case cases[] = {
      {"stop", "  stop 3\n", {}, 0, "ic", "3"},
      {"divide check", "  -radd a\n  -div b\n  stop\n  noop\na word 5\nb word 1\n", {}, 1,
       "divideCheck", "true"},
      {"instruction limit", "loop tr loop\n", {"--max-instructions", "1000"}, 3, "instructions",
       "1000"},
      // A STOP with a minus sign: how the run-time library ends on an error.
      {"error stop", "  noop\n  -stop 1\n", {}, 6, "errorStop", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", "--direct", "--media", Media(), "--log",
                                      Path("log.txt"), "--state", Path("state.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Write("p.a", c.source));
    Result r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");   // the log went to its file
    EXPECT_NE(Read(Path("log.txt")).find("Stopped\n"), std::string::npos);
    EXPECT_EQ(State(c.stateKey), c.stateValue);
  }
}

// The run-time library's STACK OVERFLOW is an error stop: status 6, and
// the log says so.
TEST_F(Cli, StackOverflowOfAPl0ProgramExitsWith6) {
  Write("deep.pl0",
        "var n;\nprocedure deeper;\n  var local;\nbegin n := n + 1; local := n; call deeper end;\n"
        "begin n := 0; print 1; call deeper end.\n");
  Result r = Run({"run", "--media", Media(), "--log", Path("log.txt"), Path("deep.pl0")});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.out, "1\nSTACK OVERFLOW\n");
  EXPECT_NE(Read(Path("log.txt")).find("*** Error stop at "), std::string::npos);
}

// `-` is the standard stream for every output option: no file named "-".
TEST_F(Cli, DashMeansTheStandardStream) {
  Write("p.a", "  stop 3\n");
  Result r = RunWith("cd " + Quote(dir_) + " &&",
                     {"run", "--direct", "--media", Media(), "--log", "-", "--state", "-", "--memory",
                      "-", "--trace", "-", Path("p.a")},
                     Path("stdout"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path("-")));
  EXPECT_NE(r.out.find("{\"ic\":3,"), std::string::npos) << r.out;   // the state
  EXPECT_NE(r.out.find("\n000000\n"), std::string::npos);             // the memory
  EXPECT_NE(r.err.find("Stopped\n"), std::string::npos);              // the log
  EXPECT_NE(r.err.find("   0: + STOP     3"), std::string::npos);      // the trace
}

TEST_F(Cli, DebugShowsTheSilentChannels) {
  Write("p.a", "start stop 1\n");
  Result quiet = Run({"run", "--direct", "--media", Media(), "--log", Path("log.txt"), Path("p.a")});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  Result debug = Run({"run", "--direct", "--debug", "--media", Media(), "--log", Path("log.txt"),
                      Path("p.a")});
  EXPECT_EQ(debug.status, 0);
  EXPECT_NE(debug.err.find("p.a:start: 0\n"), std::string::npos);
  EXPECT_NE(debug.err.find("Assembled 1 instr hwords; 0 constant hwords\n"), std::string::npos);
  EXPECT_EQ(debug.out, "");
}

TEST_F(Cli, TerminationStopsTheMachineAndKeepsTheResults) {
  Write("loop.a", "loop tr loop\n");
  std::string command = Quote(DRAVIK_BINARY_DIR "/dravik-cli") + " run --direct --paced --media " +
                        Quote(Media()) + " --state " + Quote(Path("state.json")) + " " +
                        Quote(Path("loop.a")) + " --log " + Quote(Path("log.txt")) + " & pid=$!; "
                        "i=0; until grep -q 'Power is on' " + Quote(Path("log.txt")) + " 2>/dev/null "
                        "|| [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done; "
                        "kill -TERM $pid; wait $pid";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(State("stopped"), "true");
}

// --- preparation failures ------------------------------------------------------------

TEST_F(Cli, PreparationFailuresExitWith2) {
  Write("bad.a", "  bogus 5\n");
  Write("bad.pl0", "begin x := 1; end\n");
  Write("p.a", "  stop\n");
  Write("p.c", "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errLine;   // a line of standard error
  };
  const Case cases[] = {
      {"assembly error", {"run", Path("bad.a")}, "Assembly Error: " + Path("bad.a") + ":1: Invalid op: bogus\n"},
      {"assembly error, direct", {"run", "--direct", Path("bad.a")},
       "Assembly Error: " + Path("bad.a") + ":1: Invalid op: bogus\n"},
      {"compile error", {"run", Path("bad.pl0")}, "Compile Error: "},
      {"missing program", {"run", Path("none.a")}, "can't open"},
      {"unknown kind", {"run", Path("p.c")}, "not a .a, .txt, .pl0 or .deck file"},
      {"unknown option", {"run", "--fast", Path("p.a")}, "unknown option --fast"},
      {"option without value", {"run", Path("p.a"), "--max-instructions"}, "needs a value"},
      {"bad number", {"run", "--max-instructions", "12x", Path("p.a")}, "positive number"},
      {"bad tape unit", {"run", "--tape", "5=" + Path("p.a"), Path("p.a")}, "N from 1 to 4"},
      {"missing tape file", {"run", "--tape", "1=" + Path("none.tape"), Path("p.a")}, "can't open tape file"},
      {"bad sense switch", {"run", "--sense", "7", Path("p.a")}, "from 1 to 6"},
      {"bad load selector", {"run", "--load", "drum2", Path("p.a")}, "card, tape or drum"},
      {"no program", {"run"}, "run takes 1 file name"},
      {"direct deck", {"run", "--direct", Path("x.deck")}, "--direct needs"},
      {"unknown command", {"go", Path("p.a")}, "unknown command go"},
      {"asm error", {"asm", Path("bad.a"), Path("out.deck")},
       "Assembly Error: " + Path("bad.a") + ":1: Invalid op: bogus\n"},
      {"asm operands", {"asm", Path("p.a")}, "asm takes 2 file names"},
      // An option a command would do nothing with.
      {"pl0 makes no map", {"pl0", "--map", Path("m.map"), Path("q.pl0")}, "--map is an option of run and asm, not of pl0"},
      {"dump makes no map", {"dump", "--map", Path("m.map"), Path("x.deck")}, "--map is an option of run and asm, not of dump"},
      {"punch makes no map", {"punch", "--map", Path("m.map"), Path("p.txt"), Path("q.deck")},
       "--map is an option of run and asm, not of punch"},
      {"dump missing deck", {"dump", Path("none.deck")}, "Can't open "},
      {"punch missing text", {"punch", Path("none.txt"), Path("out.deck")},
       "Can't open text file: " + Path("none.txt") + " (No such file or directory)\n"},
      {"dump of a folder", {"dump", Path("sub")}, "Can't open " + Path("sub") + " (Is a directory)\n"},
      {"number with a blank and a sign", {"run", "--max-instructions", " -1", Path("p.a")}, "positive number"},
      {"number with a plus", {"run", "--max-instructions", "+5", Path("p.a")}, "positive number"},
      {"empty program, direct", {"run", "--direct", Path("empty.a")}, "nothing to load: " + Path("empty.a")},
      {"state is a folder", {"run", "--direct", "--state", Path("sub"), Path("p.a")},
       "can't write --state " + Path("sub") + " (Is a directory)"},
      // Files that are not files, and outputs that are inputs: refused
      // before anything is written.
      {"program is a FIFO", {"run", Path("fifo.a")}, "can't open " + Path("fifo.a") + " (not a regular file)"},
      {"tape is a device", {"run", "--tape", "1=/dev/zero", Path("p.a")},
       "can't open tape file /dev/zero (not a regular file)"},
      {"log is the program", {"run", "--log", Path("p.a"), Path("p.a")}, "--log " + Path("p.a") + " is the input"},
      {"state is a hard link to the program", {"run", "--state", Path("hard.a"), Path("p.a")}, "--state " + Path("hard.a") + " is the input"},
      {"memory is a tape", {"run", "--memory", Path("t.tape"), "--tape", "1=" + Path("t.tape"), Path("p.a")},
       "is mounted on tape 1"},
      {"log is the reader's deck", {"run", "--log", Media() + "/card-reader.deck", Path("p.a")}, "is a medium"},
      {"state and memory are one file", {"run", "--state", Path("t.tape"), "--memory", Path("t.tape"), Path("p.a")},
       "--state " + Path("t.tape") + " and --memory " + Path("t.tape") + " name the same file"},
      {"log is the text to punch", {"punch", "--log", Path("p.txt"), Path("p.txt"), Path("q.deck")}, "is the input"},
      // One table of output names that meet: every output option and the
      // tools' outputs, against the inputs, the media and each other; new
      // files by their resolved path.
      {"trace is the program", {"run", "--trace", Path("p.a"), Path("p.a")}, "--trace " + Path("p.a") + " is the input"},
      {"printer PDF is the program", {"run", "--printer-pdf", Path("p.a"), Path("p.a")},
       "--printer-pdf " + Path("p.a") + " is the input"},
      {"printer PDF is the reader's deck", {"run", "--printer-pdf", Media() + "/card-reader.deck", Path("p.a")},
       "is a medium"},
      {"printer PDF and state both on standard output", {"run", "--printer-pdf", "-", "--state", "-", Path("p.a")},
       "--printer-pdf - and --state - can't both write standard output"},
      {"printer PDF in a missing folder", {"run", "--printer-pdf", Path("none/p.pdf"), Path("p.a")},
       "can't write --printer-pdf " + Path("none/p.pdf") + " (No such file or directory)"},
      {"trace is the reader's deck", {"run", "--trace", Media() + "/card-reader.deck", Path("p.a")}, "is a medium"},
      {"trace is the punch's deck, not made yet", {"run", "--trace", Media() + "/card-punch.deck", Path("p.a")},
       "is a medium"},
      {"log is a drum, not made yet", {"run", "--log", Media() + "/./drum-1.drum", Path("p.a")}, "is a medium"},
      {"log and trace are one file", {"run", "--log", Path("l.txt"), "--trace", Path("l.txt"), Path("p.a")},
       "--log " + Path("l.txt") + " and --trace " + Path("l.txt") + " name the same file"},
      {"state and trace are one file", {"run", "--state", Path("s.txt"), "--trace", Path("s.txt"), Path("p.a")},
       "name the same file"},
      {"two spellings of one new file", {"run", "--state", Path("n.txt"), "--memory", Path("sub/../n.txt"), Path("p.a")},
       "name the same file"},
      {"log is a file the program includes", {"run", "--log", Path("inc.a"), Path("main.a")},
       "--log " + Path("inc.a") + " is a file the program reads"},
      {"asm's log is a file the source includes", {"asm", "--log", Path("inc.a"), Path("main.a"), Path("m.deck")},
       "--log " + Path("inc.a") + " is a file the program reads"},
      {"punch's log is its deck", {"punch", "--log", Path("d.deck"), Path("p.txt"), Path("d.deck")},
       "name the same file"},
      {"asm's log is its deck", {"asm", "--log", Path("d.deck"), Path("p.a"), Path("d.deck")}, "name the same file"},
      {"pl0's log is its out.a", {"pl0", "--log", Path("out.a"), Path("q.pl0")}, "name the same file"},
      {"tape is the compiled program", {"run", "--tape", "1=" + Path("out.a"), Path("q.pl0")},
       "the compiled program " + Path("out.a") + " is mounted on tape 1"},
      {"scratch tape is mounted on another unit", {"run", "--scratch", "1", "--tape", "2=" + Media() + "/scratch-1.tape", Path("p.a")},
       "--scratch 1 " + Media() + "/scratch-1.tape is mounted on tape 2"},
      {"PL/0 source is a FIFO", {"pl0", Path("fifo.pl0")}, "Compile Error: Can't open " + Path("fifo.pl0")},
      {"asm source is a FIFO", {"asm", Path("fifo.a"), Path("out.deck")}, "Assembly Error: Can't open " + Path("fifo.a")},
      {"resumed machine is a FIFO", {"run", "--resume", Path("fifo.a")},
       "Can't open the saved machine " + Path("fifo.a") + ": not a regular file"},
      {"log is a FIFO", {"run", "--log", Path("fifo.a"), Path("p2.a")}, "(not a regular file)"},
      {"trace is a FIFO", {"run", "--direct", "--trace", Path("fifo.a"), Path("p2.a")}, "(not a regular file)"},
      {"state is a FIFO", {"run", "--direct", "--state", Path("fifo.a"), Path("p2.a")}, "(not a regular file)"},
      {"empty log", {"run", "--log", "", Path("p.a")}, "option --log needs a value"},
      {"empty state", {"run", "--state", "", Path("p.a")}, "option --state needs a value"},
      {"empty media", {"run", Path("p.a"), "--media", ""}, "option --media needs a value"},
      {"line too long", {"run", Path("long.a")}, Path("long.a") + ":1: Line too long (more than 999 characters)"},
      {"PL/0 number beyond 35 bits", {"run", Path("big.pl0")}, "Compile Error: " + Path("big.pl0") + ":1: number too large for 35 bits"},
      {"punch over its text", {"punch", Path("p.txt"), Path("p.txt")},
       "the deck " + Path("p.txt") + " is the input " + Path("p.txt")},
      {"punch over a hard link to its text", {"punch", Path("p.txt"), Path("hard.deck")},
       "the deck " + Path("hard.deck") + " is the input " + Path("p.txt")},
      {"out.a can't be written", {"pl0", Path("sub/x.pl0")},
       "Compile Error: Can't open out.a: " + Path("sub/out.a") + " (Is a directory)\n"},
      {"punch word not octal", {"punch", Path("bad.txt"), Path("q.deck")}, "Not an octal number on line 2: 9"},
      // Nothing to load: LOAD would run the all-ones memory for ever.
      {"empty program", {"run", Path("empty.a")}, "nothing to load: " + Path("empty.a")},
      {"empty deck", {"run", Path("x.deck")}, "nothing to load: " + Path("x.deck")},
      {"media folder can't be made", {"run", "--media", Path("p.a") + "/media", Path("p.a")},
       "Can't create folder: " + Path("p.a") + "/media"},
      // A saved machine to resume: it is the whole starting point, and it
      // must be whole.
      {"resume with a program", {"run", "--resume", Path("p.txt"), Path("p.a")}, "give no PROGRAM"},
      {"resume a missing machine", {"run", "--resume", Path("none.dravik")},
       "Can't open the saved machine " + Path("none.dravik") + ": No such file or directory"},
      {"resume a damaged machine", {"run", "--resume", Path("p.txt")},
       "Can't open the saved machine " + Path("p.txt") + ": not a saved machine"},
      {"save the machine over the program", {"run", "--save-machine", Path("p.a"), Path("p.a")},
       "--save-machine " + Path("p.a") + " is the input"},
      {"state over the resumed machine", {"run", "--resume", Path("p.txt"), "--state", Path("p.txt")},
       "--state " + Path("p.txt") + " is the saved machine"},
      {"save the machine over a tape",
       {"run", "--save-machine", Path("t.tape"), "--tape", "1=" + Path("t.tape"), Path("p.a")}, "is mounted on tape 1"},
  };
  Write("x.deck", "");
  Write("empty.a", "# nothing but a comment\n");
  Write("inc.a", "  stop 5\n");
  Write("main.a", "  incl inc.a\n");
  Write("q.pl0", "begin print 1 end.\n");
  Write("out.a", "the tape's words");
  Write("p2.a", "  stop\n");
  Write("media/scratch-1.tape", "the first run's tape");
  Write("t.tape", "tape words");
  Write("p.txt", "1\n");
  ASSERT_EQ(mkfifo(Path("fifo.a").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(Path("fifo.pl0").c_str(), 0666), 0);
  std::filesystem::create_hard_link(Path("p.a"), Path("hard.a"));
  std::filesystem::create_hard_link(Path("p.txt"), Path("hard.deck"));
  Write("long.a", "  stop 1  # " + std::string(1200, 'x') + "\n");
  Write("big.pl0", "begin print 34359738368 end.\n");
  Write("bad.txt", "1\n9\n");
  std::filesystem::create_directories(Path("sub/out.a"));
  Write("sub/x.pl0", "begin print 1 end.\n");
  std::filesystem::create_directories(Media());
  Write("media/card-reader.deck", "an old deck");
  Write("media/scratch-1.tape", "the first run's tape");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--media", Media()});
    // A FIFO nobody reads must be refused, never waited on: the time limit
    // only keeps a fault from holding the suite.
    Result r = RunWith("timeout -k 5 60", args, Path("stdout"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.errLine), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A failed assembly leaves nothing for the reader to read.
  EXPECT_EQ(Read(Media() + "/card-reader.deck"), "");
  EXPECT_FALSE(std::filesystem::exists(Path("out.deck")));
  EXPECT_FALSE(std::filesystem::exists(Path("q.deck")));
  // The refused outputs are untouched.
  EXPECT_EQ(Read(Path("p.a")), "  stop\n");
  EXPECT_EQ(Read(Path("t.tape")), "tape words");
  EXPECT_EQ(Read(Path("p.txt")), "1\n");
  EXPECT_EQ(Read(Path("long.a")).size(), 1213u);
  EXPECT_EQ(Read(Path("inc.a")), "  stop 5\n");
  EXPECT_EQ(Read(Path("out.a")), "the tape's words");
  EXPECT_EQ(Read(Media() + "/scratch-1.tape"), "the first run's tape");
  EXPECT_FALSE(std::filesystem::exists(Path("n.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("m.map")));
  EXPECT_FALSE(std::filesystem::exists(Path("d.deck")));
  EXPECT_FALSE(std::filesystem::exists(Media() + "/card-punch.deck"));
  EXPECT_FALSE(std::filesystem::exists(Media() + "/drum-1.drum"));
}

// A byte-order mark is skipped; "\\" is an ordinary character in a file
// name, so the program compiled is the one that runs; the compiler's
// scratch name is its own and leaves the user's files alone.
TEST_F(Cli, SourcesAreTakenAsTheyAre) {
  Write("bom.a", "\xEF\xBB\xBF  stop 4\n");
  Result r = Run({"run", "--direct", "--media", Media(), "--log", "/dev/null", "--state",
                  Path("state.json"), Path("bom.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State("ic"), "4");

  Write("a\\b.pl0", "var x;\nbegin x := 7; print x end.\n");
  Write("out.a", "  stop 9  # stale\n");
  Write("out2.a", "the user's own");
  r = Run({"run", "--media", Media(), "--log", "/dev/null", Path("a\\b.pl0")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7\n");
  EXPECT_EQ(Read(Path("out2.a")), "the user's own");
}

TEST_F(Cli, DefaultMediaFolderThatCannotBeMadeExitsWith2) {
  Write("p.a", "  stop\n");
  Write("blocker", "a file where a folder should be");
  Result r = RunWith("XDG_DATA_HOME=" + Quote(Path("blocker")), {"run", "--direct", Path("p.a")},
                     Path("stdout"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Can't create folder: " + Path("blocker") + "/701/io-components"),
            std::string::npos) << r.err;
}

// The reader's own deck given as the program is already in the reader: it
// is run, not copied onto itself and emptied.
TEST_F(Cli, ReadersOwnDeckRunsInPlace) {
  Write("sum.a", std::string(kLoader) + kSum);
  std::filesystem::create_directories(Media());
  ASSERT_EQ(Run({"asm", Path("sum.a"), Media() + "/card-reader.deck"}).status, 0);
  const std::string deck = Read(Media() + "/card-reader.deck");
  ASSERT_FALSE(deck.empty());
  Result r = Run({"run", "--media", Media(), "--state", Path("state.json"),
                  Media() + "/card-reader.deck"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State("ac"), "{\"sign\":0,\"magnitude\":18}");
  EXPECT_EQ(Read(Media() + "/card-reader.deck"), deck);
  // Log lines name the media folder the run was given.
  EXPECT_NE(r.err.find("Reading from " + Media() + "/card-reader.deck\n"), std::string::npos);
}

// A reader's deck, or a tape, that is not a regular file is refused by
// name; nothing blocks in open() and nothing reads a device without end.
TEST_F(Cli, MediaThatAreNotFilesAreRefused) {
  Write("p.a", "  stop\n");
  std::filesystem::create_directories(Media());
  ASSERT_EQ(mkfifo((Media() + "/card-reader.deck").c_str(), 0666), 0);
  Result r = Run({"run", "--media", Media(), "--log", Path("log.txt"), Path("p.a")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the card reader's deck " + Media() + "/card-reader.deck is not a regular file"),
            std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_fifo(Media() + "/card-reader.deck"));

  // A symbolic link to /dev/zero mounted as a saved tape, reached only
  // through the program: refused at its selection, the machine stops with
  // a copy check.
  std::filesystem::create_symlink("/dev/zero", Path("zero.tape"));
  Write("t.a", "  read 256\n  -copy 100\n  stop 1\n");
  r = Run({"run", "--direct", "--media", Path("media2"), "--log", Path("log.txt"), "--tape",
           "1=" + Path("zero.tape"), Path("t.a")});
  EXPECT_EQ(r.status, 2);   // refused before the run: the tape is not a file
  EXPECT_NE(r.err.find("(not a regular file)"), std::string::npos) << r.err;
  // The same link put in the media folder as a scratch tape's name: a new
  // scratch tape takes the link's place (it never writes through a link),
  // and the run reads an empty tape.
  std::filesystem::create_directories(Path("media2"));
  std::filesystem::create_symlink("/dev/zero", Path("media2/scratch-1.tape"));
  r = Run({"run", "--direct", "--media", Path("media2"), "--log", Path("log.txt"), "--scratch", "1",
           Path("t.a")});
  EXPECT_EQ(r.status, 1) << r.err;   // a copy check: nothing on the tape
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("media2/scratch-1.tape"))));
  // A FIFO there is refused before the run.
  std::filesystem::remove(Path("media2/scratch-1.tape"));
  ASSERT_EQ(mkfifo(Path("media2/scratch-1.tape").c_str(), 0666), 0);
  r = Run({"run", "--direct", "--media", Path("media2"), "--log", Path("log.txt"), "--scratch", "1",
           Path("t.a")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Can't create scratch tape " + Path("media2") +
                       "/scratch-1.tape: not a regular file"),
            std::string::npos) << r.err;
}

// --- output lost ---------------------------------------------------------------------------

// Punches `cards` cards and prints one line, then stops.
std::string PunchAndPrint(int cards) {
  std::string source = "  radd n\nloop write 1024\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  sub one\n  trzero done\n  store n\n  tr loop\ndone write 512\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  stop 1\nn hword " + std::to_string(cards) + "\none hword 1\nw word 1\n";
  return source;
}

TEST_F(Cli, LostOutputExitsWith5) {
  Write("p.a", PunchAndPrint(100));   // 19,200 bytes of cards
  Write("tape.a", "  write 256\n  -copy 100\n  stop 1\n");
  std::filesystem::create_directories(Media());
  ASSERT_EQ(Run({"asm", Path("p.a"), Path("p.deck")}).status, 0);
  struct Case {
    const char* name;
    std::string prefix;   // a shell prefix: the file-size limit stands for a full disk
    std::vector<std::string> args;
    std::string out;      // standard output
    std::string errLine;  // "" when the limit leaves standard error no room either
  };
  const Case cases[] = {
      {"full disk under the punch", "ulimit -f 16;",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", Path("p.a")}, Path("stdout"),
       "failed on " + Media() + "/card-punch.deck\n"},
      {"tape left empty but for a failed gap", "ulimit -f 0;",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--scratch", "1", Path("tape.a")},
       "/dev/null", ""},
      {"printed line on a full standard output", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", Path("p.a")}, "/dev/full",
       "printed line did not reach standard output"},
      {"log on a full disk", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/full", Path("p.a")}, Path("stdout"),
       "log text did not reach /dev/full"},
      {"listing on a full standard output", "", {"dump", Path("p.deck")}, "/dev/full",
       "the listing of " + Path("p.deck") + " did not reach standard output (No space left on device)"},
      {"state on a full disk", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--state", "/dev/full", Path("tape.a")},
       Path("stdout"), "output lost: --state /dev/full (No space left on device)"},
      {"memory on a full disk", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--memory", "/dev/full", Path("tape.a")},
       Path("stdout"), "output lost: --memory /dev/full (No space left on device)"},
      {"memory past the file-size limit", "ulimit -f 8;",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--memory", Path("memory.txt"), Path("tape.a")},
       Path("stdout"), "output lost: --memory " + Path("memory.txt") + " (File too large)"},
      {"printer PDF on a full disk", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--printer-pdf", "/dev/full", Path("p.a")},
       Path("stdout"), "output lost: --printer-pdf /dev/full (No space left on device)"},
      {"printer PDF on a full standard output", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--printer-pdf", "-", Path("p.a")},
       "/dev/full", "output lost: --printer-pdf standard output (No space left on device)"},
      {"trace on a full disk", "",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--trace", "/dev/full", Path("tape.a")},
       Path("stdout"), "trace text did not reach /dev/full (No space left on device)"},
      // Lost output outranks the instruction limit, and the state is still written.
      {"trace past the file-size limit", "ulimit -f 8;",
       {"run", "--direct", "--media", Media(), "--log", "/dev/null", "--max-instructions", "100000",
        "--trace", Path("trace.txt"), "--state", Path("state.json"), Path("loop.a")},
       Path("stdout"), "trace text did not reach " + Path("trace.txt") + " (File too large)"},
  };
  Write("loop.a", "loop tr loop\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = RunWith(c.prefix, c.args, c.out);
    EXPECT_EQ(r.status, 5) << r.err;
    if (!c.errLine.empty()) {
      EXPECT_NE(r.err.find(c.errLine), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(Read(Media() + "/scratch-1.tape"), "");
  EXPECT_EQ(State("instructions"), "100000");
  // The same runs with room to write succeed (from an empty punch: it
  // keeps its cards from run to run).
  std::filesystem::remove(Media() + "/card-punch.deck");
  EXPECT_EQ(Run({"run", "--direct", "--media", Media(), "--log", "/dev/null", Path("p.a")}).status, 0);
  EXPECT_EQ(Read(Media() + "/card-punch.deck").size(), 100u * 192);
}

// A reader that goes away (| head -1) ends the run as SIGTERM does: the
// machine stops, the state is written, and the exit status says output
// was lost.
TEST_F(Cli, BrokenStandardOutputStopsTheRunAndSaves) {
  std::string source = "loop write 512\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  tr loop\nw word 1\n";
  Write("lines.a", source);
  const std::string command = "{ " + Tool() + " run --direct --media " + Quote(Media()) +
                              " --log /dev/null --state " + Quote(Path("state.json")) + " " +
                              Quote(Path("lines.a")) + "; echo $? >" + Quote(Path("status")) +
                              "; } | head -1 >" + Quote(Path("first"));
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Read(Path("status")), "5\n");
  EXPECT_EQ(Read(Path("first")).size(), 73u);
  EXPECT_EQ(State("stopped"), "true");
}

// --- two runs on one media folder ------------------------------------------------------------

// A second dravik-cli on a media folder in use is refused at its start,
// naming the first, and writes nothing there; the first runs on untouched.
TEST_F(Cli, SecondRunOnAMediaFolderInUseIsRefused) {
  // The first run writes a word on its saved tape, then loops.
  Write("loop.a", "  write 256\n  -copy w\nloop tr loop\nw word 5\n");
  Write("w.a", "  write 256\n  -copy w\n  stop 1\nw word 7\n");
  Write("p.a", "  stop\n");
  Write("p.txt", "1\n");
  Write("shared.tape", "");
  std::filesystem::create_directories(Media());
  Write("media/card-reader.deck", "the first run's deck");
  const std::string command =
      Tool() + " run --direct --paced --media " + Quote(Media()) + " --log " + Quote(Path("log1")) +
      " --state " + Quote(Path("state.json")) + " --tape 1=" + Quote(Path("shared.tape")) + " " +
      Quote(Path("loop.a")) + " & pid=$!; echo $pid >" +
      Quote(Path("pid")) + "; i=0; until grep -q 'Writing to' " + Quote(Path("log1")) +
      " 2>/dev/null || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done; " + Tool() +
      " run --media " + Quote(Media()) + " " + Quote(Path("p.a")) + " >/dev/null 2>" +
      Quote(Path("err2")) + "; echo $? >" + Quote(Path("status2")) + "; " +
      // A tool's output into the held folder, and a second run with a
      // folder of its own on the same saved tape.
      Tool() + " punch " + Quote(Path("p.txt")) + " " + Quote(Media() + "/card-reader.deck") +
      " >/dev/null 2>" + Quote(Path("err3")) + "; echo $? >" + Quote(Path("status3")) + "; " +
      Tool() + " run --direct --media " + Quote(Path("media2")) + " --tape 1=" + Quote(Path("shared.tape")) +
      " --log " + Quote(Path("log4")) + " " + Quote(Path("w.a")) + " >/dev/null 2>/dev/null; echo $? >" +
      Quote(Path("status4")) + "; kill -TERM $pid; wait $pid";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);   // the first run, stopped by SIGTERM
  std::string pid = Read(Path("pid"));
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  EXPECT_EQ(Read(Path("status2")), "2\n");
  EXPECT_EQ(Read(Path("err2")), "dravik-cli: The media folder " + Media() +
                                    " is in use by dravik-cli (pid " + pid + ")\n");
  EXPECT_EQ(Read(Media() + "/card-reader.deck"), "the first run's deck");
  EXPECT_EQ(Read(Path("status3")), "2\n");
  EXPECT_EQ(Read(Path("err3")), "dravik-cli: the deck " + Media() +
                                    "/card-reader.deck is in a media folder in use by dravik-cli (pid " +
                                    pid + ")\n");
  EXPECT_EQ(Read(Path("status4")), "1\n");   // refused at the selection: a copy check
  EXPECT_NE(Read(Path("log4")).find("*** Error opening I/O component: " + Path("shared.tape") +
                                    " (in use by another program)"),
            std::string::npos)
      << Read(Path("log4"));
  EXPECT_EQ(State("stopped"), "true");
  // Once the first has ended, the folder is free.
  EXPECT_EQ(Run({"run", "--direct", "--media", Media(), Path("p.a")}).status, 0);
}

// A standard output whose reader has stopped reading holds the worker in
// write() for ever: SIGTERM can't stop the machine between two
// instructions then, so the tool ends itself a few seconds after it, with
// its status, and the media folder is free again. The time limits only
// keep a fault from holding the suite.
TEST_F(Cli, StalledStandardOutputCantHoldTheToolAfterASignal) {
  std::string source = "loop write 512\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  tr loop\nw word 1\n";
  Write("lines.a", source);
  Write("p.a", "  stop\n");
  const std::string fifo = Path("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);   // held, never read
  ASSERT_GE(reader, 0);
  const std::string command = "timeout --preserve-status -k 30 2 " + Tool() + " run --direct --media " +
                              Quote(Media()) + " --log /dev/null " + Quote(Path("lines.a")) + " >" +
                              Quote(fifo) + "; echo $? >" + Quote(Path("status"));
  const int status = std::system(command.c_str());
  close(reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(Read(Path("status")), "130\n");
  EXPECT_EQ(Run({"run", "--direct", "--media", Media(), Path("p.a")}).status, 0);
}

// The same stall, ended by a second signal: with the deadline an hour
// away, only the second signal can end the tool. The test waits for the
// pipe to fill (the worker is then held in write()), then signals until
// the tool ends; a minute's cap keeps a fault from holding the suite.
TEST_F(Cli, ASecondSignalEndsAStalledToolAtOnce) {
  std::string source = "loop write 512\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  tr loop\nw word 1\n";
  Write("lines.a", source);
  const std::string fifo = Path("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);   // held, never read
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string tool = DRAVIK_BINARY_DIR "/dravik-cli", media = Media(), program = Path("lines.a");
  setenv("DRAVIK_FORCED_END_SECONDS", "3600", 1);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(fifo.c_str(), O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(99);
    execl(tool.c_str(), tool.c_str(), "run", "--direct", "--media", media.c_str(), "--log",
          "/dev/null", program.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  unsetenv("DRAVIK_FORCED_END_SECONDS");
  ASSERT_GE(child, 0);
  int status = 0;
  bool ended = false;
  for (int filled = 0, waiting = 0; filled < capacity && !ended && waiting < 600; ++waiting) {
    ASSERT_EQ(ioctl(reader, FIONREAD, &filled), 0);
    if (filled < capacity) usleep(100000);
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  ASSERT_FALSE(ended) << "the tool ended before its output stalled, status " << status;
  for (int waiting = 0; !ended && waiting < 600; ++waiting) {
    kill(child, SIGTERM);
    usleep(100000);
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(reader);
  ASSERT_TRUE(ended) << "the tool did not end after a second signal";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

// A new medium (the reader's deck a program is assembled into, a scratch
// tape) replaces a symbolic link in its place, never the kept file the
// link names; a unit writing during the run writes through its link.
TEST_F(Cli, NewMediaReplaceALinkNotItsTarget) {
  std::filesystem::create_directories(Media());
  Write("kept.deck", "a kept deck");
  Write("kept.tape", "a kept tape");
  Write("kept-punch.deck", "");
  std::filesystem::create_symlink(Path("kept.deck"), Media() + "/card-reader.deck");
  std::filesystem::create_symlink(Path("kept.tape"), Media() + "/scratch-1.tape");
  std::filesystem::create_symlink(Path("kept-punch.deck"), Media() + "/card-punch.deck");
  std::string source = std::string(kLoader) + "main write 1024\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  stop 1\nw word 3\n";
  Write("punch.a", source);
  Result r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--scratch", "1", Path("punch.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(Path("kept.deck")), "a kept deck");
  EXPECT_EQ(Read(Path("kept.tape")), "a kept tape");
  EXPECT_FALSE(std::filesystem::is_symlink(Media() + "/card-reader.deck"));
  EXPECT_FALSE(std::filesystem::is_symlink(Media() + "/scratch-1.tape"));
  EXPECT_TRUE(std::filesystem::is_symlink(Media() + "/card-punch.deck"));
  EXPECT_EQ(Read(Path("kept-punch.deck")).size(), 192u);   // the card, through the link
  // A deck copied into the reader, likewise.
  ASSERT_EQ(Run({"asm", Path("punch.a"), Path("punch.deck")}).status, 0);
  std::filesystem::remove(Media() + "/card-reader.deck");
  std::filesystem::create_symlink(Path("kept.deck"), Media() + "/card-reader.deck");
  r = Run({"run", "--media", Media(), "--log", Path("log.txt"), Path("punch.deck")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(Path("kept.deck")), "a kept deck");
}

TEST_F(Cli, HelpGoesToStandardOutput) {
  Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("dravik-cli run [OPTIONS] PROGRAM"), std::string::npos);
  EXPECT_EQ(Run({"run", "--help"}).status, 0);
  EXPECT_EQ(Run({}).status, 2);
}

// --- the deck commands -----------------------------------------------------------------

TEST_F(Cli, AsmDumpAndPunch) {
  Write("p.a", "  stop 1\n  stop 3\n");
  Result assembled = Run({"asm", Path("p.a"), Path("p.deck")});
  EXPECT_EQ(assembled.status, 0) << assembled.err;
  EXPECT_EQ(assembled.out, "");
  EXPECT_EQ(Read(Path("p.deck")).size(), 192u);

  Result dump = Run({"dump", Path("p.deck")});
  EXPECT_EQ(dump.status, 0);
  std::string expected = Path("p.deck") + "\n   0: + STOP     1   \t000001\n   1: + STOP     3   \t000003\n";
  EXPECT_EQ(dump.out.substr(0, expected.size()), expected);
  EXPECT_EQ(dump.out.size(), expected.size() + 46 * std::string("  47: + STOP     0   \t000000\n").size());

  Write("p.txt", "1\n3\n");
  Result punched = Run({"punch", "--log", Path("log.txt"), Path("p.txt"), Path("q.deck")});
  EXPECT_EQ(punched.status, 0) << punched.err;
  EXPECT_EQ(Read(Path("q.deck")), Read(Path("p.deck")));
  EXPECT_EQ(Read(Path("log.txt")), "1000003\n");
}

// --- through the cards -------------------------------------------------------------------

TEST_F(Cli, ProgramLoadsItselfFromTheCards) {
  Write("sum.a", std::string(kLoader) + kSum + "  res 100\n");   // more than one card
  Result r = Run({"run", "--media", Media(), "--state", Path("state.json"), "--memory",
                  Path("memory.txt"), Path("sum.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State("ac"), "{\"sign\":0,\"magnitude\":18}");
  EXPECT_NE(r.err.find("Load (read 2048; copy 0; tr 0)\n"), std::string::npos) << r.err;
  // Memory beyond the deck keeps the ones of RESET AND CLEAR MEMORY.
  std::vector<std::string> memory = MemoryLines();
  ASSERT_EQ(memory.size(), 4096u);
  EXPECT_EQ(memory[4095], "777777");
}

TEST_F(Cli, DeckFileRunsLikeItsSource) {
  Write("sum.a", std::string(kLoader) + kSum);
  ASSERT_EQ(Run({"asm", Path("sum.a"), Path("sum.deck")}).status, 0);
  Result r = Run({"run", "--media", Media(), "--state", Path("state.json"), Path("sum.deck")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State("ac"), "{\"sign\":0,\"magnitude\":18}");
  EXPECT_EQ(Read(Media() + "/card-reader.deck"), Read(Path("sum.deck")));
  // The log names the deck, as the console's does; an assembled program
  // names its source.
  const size_t cards = Read(Path("sum.deck")).size() / 192;
  const std::string count = " (" + std::to_string(cards) + (cards == 1 ? " card)\n" : " cards)\n");
  EXPECT_NE(r.err.find("Card reader loaded from " + Path("sum.deck") + count), std::string::npos) << r.err;
  r = Run({"run", "--media", Media(), Path("sum.a")});
  EXPECT_NE(r.err.find("Card reader loaded from " + Path("sum.a") + count), std::string::npos) << r.err;
}


// Prints "HI": WRITE 512 and 24 COPYs of the line's row words. H is rows
// 12-8 in column 1, I rows 12-9 in column 2; column 1 is bit 35 of a row's
// first word, column 2 bit 34.
std::string PrintHi() {
  std::string source = "  write 512\n";
  for (int word = 0; word < 24; ++word) {
    uint64_t bits = word == 0 ? 1ULL << 34          // row 9: I
                  : word == 2 ? 1ULL << 35          // row 8: H
                  : word == 22 ? 3ULL << 34         // row 12: H and I
                  : 0;
    source += "  -copy =u" + std::to_string(bits) + "\n";
  }
  return source + "  stop 1\n";
}

TEST_F(Cli, PrintedLinesGoToStandardOutput) {
  Write("hi.a", PrintHi() + "  write 512\n  stop 2\n");   // and a blank line at the end of the run
  Result r = Run({"run", "--direct", "--media", Media(), "--log", Path("log.txt"), Path("hi.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "HI\n");
  // The same through the cards.
  Write("hi.a", std::string(kLoader) + "main " + PrintHi().substr(2));
  r = Run({"run", "--media", Media(), "--log", Path("log.txt"), Path("hi.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "HI\n");
}

// The PDF's text, page by page, as pdftotext reads it at the 716's pitch,
// the left margin taken off: each page's lines, a blank line kept blank.
std::vector<std::vector<std::string>> PdfPages(const std::string& pdf) {
  const std::string command = "pdftotext -fixed 7.2 '" + pdf + "' -";
  std::vector<std::vector<std::string>> pages(1);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (size_t formFeed; (formFeed = line.find('\f')) != std::string::npos;) {
      pages.emplace_back();
      line.erase(formFeed, 1);
    }
    // The print positions begin 11 1/4 characters in from the sheet's edge.
    line = line.size() > 11 ? line.substr(11) : "";
    pages.back().push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  // pdftotext ends every page with a form feed and may give the last
  // rows of a page as blank lines.
  for (auto& page : pages) {
    while (!page.empty() && page.back().empty()) page.pop_back();
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --printer-pdf: the PDF holds the printed lines, each once and in order,
// and standard output has them as ever; with - the PDF alone.
TEST_F(Cli, PrinterPdfHoldsThePrintedLines) {
  for (const char* example : {"squares.a", "primes.pl0", "hanoi.pl0"}) {
    SCOPED_TRACE(example);
    const std::string source = Path(example);
    std::filesystem::copy_file(DRAVIK_SOURCE_DIR "/examples/" + std::string(example), source,
                               std::filesystem::copy_options::overwrite_existing);
    Result r = Run({"run", "--media", Media(), "--log", "/dev/null", "--printer-pdf", Path("paper.pdf"), source});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    std::vector<std::string> text;
    for (const auto& page : PdfPages(Path("paper.pdf"))) text.insert(text.end(), page.begin(), page.end());
    EXPECT_EQ(text, Lines(r.out));
  }
  // A run that ends at a debugger's stop in the middle of a line: the
  // half line, put out at the tool's exit, is on the paper too.
  {
    Result r = Run({"run", "--media", Media(), "--log", "/dev/null", "--max-instructions", "5000",
                    "--printer-pdf", Path("paper.pdf"), Path("squares.a")});
    ASSERT_EQ(r.status, 3) << r.err;
    std::vector<std::string> text;
    for (const auto& page : PdfPages(Path("paper.pdf"))) text.insert(text.end(), page.begin(), page.end());
    EXPECT_EQ(text, Lines(r.out));
  }
  // 300 numbered lines: five pages of 66 lines, the last one short.
  Write("lines.pl0", "var i;\nbegin i := 0; while i < 300 do begin i := i + 1; print i end end.\n");
  Result r = RunWith("", {"run", "--media", Media(), "--log", "/dev/null", "--printer-pdf", "-", Path("lines.pl0")},
                     Path("paper.pdf"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(Path("paper.pdf")).substr(0, 5), "%PDF-");
  const auto pages = PdfPages(Path("paper.pdf"));
  ASSERT_EQ(pages.size(), 5u);
  int expected = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(pages[p].size(), p < 4 ? 66u : 300u - 4 * 66) << "page " << p + 1;
    for (const std::string& line : pages[p]) {
      EXPECT_EQ(std::stoi(line), ++expected);
    }
  }
  EXPECT_EQ(expected, 300);
}

// A PL/0 program among the shipped examples compiles all the same: its
// out.a goes to the per-user folder, the log says so, the examples stay
// as they were; out.a there is still an output of the guard. pl0, run and
// run --direct alike (the console: tests/gui/components_test.cpp).
TEST_F(Cli, Pl0InTheShippedExamplesCompilesIntoThePerUserFolder) {
  std::filesystem::create_directories(Path("share/examples"));
  std::filesystem::create_directory_symlink(DRAVIK_SOURCE_DIR "/runtime", Path("share/runtime"));
  const std::string source = Write("share/examples/sum.pl0", "var a;\nbegin a := 20; print a + 22 end.\n");
  // In a folder of its own there, named after the source.
  const std::string outA =
      Pl0OutputPlaceFor(source, Path("data/dravik/pl0"), {Path("share/examples")}).path;
  ASSERT_EQ(outA.rfind(Path("data/dravik/pl0/sum-"), 0), 0u) << outA;
  const std::string note = "out.a for " + source + " is " + outA + " (the shipped examples are never written into)\n";
  const std::string prefix = "DRAVIK_DATA_DIR=" + Quote(Path("share")) + " DRAVIK_LIBRARY=";
  // run --direct compiles and assembles alike, and starts after the
  // self-loader (memory already holds the program).
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* printed;
  } cases[] = {
      {"pl0", {"pl0", source}, ""},
      {"run", {"run", "--media", Media(), source}, "42"},
      {"run --direct", {"run", "--direct", "--media", Media(), source}, "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(outA);
    Result r = RunWith(prefix, c.args, Path("stdout"));
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(outA));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(Path("share/examples/out.a")));
  }
  // The moved out.a meets the other outputs in the guard.
  Result r = RunWith(prefix, {"run", "--media", Media(), "--log", outA, source}, Path("stdout"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--log " + outA + " and the compiled program " + outA + " name the same file"),
            std::string::npos)
      << r.err;
  // Outside the examples, out.a stays beside its source, with no note.
  const std::string mine = Write("sum.pl0", "begin print 1 end.\n");
  r = RunWith(prefix, {"pl0", mine}, Path("stdout"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Path("out.a")));
  EXPECT_EQ(r.err.find("out.a for"), std::string::npos) << r.err;
}

// Two runs of PL/0 programs at once, in two processes, each run its own
// program: shipped examples (each with its out.a in the per-user folder)
// and two sources of one folder (one out.a between them), through the
// cards and --direct.
TEST_F(Cli, Pl0RunsAtOnceEachRunTheirOwnProgram) {
  std::filesystem::create_directories(Path("share/examples"));
  std::filesystem::create_directory_symlink(DRAVIK_SOURCE_DIR "/runtime", Path("share/runtime"));
  std::filesystem::create_directories(Path("mine"));
  const std::string prefix = "DRAVIK_DATA_DIR=" + Quote(Path("share")) + " DRAVIK_LIBRARY= ";
  // Programs long enough that compiling and assembling them take a while.
  std::string body = "var a;\nbegin a := 0;\n";
  for (int k = 0; k < 30; ++k) body += "  a := a + 1;\n";
  const std::string one = body + "  print a\nend.\n", two = body + "  print a * 2\nend.\n";
  const struct {
    const char* name;
    std::string first, second;
    const char* option;
  } cases[] = {
      {"two examples", Write("share/examples/one.pl0", one), Write("share/examples/two.pl0", two), "--symbols"},
      {"two examples, direct", Path("share/examples/one.pl0"), Path("share/examples/two.pl0"), "--direct"},
      {"one folder", Write("mine/one.pl0", one), Write("mine/two.pl0", two), "--symbols"},
      {"one folder, direct", Path("mine/one.pl0"), Path("mine/two.pl0"), "--direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script;
    for (int round = 0; round < 8; ++round) {
      for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(round) + "-" + std::to_string(k);
        script += prefix + Tool() + " run " + c.option + " --media " + Quote(Path("media-" + std::to_string(k))) +
                  " " + Quote(k == 0 ? c.first : c.second) + " >" + Quote(Path("out-" + n)) + " 2>" +
                  Quote(Path("err-" + n)) + "; echo $? >" + Quote(Path("status-" + n)) + " &\n";
      }
      script += "wait\n";
    }
    std::ofstream(Path("race.sh")) << script;
    ASSERT_EQ(std::system(("sh " + Quote(Path("race.sh"))).c_str()), 0);
    for (int round = 0; round < 8; ++round) {
      for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(round) + "-" + std::to_string(k);
        EXPECT_EQ(Read(Path("status-" + n)), "0\n") << Read(Path("err-" + n));
        EXPECT_EQ(Read(Path("out-" + n)), k == 0 ? "30\n" : "60\n") << Read(Path("err-" + n));
      }
    }
  }
}

// The punch is a stacker from run to run: a second run's cards follow the
// first run's (the console: Save Deck or Empty Punch takes them out).
TEST_F(Cli, RunsAddToThePunchsCards) {
  std::string source = std::string(kLoader) + "main write 1024\n";
  for (int i = 0; i < 24; ++i) source += "  -copy w\n";
  source += "  stop 1\nw word 3\n";
  Write("punch.a", source);
  for (size_t cards : {1u, 2u}) {
    Result r = Run({"run", "--media", Media(), "--log", Path("log.txt"), Path("punch.a")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(Media() + "/card-punch.deck").size(), cards * 192);
  }
}

TEST_F(Cli, SenseSwitchesAndLights) {
  Write("sense.a", "  sense 65\n  sense 71\n  stop 1\n  stop 2\n");
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    std::vector<std::string> args = {"run", "--direct", "--media", Media(), "--log", Path("log.txt"),
                                     "--state", Path("state.json"), Path("sense.a")};
    if (on) args.insert(args.begin() + 1, {"--sense", "3"});
    EXPECT_EQ(Run(args).status, 0);
    EXPECT_EQ(State("ic"), on ? "2" : "1");
    EXPECT_EQ(State("senseLights"), "[true,false,false,false]");
  }
}

TEST_F(Cli, TapesScratchAndLoad) {
  Write("w.a", "  write 257\n  -copy =u5\n  stop 1\n");
  Result r = Run({"run", "--direct", "--media", Media(), "--log", Path("log.txt"), "--scratch", "2",
                  Path("w.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string tape = Read(Media() + "/scratch-2.tape");
  ASSERT_GE(tape.size(), 8u);
  EXPECT_EQ(tape.substr(0, 8), std::string("\x05\0\0\0\0\0\0\0", 8));

  // LOAD from tape 1: its first word holds STOP 5 and goes to hwords 0 and 1.
  FILE* saved = std::fopen(Path("prog.tape").c_str(), "wb");
  WriteDeckWord(saved, uint64_t{Instr(0, OP_STOP, 5)} << 18);
  std::fclose(saved);
  r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--state", Path("state.json"),
           "--tape", "1=" + Path("prog.tape"), "--load", "tape"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State("ic"), "5");
  EXPECT_NE(Read(Path("log.txt")).find("Load (read 256; copy 0; tr 0)\n"), std::string::npos);
}

// The program's last COPY to the tape is followed by a WRITE to the
// printer: the end of the run still ends the tape's record with its gap.
TEST_F(Cli, EndOfRunEndsTheRecordOfATapeNoLongerSelected) {
  Write("w.a", "  write 256\n  -copy w\n  write 512\n  stop 1\nw word 5\n");
  Result r = Run({"run", "--direct", "--media", Media(), "--log", Path("log.txt"), "--scratch", "1",
                  Path("w.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string tape = Read(Media() + "/scratch-1.tape");
  ASSERT_EQ(tape.size(), 16u);
  uint64_t words[2] = {};
  for (int i = 0; i < 2; ++i) {
    for (int b = 7; b >= 0; --b) words[i] = words[i] << 8 | static_cast<unsigned char>(tape[8 * i + b]);
  }
  EXPECT_EQ(words[0], 5u);
  EXPECT_EQ(words[1], EOR_GAP);
}

// --- the debugger -------------------------------------------------------------------

// The trace a program gives when the machine is stepped one instruction at
// a time in this process, prepared as the tool prepares it: assembled to
// the reader's deck (or straight into memory), loaded, run to its stop.
// With `symbols`, the trace lines end with the names the source map gives.
std::string SteppedTrace(const std::string& source, const std::string& media, bool direct,
                         bool symbols = false) {
  Machine m;
  Units& units = AttachUnits(m, media);
  PanelPowerOn(m);
  const AsmResult assembled = AssembleSource(source, AsmOptions{DRAVIK_SOURCE_DIR "/runtime"});
  EXPECT_TRUE(assembled.ok) << assembled.error;
  if (symbols) SetAddressNames(m, BuildSourceMap(assembled));
  if (direct) {
    std::copy(assembled.image.begin(), assembled.image.end(), m.memory);
  } else {
    EXPECT_TRUE(units.EnsureMediaFolder());
    std::string error;
    EXPECT_TRUE(WriteAssembledDeck(assembled, units.ReaderDeckPath(), &error)) << error;
    units.ResetCardReader();
    ResetAndClear(m);
    EXPECT_TRUE(PanelLoadPrepare(m));
  }
  m.stopped = false;
  std::string trace;
  for (int n = 0; n < 100000 && !m.stopped; ++n) {
    const uint32_t location = m.ic;
    m.ir = m.memory[location];
    ExecuteInstruction(m, false);
    trace += TraceLine(m, location, static_cast<uint32_t>(m.ir));
  }
  units.CloseAll();
  return trace;
}

TEST_F(Cli, TraceMatchesTheMachineSteppedOneInstructionAtATime) {
  struct Case {
    const char* name;
    std::string source;
    bool direct;
    bool symbols;
  };
  const Case cases[] = {
      {"sum", std::string("  tr main\n") + kSum, true, false},
      {"printer from the cards", std::string(kLoader) + "main " + PrintHi().substr(2), false, false},
      {"sum with names", std::string("  tr main\n") + kSum, true, true},
      {"printer from the cards with names", std::string(kLoader) + "main " + PrintHi().substr(2),
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Write("p.a", c.source);
    const std::string expected = SteppedTrace(source, Path("reference-media"), c.direct, c.symbols);
    ASSERT_FALSE(expected.empty());
    if (c.symbols) {
      ASSERT_NE(expected.find("  main p.a:"), std::string::npos) << expected;
    }
    std::vector<std::string> args = {"run", "--media", Media(), "--log", Path("log.txt"),
                                     "--trace", Path("trace.txt"), source};
    if (c.direct) args.insert(args.begin() + 1, "--direct");
    if (c.symbols) args.insert(args.begin() + 1, "--symbols");
    Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(Path("trace.txt")), expected);
    // "-" is standard error; --history puts the last lines into the log.
    *(std::find(args.begin(), args.end(), "--trace") + 1) = "-";
    args.insert(args.begin() + 1, {"--history", "3"});
    r = Run(args);
    EXPECT_EQ(r.err, expected);
    size_t lastThree = expected.size() - 1;
    for (int i = 0; i < 3; ++i) lastThree = expected.rfind('\n', lastThree - 1);
    EXPECT_NE(Read(Path("log.txt")).find("Last 3 instructions:\n" + expected.substr(lastThree + 1)),
              std::string::npos);
  }
}

TEST_F(Cli, BreakAndWatchStopTheRunWithStatus4) {
  // 0 tr main; main at 1: -radd a, -add b, -store c (4), stop 7 (5); a at 6.
  Write("sum.a", std::string("  tr main\n") + kSum);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int status;
    const char* logLine;
    const char* ic;
    const char* debugStop;
  };
  const Case cases[] = {
      {"break, decimal", {"--break", "3"}, 4, "Breakpoint at 3\n", "3", "\"breakpoint\""},
      {"break, octal", {"--break", "04"}, 4, "Breakpoint at 4\n", "4", "\"breakpoint\""},
      {"break at the start address does not hold", {"--break", "0"}, 0, "Stopped\n", "7",
       "\"none\""},
      {"watch the full word's odd half", {"--watch", "11"}, 4,
       "Watchpoint 11 changed by the instruction at 3 ", "4", "\"watchpoint\""},
      {"watch a cell nothing changes", {"--watch", "6"}, 0, "Stopped\n", "7", "\"none\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", "--direct", "--media", Media(), "--log",
                                     Path("log.txt"), "--state", Path("state.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("sum.a"));
    Result r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(Read(Path("log.txt")).find(c.logLine), std::string::npos) << Read(Path("log.txt"));
    EXPECT_EQ(State("ic"), c.ic);
    EXPECT_EQ(State("debugStop"), c.debugStop);
  }
}

// Breakpoints and watchpoints by name on the gcd example, the addresses
// taken from its map made here; with --symbols the messages and the STOP
// line end with the names.
TEST_F(Cli, BreakAndWatchByName) {
  std::filesystem::copy_file(DRAVIK_SOURCE_DIR "/examples/gcd.pl0", Path("gcd.pl0"));
  const Pl0Result compiled = CompilePl0(Path("gcd.pl0"));
  ASSERT_TRUE(compiled.ok) << compiled.error;
  std::string error;
  ASSERT_TRUE(WritePl0Output(Path("gcd.pl0"), compiled.text, &error)) << error;
  const AsmResult assembled = AssembleSource(Path("out.a"), AsmOptions{DRAVIK_SOURCE_DIR "/runtime"});
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const auto map = BuildSourceMap(assembled);
  const auto at = [&](const char* name) {
    uint32_t address = 0;
    std::string why;
    EXPECT_TRUE(map->ResolveCode(name, &address, &why)) << why;
    return std::to_string(address);
  };
  const auto cell = [&](const char* name) {
    DebugWords words;
    DebugPlace place;
    std::string why;
    EXPECT_TRUE(ParseDebugWords(name, &words, &why) &&
                ResolveDebugPoint(DebugPointKind::kWatchpoint, words, map.get(), &place, &why))
        << why;
    return place.addresses.empty() ? std::string() : std::to_string(place.addresses[0]);
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string logLine;
    std::string ic;
  };
  const Case cases[] = {
      {"break at a label", {"--break", "gcd.1"}, "Breakpoint at " + at("gcd.1") + "\n", at("gcd.1")},
      {"break at a PL/0 line", {"--break", "gcd.pl0:18"}, "Breakpoint at " + at("gcd.pl0:18") + "\n",
       at("gcd.pl0:18")},
      {"break at a line of the library", {"--break", "stack.a:34"},
       "Breakpoint at " + at("stack.a:34") + "\n", at("stack.a:34")},
      {"break with names", {"--symbols", "--break", "gcd.pl0:18"},
       "Breakpoint at " + at("gcd.pl0:18") + "  " + map->NearestLabel(std::stoul(at("gcd.pl0:18"))) +
           " gcd.pl0:18\n",
       at("gcd.pl0:18")},
      // t's first value (147) and a's (1071) change the right half of
      // their full words.
      {"watch a variable", {"--watch", "t"},
       "Watchpoint " + std::to_string(std::stoul(cell("t")) + 1) + " changed by the instruction at ", ""},
      {"watch a variable with names", {"--symbols", "--watch", "a"},
       " (a) changed by the instruction at ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", "--media", Media(), "--log", Path("log.txt"), "--state",
                                     Path("state.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("gcd.pl0"));
    Result r = Run(args);
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string log = Read(Path("log.txt"));
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    if (!c.ic.empty()) {
      EXPECT_EQ(State("ic"), c.ic);
    }
    EXPECT_EQ(r.out, "") << "stopped before the first print";
  }
  // The watched line of `a := 1071` names its PL/0 line.
  Result r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--symbols", "--watch", "a",
                  Path("gcd.pl0")});
  EXPECT_NE(Read(Path("log.txt")).find(" gcd.pl0:27\n"), std::string::npos) << Read(Path("log.txt"));
  // Run to its end with names: the STOP line names the STOP.
  r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--symbols", Path("gcd.pl0")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Read(Path("log.txt")).find(" gcd.pl0:31\nStopped\n"), std::string::npos) << Read(Path("log.txt"));

  // Unknown names and lines that made no code: status 2, the name in the message.
  struct Bad {
    std::vector<std::string> options;
    std::string message;
  };
  const Bad bad[] = {
      {{"--break", "nowhere"}, "--break nowhere: no label nowhere in the program"},
      {{"--break", "gcd.pl0:12"}, "--break gcd.pl0:12: gcd.pl0:12 made no code"},
      {{"--break", "other.pl0:3"}, "--break other.pl0:3: no source file other.pl0 in the program"},
      {{"--watch", "zz"}, "--watch zz: no variable or label zz in the program"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.message);
    std::vector<std::string> args = {"run", "--media", Media()};
    args.insert(args.end(), b.options.begin(), b.options.end());
    args.push_back(Path("gcd.pl0"));
    r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

// The map written with the deck is used when the deck is run from disk;
// beside another deck it is ignored, with one warning.
TEST_F(Cli, DeckMapIsUsedOnlyForItsDeck) {
  Write("sum.a", std::string(kLoader) + kSum);
  Result r = Run({"asm", Path("sum.a"), Path("sum.deck"), "--map", Path("sum.deck.map")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Read(Path("sum.deck.map")).rfind("dravik-map 1\n", 0), 0u);
  r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--symbols", "--break", "main",
           Path("sum.deck")});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(Read(Path("log.txt")).find("  main sum.a:"), std::string::npos) << Read(Path("log.txt"));

  // Another program in the deck: the map no longer fits.
  Write("other.a", std::string(kLoader) + kSum + "  stop 9\n");
  ASSERT_EQ(Run({"asm", Path("other.a"), Path("sum.deck")}).status, 0);
  r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--symbols", Path("sum.deck")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = Read(Path("log.txt"));
  const std::string warning = "Source map " + Path("sum.deck.map") +
                              " ignored: made for another deck (its size or checksum differs)";
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning), log.rfind(warning));
  EXPECT_EQ(log.find("sum.a:"), std::string::npos) << log;
  // And a name needs a map.
  r = Run({"run", "--media", Media(), "--break", "main", Path("sum.deck")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--break main: no source names for main"), std::string::npos) << r.err;

  // The map is an output like the others: never one of the inputs, never
  // another output.
  r = Run({"asm", Path("sum.a"), Path("sum.deck"), "--map", Path("sum.a")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Read(Path("sum.a")), std::string(kLoader) + kSum);
  r = Run({"run", "--media", Media(), "--map", Path("log.txt"), "--log", Path("log.txt"), Path("sum.a")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the same file"), std::string::npos) << r.err;
}

// asm --listing: the headless listing, into a file or on standard output;
// an output like the others, and asm's alone.
TEST_F(Cli, AsmWritesTheListing) {
  Write("inc.a", ".more stop 2\n");
  Write("sum.a", std::string(kSum) + "  incl inc.a\n");
  std::string error;
  const std::string listing = ListSource(Path("sum.a"), "", &error);
  ASSERT_EQ(error, "");
  Result r = Run({"asm", Path("sum.a"), Path("sum.deck"), "--listing", Path("sum.lst")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(Path("sum.lst")), listing);
  r = Run({"asm", Path("sum.a"), Path("sum.deck"), "--listing", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listing);

  struct Refused {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const Refused refused[] = {
      {"the deck", {"asm", Path("sum.a"), Path("sum.deck"), "--listing", Path("sum.deck")}, "name the same file"},
      {"the source", {"asm", Path("sum.a"), Path("sum.deck"), "--listing", Path("sum.a")},
       "--listing " + Path("sum.a") + " is the input"},
      {"an incl file", {"asm", Path("sum.a"), Path("sum.deck"), "--listing", Path("inc.a")},
       "--listing " + Path("inc.a") + " is a file the program reads"},
      {"another command", {"run", "--media", Media(), "--listing", Path("x.lst"), Path("sum.a")},
       "--listing is an option of asm only"},
      {"a failed assembly", {"asm", Write("bad.a", "  bogus 1\n"), Path("bad.deck"), "--listing", Path("bad.lst")},
       "Assembly Error: " + Path("bad.a") + ":1: "},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read(Path("sum.a")), std::string(kSum) + "  incl inc.a\n");
  EXPECT_EQ(Read(Path("inc.a")), ".more stop 2\n");
  EXPECT_FALSE(std::filesystem::exists(Path("x.lst")));
  EXPECT_FALSE(std::filesystem::exists(Path("bad.lst")));
}

// A program that starts through the run-time library's loader: every watch
// waits for the loader to hand over (the loader fills the cells first), and
// a watch on a full-word label sees a change of either half.
TEST_F(Cli, WatchOnACardLoadedProgramHoldsFromTheHandOver) {
  Write("count.a",
        "        incl self-load.a\n"
        "main    -radd count\n"
        "        -add one\n"
        "        -store count\n"
        "        tr main\n"
        "count   word 0\n"
        "one     word 1\n");
  // main is hword 36, the first after the loader; count is 40 and 41.
  const struct {
    const char* words;
    const char* logLine;
  } kCases[] = {
      {"count", "Watchpoint 41 changed by the instruction at 38 (0000000 to 0000001)\n"},
      {"41", "Watchpoint 41 changed by the instruction at 38 (0000000 to 0000001)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    for (const bool direct : {false, true}) {
      std::vector<std::string> args = {"run", "--media", Media(), "--log", Path("log.txt"), "--watch", c.words,
                                       "--max-instructions", "100000", Path("count.a")};
      if (direct) args.insert(args.begin() + 1, "--direct");
      Result r = Run(args);
      EXPECT_EQ(r.status, 4) << r.err;
      const std::string log = Read(Path("log.txt"));
      EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
      EXPECT_EQ(log.find("Watchpoint"), log.rfind("Watchpoint")) << log;
    }
  }
  // A name this program does not have, and a 20-digit address: refused
  // before the run.
  for (const auto& [option, words, message] :
       {std::tuple{"--watch", "total", "--watch total: no variable or label total in the program"},
        std::tuple{"--break", "12345678901234567890",
                   "--break 12345678901234567890: an address from 0 to 4095 (07777), not 12345678901234567890"},
        std::tuple{"--watch", "count.a:3", "--watch count.a:3: a watchpoint is on an address, a label or a "
                                           "variable, not a source line (count.a:3)"}}) {
    SCOPED_TRACE(words);
    Result r = Run({"run", "--media", Media(), option, words, Path("count.a")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

// A COPY from the cards counts as a change of the cells it fills.
TEST_F(Cli, WatchSeesACopyFromTheCards) {
  Write("hi.a", std::string(kLoader) + "main " + PrintHi().substr(2));
  Result r = Run({"run", "--media", Media(), "--log", Path("log.txt"), "--watch", "5",
                  Path("hi.a")});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(Read(Path("log.txt")).find("Watchpoint 5 changed by the instruction at 1 "),
            std::string::npos)
      << Read(Path("log.txt"));
}

TEST_F(Cli, DebuggerOptionsCheckTheirValues) {
  Write("p.a", "  stop 1\n");
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--break", "4096"}, {"--break", "08"},
                                              {"--watch", "x"}, {"--watch", "-1"},
                                              {"--history", "0"}, {"--trace", ""}}) {
    SCOPED_TRACE(bad[0] + " " + bad[1]);
    Result r = Run({"run", "--direct", "--media", Media(), bad[0], bad[1], Path("p.a")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
  }
  Result r = Run({"run", "--direct", "--media", Media(), "--trace", Path("no/such/dir/t"),
                  Path("p.a")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("can't write --trace " + Path("no/such/dir/t") + " (No such file or directory)"),
            std::string::npos) << r.err;
  r = Run({"--help"});
  for (const char* option : {"--trace", "--history", "--break", "--watch", "4 breakpoint"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

// A READ of a drum with no file ends in a copy check; the machine saved
// there and resumed then WRITEs the drum: the drum's file is made and the
// word reaches it (the unit named its file without having it open).
TEST_F(Cli, DrumWrittenAfterACopyCheckAndResumeKeepsItsWord) {
  Write("p.a",
        "  read 128\n"
        "  copy val\n"     // no drum file: copy check, the run stops
        "  write 128\n"
        "  -copy val\n"
        "  stop 1\n"
        "val word 5\n");
  Result r = Run({"run", "--direct", "--media", Media(), "--save-machine", Path("s.dravik"), Path("p.a")});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("*** Copy check - not ready"), std::string::npos) << r.err;
  r = Run({"run", "--media", Media(), "--resume", Path("s.dravik")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string drum = Read(Media() + "/drum-1.drum");
  ASSERT_EQ(drum.size(), 8u) << r.err;
  const uint64_t word = DecodeUnitWord(reinterpret_cast<const unsigned char*>(drum.data()));
  EXPECT_EQ(word, PackWord(0, 5));
}

// A run stopped by the debugger (the instruction limit after K, a
// breakpoint) with --save-machine and taken up again with --resume prints
// the same lines and leaves the same media, --state and --memory as the
// run in one go, wherever the stop fell: between records, or with a card
// half read, a line half sent or a tape record half written. The state
// after the resumed run has no stop of the first segment's. Without
// --save-machine the half-made line is printed at exit.
TEST_F(Cli, SavedAtKAndResumedIsTheRunInOneGo) {
  const std::string examples = DRAVIK_SOURCE_DIR "/examples/";
  struct Stop {
    std::vector<std::string> options;   // the first segment's
    int status;
  };
  auto limit = [](uint64_t k) { return Stop{{"--max-instructions", std::to_string(k)}, 3}; };
  struct Case {
    const char* program;
    std::vector<std::string> options;
    std::vector<Stop> stops;
  };
  const Case cases[] = {
      {"squares.a", {}, {limit(100), limit(1672), limit(2458), limit(12283), limit(23287),
                         Stop{{"--break", "print.a:copyloop"}, 4}}},
      {"drum.a", {}, {limit(2224), limit(2696), limit(5056), limit(6826)}},
      {"tape-backwards.a", {"--scratch", "1"}, {limit(1500), limit(3025), limit(3220), limit(7315), limit(10630)}},
  };
  // Each medium's name, size and a hash of its bytes (the lock file holds a
  // process id).
  auto mediaFiles = [](const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      const std::string bytes = Read(entry.path());
      if (name != "in-use.lock") {
        files.push_back(name + " " + std::to_string(bytes.size()) + " " +
                        std::to_string(std::hash<std::string>{}(bytes)));
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  for (const Case& c : cases) {
    const std::string name = c.program;
    std::vector<std::string> oneGo = {"run", "--media", Path(name + "-one-go")};
    oneGo.insert(oneGo.end(), c.options.begin(), c.options.end());
    oneGo.insert(oneGo.end(), {"--state", Path("state.json"), "--memory", Path("memory.txt"),
                               examples + c.program});
    const Result whole = Run(oneGo);
    ASSERT_EQ(whole.status, 0) << c.program << whole.err;
    const std::string state = Read(Path("state.json"));
    const std::string memory = Read(Path("memory.txt"));
    const auto media = mediaFiles(Path(name + "-one-go"));
    for (const Stop& stop : c.stops) {
      const std::string at = stop.options[0] + " " + stop.options[1];
      SCOPED_TRACE(std::string(c.program) + " saved at " + at);
      const std::string folder = Path(name + "-" + std::to_string(&stop - c.stops.data()));
      const std::string saved = Path("machine.dravik");
      std::vector<std::string> first = {"run", "--media", folder, "--save-machine", saved};
      first.insert(first.end(), stop.options.begin(), stop.options.end());
      first.insert(first.end(), c.options.begin(), c.options.end());
      first.push_back(examples + c.program);
      const Result before = Run(first);
      ASSERT_EQ(before.status, stop.status) << before.err;
      const Result after = Run({"run", "--media", folder, "--resume", saved, "--save-machine", saved,
                                "--state", Path("state.json"), "--memory", Path("memory.txt")});
      ASSERT_EQ(after.status, 0) << after.err;
      EXPECT_EQ(before.out + after.out, whole.out);
      EXPECT_EQ(Read(Path("state.json")), state);
      EXPECT_EQ(Read(Path("memory.txt")), memory);
      EXPECT_EQ(mediaFiles(folder), media);
      // The machine saved at the end of the resumed run is the stopped one.
      EXPECT_NE(Read(saved).find("\"programStop\": true"), std::string::npos);
    }
  }
  // Stopped with a line half sent and no machine saved: the half line is
  // printed at exit, after the whole lines the saved run printed.
  const Result saved = Run({"run", "--media", Path("half-saved"), "--save-machine", Path("half.dravik"),
                            "--max-instructions", "2458", examples + "squares.a"});
  const Result unsaved = Run({"run", "--media", Path("half"), "--max-instructions", "2458", examples + "squares.a"});
  ASSERT_EQ(unsaved.status, 3) << unsaved.err;
  ASSERT_EQ(unsaved.out.compare(0, saved.out.size(), saved.out), 0);
  EXPECT_EQ(std::count(unsaved.out.begin(), unsaved.out.end(), '\n'),
            std::count(saved.out.begin(), saved.out.end(), '\n') + 1) << unsaved.out;
}

}  // namespace

// A resumed run checks the saved machine's media, its own outputs against
// them, and what it would empty or replace, before it starts: status 2,
// the files as they were. A machine saved while tape 1 was being written:
// once on a scratch tape, once on a tape file of the user's.
TEST_F(Cli, ResumeRefusesWhatWouldLoseOrOverwriteTheSavedMachinesMedia) {
  const std::string program = DRAVIK_SOURCE_DIR "/examples/tape-backwards.a";
  const std::string own = Write("own.tape", "");
  const std::string onScratch = Path("scratch.dravik"), onOwn = Path("own.dravik");
  ASSERT_EQ(Run({"run", "--media", Media(), "--max-instructions", "3220", "--scratch", "1", "--save-machine",
                 onScratch, program})
                .status,
            3);
  ASSERT_EQ(Run({"run", "--media", Path("media-own"), "--max-instructions", "3220", "--tape", "1=" + own,
                 "--save-machine", onOwn, program})
                .status,
            3);
  const std::string ownBytes = Read(own);
  ASSERT_FALSE(ownBytes.empty());
  // The same machine, edited to be off or in MANUAL.
  std::string text = Read(onScratch);
  auto edited = [&](const std::string& name, const std::string& from, const std::string& to) {
    std::string copy = text;
    const size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) copy.replace(at, from.size(), to);
    return Write(name, copy);
  };
  const std::string off = edited("off.dravik", "\"power\": true", "\"power\": false");
  const std::string manual = edited("manual.dravik", "\"mode\": \"automatic\"", "\"mode\": \"manual\"");
  // A media folder whose punch holds a card the saved machine does not.
  const std::string punched = Path("punched");
  std::filesystem::create_directories(punched);
  Write("punched/card-punch.deck", std::string(192, '\1'));
  std::filesystem::create_directories(Path("a-folder"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errLine;
  };
  const std::string media = Media();
  const Case cases[] = {
      {"--log on its tape", {"run", "--media", media, "--resume", onOwn, "--log", own}, "--log " + own + " is a medium of the saved machine " + onOwn},
      {"--trace on its tape", {"run", "--media", media, "--resume", onOwn, "--trace", own}, "--trace " + own + " is a medium of the saved machine"},
      {"--state on its tape", {"run", "--media", media, "--resume", onOwn, "--state", own}, "--state " + own + " is a medium of the saved machine"},
      {"--memory on its tape", {"run", "--media", media, "--resume", onOwn, "--memory", own}, "--memory " + own + " is a medium of the saved machine"},
      {"--scratch on the tape it writes", {"run", "--media", media, "--resume", onScratch, "--scratch", "1"},
       "--scratch 1 would empty tape 1, which the saved machine " + onScratch + " is writing ("},
      {"--scratch on its own tape being written", {"run", "--media", Path("media-own"), "--resume", onOwn, "--scratch", "1"},
       "--scratch 1 would empty tape 1"},
      {"saved with the power off", {"run", "--media", media, "--resume", off}, "Can't start - power is off"},
      {"saved in MANUAL", {"run", "--media", media, "--resume", manual}, "Can't start - the machine is in MANUAL"},
      {"punched cards the machine lacks", {"run", "--media", punched, "--resume", onScratch},
       "card-punch.deck: 1 punched card not saved with Save Deck"},
      {"--save-machine in a missing folder", {"run", "--media", media, "--resume", onScratch, "--save-machine", Path("none/m.dravik")},
       "can't write --save-machine " + Path("none/m.dravik") + " (the folder " + Path("none") + " is missing)"},
      {"--save-machine a folder", {"run", "--media", media, "--resume", onScratch, "--save-machine", Path("a-folder")},
       "(it is a folder)"},
      {"--save-machine /dev/null", {"run", "--media", media, "--resume", onScratch, "--save-machine", "/dev/null"},
       "can't write --save-machine /dev/null (not a regular file)"},
  };
  const std::string scratchBytes = Read(media + "/scratch-1.tape");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.errLine), std::string::npos) << r.err;
    EXPECT_EQ(Read(own), ownBytes);
    EXPECT_EQ(Read(media + "/scratch-1.tape"), scratchBytes);
  }
  EXPECT_EQ(Read(Path("punched/card-punch.deck")), std::string(192, '\1'));

  // --map with --resume writes the map the machine brought; a fresh media
  // folder of another name takes the machine's media.
  const Result moved = Run({"run", "--media", Path("médias"), "--resume", onScratch, "--map", Path("resumed.map")});
  EXPECT_NE(moved.status, 2) << moved.err;
  EXPECT_EQ(Read(Path("resumed.map")).rfind("dravik-map ", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(Path("médias/card-reader.deck")));

  // The points as asked go with the machine; a resumed run sets its own
  // (its options), by name too, in the map the machine brought.
  const std::string withBreak = Path("break.dravik");
  ASSERT_EQ(Run({"run", "--media", Path("media-break"), "--max-instructions", "100", "--break", "nextcard",
                 "--save-machine", withBreak, program})
                .status,
            3);
  EXPECT_NE(Read(withBreak).find("\"debugPoints\": \"break nextcard\\n\""), std::string::npos);
  const Result byName = Run({"run", "--media", Path("media-break"), "--resume", withBreak, "--break", "nextcard"});
  EXPECT_NE(byName.status, 2) << byName.err;
  EXPECT_EQ(byName.err.find("no source map"), std::string::npos) << byName.err;
}
