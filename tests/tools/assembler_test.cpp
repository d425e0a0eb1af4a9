// The assembler: sources in a temporary folder, the image compared hword by
// hword with memory and the deck word by word.
#include "tools/assembler.h"

#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "tool_fixture.h"

namespace {

// Fixture for the assembler tests. Assemble writes a source into the temporary folder and hands
// its path to AssembleMain, which runs AssembleSource, keeps the outcome in last_ and writes
// p.deck only if that run succeeded. Memory and Listing read last_, so they describe the latest
// assembly made through these helpers. Tests that need other options, another deck path or no deck
// call AssembleSource themselves and look at their own result instead.
class Assembler : public ToolTest {
 protected:
  // Assembles `source` as p.a into p.deck; the error text on failure.
  // Never the project's own run-time library: tests give theirs (lib/).
  bool Assemble(const std::string& source, std::string* error = nullptr) {
    // Write stores the text and yields the path to assemble. Each call replaces p.a, so a test can
    // assemble several sources in turn.
    return AssembleMain(Write("p.a", source), error);
  }
  // For a source that is already on disk, or is deliberately absent.
  bool AssembleMain(const std::string& path, std::string* error = nullptr) {
    last_ = AssembleSource(path, AsmOptions{Path("lib")});
    std::string message = last_.error;
    // The && stops before the deck when assembly failed, so message still holds the assembly
    // error. Only a failed write can put another text in it.
    bool ok = last_.ok && WriteAssembledDeck(last_, Path("p.deck"), &message);
    if (error) *error = message;
    return ok;
  }
  // The first hwords of the last assembly's image.
  std::vector<uint32_t> Memory(size_t count) const {
    // The count must not exceed the image size, which is kAsmRows after a successful run, because
    // the end iterator is not checked.
    return std::vector<uint32_t>(last_.image.begin(), last_.image.begin() + count);
  }
  // The label listing and the counts line, as the callers show them.
  std::string Listing() const { return last_.labels + last_.diagnostics; }
  // {dir} in a text stands for the temporary folder.
  std::string InDir(std::string text) const {
    // Each search starts again at the front, so every occurrence is replaced. The loop ends
    // because the folder name does not itself contain {dir}.
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_);
    return text;
  }

  // Set by AssembleMain, also on failure, so the image, labels and counts of a failed run can
  // still be checked.
  AsmResult last_;
};

uint32_t I(uint32_t sign, uint32_t op, uint32_t address) { return Instr(sign, op, address); }

// --- the image ---------------------------------------------------------------

struct ImageCase {
  // One source and the start of the memory it must give. Hwords beyond the end of the expected
  // list are not compared.
  const char* name;
  const char* source;
  std::vector<uint32_t> image;   // memory from hword 0
};

// Addresses wrap at 4096: tr 5000 becomes 5000 - 4096 = 904. A word or res that would start at an
// odd address is moved up by one, and the hword skipped gets a noop with the statement's own sign
// and address. So word -5 after one noop gives the filler -noop 5 at 1 and the full word at 2 and
// 3. Literals follow the last statement in order of use: one hword for a plain instruction, an
// even pair for one with a minus. Characters pack three to an hword, the rest zero, so "ABCD"
// takes two.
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
    std::string error;
    // A case that does not assemble ends the whole test, whereas a wrong image below only marks
    // its case as failed and lets the next ones run.
    ASSERT_TRUE(Assemble(c.source, &error)) << error;
    EXPECT_EQ(Memory(c.image.size()), c.image);
  }
}

// The gap is 0: the image never takes anything from the machine.
TEST_F(Assembler, MinusLiteralAtAnOddPoolLeavesAGap) {
  ASSERT_TRUE(Assemble("  -radd =7\n"));
  // The single statement ends at 1, but a full-word literal needs an even address. So 1 stays 0,
  // the literal 7 takes 2 and 3, and the instruction points at 2.
  EXPECT_EQ(Memory(4), (std::vector<uint32_t>{I(1, OP_RADD, 2), 0, 0, 7}));
  EXPECT_EQ(last_.used, 4u);
  // The gap counts as a constant, not as an instruction: 4 used less 1 statement hword gives the 3
  // in the listing.
  EXPECT_EQ(last_.statementHwords, 1u);
  EXPECT_EQ(Listing(), "Assembled 1 instr hwords; 3 constant hwords\n");
}

