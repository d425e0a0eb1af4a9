// The assembler: sources in a temporary folder, the image compared hword by
// hword with memory and the deck word by word.
#include "tools/assembler.h"

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "tool_fixture.h"

namespace {

constexpr uint32_t kSentinel = 0123456;

class Assembler : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Never the project's own run-time library: tests give theirs.
    SetAsmLibraryFolder(Path("lib"));
  }
  void TearDown() override {
    SetAsmLibraryFolder("");
    ToolTest::TearDown();
  }

  // Assembles `source` as p.a into p.deck; the error text on failure.
  bool Assemble(const std::string& source, std::string* error = nullptr) {
    return AssembleMain(Write("p.a", source), error);
  }
  bool AssembleMain(const std::string& path, std::string* error = nullptr) {
    char errorText[kErrorTextSize] = "untouched";
    bool ok = AssembleFile(path.c_str(), Path("p.deck").c_str(), errorText);
    if (error) *error = errorText;
    return ok;
  }
  static void FillMemory(uint32_t value) {
    for (uint32_t& cell : Machine.memory) cell = value;
  }
  static std::vector<uint32_t> Memory(size_t count) {
    return std::vector<uint32_t>(Machine.memory, Machine.memory + count);
  }
  // {dir} in a text stands for the temporary folder.
  std::string InDir(std::string text) const {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_);
    return text;
  }
};

uint32_t I(uint32_t sign, uint32_t op, uint32_t address) { return Instr(sign, op, address); }

// --- the image ---------------------------------------------------------------

struct ImageCase {
  const char* name;
  const char* source;
  std::vector<uint32_t> image;   // memory from hword 0
};

const ImageCase kImageCases[] = {
    {"mnemonics", "  stop 5\n  -RADD 10\n  tr 5000\n  extr 7\n  -storea 9\n  copy 2048\n",
     {I(0, OP_STOP, 5), I(1, OP_RADD, 10), I(0, OP_TR, 904), I(1, OP_STOREA, 7),
      I(0, OP_STOREA, 9), I(0, OP_COPY, 2048)}},
    {"star", "  res 10\n  tr *+2\n  tr *\n  tr * - 3\n",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, I(0, OP_TR, 12), I(0, OP_TR, 11), I(0, OP_TR, 9)}},
    {"word", "  noop\n  word -5\n  -word 5\n  word 5000\n",
     {I(0, OP_NOOP, 0), I(1, OP_NOOP, 5), I(1, 0, 0), 5, I(1, 0, 0), 5, 0, 904}},
    {"word of a label", "  word x\nx stop 1\n", {0, 2, 1}},
    {"res", "a res\nb res 1\nc stop 0\n  tr a\n  tr b\n  tr c\n",
     {0, 0, 0, 0, I(0, OP_TR, 0), I(0, OP_TR, 2), I(0, OP_TR, 3)}},
    {"res at an odd address", "  noop\nr -res 3\n  tr r\n",
     {I(0, OP_NOOP, 0), I(1, OP_NOOP, 3), I(1, 0, 0), 0, 0, I(0, OP_TR, 2)}},
    {"char", "  char \"HELLO\"\n  char \"\"\n  char \"aB\"\n",
     {0302543, 0434600, 0, 0002200}},
    {"char table", "  char \"0 .\"\n  char \"*+/\"\n  char \",%-\"\n  char \"$9Z\"\n",
     {0002033, 0546061, 0737452, 0531171}},
    {"char label", "msg char \"ABCD\"\n  tr msg\n", {0212223, 0240000, I(0, OP_TR, 0)}},
    {"hword", "  hword 0777777\n  hword 10\n  hword 012\n  -hword 3\n  hword x\nx hword *\n",
     {0777777, 10, 10, 3, 5, 5}},
    {"comments and blank lines", "# heading\n\n   \t\n  stop 3 # a comment\n\tstop 4\n",
     {I(0, OP_STOP, 3), I(0, OP_STOP, 4)}},
    {"hword literals", "  radd =-0\n  radd =0\n  radd =+7\n  radd =u262143\n  radd =-131073\n",
     {I(0, OP_RADD, 5), I(0, OP_RADD, 6), I(0, OP_RADD, 7), I(0, OP_RADD, 8), I(0, OP_RADD, 9),
      0400000, 0, 7, 0777777, 0400001}},
    {"full-word literals", "  -radd =-5\n  -radd =u68719476735\n  -radd =@x\nx stop\n",
     {I(1, OP_RADD, 4), I(1, OP_RADD, 6), I(1, OP_RADD, 8), 0, 0400000, 5, 0777777, 0777777,
      0, 3}},
    {"equal literals are not shared", "  radd =1\n  radd =1\n", {I(0, OP_RADD, 2), I(0, OP_RADD, 3), 1, 1}},
    {"end", "  stop 1\nx end\n  bogus\n", {I(0, OP_STOP, 1)}},
};

