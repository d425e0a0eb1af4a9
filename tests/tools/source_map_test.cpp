// The source map against the assembled image: where every hword came from,
// every label, the names a debugger takes and shows, the map file written
// and read back, and a map that does not fit its deck.
#include "tools/source_map.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/disasm.h"
#include "tool_fixture.h"
#include "core/machine.h"
#include "tools/operator_desk.h"
#include "tools/pl0.h"

namespace {

// Assembles small programs, builds a source map from each result and asks it questions in both
// directions: from an address to its line, label or variable, and from a typed name to addresses.
// Most tests write their sources, call Build and query the map it returns. The PL/0 test goes
// through the compiler first and fills assembled_ itself. The map file is then written, read back
// and matched with its deck, and damaged map texts must fail with the number of the bad line.
// Expected addresses follow from the layout of the small programs, so a line added to one of them
// moves the numbers in several tables.
class SourceMapTest : public ToolTest {
 protected:
  // A failed assembly is reported with EXPECT because gtest's ASSERT returns without a value,
  // which a function with a result can't do. The test therefore goes on with whatever map comes
  // out.
  std::shared_ptr<SourceMap> Build(const std::string& main, const std::string& pl0 = "") {
    assembled_ = AssembleSource(main, AsmOptions{Path("lib")});
    EXPECT_TRUE(assembled_.ok) << assembled_.error;
    return BuildSourceMap(assembled_, pl0);
  }
  // The result of the latest assembly, kept beyond Build because tests also check its size and
  // write its deck. The map and the deck must come from the same assembly to match.
  AsmResult assembled_;
};

// A program with an incl file, a filler, a directive of two hwords and
// literals of both sizes.
const char kProgram[] =
    "# a small program\n"          // 1
    "start  radd =5\n"             // 2   0, literal 11
    "       incl lib.a\n"          // 3   1-2
    "loop   -add =-7\n"            // 4   3, literal 12-13
    "       tr loop\n"             // 5   4
    "       word 3\n"              // 6   5 (filler), 6-7
    "       char \"HELLO\"\n"      // 7   8-9
    "\n"                           // 8
    "       stop start\n";         // 9   10
// Included after the first instruction of p.a, so its two lines take addresses 1 and 2 and push
// the rest of p.a up.
const char kLibrary[] =
    ".sub   noop\n"                // 1   1
    "       tr .sub\n";            // 2   2

TEST_F(SourceMapTest, EveryHwordAndLabelOfTheImage) {
  Write("lib.a", kLibrary);
  auto map = Build(Write("p.a", kProgram));
  // Eleven hwords of code at 0 to 10, one literal at 11 and a two-hword literal at 12 and 13. A
  // full word starts at an even address, which is why `word 3` needs the filler at 5.
  ASSERT_EQ(assembled_.used, 14u);
  struct Expected {
    uint32_t address;
    const char* line;   // LineName
    const char* text;   // LineText
  };
  // The table covers the whole image, then 14, the first address past it, and 4095, the last of
  // memory. Those two have no source and give empty strings, not an error.
  const Expected kHwords[] = {
      {0, "p.a:2", "start  radd =5"},        {1, "lib.a:1", ".sub   noop"},
      {2, "lib.a:2", "       tr .sub"},       {3, "p.a:4", "loop   -add =-7"},
      {4, "p.a:5", "       tr loop"},         {5, "p.a:6", "       word 3"},
      {6, "p.a:6", "       word 3"},          {7, "p.a:6", "       word 3"},
      {8, "p.a:7", "       char \"HELLO\""},  {9, "p.a:7", "       char \"HELLO\""},
      {10, "p.a:9", "       stop start"},     {11, "p.a:2 (literal)", "start  radd =5"},
      {12, "p.a:4 (literal)", "loop   -add =-7"}, {13, "p.a:4 (literal)", "loop   -add =-7"},
      {14, "", ""},                           {4095, "", ""},
  };
  for (const Expected& e : kHwords) {
    SCOPED_TRACE(e.address);
    EXPECT_EQ(map->LineName(e.address), e.line);
    EXPECT_EQ(map->LineText(e.address), e.text);
  }
  // Labels are kept in address order. An ordinary label carries its file's name, as in p.a:start,
  // while one that begins with a dot stands without it.
  ASSERT_EQ(map->labels.size(), 3u);
  EXPECT_EQ(map->labels[0].name, "p.a:start");
  EXPECT_EQ(map->labels[0].address, 0u);
  EXPECT_EQ(map->labels[1].name, ".sub");
  EXPECT_EQ(map->labels[1].address, 1u);
  EXPECT_EQ(map->labels[2].name, "p.a:loop");
  EXPECT_EQ(map->labels[2].address, 3u);

  // An address is described from the nearest label at or below it: 12 lies 9 past loop at 3.
  // Beyond the image, 100 still gets loop+97 but no line.
  EXPECT_EQ(map->Describe(0), "start p.a:2");
  EXPECT_EQ(map->Describe(4), "loop+1 p.a:5");
  EXPECT_EQ(map->Describe(12), "loop+9 p.a:4 (literal)");
  EXPECT_EQ(map->Describe(100), "loop+97");
  // For a label only the exact address has a data name, so the hword just after loop has none.
  EXPECT_EQ(map->DataName(3), "loop");
  EXPECT_EQ(map->DataName(4), "");
  EXPECT_EQ(map->LineStarts(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 8, 10}));
  // A step from the middle of line 6 stops at every other line's start.
  EXPECT_EQ(map->StepStops(7), (std::vector<uint32_t>{0, 1, 2, 3, 4, 8, 10}));
}