// A line is read whole or refused: never split, so that the tail of a long
// comment cannot become an instruction.
TEST_F(Assembler, LongLineIsRefusedWithItsNumber) {
  std::string longest = "  stop 1 #";
  // Pads the comment with x until the line has exactly the permitted length.
  longest.resize(kAsmLineLimit, 'x');
  // A line of exactly the limit is accepted, also when it ends in a carriage return and newline,
  // so the carriage return does not count towards the length.
  ASSERT_TRUE(Assemble("  stop 0\n" + longest + "\n" + longest + "\r\n  stop 2\n"));
  EXPECT_EQ(Memory(4), (std::vector<uint32_t>{0, I(0, OP_STOP, 1), I(0, OP_STOP, 1), I(0, OP_STOP, 2)}));

  std::string error;
  EXPECT_FALSE(Assemble("  stop 0\n" + longest + "x stop 2\n  tr x\n", &error));
  EXPECT_EQ(error, InDir("{dir}/p.a:2: Line too long (more than 999 characters)"));
  Write("l.a", "\n\n" + longest + "y\n");
  EXPECT_FALSE(Assemble("  incl l.a\n", &error));
  EXPECT_EQ(error, InDir("{dir}/l.a:3: Line too long (more than 999 characters)"));
}

// Some editors begin a UTF-8 file with a byte-order mark.
TEST_F(Assembler, ByteOrderMarkIsSkipped) {
  // With the mark left in, the label would no longer begin with a dot, so it would be local to l.a
  // and tr .y in p.a would not find it.
  Write("l.a", "\xEF\xBB\xBF.y stop 2\n");
  ASSERT_TRUE(Assemble("\xEF\xBB\xBFx stop 1\n  incl l.a\n  tr .y\n"));
  EXPECT_EQ(Memory(3), (std::vector<uint32_t>{I(0, OP_STOP, 1), I(0, OP_STOP, 2), I(0, OP_TR, 1)}));
  EXPECT_EQ(last_.labels, "p.a:x: 0\n.y: 1\n");
  // Only at the very start: elsewhere the bytes are a label as any other.
  ASSERT_FALSE(Assemble("  stop 1\n\xEF\xBB\xBF\n"));
}

// --- the deck and the two silent channels ------------------------------------

TEST_F(Assembler, DeckIsMemoryInWholeCards) {
  ASSERT_TRUE(Assemble("  noop\n  word -5\nx stop 9\n  radd =3\n"));
  std::vector<uint64_t> words = DeckWords(Path("p.deck"));
  ASSERT_EQ(words.size(), 24u);
  // Hwords 2k and 2k+1 make deck word k, the even one in the upper 18 bits. The odd one here is
  // the filler that moves word -5 to address 2.
  EXPECT_EQ(words[0], uint64_t{I(0, OP_NOOP, 0)} << 18 | I(1, OP_NOOP, 5));
  // The sign is bit 35 with the magnitude below it, so this is not a two's complement number.
  EXPECT_EQ(words[1], uint64_t{1} << 35 | 5);   // the full word -5
  EXPECT_EQ(words[2], uint64_t{I(0, OP_STOP, 9)} << 18 | I(0, OP_RADD, 6));
  // The literal sits alone at hword 6, the upper half of word 3. The rest of the 24-word card is
  // zero.
  EXPECT_EQ(words[3], uint64_t{3} << 18);
  for (size_t k = 4; k < words.size(); ++k) EXPECT_EQ(words[k], 0u) << k;
  EXPECT_EQ(Listing(), "p.a:x: 4\nAssembled 6 instr hwords; 1 constant hwords\n");
}

TEST_F(Assembler, EmptyProgramWritesAnEmptyDeck) {
  // Old content in place shows that the deck is emptied even though no card is written.
  Write("p.deck", "old content");
  ASSERT_TRUE(Assemble("# nothing\n"));
  EXPECT_EQ(Read(Path("p.deck")), "");
  EXPECT_EQ(Listing(), "Assembled 0 instr hwords; 0 constant hwords\n");
}