TEST_F(Assembler, BuildsTheImage) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.name);
    Machine = MachineState{};
    std::string error;
    ASSERT_TRUE(Assemble(c.source, &error)) << error;
    EXPECT_EQ(Memory(c.image.size()), c.image);
  }
}

TEST_F(Assembler, MinusLiteralAtAnOddPoolLeavesAGap) {
  FillMemory(kSentinel);
  ASSERT_TRUE(Assemble("  -radd =7\n"));
  EXPECT_EQ(Memory(4), (std::vector<uint32_t>{I(1, OP_RADD, 2), kSentinel, 0, 7}));
  EXPECT_EQ(TakeDebug(), "Assembled 1 instr hwords; 3 constant hwords\n");
}

TEST_F(Assembler, LongLineIsReadInPieces) {
  std::string first = "  stop 1";
  first.resize(999, ' ');
  ASSERT_TRUE(Assemble(first + "x stop 2\n  tr x\n"));
  EXPECT_EQ(Memory(3), (std::vector<uint32_t>{I(0, OP_STOP, 1), I(0, OP_STOP, 2), I(0, OP_TR, 1)}));
}

// --- the deck and the two silent channels ------------------------------------

TEST_F(Assembler, DeckIsMemoryInWholeCards) {
  ASSERT_TRUE(Assemble("  noop\n  word -5\nx stop 9\n  radd =3\n"));
  std::vector<uint64_t> words = DeckWords(Path("p.deck"));
  ASSERT_EQ(words.size(), 24u);
  EXPECT_EQ(words[0], uint64_t{I(0, OP_NOOP, 0)} << 18 | I(1, OP_NOOP, 5));
  EXPECT_EQ(words[1], uint64_t{1} << 35 | 5);   // the full word -5
  EXPECT_EQ(words[2], uint64_t{I(0, OP_STOP, 9)} << 18 | I(0, OP_RADD, 6));
  EXPECT_EQ(words[3], uint64_t{3} << 18);
  for (size_t k = 4; k < words.size(); ++k) EXPECT_EQ(words[k], 0u) << k;
  EXPECT_EQ(TakeDebug(), "p.a:x: 4\nAssembled 6 instr hwords; 1 constant hwords\n");
}

TEST_F(Assembler, EmptyProgramWritesAnEmptyDeck) {
  Write("p.deck", "old content");
  ASSERT_TRUE(Assemble("# nothing\n"));
  EXPECT_EQ(Read(Path("p.deck")), "");
  EXPECT_EQ(TakeDebug(), "Assembled 0 instr hwords; 0 constant hwords\n");
}

TEST_F(Assembler, LastCardPastMemoryIsBlank) {
  FillMemory(kSentinel);
  ASSERT_TRUE(Assemble("  res 4093\n  radd =1\n"));   // pool ends at 4095
  std::vector<uint64_t> words = DeckWords(Path("p.deck"));
  ASSERT_EQ(words.size(), 4128u / 2);
  EXPECT_EQ(words[2046], I(0, OP_RADD, 4094));             // hwords 4092, 4093
  EXPECT_EQ(words[2047], uint64_t{1} << 18 | kSentinel);              // 4094; 4095 as it was
  for (size_t k = 2048; k < words.size(); ++k) EXPECT_EQ(words[k], 0u) << k;
}

TEST_F(Assembler, NoDeckPathBuildsMemoryOnly) {
  char errorText[kErrorTextSize];
  ASSERT_TRUE(AssembleFile(Write("p.a", "  stop 7\n").c_str(), nullptr, errorText));
  EXPECT_EQ(Machine.memory[0], I(0, OP_STOP, 7));
  EXPECT_FALSE(std::filesystem::exists(Path("p.deck")));
}

// --- files and names -----------------------------------------------------------

TEST_F(Assembler, LocalAndGlobalLabelsAcrossFiles) {
  Write("l.a", "x stop 2\n  tr x\n.g stop 3\n");
  ASSERT_TRUE(Assemble("  incl l.a\nx stop 1\n  tr x\n  tr .g\n  radd =@.g\n"));
  EXPECT_EQ(Memory(7), (std::vector<uint32_t>{I(0, 0, 2), I(0, OP_TR, 0), I(0, 0, 3), I(0, 0, 1),
                                              I(0, OP_TR, 3), I(0, OP_TR, 2), I(0, OP_RADD, 7)}));
  EXPECT_EQ(Machine.memory[7], 2u);
  EXPECT_EQ(TakeDebug(),
            "l.a:x: 0\n.g: 2\np.a:x: 3\nAssembled 7 instr hwords; 1 constant hwords\n");
}