TEST_F(SourceMapTest, NamesToAddresses) {
  Write("lib.a", kLibrary + std::string("loop   noop\n"));
  auto map = Build(Write("p.a", kProgram));
  struct Case {
    const char* name;
    int address;         // -1: an error
    const char* error;
  };
  // lib.a has a loop of its own: p.a's moves to 4.
  const Case kCases[] = {
      {"start", 0, ""},
      {".sub", 1, ""},
      {"p.a:loop", 4, ""},
      {"lib.a:loop", 3, ""},
      {"loop", -1, "label loop is in several files: name it as FILE:loop"},
      {"nowhere", -1, "no label nowhere in the program"},
      {"p.a:2", 0, ""},
      {"p.a:6", 6, ""},
      {"lib.a:3", 3, ""},
      {"p.a:1", -1, "p.a:1 made no code"},
      {"p.a:8", -1, "p.a:8 made no code"},
      {"p.a:99", -1, "p.a:99 made no code"},
      {"q.a:1", -1, "no source file q.a in the program"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t address = 9999;
    std::string error;
    EXPECT_EQ(map->ResolveCode(c.name, &address, &error), c.address >= 0);
    if (c.address >= 0) {
      EXPECT_EQ(address, static_cast<uint32_t>(c.address));
    }
    EXPECT_EQ(error, c.error);
  }
}

// A PL/0 program: its lines through out.a's "# @N" comments, its main
// block's variables in the first frame of the stack.
TEST_F(SourceMapTest, Pl0LinesAndVariables) {
  const std::string source = Write("p.pl0",
                                   "var a, b;\n"              // 1
                                   "begin\n"                  // 2
                                   "  a := 5;\n"              // 3
                                   "  b := a + 1;\n"          // 4
                                   "  print b\n"              // 5
                                   "end.\n");                 // 6
  const Pl0Result compiled = CompilePl0(source);
  ASSERT_TRUE(compiled.ok) << compiled.error;
  std::string error;
  ASSERT_TRUE(WritePl0Output(source, compiled.text, &error)) << error;
  assembled_ = AssembleSource(Path("out.a"), AsmOptions{std::string(DRAVIK_SOURCE_DIR) + "/runtime"});
  ASSERT_TRUE(assembled_.ok) << assembled_.error;
  auto map = BuildSourceMap(assembled_);
  ASSERT_GE(map->pl0File, 0);
  EXPECT_EQ(map->files[map->pl0File].name, "p.pl0");

  // Each statement's line: its first hword comes from an out.a line marked
  // with it, and no hword below it does.
  for (int line : {3, 4, 5}) {
    SCOPED_TRACE(line);
    const std::string name = "p.pl0:" + std::to_string(line);
    uint32_t address;
    ASSERT_TRUE(map->ResolveCode(name, &address, &error)) << error;
    EXPECT_EQ(map->LineName(address), name);
    const SourceMapHword& h = map->hwords[address];
    EXPECT_EQ(map->files[h.file].name, "out.a");
    EXPECT_EQ(map->texts.at({map->pl0File, line}), map->LineText(address));
    for (uint32_t below = 0; below < address; ++below) EXPECT_NE(map->hwords[below].pl0Line, line);
  }
  // Stepping by lines stops only at PL/0 lines, each at its first hword.
  uint32_t line3, line4, line5;
  ASSERT_TRUE(map->ResolveCode("p.pl0:3", &line3, &error));
  ASSERT_TRUE(map->ResolveCode("p.pl0:4", &line4, &error));
  ASSERT_TRUE(map->ResolveCode("p.pl0:5", &line5, &error));
  const std::vector<uint32_t> stops = map->StepStops(line3);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), line3), 0);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), line4), 1);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), line5), 1);
  for (uint32_t stop : stops) EXPECT_GT(map->hwords[stop].pl0Line, 0) << stop;

  // Library code has no PL/0 line: it is shown by its own.
  uint32_t push;
  ASSERT_TRUE(map->ResolveCode(".push", &push, &error)) << error;
  EXPECT_EQ(map->LineName(push).rfind("stack.a:", 0), 0u) << map->LineName(push);

  // a and b: the first two full words of the stack area.
  uint32_t area;
  ASSERT_TRUE(map->ResolveCode("stack.a:area", &area, &error)) << error;
  ASSERT_EQ(map->variables.size(), 2u);
  EXPECT_EQ(map->variables[0].name, "a");
  EXPECT_EQ(map->variables[0].address, area);
  EXPECT_EQ(map->variables[1].name, "b");
  EXPECT_EQ(map->variables[1].address, area + 2);
  EXPECT_EQ(map->DataName(area + 1), "a");
  EXPECT_EQ(map->DataName(area + 3), "b");
}