TEST_F(Assembler, LastCardPastMemoryIsBlank) {
  // The instruction goes to 4093 and its literal to 4094, which leaves 4095 free. This is the
  // fullest layout that is accepted: the failure table refuses a program that needs 4095 too.
  ASSERT_TRUE(Assemble("  res 4093\n  radd =1\n"));   // pool ends at 4095
  std::vector<uint64_t> words = DeckWords(Path("p.deck"));
  // A card holds 48 hwords, and 4095 used hwords need 86 cards, since 85 hold only 4080. 86 * 48 =
  // 4128, so the last 16 words of the deck lie past memory.
  ASSERT_EQ(words.size(), 4128u / 2);
  // Hword 4092 is reserved and zero, so only the lower half of this word is set.
  EXPECT_EQ(words[2046], I(0, OP_RADD, 4094));             // hwords 4092, 4093
  EXPECT_EQ(words[2047], uint64_t{1} << 18);               // 4094; 4095 unused
  for (size_t k = 2048; k < words.size(); ++k) EXPECT_EQ(words[k], 0u) << k;
}

TEST_F(Assembler, AssemblingAloneWritesNoFile) {
  AsmResult result = AssembleSource(Write("p.a", "  stop 7\n"), AsmOptions{});
  ASSERT_TRUE(result.ok) << result.error;
  // The image has the full table size however short the program is. The used field tells how much
  // of it counts.
  ASSERT_EQ(result.image.size(), static_cast<size_t>(kAsmRows));
  EXPECT_EQ(result.image[0], I(0, OP_STOP, 7));
  EXPECT_EQ(result.used, 1u);
  // Comparing lists instead of a count makes a failure print the names of the unexpected files.
  EXPECT_EQ(std::vector<std::string>{}, [&] {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename() != "p.a") others.push_back(entry.path().string());
    }
    return others;
  }());
}

// Each assembly has its own statement table: two at once on two threads
// give each its own image.
TEST_F(Assembler, TwoAssembliesOnTwoThreads) {
  const std::string a = Write("a.a", "x  tr x\n  radd =1\n  res 1500\n  stop 1\n");
  const std::string b = Write("b.a", "  noop\n  word -5\ny  stop 9\n  tr y\n  res 2000\n");
  // Each source is assembled alone first, to give the result that every threaded run must repeat.
  const AsmResult aloneA = AssembleSource(a, AsmOptions{});
  const AsmResult aloneB = AssembleSource(b, AsmOptions{});
  ASSERT_TRUE(aloneA.ok && aloneB.ok);
  // If both images were equal, a mix-up between the threads would go unnoticed.
  ASSERT_NE(aloneA.image, aloneB.image);
  // Each flag is written by one thread only and read after both joins, so neither needs to be
  // atomic.
  bool sameA = true, sameB = true;
  std::thread first([&] {
    // Twenty rounds on each side make it likely that the two assemblies overlap.
    for (int i = 0; i < 20; ++i) {
      AsmResult r = AssembleSource(a, AsmOptions{});
      sameA = sameA && r.ok && r.image == aloneA.image && r.labels == aloneA.labels;
    }
  });
  std::thread second([&] {
    for (int i = 0; i < 20; ++i) {
      AsmResult r = AssembleSource(b, AsmOptions{});
      sameB = sameB && r.ok && r.image == aloneB.image && r.labels == aloneB.labels;
    }
  });
  first.join();
  second.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
}

// --- files and names -----------------------------------------------------------

TEST_F(Assembler, LocalAndGlobalLabelsAcrossFiles) {
  Write("l.a", "x stop 2\n  tr x\n.g stop 3\n");
  ASSERT_TRUE(Assemble("  incl l.a\nx stop 1\n  tr x\n  tr .g\n  radd =@.g\n"));
  // l.a fills 0 to 2 and p.a starts at 3. Each tr x finds the x of its own file, 0 and 3, because
  // local labels are kept under the file's name; .g is shared and stays 2. The literal =@.g lands
  // at 7, after the seven statements.
  EXPECT_EQ(Memory(7), (std::vector<uint32_t>{I(0, 0, 2), I(0, OP_TR, 0), I(0, 0, 3), I(0, 0, 1),
                                              I(0, OP_TR, 3), I(0, OP_TR, 2), I(0, OP_RADD, 7)}));
  EXPECT_EQ(Memory(8)[7], 2u);
  EXPECT_EQ(Listing(),
            "l.a:x: 0\n.g: 2\np.a:x: 3\nAssembled 7 instr hwords; 1 constant hwords\n");
}

