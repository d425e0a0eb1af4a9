// The operator's debugger words: what they are, what they name in a
// program, and the list of points as it follows one program to the next.
#include "tools/debug_names.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "tool_fixture.h"
#include "tools/pl0.h"

namespace {

// Runs the parser alone, with no source map, so a name or a source line is judged by its form only
// and the map's answer comes later, from ResolveDebugPoint. A leading 0 makes an address octal:
// 0144 is 64 + 4 * 8 + 4 = 100, and 089 is refused because 8 and 9 are not octal digits. A refused
// row also fills in a kind, but that kind is not compared.
TEST(DebugWordsTest, ParsedWithoutAProgram) {
  const char* const kAddress = "an address from 0 to 4095 (07777), not ";
  const struct {
    const char* text;
    DebugWordsKind kind;
    int address;          // kAddress; -1: refused
    const char* error;    // the start of the reason when refused
  } kCases[] = {
      {"100", DebugWordsKind::kAddress, 100, ""},
      {"  0144\t", DebugWordsKind::kAddress, 100, ""},
      {"0", DebugWordsKind::kAddress, 0, ""},
      {"4095", DebugWordsKind::kAddress, 4095, ""},
      {"07777", DebugWordsKind::kAddress, 4095, ""},
      {"00000000000000000000000012", DebugWordsKind::kAddress, 10, ""},
      {"4096", DebugWordsKind::kAddress, -1, kAddress},
      {"010000", DebugWordsKind::kAddress, -1, kAddress},
      {"089", DebugWordsKind::kAddress, -1, kAddress},
      {"12345678901234567890", DebugWordsKind::kAddress, -1, kAddress},
      {"99999999999999999999999999999999", DebugWordsKind::kAddress, -1, kAddress},
      {"-1", DebugWordsKind::kAddress, -1, kAddress},
      {"+5", DebugWordsKind::kAddress, -1, kAddress},
      {"gcd.pl0:18", DebugWordsKind::kSourceLine, 0, ""},
      {"gcd.pl0:0", DebugWordsKind::kSourceLine, -1, "a source line is FILE:LINE"},
      {"gcd.pl0:12345678901234567890", DebugWordsKind::kSourceLine, -1, "a source line is FILE:LINE"},
      {":18", DebugWordsKind::kSourceLine, -1, "a source line is FILE:LINE"},
      {"start", DebugWordsKind::kName, 0, ""},
      {"stack.a:area", DebugWordsKind::kName, 0, ""},
      {".push", DebugWordsKind::kName, 0, ""},
      {"", DebugWordsKind::kAddress, -1, "an address, a label, FILE:LINE or a variable is needed"},
      {"   ", DebugWordsKind::kAddress, -1, "an address, a label, FILE:LINE or a variable is needed"},
      {"tr loop", DebugWordsKind::kName, -1, "not an address, a label, FILE:LINE or a variable: tr loop"},
      {"a\nb", DebugWordsKind::kName, -1, "not an address"},
      {"x:", DebugWordsKind::kName, -1, "not an address"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    DebugWords words;
    std::string error;
    const bool ok = ParseDebugWords(c.text, &words, &error);
    // The address column doubles as the expected verdict: -1 means refused, so accepted names and
    // source lines carry 0 just to be non-negative.
    EXPECT_EQ(ok, c.address >= 0) << error;
    if (ok) {
      EXPECT_EQ(words.kind, c.kind);
      // For a name or a source line the 0 in the table is only a filler, so the address is
      // compared for the address kind alone.
      if (c.kind == DebugWordsKind::kAddress) {
        EXPECT_EQ(words.address, static_cast<uint32_t>(c.address));
      }
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test and a row may
      // give just the beginning of a message.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      // The std::string makes this a comparison of text, not of pointers. An address out of range
      // must be quoted back exactly as typed, so here the whole message is checked and not only
      // its start.
      if (std::string(c.error) == kAddress) {
        EXPECT_EQ(error, kAddress + std::string(c.text));
      }
    }
  }
}

// Helpers that turn source text into the SourceMap the tests resolve words against. A failed
// compile or assembly is recorded with EXPECT, so the helper still goes on and returns what
// BuildSourceMap makes of the result.
class DebugNamesTest : public ToolTest {
 protected:
  // A PL/0 program compiled in `folder` and assembled with the run-time
  // library (its loader first).
  std::shared_ptr<SourceMap> Pl0(const std::string& folder, const std::string& name, const std::string& text) {
    // The folder keeps programs apart: two sources may both be called p.pl0, and each still gets
    // an out.a of its own.
    const std::string source = Write(folder + "/" + name, text);
    const Pl0Result compiled = CompilePl0(source);
    EXPECT_TRUE(compiled.ok) << compiled.error;
    std::string error;
    // The compiler's text has to be on disk before the next step, which assembles out.a from the
    // same folder as the source.
    EXPECT_TRUE(WritePl0Output(source, compiled.text, &error)) << error;
    const AsmResult assembled = AssembleSource(Path(folder + "/out.a"), AsmOptions{Library()});
    EXPECT_TRUE(assembled.ok) << assembled.error;
    return BuildSourceMap(assembled);
  }
  std::shared_ptr<SourceMap> Asm(const std::string& name, const std::string& text) {
    const AsmResult assembled = AssembleSource(Write(name, text), AsmOptions{Library()});
    EXPECT_TRUE(assembled.ok) << assembled.error;
    return BuildSourceMap(assembled);
  }
  static std::string Library() { return std::string(DRAVIK_SOURCE_DIR) + "/runtime"; }
  // Gives 0 when the name does not resolve, which is also a real address; only the recorded
  // failure tells the two apart.
  static uint32_t Code(const SourceMap& map, const std::string& name) {
    uint32_t address = 0;
    std::string error;
    EXPECT_TRUE(map.ResolveCode(name, &address, &error)) << error;
    return address;
  }
};

// A card-loaded program: the loader, then a counter in a full word, a
// character string of two hwords and an hword.
const char kCounter[] =
    "        incl self-load.a\n"   // 1
    "main    -radd count\n"        // 2
    "        -add one\n"           // 3
    "        -store count\n"       // 4
    "        tr main\n"            // 5
    "count   word 0\n"             // 6
    "one     word 1\n"             // 7
    "flag    hword 0\n"            // 8
    "text    char \"ABCD\"\n"      // 9
    "half    hword 1\n";           // 10

TEST_F(DebugNamesTest, WordsResolvedInAProgram) {
  const auto map = Asm("count.a", kCounter);
  const int handOver = LoaderHandOver(map.get());
  // LoaderHandOver answers -1 for a program without the loader, so this must hold before the value
  // is cast to unsigned below.
  ASSERT_GT(handOver, 0);
  EXPECT_EQ(static_cast<uint32_t>(handOver), Code(*map, "main"));
  const uint32_t count = Code(*map, "count");
  const uint32_t flag = Code(*map, "flag");
  const uint32_t half = Code(*map, "half");
  // A full word takes an even hword and the one after it; the expected pair count and count + 1
  // rests on this.
  ASSERT_EQ(count % 2, 0u);
  // The watch message names either half of a full word by its label.
  EXPECT_EQ(map->DataName(count + 1), "count");
  const auto B = DebugPointKind::kBreakpoint;
  const auto W = DebugPointKind::kWatchpoint;
  const struct {
    const char* name;
    DebugPointKind kind;
    std::string words;
    bool withMap;
    std::vector<uint32_t> addresses;   // empty: refused
    const char* error;
  } kCases[] = {
      {"an address needs no map", W, "0144", false, {100}, ""},
      {"a name does", B, "main", false, {}, "no source names for main: the program has no source map"},
      {"a label", B, "main", true, {static_cast<uint32_t>(handOver)}, ""},
      {"a source line", B, "count.a:4", true, {static_cast<uint32_t>(handOver) + 2}, ""},
      {"a line of the loader", B, "self-load.a:26", true, {0}, ""},
      {"a line that made no code", B, "count.a:1", true, {}, "count.a:1 made no code"},
      {"a full word: both halves", W, "count", true, {count, count + 1}, ""},
      {"an hword label: its hword", W, "flag", true, {flag}, ""},
      {"an hword at an even address", W, "half", true, {half}, ""},
      {"an address: one hword", W, std::to_string(count), true, {count}, ""},
      {"a watch on a line", W, "count.a:4", true, {}, "a watchpoint is on an address, a label or a variable"},
      {"no such label", W, "nowhere", true, {}, "no variable or label nowhere in the program"},
      {"no such file", B, "gcd.pl0:18", true, {}, "no source file gcd.pl0 in the program"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DebugWords words;
    // A new place for each row: a refused row expects its address list to be empty, and addresses
    // left from the row before would spoil that check.
    DebugPlace place;
    std::string error;
    // Each row has to parse, so a refusal in this table comes from the resolving step and not from
    // the form of the words.
    ASSERT_TRUE(ParseDebugWords(c.words, &words, &error)) << error;
    const bool ok = ResolveDebugPoint(c.kind, words, c.withMap ? map.get() : nullptr, &place, &error);
    EXPECT_EQ(ok, !c.addresses.empty()) << error;
    EXPECT_EQ(place.addresses, c.addresses);
    if (!ok) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
  // No loader, no hand-over: a program of its own from hword 0.
  EXPECT_EQ(LoaderHandOver(Asm("bare.a", "main stop 0\n").get()), -1);
  // Having no map at all gives the same answer as a map without the loader.
  EXPECT_EQ(LoaderHandOver(nullptr), -1);
}

// Watches on a program that starts through the loader hold from the
// hand-over: the list says so while the loader has not handed over.
TEST_F(DebugNamesTest, WatchesHoldFromTheLoadersHandOver) {
  Machine m;
  DebugPoints points;
  const auto map = Asm("count.a", kCounter);
  const uint32_t handOver = static_cast<uint32_t>(LoaderHandOver(map.get()));
  const uint32_t count = Code(*map, "count");
  // The program is loaded before the points are added, because the word count needs this map to
  // find its address.
  points.ProgramLoaded(m, map, "count.a");
  std::string error;
  for (const char* words : {"count", "1000"}) ASSERT_TRUE(points.Add(m, DebugPointKind::kWatchpoint, words, &error));
  // Two requests make three machine addresses: the label of a full word covers both halves, the
  // plain address 1000 just one.
  EXPECT_EQ(Watchpoints(m), (std::vector<uint32_t>{count, count + 1, 1000}));
  {
    MachineAccess access(m);
    // The machine keeps the hand-over address itself, the same number LoaderHandOver finds in the
    // map.
    EXPECT_EQ(m.debug.loaderEnd, handOver);
  }
  const std::string at = std::to_string(count) + " and " + std::to_string(count + 1);
  // The addresses are spelled out for count, where the word does not show them; 1000 already is
  // its own address.
  EXPECT_EQ(points.ListText(m), "Breakpoints: none\nWatchpoints: count (count.a, at " + at +
                                    ", from the program's start) 1000 (count.a, from the program's start)\n");
  {
    MachineAccess access(m);
    // No instruction is run in this test. Setting the instruction counter past the hand-over
    // stands for a loader that has finished, and the note about the program's start must then go.
    m.ic = handOver + 2;
  }
  EXPECT_EQ(points.ListText(m), "Breakpoints: none\nWatchpoints: count (count.a, at " + at + ") 1000 (count.a)\n");
  // A program without the loader watches from its first instruction.
  points.ProgramLoaded(m, Asm("bare.a", "main stop 0\n"), "bare.a");
  MachineAccess access(m);
  // LoaderHandOver gives -1 for such a program, but the machine holds 0, so no address counts as
  // the loader's.
  EXPECT_EQ(m.debug.loaderEnd, 0u);
}

// Points by name follow their words to the next program; points by address
// go with their program; each says so in the log.
TEST_F(DebugNamesTest, PointsFollowTheirWordsToTheNextProgram) {
  Machine m;
  DebugPoints points;
  const char kFirst[] = "var a, b;\nbegin\n  a := 5;\n  b := a + 1;\n  print b\nend.\n";
  // The same source edited: a line more before, one variable more.
  const char kEdited[] = "var z, a, b;\nbegin\n  z := 1;\n  a := 5;\n  b := a + 1;\n  print b\nend.\n";
  const auto first = Pl0("one", "p.pl0", kFirst);
  points.ProgramLoaded(m, first, "p.pl0");
  std::string error;
  ASSERT_TRUE(points.Add(m, DebugPointKind::kBreakpoint, "p.pl0:4", &error)) << error;
  ASSERT_TRUE(points.Add(m, DebugPointKind::kBreakpoint, "100", &error)) << error;
  ASSERT_TRUE(points.Add(m, DebugPointKind::kWatchpoint, "b", &error)) << error;
  EXPECT_EQ(points.ListText(m), "Breakpoints: p.pl0:4 (p.pl0, at " + std::to_string(Code(*first, "p.pl0:4")) +
                                    ") 100 (p.pl0)\nWatchpoints: b (p.pl0, from the program's start)\n");
  // Empties the log, so that the next Take returns only what loading the edited program writes.
  m.log.Take();

  const auto edited = Pl0("two", "p.pl0", kEdited);
  const uint32_t line4 = Code(*edited, "p.pl0:4");
  // Were the two addresses equal, the checks below could not tell a breakpoint that moved from one
  // left where it was.
  ASSERT_NE(line4, Code(*first, "p.pl0:4"));
  // Index 2 is b, the third name in var z, a, b.
  const uint32_t b = edited->variables[2].address;
  points.ProgramLoaded(m, edited, "p.pl0");
  // The point at 100 is cleared although both programs are called p.pl0: the same name does not
  // make it the same program.
  EXPECT_EQ(m.log.Take(), "Breakpoint p.pl0:4 set at " + std::to_string(line4) +
                              "\nBreakpoint 100 cleared: set by address, and p.pl0 is another program\n"
                              "Watchpoint b set at " + std::to_string(b) + " and " + std::to_string(b + 1) + "\n");
  // The machine's own lists must agree with the log: 100 is gone, and b is watched at both halves
  // of its new word.
  EXPECT_EQ(Breakpoints(m), std::vector<uint32_t>{line4});
  EXPECT_EQ(Watchpoints(m), (std::vector<uint32_t>{b, b + 1}));
  // Once armed, a variable's watch shows its value in decimal.
  {
    MachineAccess access(m);
    // One past the hand-over, so the loader counts as finished and the watch on b is armed.
    m.ic = static_cast<uint32_t>(LoaderHandOver(edited.get())) + 1;
    // Bit 17 is the top bit of an 18-bit hword and holds the sign of the full word. The rest of
    // this half is 0 and the other half is 6, so the word reads as -6.
    m.memory[b] = 1u << 17;   // minus
    m.memory[b + 1] = 6;
  }
  points.ProgramLoaded(m, edited, "p.pl0");
  // Drops the messages of this second load, so that the next check sees those for q.pl0 alone.
  m.log.Take();
  EXPECT_EQ(points.ListText(m), "Breakpoints: p.pl0:4 (p.pl0, at " + std::to_string(line4) +
                                    ")\nWatchpoints: b = -6 (p.pl0)\n");

  // Another program: its names are not these.
  const auto other = Pl0("three", "q.pl0", "var c;\nbegin\n  c := 2;\n  print c\nend.\n");
  points.ProgramLoaded(m, other, "q.pl0");
  // Each point is dropped for its own reason: the breakpoint for its file, the watch for its
  // variable, since q.pl0 declares only c.
  EXPECT_EQ(m.log.Take(), "Breakpoint p.pl0:4 dropped: q.pl0 has no source file p.pl0\n"
                          "Watchpoint b dropped: q.pl0 has no variable or label b\n");
  EXPECT_TRUE(Breakpoints(m).empty());
  EXPECT_TRUE(Watchpoints(m).empty());
  // A program without a map keeps no names.
  ASSERT_TRUE(points.Add(m, DebugPointKind::kWatchpoint, "c", &error)) << error;
  // The word c was found in the map of q.pl0, still loaded when it was added; with a null map
  // there is nothing left to look it up in.
  points.ProgramLoaded(m, nullptr, "plain.deck");
  EXPECT_EQ(m.log.Take(), "Watchpoint c dropped: plain.deck has no source map\n");
  EXPECT_EQ(points.ListText(m), "Breakpoints: none\nWatchpoints: none\n");
}

// Break at... and Watch... a second time on the same place clear it, by
// whatever words named it.
TEST_F(DebugNamesTest, ToggleClearsThePlaceByAnyName) {
  Machine m;
  DebugPoints points;
  const auto map = Asm("count.a", kCounter);
  points.ProgramLoaded(m, map, "count.a");
  const std::string main = std::to_string(Code(*map, "main"));
  // The address of the second half of count, to show that either half names the whole watch.
  const std::string count = std::to_string(Code(*map, "count") + 1);
  bool set = false;
  std::string error;
  const struct {
    DebugPointKind kind;
    const char* words;
    bool set;
  } kSteps[] = {
      {DebugPointKind::kBreakpoint, "main", true},  {DebugPointKind::kBreakpoint, main.c_str(), false},
      {DebugPointKind::kWatchpoint, "count", true}, {DebugPointKind::kBreakpoint, "count.a:2", true},
      {DebugPointKind::kWatchpoint, count.c_str(), false},
  };
  // The second step clears what the first set, by address instead of label. The fourth sets main
  // again through its source line, and the fifth clears the watch on count through its second
  // half. One breakpoint, at main, is left.
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.words);
    // The return value says whether the words were accepted; set says whether the point is there
    // afterwards.
    ASSERT_TRUE(points.Toggle(m, step.kind, step.words, &set, &error)) << error;
    EXPECT_EQ(set, step.set);
  }
  EXPECT_EQ(Breakpoints(m), std::vector<uint32_t>{Code(*map, "main")});
  EXPECT_EQ(points.Points().size(), 1u);
  // 4096 is one past the last address; a refused toggle must leave the list as it was.
  EXPECT_FALSE(points.Toggle(m, DebugPointKind::kBreakpoint, "4096", &set, &error));
  EXPECT_EQ(points.Points().size(), 1u);
  ASSERT_TRUE(points.Add(m, DebugPointKind::kWatchpoint, "flag", &error));
  // The list now holds the breakpoint at index 0 and the watch on flag at index 1, so 2 is just
  // past the end and is refused.
  EXPECT_FALSE(points.Remove(m, 2));
  ASSERT_TRUE(points.Remove(m, 0));
  EXPECT_TRUE(Breakpoints(m).empty());
  // Removing the breakpoint leaves the watch alone, and flag, being an hword, has a single
  // address.
  EXPECT_EQ(Watchpoints(m), std::vector<uint32_t>{Code(*map, "flag")});
  points.Clear(m);
  EXPECT_TRUE(Watchpoints(m).empty());
}

TEST_F(DebugNamesTest, SavedFormRoundTrips) {
  Machine m;
  DebugPoints points;
  const auto map = Asm("count.a", kCounter);
  points.ProgramLoaded(m, map, "count.a");
  std::string error;
  ASSERT_TRUE(points.Add(m, DebugPointKind::kBreakpoint, " main ", &error));
  ASSERT_TRUE(points.Add(m, DebugPointKind::kWatchpoint, "0144", &error));
  const std::string text = SerializeBreakpoints(points.Requests());
  // The words are saved and not their addresses: the blanks around main are gone, but 0144 stays
  // octal as typed and does not become 100.
  EXPECT_EQ(text, "break main\nwatch 0144\n");
  std::vector<DebugRequest> requests;
  ASSERT_TRUE(ParseBreakpoints(text, &requests, &error)) << error;
  DebugPoints restored;
  // The program comes before Restore, so that the saved words have a map to be resolved in.
  restored.ProgramLoaded(m, map, "count.a");
  restored.Restore(m, requests);
  EXPECT_EQ(restored.ListText(m), points.ListText(m));
  // Both lists work on the same machine, which already had this breakpoint from the first one; it
  // must still appear once.
  EXPECT_EQ(Breakpoints(m), std::vector<uint32_t>{Code(*map, "main")});

  const struct {
    const char* text;
    const char* error;
  } kBad[] = {
      {"break main\nstop 5\n", "line 2: not a breakpoint or watchpoint"},
      {"watch 12345678901234567890\n", "line 1: an address from 0 to 4095 (07777), not 12345678901234567890"},
      {"break  main\n", "line 1: blanks around  main"},
      {"break \n", "line 1: an address, a label, FILE:LINE or a variable is needed"},
  };
  // On the first round requests still holds the two points parsed above, so finding it empty shows
  // that a failed parse clears it. That row also has a good first line, which must not be kept
  // when the second is refused. In the third row one blank ends the keyword and the second belongs
  // to the words, hence the two blanks before main in the message.
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.text);
    EXPECT_FALSE(ParseBreakpoints(bad.text, &requests, &error));
    EXPECT_EQ(error, bad.error);
    EXPECT_TRUE(requests.empty());
  }
  // An empty text is a valid list of no points, unlike an empty word after break, which is refused
  // above.
  EXPECT_TRUE(ParseBreakpoints("", &requests, &error));
  EXPECT_TRUE(requests.empty());
}

}  // namespace