TEST_F(SourceMapTest, FileWrittenAndReadBack) {
  Write("lib.a", kLibrary);
  auto map = Build(Write("p.a", kProgram));
  std::string error;
  ASSERT_TRUE(WriteSourceMap(*map, Path("p.deck.map"), {}, &error)) << error;
  SourceMap read;
  ASSERT_TRUE(ReadSourceMap(Path("p.deck.map"), &read, &error)) << error;
  EXPECT_EQ(SourceMapText(read), SourceMapText(*map));
  // Compares what the two maps answer at every address, besides their text. ASSERT stops at the
  // first difference instead of reporting thousands.
  for (uint32_t a = 0; a < kMemorySize; ++a) ASSERT_EQ(read.Describe(a), map->Describe(a)) << a;

  // Beside the deck it was made with, the map is taken; beside another, it
  // is ignored with a warning.
  ASSERT_TRUE(WriteAssembledDeck(assembled_, Path("p.deck"), &error)) << error;
  std::string warning;
  // The map is looked up by the deck's path with .map added, so p.deck finds the p.deck.map
  // written above.
  auto loaded = LoadDeckSourceMap(Path("p.deck"), &warning);
  ASSERT_NE(loaded, nullptr) << warning;
  EXPECT_EQ(warning, "");
  EXPECT_EQ(loaded->Describe(4), "loop+1 p.a:5");

  // With the deck's size unchanged, only the checksum can tell the two programs apart. The old
  // p.deck.map stays in place while the deck beside it is replaced.
  Write("p.a", std::string(kProgram) + "       stop 7\n");   // one hword more, same size of deck
  AsmResult other = AssembleSource(Path("p.a"), AsmOptions{Path("lib")});
  ASSERT_TRUE(other.ok);
  ASSERT_TRUE(WriteAssembledDeck(other, Path("p.deck"), &error));
  EXPECT_EQ(LoadDeckSourceMap(Path("p.deck"), &warning), nullptr);
  EXPECT_EQ(warning, "Source map " + Path("p.deck.map") +
                         " ignored: made for another deck (its size or checksum differs)");

  EXPECT_EQ(LoadDeckSourceMap(Path("none.deck"), &warning), nullptr);
  // The warning still held the text from the call before, so the loader must clear it. A deck that
  // does not exist gives no map and no complaint.
  EXPECT_EQ(warning, "");
  // The map is never written over an input.
  FileId source;
  // Inputs are recognised by file identity and not by path; the caller collects the identities and
  // hands them over in the list.
  ASSERT_TRUE(FileIdOf(Path("p.a"), &source));
  EXPECT_FALSE(WriteSourceMap(*map, Path("p.a"), {source}, &error));
  EXPECT_EQ(error, "Can't write the source map over an input [path = " + Path("p.a") + "]");
}