TEST_F(Assembler, IncludedFilesAreFoundBesideTheIncludingFile) {
  Write("m.a", "  stop 1\n");          // not this one
  Write("sub/m.a", "  stop 2\n");
  Write("sub/l.a", "  incl m.a\n");
  // The word before incl stands where a label would, and is ignored.
  ASSERT_TRUE(Assemble("ignored incl sub/l.a\n"));
  // The lookup starts from the folder of sub/l.a, so the stop 2 there is taken, not the stop 1
  // beside p.a.
  EXPECT_EQ(Memory(2), (std::vector<uint32_t>{I(0, 0, 2), 0}));
}

TEST_F(Assembler, IncludedFilesFallBackToTheLibrary) {
  Write("lib/stack.a", ".push stop 7\n");
  // The tr comes before the incl that defines .push: labels are resolved in a second pass, so
  // forward references work across files.
  ASSERT_TRUE(Assemble("  tr .push\n  incl stack.a\n"));
  EXPECT_EQ(Memory(2), (std::vector<uint32_t>{I(0, OP_TR, 1), I(0, 0, 7)}));
  Write("stack.a", ".push stop 8\n");  // beside the source comes first
  ASSERT_TRUE(Assemble("  tr .push\n  incl stack.a\n"));
  EXPECT_EQ(Memory(2)[1], I(0, 0, 8));
}

TEST_F(Assembler, BareFileNameIncludesFromTheCurrentFolder) {
  Write("l.a", "  stop 4\n");
  Write("p.a", "  incl l.a\n");
  std::filesystem::path previous = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is put back before any assertion, since a
  // failed ASSERT returns at once and would leave later tests in this folder.
  std::filesystem::current_path(dir_);
  AsmResult result = AssembleSource("p.a", AsmOptions{});
  std::string error = result.error;
  bool ok = result.ok && WriteAssembledDeck(result, "p.deck", &error);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(result.image[0], I(0, 0, 4));
  EXPECT_EQ(DeckWords(Path("p.deck")).size(), 24u);
}

TEST_F(Assembler, DefaultLibraryFolder) {
  // The environment variable overrides the built-in folder. It is removed again before the second
  // check, which expects the runtime folder of the source tree.
  setenv("DRAVIK_LIBRARY", "/somewhere/lib", 1);
  EXPECT_EQ(AsmDefaultLibraryFolder(), "/somewhere/lib");
  unsetenv("DRAVIK_LIBRARY");
  EXPECT_EQ(AsmDefaultLibraryFolder(), DRAVIK_SOURCE_DIR "/runtime");
}

// --- failures --------------------------------------------------------------------

struct FailureCase {
  // With an empty file list nothing is written, so the source itself is missing. The message is
  // compared whole, after {dir} is replaced by the temporary folder.
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;   // the first is assembled
  const char* message;
};