TEST_F(Assembler, IncludedFilesAreFoundBesideTheIncludingFile) {
  Write("m.a", "  stop 1\n");          // not this one
  Write("sub/m.a", "  stop 2\n");
  Write("sub/l.a", "  incl m.a\n");
  ASSERT_TRUE(Assemble("ignored incl sub/l.a\n"));
  EXPECT_EQ(Memory(2), (std::vector<uint32_t>{I(0, 0, 2), 0}));
}

TEST_F(Assembler, IncludedFilesFallBackToTheLibrary) {
  Write("lib/stack.a", ".push stop 7\n");
  ASSERT_TRUE(Assemble("  tr .push\n  incl stack.a\n"));
  EXPECT_EQ(Memory(2), (std::vector<uint32_t>{I(0, OP_TR, 1), I(0, 0, 7)}));
  Write("stack.a", ".push stop 8\n");  // beside the source comes first
  ASSERT_TRUE(Assemble("  tr .push\n  incl stack.a\n"));
  EXPECT_EQ(Machine.memory[1], I(0, 0, 8));
}

TEST_F(Assembler, BareFileNameIncludesFromTheCurrentFolder) {
  Write("l.a", "  stop 4\n");
  Write("p.a", "  incl l.a\n");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  char errorText[kErrorTextSize];
  bool ok = AssembleFile("p.a", "p.deck", errorText);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(ok) << errorText;
  EXPECT_EQ(Machine.memory[0], I(0, 0, 4));
}

// --- failures --------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;   // the first is assembled
  const char* message;
};

std::string Lines(const char* line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

const FailureCase kFailureCases[] = {
    {"missing source", {}, "Can't open {dir}/p.a"},
    {"missing incl", {{"p.a", "  incl nothere.a\n"}}, "Can't open {dir}/nothere.a"},
    {"incl without a name", {{"p.a", "  incl\n"}}, "Can't open {dir}/"},
    // A device is no source: /dev/zero would be read for ever.
    {"incl of a device", {{"p.a", "  incl /dev/zero\n"}}, "Can't open /dev/zero"},
    {"label too long", {{"p.a", std::string(36, 'x') + " stop\n"}},
     "Label too long: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx [{dir}/p.a]"},
    {"global label counts the base name", {{"p.a", "." + std::string(35, 'x') + " stop\n"}},
     "Label too long: .xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx [{dir}/p.a]"},
    {"addr too long", {{"p.a", "  tr " + std::string(96, 'a') + "\n"}},
     "Addr too long: "
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     " [{dir}/p.a]"},
    {"duplicate local label", {{"p.a", "x stop\nx stop\n"}}, "Duplicate label: p.a:x [{dir}/p.a]"},
    {"duplicate global label across files", {{"p.a", "  incl l.a\n.g stop\n"}, {"l.a", ".g stop\n"}},
     "Duplicate label: .g [{dir}/p.a]"},
    {"pool reaches the last hword", {{"p.a", "  res 4095\n"}}, "Memory size exceeded"},
    {"literals fill memory", {{"p.a", "  res 4092\n  radd =1\n  radd =2\n"}}, "Memory size exceeded"},
    {"res past the table", {{"p.a", "  res 5000\n"}}, "Memory size exceeded"},
    {"char past the table", {{"p.a", "  res 4090\n  char \"ABCDEFGHIJKLMNOPQRS\"\n"}},
     "Memory size exceeded"},
    {"word past the table", {{"p.a", "  res 4095\n  word 1\n"}}, "Memory size exceeded"},
    {"lines past the table", {{"p.a", Lines("  stop\n", 4097)}}, "Memory size exceeded"},
    {"=@ label not found", {{"p.a", "  radd =@nowhere\n"}}, "Label not found: p.a:nowhere"},
    {"label not found", {{"p.a", "  tr nowhere\n"}}, "Label not found: [p.a:nowhere]"},
    {"local label of another file", {{"p.a", "  incl l.a\n  tr x\n"}, {"l.a", "x stop\n"}},
     "Label not found: [p.a:x]"},
    {"invalid op", {{"p.a", "  bogus 5\n"}}, "Invalid op: bogus"},
    {"label without op", {{"p.a", "lonely\n  stop\n"}}, "Label without op: lonely [{dir}/p.a]"},
    {"minus without op", {{"p.a", "  - 5\n"}}, "Invalid op: - [{dir}/p.a]"},
    {"char without quotes", {{"p.a", "  char HELLO\n"}}, "Invalid char text: HELLO [{dir}/p.a]"},
    {"char cut by a comment", {{"p.a", "  char \"A#B\"\n"}}, "Invalid char text: \"A [{dir}/p.a]"},
    {"star before memory", {{"p.a", "  tr *-1\n"}}, "Address out of range (0 to 4095): *-1 at hword 0"},
    {"star past memory", {{"p.a", "  res 4000\n  tr *+100\n"}},
     "Address out of range (0 to 4095): *+100 at hword 4000"},
    {"hword above 777777", {{"p.a", "  hword 01000000\n"}},
     "Value too large for an hword (octal 777777 at most): 01000000"},
    {"decimal hword above 262143", {{"p.a", "  hword 262144\n"}},
     "Value too large for an hword (octal 777777 at most): 262144"},
    {"literal without a number", {{"p.a", "  radd =x\n"}}, "Invalid literal: =x"},
    {"file includes itself", {{"p.a", "  stop\n  incl p.a\n"}},
     "incl cycle: {dir}/p.a is already being read"},
    {"include cycle", {{"p.a", "  incl q.a\n"}, {"q.a", "  incl sub/../p.a\n"}},
     "incl cycle: {dir}/sub/../p.a is already being read"},
};

TEST_F(Assembler, FailureMessages) {
  std::filesystem::create_directories(Path("sub"));
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) Write(name, text);
    std::string error;
    EXPECT_FALSE(AssembleMain(Path("p.a"), &error));
    EXPECT_EQ(error, InDir(c.message));
    for (const auto& [name, text] : c.files) std::filesystem::remove(Path(name));
  }
}