TEST_F(SourceMapTest, MapsNotToBeTrusted) {
  const std::string good = "dravik-map 1\ndeck 24 0123456789abcdef\nfile 0 asm /x/p.a\n";
  struct Case {
    const char* name;
    std::string text;
    const char* error;   // after "PATH:"
  };
  // File numbers must run on without a gap, so 2 after 0 is refused. A variable starts at an even
  // address, which rules out 7, and label addresses may not go down.
  const Case kCases[] = {
      {"empty", "", "0: empty file"},
      {"not a map", "hello\n", "1: not a source map"},
      {"another version", "dravik-map 2\n", "1: a map of another version (dravik-map 2)"},
      {"no deck line", "dravik-map 1\nfile 0 asm p.a\n", "2: no deck line"},
      {"bad checksum", "dravik-map 1\ndeck 24 xyz\n", "2: bad deck line"},
      {"file out of order", good + "file 2 asm q.a\n", "4: bad file line"},
      {"hword past memory", good + "hword 4096 0 1 0 code\n", "4: bad hword line"},
      {"hword of no file", good + "hword 1 1 1 0 code\n", "4: bad hword line"},
      {"pl0 line without a pl0 file", good + "hword 1 0 1 3 code\n", "4: bad hword line"},
      {"odd variable", good + "var 7 x\n", "4: bad var line"},
      {"labels out of order", good + "label 5 a\nlabel 4 b\n", "5: bad label line"},
      {"unknown record", good + "frob 1\n", "4: unknown record"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("m.map", c.text);
    SourceMap map;
    std::string error;
    EXPECT_FALSE(ReadSourceMap(path, &map, &error));
    EXPECT_EQ(error, path + ":" + c.error);
  }
  SourceMap map;
  std::string error;
  EXPECT_TRUE(ReadSourceMap(Write("m.map", good + "hword 3 0 7 0 literal\n"), &map, &error)) << error;
  // The file is recorded as /x/p.a but shown by its last part. Reading the map does not need that
  // source to exist.
  EXPECT_EQ(map.LineName(3), "p.a:7 (literal)");
}

// A PL/0 program compiled from a folder never written into (its out.a in
// the per-user folder) and assembled later from that out.a: its map names
// its own source, and the deck's DECK.map read back keeps every PL/0 line.
TEST_F(SourceMapTest, Pl0MapsNameTheirSourceAndSurviveTheirFile) {
  const std::string source = Write("examples/p.pl0",
                                   "var a, b;\n"
                                   "begin\n"
                                   "  a := 5;\n"
                                   "  b := a + 1;\n"
                                   "  print b\n"
                                   "end.\n");
  Machine m;
  const DeskResult compiled = CompileToOutA(m, source, Pl0Folders{Path("user"), {Path("examples")}});
  ASSERT_TRUE(compiled.ok) << compiled.error;
  ASSERT_EQ(compiled.path.rfind(Path("user/"), 0), 0u) << compiled.path;
  // Assemble and Load Deck... of that out.a: no PL/0 source given.
  assembled_ = AssembleSource(compiled.path, AsmOptions{std::string(DRAVIK_SOURCE_DIR) + "/runtime"});
  ASSERT_TRUE(assembled_.ok) << assembled_.error;
  auto map = BuildSourceMap(assembled_);
  ASSERT_GE(map->pl0File, 0);
  EXPECT_EQ(map->files[map->pl0File].path, source);

  std::string error;
  ASSERT_TRUE(WriteAssembledDeck(assembled_, Path("p.deck"), &error)) << error;
  ASSERT_TRUE(WriteSourceMap(*map, Path("p.deck.map"), assembled_.sources, &error)) << error;
  std::string warning;
  auto read = LoadDeckSourceMap(Path("p.deck"), &warning);
  ASSERT_NE(read, nullptr) << warning;
  ASSERT_EQ(read->pl0File, map->pl0File);
  EXPECT_EQ(read->files[read->pl0File].path, source);
  EXPECT_EQ(read->variables.size(), 2u);
  for (int line : {3, 4, 5}) {
    SCOPED_TRACE(line);
    const std::string name = "p.pl0:" + std::to_string(line);
    uint32_t built = 0, back = 0;
    ASSERT_TRUE(map->ResolveCode(name, &built, &error)) << error;
    ASSERT_TRUE(read->ResolveCode(name, &back, &error)) << error;
    EXPECT_EQ(back, built);
    EXPECT_EQ(read->LineName(back), name);
    EXPECT_EQ(read->LineText(back), map->LineText(built));
    EXPECT_NE(read->LineText(back), "");
  }
  EXPECT_EQ(read->StepStops(0), map->StepStops(0));
}

// A map is kept only for the lines that made hwords, whatever the length
// of its sources; a deck's map is read no further than its deck line when
// that names another deck, and never past its size limit.
TEST_F(SourceMapTest, MapsCostWhatTheProgramHoldsNotWhatTheFilesHold) {
  std::string text = "  stop 1\n";
  for (int k = 0; k < 20000; ++k) text += "# a comment that makes no hword\n";
  text += "  stop 2\n";
  auto map = Build(Write("long.a", text));
  ASSERT_EQ(map->texts.size(), 2u);
  EXPECT_EQ(map->texts.at({0, 1}), "  stop 1");
  EXPECT_EQ(map->texts.at({0, 20002}), "  stop 2");

  std::string error;
  ASSERT_TRUE(WriteAssembledDeck(assembled_, Path("one.deck"), &error)) << error;
  // Another deck's map, whose rest would not even be a map.
  Write("one.deck.map", "dravik-map 1\ndeck 999 0123456789abcdef\n" + std::string(100000, 'x') + "\n");
  std::string warning;
  EXPECT_EQ(LoadDeckSourceMap(Path("one.deck"), &warning), nullptr);
  EXPECT_EQ(warning, "Source map " + Path("one.deck.map") +
                         " ignored: made for another deck (its size or checksum differs)");
  // Past the limit: refused after its deck line, the rest unread; a map of
  // another deck says that first.
  std::filesystem::resize_file(Path("one.deck.map"), kSourceMapSizeLimit + 1);
  EXPECT_EQ(LoadDeckSourceMap(Path("one.deck"), &warning), nullptr);
  EXPECT_EQ(warning, "Source map " + Path("one.deck.map") +
                         " ignored: made for another deck (its size or checksum differs)");
  {
    std::ofstream big(Path("one.deck.map"), std::ios::binary);
    big << SourceMapText(*map);
  }
  std::filesystem::resize_file(Path("one.deck.map"), kSourceMapSizeLimit + 1);
  EXPECT_EQ(LoadDeckSourceMap(Path("one.deck"), &warning), nullptr);
  EXPECT_EQ(warning, "Source map " + Path("one.deck.map") + " ignored: " + Path("one.deck.map") +
                         ": larger than 16 MB, the most a source map can hold");
}

// What the memory window takes for a cell.
TEST_F(SourceMapTest, CellTexts) {
  Write("lib.a", kLibrary);
  auto map = Build(Write("p.a", kProgram));
  struct Case {
    const char* text;
    // Signed and wider than an hword, so that -1 can mark a refusal without clashing with a valid
    // value, 0 included.
    int64_t hword;   // -1: refused
    const char* error;
  };
  // Text that starts with a digit is judged as a number, so 0789 gets the half-word message. Names
  // of operations may be in either case. EXTR is STOREA with the sign set, so `extr 7` gives sign
  // 1 without a typed minus. A missing address counts as 0, and a label stands for its address:
  // loop is 3.
  const Case kCases[] = {
      {"0123456", 0123456, ""},
      {" 777777 ", 0777777, ""},
      {"1000000", -1, "1000000 is not an octal half-word (0 to 0777777)"},
      {"0789", -1, "0789 is not an octal half-word (0 to 0777777)"},
      {"-radd 100", Instr(1, OP_RADD, 100), ""},
      {"TR loop", Instr(0, OP_TR, 3), ""},
      {"add .sub", Instr(0, OP_ADD, 1), ""},
      {"extr 7", Instr(1, OP_STOREA, 7), ""},
      {"-storea 7", Instr(0, OP_STOREA, 7), ""},
      {"stop", Instr(0, OP_STOP, 0), ""},
      {"tr 4096", -1, "address 4096 is past memory (0 to 4095)"},
      {"tr nowhere", -1, "no label nowhere in the program"},
      {"frob 1", -1, "not an octal half-word nor an instruction: frob 1"},
      {"", -1, "nothing typed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    uint32_t hword = 0;
    std::string error;
    // The map is passed for the label names; plain numbers and numeric addresses don't depend on
    // it.
    EXPECT_EQ(ParseCellText(c.text, map.get(), &hword, &error), c.hword >= 0);
    if (c.hword >= 0) {
      EXPECT_EQ(hword, static_cast<uint32_t>(c.hword));
    }
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