// Builds sources too long to spell out: 4097 one-hword lines pass the 4096 addresses at exactly
// the last line.
std::string Lines(const char* line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// A failure at a line names the file as opened and the line.
const FailureCase kFailureCases[] = {
    {"missing source", {}, "Can't open {dir}/p.a"},
    {"missing incl", {{"p.a", "  incl nothere.a\n"}}, "{dir}/p.a:1: Can't open {dir}/nothere.a"},
    {"incl without a name", {{"p.a", "  incl\n"}}, "{dir}/p.a:1: Can't open {dir}/"},
    // A device is no source: /dev/zero would be read for ever.
    {"incl of a device", {{"p.a", "  incl /dev/zero\n"}}, "{dir}/p.a:1: Can't open /dev/zero"},
    {"label too long", {{"p.a", std::string(36, 'x') + " stop\n"}},
     "{dir}/p.a:1: Label too long: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    {"global label counts the base name", {{"p.a", "." + std::string(35, 'x') + " stop\n"}},
     "{dir}/p.a:1: Label too long: .xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    {"addr too long", {{"p.a", "  tr " + std::string(96, 'a') + "\n"}},
     "{dir}/p.a:1: Addr too long: "
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"duplicate local label", {{"p.a", "x stop\n\nx stop\n"}},
     "{dir}/p.a:3: Duplicate label: p.a:x (first at {dir}/p.a:1)"},
    {"duplicate global label across files", {{"p.a", "  incl l.a\n.g stop\n"}, {"l.a", ".g stop\n"}},
     "{dir}/p.a:2: Duplicate label: .g (first at {dir}/l.a:1)"},
    {"pool reaches the last hword", {{"p.a", "  res 4095\n"}}, "{dir}/p.a:1: Memory size exceeded"},
    {"literals fill memory", {{"p.a", "  res 4092\n  radd =1\n  radd =2\n"}},
     "{dir}/p.a:3: Memory size exceeded"},
    {"res past the table", {{"p.a", "  res 5000\n"}}, "{dir}/p.a:1: Memory size exceeded"},
    {"char past the table", {{"p.a", "  res 4090\n  char \"ABCDEFGHIJKLMNOPQRS\"\n"}},
     "{dir}/p.a:2: Memory size exceeded"},
    {"word past the table", {{"p.a", "  res 4095\n  word 1\n"}}, "{dir}/p.a:2: Memory size exceeded"},
    {"lines past the table", {{"p.a", Lines("  stop\n", 4097)}}, "{dir}/p.a:4097: Memory size exceeded"},
    {"=@ label not found", {{"p.a", "  radd =@nowhere\n"}}, "{dir}/p.a:1: Label not found: p.a:nowhere"},
    {"label not found", {{"p.a", "  tr nowhere\n"}}, "{dir}/p.a:1: Label not found: [p.a:nowhere]"},
    {"local label of another file", {{"p.a", "  incl l.a\n  tr x\n"}, {"l.a", "x stop\n"}},
     "{dir}/p.a:2: Label not found: [p.a:x]"},
    {"invalid op", {{"p.a", "  bogus 5\n"}}, "{dir}/p.a:1: Invalid op: bogus"},
    // Longer than any op: named whole all the same.
    {"long invalid op", {{"p.a", "  stop\n  frobnicated 5\n"}}, "{dir}/p.a:2: Invalid op: frobnicated"},
    {"invalid op in an incl file", {{"p.a", "  stop\n  incl l.a\n"}, {"l.a", "  noop\n\n  bogus\n"}},
     "{dir}/l.a:3: Invalid op: bogus"},
    {"label without op", {{"p.a", "lonely\n  stop\n"}}, "{dir}/p.a:1: Label without op: lonely"},
    {"minus without op", {{"p.a", "  - 5\n"}}, "{dir}/p.a:1: Invalid op: -"},
    {"char without quotes", {{"p.a", "  char HELLO\n"}}, "{dir}/p.a:1: Invalid char text: HELLO"},
    {"char cut by a comment", {{"p.a", "  char \"A#B\"\n"}}, "{dir}/p.a:1: Invalid char text: \"A"},
    {"star before memory", {{"p.a", "  tr *-1\n"}},
     "{dir}/p.a:1: Address out of range (0 to 4095): *-1 at hword 0"},
    {"star past memory", {{"p.a", "  res 4000\n  tr *+100\n"}},
     "{dir}/p.a:2: Address out of range (0 to 4095): *+100 at hword 4000"},
    {"hword above 777777", {{"p.a", "  hword 01000000\n"}},
     "{dir}/p.a:1: Value too large for an hword (octal 777777 at most): 01000000"},
    {"decimal hword above 262143", {{"p.a", "  hword 262144\n"}},
     "{dir}/p.a:1: Value too large for an hword (octal 777777 at most): 262144"},
    {"literal without a number", {{"p.a", "  radd =x\n"}}, "{dir}/p.a:1: Invalid literal: =x"},
    {"file includes itself", {{"p.a", "  stop\n  incl p.a\n"}},
     "{dir}/p.a:2: incl cycle: {dir}/p.a is already being read"},
    {"include cycle", {{"p.a", "  incl q.a\n"}, {"q.a", "  incl sub/../p.a\n"}},
     "{dir}/q.a:1: incl cycle: {dir}/sub/../p.a is already being read"},
};

TEST_F(Assembler, FailureMessages) {
  // The include-cycle case opens sub/../p.a, a path that resolves only if sub exists.
  std::filesystem::create_directories(Path("sub"));
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) Write(name, text);
    std::string error;
    EXPECT_FALSE(AssembleMain(Path("p.a"), &error));
    EXPECT_EQ(error, InDir(c.message));
    // Files are removed after each case so that a leftover l.a or q.a cannot satisfy an incl in a
    // later one.
    for (const auto& [name, text] : c.files) std::filesystem::remove(Path(name));
  }
}

TEST_F(Assembler, DeviceAsTheSourceIsRefused) {
  std::string error;
  EXPECT_FALSE(AssembleMain("/dev/zero", &error));
  // No line has been read yet, so the message has no file and line in front.
  EXPECT_EQ(error, "Can't open /dev/zero");
}