TEST_F(Assembler, DeviceAsTheSourceIsRefused) {
  std::string error;
  EXPECT_FALSE(AssembleMain("/dev/zero", &error));
  EXPECT_EQ(error, "Can't open /dev/zero");
}

TEST_F(Assembler, RunawayNestingNamesTheFile) {
  for (int i = 0; i < 20; ++i) {
    Write("n" + std::to_string(i) + ".a", "  incl n" + std::to_string(i + 1) + ".a\n");
  }
  std::string error;
  EXPECT_FALSE(AssembleMain(Path("n0.a"), &error));
  EXPECT_EQ(error, InDir("Too many nested incl files (more than 16): {dir}/n16.a"));
}

TEST_F(Assembler, DeckThatCannotBeWritten) {
  char errorText[kErrorTextSize];
  std::string deck = Path("missing/p.deck");
  EXPECT_FALSE(AssembleFile(Write("p.a", "  stop\n").c_str(), deck.c_str(), errorText));
  std::string message = "Assembler can't open output component for writing "
                        "(No such file or directory) [path = " + deck + "]\n";
  EXPECT_EQ(errorText, message);
  EXPECT_EQ(TakeDebug(), message);
}

// The deck named as the source, or as one of its incl files, would
// replace that file: refused, and the file is kept.
TEST_F(Assembler, DeckOverASourceIsRefused) {
  const std::string source = "  incl l.a\n  stop\n";
  Write("p.a", source);
  Write("l.a", "  noop\n");
  std::filesystem::create_directories(Path("sub"));
  for (const std::string& deck : {Path("p.a"), Path("l.a"), Path("sub/../p.a")}) {
    SCOPED_TRACE(deck);
    char errorText[kErrorTextSize];
    EXPECT_FALSE(AssembleFile(Path("p.a").c_str(), deck.c_str(), errorText));
    EXPECT_EQ(std::string(errorText),
              "Assembler can't write the deck over its source [path = " + deck + "]");
  }
  EXPECT_EQ(Read(Path("p.a")), source);
  EXPECT_EQ(Read(Path("l.a")), "  noop\n");
}

TEST_F(Assembler, LongErrorTextIsCut) {
  std::string name = std::string(600, 'd') + ".a";
  std::string error;
  EXPECT_FALSE(AssembleMain(Path(name), &error));
  EXPECT_EQ(error.size(), static_cast<size_t>(kErrorTextSize - 1));
}

TEST_F(Assembler, FirstPassFailureLeavesMemoryUntouched) {
  FillMemory(kSentinel);
  EXPECT_FALSE(Assemble("  stop 1\n  radd =5\nlonely\n"));
  EXPECT_EQ(Memory(3), (std::vector<uint32_t>{kSentinel, kSentinel, kSentinel}));
  // The second pass has written the rows before the failing one.
  EXPECT_FALSE(Assemble("  radd =5\n  tr nowhere\n"));
  EXPECT_EQ(Memory(3), (std::vector<uint32_t>{I(0, OP_RADD, 2), kSentinel, 5}));
}

TEST_F(Assembler, RefusedWhileTheMachineRuns) {
  ASSERT_TRUE(ClaimWorker());
  std::string error;
  bool ok = Assemble("  stop\n", &error);
  ReleaseWorker();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "Can't assemble while the machine is running");
  EXPECT_FALSE(std::filesystem::exists(Path("p.deck")));
}

}  // namespace