TEST_F(Assembler, RunawayNestingNamesTheFile) {
  // A chain without a cycle, so only the depth limit can stop it. n0 to n15 are 16 open files, and
  // the incl in n15 would open a seventeenth. The chain is longer than that, so the missing n20.a
  // is never reached.
  for (int i = 0; i < 20; ++i) {
    Write("n" + std::to_string(i) + ".a", "  incl n" + std::to_string(i + 1) + ".a\n");
  }
  std::string error;
  EXPECT_FALSE(AssembleMain(Path("n0.a"), &error));
  EXPECT_EQ(error, InDir("{dir}/n15.a:1: Too many nested incl files (more than 16): {dir}/n16.a"));
}

TEST_F(Assembler, DeckThatCannotBeWritten) {
  std::string deck = Path("missing/p.deck");
  AsmResult result = AssembleSource(Write("p.a", "  stop\n"), AsmOptions{});
  ASSERT_TRUE(result.ok);
  std::string error;
  EXPECT_FALSE(WriteAssembledDeck(result, deck, &error));
  // The text carries the system's reason and the path, and unlike the assembly errors it ends with
  // a newline.
  EXPECT_EQ(error, "Assembler can't open output component for writing "
                   "(No such file or directory) [path = " + deck + "]\n");
}

// The deck named as the source, or as one of its incl files, or as a hard
// link to one of them, would replace that file: refused, and the file is
// kept.
TEST_F(Assembler, DeckOverASourceIsRefused) {
  const std::string source = "  incl l.a\n  stop\n";
  Write("p.a", source);
  Write("l.a", "  noop\n");
  std::filesystem::create_directories(Path("sub"));
  // A hard link is a second name for the same file, so comparing path texts would not recognise
  // it. Neither would it recognise sub/../p.a.
  ASSERT_EQ(link(Path("p.a").c_str(), Path("hard-p.deck").c_str()), 0);
  ASSERT_EQ(link(Path("l.a").c_str(), Path("sub/hard-l.deck").c_str()), 0);
  for (const std::string& deck : {Path("p.a"), Path("l.a"), Path("sub/../p.a"),
                                  Path("hard-p.deck"), Path("sub/hard-l.deck")}) {
    SCOPED_TRACE(deck);
    AsmResult result = AssembleSource(Path("p.a"), AsmOptions{});
    ASSERT_TRUE(result.ok);
    // AssemblyRead answers for the main source and for the included files alike, whichever name
    // leads to them.
    EXPECT_TRUE(AssemblyRead(result, deck));
    std::string error;
    EXPECT_FALSE(WriteAssembledDeck(result, deck, &error));
    EXPECT_EQ(error, "Assembler can't write the deck over its source [path = " + deck + "]");
  }
  // The loop has tried to write over both files by now. Intact text shows that the refusal comes
  // before the deck is opened for writing.
  EXPECT_EQ(Read(Path("p.a")), source);
  EXPECT_EQ(Read(Path("l.a")), "  noop\n");
  // A path that is none of the sources is not claimed, even when no such file exists yet.
  EXPECT_FALSE(AssemblyRead(AssembleSource(Path("p.a"), AsmOptions{}), Path("p.deck")));
}

TEST_F(Assembler, LongErrorTextIsCut) {
  std::string name = std::string(600, 'd') + ".a";
  std::string error;
  EXPECT_FALSE(AssembleMain(Path(name), &error));
  // The file was never written, and its path alone is longer than the limit, so the message is cut
  // to one character less than kErrorTextSize.
  EXPECT_EQ(error.size(), static_cast<size_t>(kErrorTextSize - 1));
}

TEST_F(Assembler, FailureKeepsTheImageMadeSoFar) {
  EXPECT_FALSE(Assemble("  stop 1\n  radd =5\nlonely\n"));
  // A label without an op is found in the first pass, which only places statements, so no row has
  // been filled yet.
  EXPECT_EQ(Memory(3), (std::vector<uint32_t>{0, 0, 0}));
  // The second pass has written the rows before the failing one.
  EXPECT_FALSE(Assemble("  radd =5\n  tr nowhere\n"));
  // Here the first pass succeeds and the second fails at row 1. Row 0 and its literal at 2 are
  // already in place, while the failing row stays 0.
  EXPECT_EQ(Memory(3), (std::vector<uint32_t>{I(0, OP_RADD, 2), 0, 5}));
  // Neither failed run may leave a deck behind that could be taken for a good one.
  EXPECT_FALSE(std::filesystem::exists(Path("p.deck")));
}

}  // namespace
