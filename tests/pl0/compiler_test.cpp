// The PL/0 compiler on its own: tokens, error messages with their lines,
// and the exact assembler lines it writes.
#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "tools/assembler.h"
#include "tools/pl0.h"

namespace fs = std::filesystem;

namespace {

class Pl0Compiler : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-pl0-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A read-only folder of a test that stopped half way is emptied too.
    std::error_code ignored;
    fs::permissions(dir_ / "ro", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_);
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Compiles `source`; returns the error text ("" on success), the path
  // of the source shown as "prog.pl0".
  std::string Compile(const std::string& source) {
    last_ = CompilePl0(Write("prog.pl0", source));
    EXPECT_EQ(last_.ok, last_.error.empty()) << last_.error;
    return Shown(last_.error, "prog.pl0");
  }
  // An error with the folder of its source left out.
  std::string Shown(const std::string& error, const std::string& name) const {
    const std::string path = (dir_ / name).string();
    return error.rfind(path, 0) == 0 ? name + error.substr(path.size()) : error;
  }

  // The text of the last compilation.
  std::string Output() const { return last_.text; }

  std::string ReadFile(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> OutputLines() {
    std::vector<std::string> lines;
    std::istringstream in(Output());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The generated lines without the " # @n" tail, comment lines dropped.
  std::vector<std::string> Code() {
    std::vector<std::string> code;
    for (const std::string& line : OutputLines()) {
      if (line.empty() || line[0] == '#') continue;
      code.push_back(line.substr(0, line.rfind(" # @")));
    }
    return code;
  }

  // True when `expected` appears as consecutive lines of Code().
  bool HasSequence(const std::vector<std::string>& expected) {
    std::vector<std::string> code = Code();
    for (size_t i = 0; i + expected.size() <= code.size(); ++i) {
      if (std::equal(expected.begin(), expected.end(), code.begin() + i)) return true;
    }
    return false;
  }

  fs::path dir_;
  Pl0Result last_;
};

std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// --- scanner ---------------------------------------------------------------

TEST_F(Pl0Compiler, ScannerTokenSequences) {
  using namespace pl0;
  struct Case {
    std::string source;
    std::vector<int> kinds;
  };
  const Case cases[] = {
      {"a>b", {kIdent, kGreater, kIdent}},
      {"a>=b", {kIdent, kGreaterEqual, kIdent}},
      {"a<b", {kIdent, kLess, kIdent}},
      {"a<=b", {kIdent, kLessEqual, kIdent}},
      {"x:=y/z", {kIdent, kBecomes, kIdent, kSlash, kIdent}},
      {"#=()*+,-.;",
       {kNotEqual, kEqual, kLeftParen, kRightParen, kTimes, kPlus, kComma, kMinus, kPeriod,
        kSemicolon}},
      {"call begin end if while then do const var procedure odd print",
       {kCall, kBegin, kEnd, kIf, kWhile, kThen, kDo, kConst, kVar,
        kProcedure, kOdd, kPrint}},
      {"BEGIN Print x1", {kIdent, kIdent, kIdent}},
      {"12ab", {kNumber}},
      {"a/*c*/b", {kIdent, kIdent}},
      {"x /* open", {kIdent}},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<Pl0Token> tokens = ScanPl0File(Write("s.pl0", c.source), &error);
    EXPECT_EQ(error, "") << c.source;
    std::vector<int> kinds;
    for (const Pl0Token& token : tokens) kinds.push_back(token.kind);
    std::vector<int> expected = c.kinds;
    expected.push_back(kNone);  // end of input
    EXPECT_EQ(kinds, expected) << c.source;
  }
}

TEST_F(Pl0Compiler, ScannerTextsAndLines) {
  std::string error;
  std::vector<Pl0Token> tokens =
      ScanPl0File(Write("s.pl0", "12ab\n/* one\ntwo\n*/ x +\r\ny"), &error);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].text, "12ab");
  EXPECT_EQ(tokens[0].line, 1);
  EXPECT_EQ(tokens[1].text, "x");
  EXPECT_EQ(tokens[1].line, 4);  // the comment spans lines 2 to 4
  EXPECT_EQ(tokens[2].kind, pl0::kPlus);
  EXPECT_EQ(tokens[2].text, "x");  // operators leave the last word in place
  EXPECT_EQ(tokens[3].text, "y");
  EXPECT_EQ(tokens[3].line, 5);
  EXPECT_EQ(Pl0KindName(pl0::kNone), std::string("???"));
  EXPECT_EQ(Pl0KindName(pl0::kPrint), std::string("print"));
  EXPECT_EQ(Pl0KindName(pl0::kLastKind), std::string("???"));
}

TEST_F(Pl0Compiler, ScannerErrors) {
  const std::string long90 = Repeat("abcdefghi0", 9);
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"x : = 1", "s.pl0:1: expected '=' after ':' (assignment is ':=')"},
      {"\n_x", "s.pl0:2: unknown character '_'"},
      {"a\n\n !", "s.pl0:3: unknown character '!'"},
      {long90 + "z", "s.pl0:1: name or number too long (more than 90 characters): " + long90},
      {"x \xC3\xA9t\x01", "s.pl0:1: unknown character '\\xC3'"},
      {"{x}", "s.pl0:1: unknown character '{'"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<Pl0Token> tokens = ScanPl0File(Write("s.pl0", c.source), &error);
    EXPECT_EQ(Shown(error, "s.pl0"), c.error) << c.source;
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().kind, pl0::kNone);
  }
  // A word of exactly 90 characters is fine.
  std::string error;
  std::vector<Pl0Token> tokens = ScanPl0File(Write("s.pl0", long90), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(tokens[0].text, long90);
}

// --- errors of the compiler ------------------------------------------------

// One row per kind of error: the line (counted by hand) is the line of the
// token at fault, also when the scanner has read on to later lines; a
// name not declared or declared as something else is shown on its own line.
TEST_F(Pl0Compiler, ErrorMessages) {
  struct Case {
    const char* what;
    std::string source;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"statement missing", "var x;\nbegin x := 1;\n\n end.", 4, "expected a statement before 'end'"},
      {"empty block", "var x;\nbegin end.", 2, "expected a statement before 'end'"},
      {"number expected", "const c =\n -1;\nprint c.", 2, "expected a number before '-'"},
      {"name expected", "var\n 1;\nprint 1.", 2, "expected a name before '1'"},
      {"period missing at the end", "var x;\nx := 1\n\n\n", 2, "expected '.' before the end of the file"},
      {"period missing before more", "var x;\n  print x\n  print x.", 3, "expected '.' before 'print'"},
      {"comment never closed", "var x;\n\n  x := 1 /* never closed\n.", 3,
       "expected '.' before the end of the file (the comment begun on line 3 is never closed)"},
      {"not declared", "var x;\nx := y\n\n\n;\nprint x.", 2, "'y' is not declared"},
      {"not declared, assigned", "var z;\n\nx\n\n := 1.", 3, "'x' is not declared"},
      {"procedure as a value", "var y;\nprocedure p;\n  y := 1;\nprint\n p\n\n.", 5,
       "'p' is a procedure, not a variable or a constant"},
      {"procedure assigned", "var y;\nprocedure p;\n  y := 1;\np := 2.", 4, "'p' is a procedure, not a variable"},
      {"variable called", "var x;\nbegin\n  call\n  x\n\n; print 1 end.", 4, "'x' is a variable, not a procedure"},
      {"constant assigned", "const c = 1;\nc := 2.", 2, "'c' is a constant, not a variable"},
      {"factor", "var x;\nx :=\n ).", 3, "expected a name, a number or '(' before ')'"},
      {"factor at the end", "var x;\nx := .", 2, "expected a name, a number or '(' before '.'"},
      {"parenthesis not closed", "print (1\n + 2.", 2, "expected ')' before '.'"},
      {"comparison", "var x;\nif x\n then x := 1.", 3,
       "expected a comparison (=, #, <, <=, >, >=) before 'then'"},
      {"then", "var x;\nif x = 1\n  print x.", 3, "expected 'then' before 'print'"},
      {"do", "var x;\nwhile x < 3 x := x + 1.", 2, "expected 'do' before 'x'"},
      {"end", "begin print 1;\n print 2\n print 3 end.", 3, "expected 'end' before 'print'"},
      {"becomes", "var x;\nx = 1.", 2, "expected ':=' before '='"},
      {"semicolon", "var x\nx := 1.", 2, "expected ';' before 'x'"},
      {"equals in a constant", "const c := 1;\nprint c.", 1, "expected '=' before ':='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Compile(c.source), "prog.pl0:" + std::to_string(c.line) + ": " + c.message) << c.source;
    EXPECT_EQ(last_.line, c.line);
    EXPECT_EQ(last_.message, c.message);
  }
}

// A program that can't fit in the machine's memory stops the compilation
// where it outgrows it, with nothing written past that point; the same
// statements a few times over fit.
TEST_F(Pl0Compiler, ProgramTooLargeForTheMemoryStopsThere) {
  auto program = [](int statements) {
    std::string source = "var x;\nbegin\n";
    for (int i = 0; i < statements; ++i) source += "  x := x + 1;\n";
    return source + "  x := 0\nend.\n";
  };
  EXPECT_EQ(Compile(program(20)), "");
  const std::string error = Compile(program(100000));
  const std::string message = "program too large for the machine's memory (more than 4096 half-words)";
  ASSERT_EQ(error.rfind("prog.pl0:", 0), 0u) << error;
  EXPECT_EQ(last_.message, message);
  EXPECT_GT(last_.line, 2);
  EXPECT_LT(last_.line, 1000);   // stopped early, at the line where it outgrew it
  EXPECT_LT(Output().size(), 200000u);
}

TEST_F(Pl0Compiler, SourceProblems) {
  std::string missing = (dir_ / "missing.pl0").string();
  EXPECT_FALSE(CompilePl0(missing).ok);
  EXPECT_EQ(CompilePl0(missing).error, "Can't open " + missing);
  EXPECT_EQ(CompilePl0(missing).line, 0);

  EXPECT_EQ(CompilePl0(dir_.string()).error, "Can't open " + dir_.string());

  std::string longName = Write(std::string(240, 'n') + ".pl0", "print 1.");
  ASSERT_GE(longName.size(), 251u);
  EXPECT_EQ(CompilePl0(longName).error, "Path too long: " + longName);
}

// Compiling writes nothing; WritePl0Output puts the text in out.a beside the
// source, and never over the source itself.
TEST_F(Pl0Compiler, WritingOutA) {
  const std::string source = Write("p.pl0", "print 1.");
  const Pl0Result compiled = CompilePl0(source);
  ASSERT_TRUE(compiled.ok) << compiled.error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  std::string error;
  ASSERT_TRUE(WritePl0Output(source, compiled.text, &error)) << error;
  EXPECT_EQ(ReadFile(dir_ / "out.a"), compiled.text);
  EXPECT_EQ(Pl0OutputPath("p.pl0"), "out.a");
  // "\\" is part of a name, not a separator.
  EXPECT_EQ(Pl0OutputPath(dir_.string() + "/a\\b.pl0"), dir_.string() + "/out.a");

  struct Case {
    const char* name;
    std::string source;   // the source path; its out.a is dir_/sub/out.a
    std::string error;
  };
  fs::create_directory(dir_ / "sub");
  const std::string out = (dir_ / "sub/out.a").string();
  Write("sub/out.a", "print 1.");
  ASSERT_EQ(link(out.c_str(), (dir_ / "sub/hard.pl0").c_str()), 0);
  const Case cases[] = {
      {"source named out.a", out, "Can't open out.a: " + out + " (it is the source file)"},
      {"hard link to out.a", (dir_ / "sub/hard.pl0").string(),
       "Can't open out.a: " + out + " (it is the source file)"},
      {"no such folder", (dir_ / "none/p.pl0").string(),
       "Can't open out.a: " + (dir_ / "none/out.a").string() + " (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error.clear();
    EXPECT_FALSE(WritePl0Output(c.source, compiled.text, &error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(ReadFile(out), "print 1.");

  // An output folder that cannot be written.
  if (geteuid() != 0) {
    fs::create_directory(dir_ / "ro");
    std::string roSource = Write("ro/p.pl0", "print 1.");
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WritePl0Output(roSource, compiled.text, &error));
    EXPECT_EQ(error, "Can't open out.a: " + (dir_ / "ro/out.a").string() + " (Permission denied)");
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
  }
}

// out.a's place: beside the source, or in the per-user folder (made when
// missing, named in the note) for a source in the shipped examples (also
// through a link to them) or in a folder that can't be written.
TEST_F(Pl0Compiler, OutAGoesToTheUserFolderWhenTheSourcesFolderIsNotToBeWritten) {
  const std::string user = (dir_ / "user/dravik/pl0").string();
  fs::create_directories(dir_ / "examples/sub");
  fs::create_directory_symlink(dir_ / "examples", dir_ / "share");
  const std::vector<std::string> examples = {(dir_ / "share").string()};
  struct Case {
    const char* name;
    std::string source;
    bool moved;
    const char* why;
  };
  std::vector<Case> cases = {
      {"a folder of the user's", Write("p.pl0", "print 1."), false, ""},
      {"the examples", Write("examples/p.pl0", "print 2."), true,
       "the shipped examples are never written into"},
      {"the examples through a link", (dir_ / "share/sub/p.pl0").string(), true,
       "the shipped examples are never written into"},
  };
  Write("examples/sub/p.pl0", "print 3.");
  if (geteuid() != 0) {   // root writes anywhere
    fs::create_directory(dir_ / "ro");
    cases.push_back({"a read-only folder", Write("ro/p.pl0", "print 4."), true,
                     "its folder can't be written"});
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  }
  std::vector<std::string> movedTo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "user");
    const Pl0OutputPlace place = Pl0OutputPlaceFor(c.source, user, examples);
    if (!c.moved) {
      EXPECT_EQ(place.path, Pl0OutputPath(c.source));
      EXPECT_EQ(place.note, "");
      continue;
    }
    // A folder of its own in the per-user folder, named after the source.
    const std::string folder = fs::path(place.path).parent_path().string();
    EXPECT_EQ(fs::path(place.path).filename(), "out.a");
    EXPECT_EQ(fs::path(folder).parent_path().string(), user);
    EXPECT_EQ(fs::path(folder).filename().string().rfind("p-", 0), 0u) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(place.note, "out.a for " + c.source + " is " + place.path + " (" + c.why + ")");
    movedTo.push_back(place.path);
    const Pl0Result compiled = CompilePl0(c.source);
    ASSERT_TRUE(compiled.ok) << compiled.error;
    std::string error;
    ASSERT_TRUE(WritePl0OutputAt(place.path, c.source, compiled.text, &error)) << error;
    EXPECT_EQ(ReadFile(place.path), compiled.text);
  }
  EXPECT_FALSE(fs::exists(dir_ / "examples/out.a"));
  EXPECT_FALSE(fs::exists(dir_ / "examples/sub/out.a"));
  // Sources of one name in different folders never share an out.a; the
  // same source always comes back to its own.
  for (size_t i = 0; i < movedTo.size(); ++i) {
    for (size_t j = i + 1; j < movedTo.size(); ++j) EXPECT_NE(movedTo[i], movedTo[j]);
  }
  EXPECT_EQ(Pl0OutputPlaceFor(cases[1].source, user, examples).path, movedTo[0]);
}

// A number the 701 cannot hold would be cut to its low 35 bits by the
// assembler: refused, in an expression and in a constant alike.
TEST_F(Pl0Compiler, NumbersFit35Bits) {
  EXPECT_EQ(Compile("print 34359738367."), "");
  EXPECT_TRUE(HasSequence({"\t-radd =34359738367"}));
  EXPECT_EQ(Compile("print -34359738367."), "");
  const std::string tooLarge =
      "prog.pl0:2: number too large for 35 bits (34359738367 at most): ";
  EXPECT_EQ(Compile("\nprint 34359738368."), tooLarge + "34359738368");
  EXPECT_EQ(Compile("const c = 1,\n d = 99999999999999999999999;\nprint c."),
            tooLarge + "99999999999999999999999");
  EXPECT_EQ(Compile("\nprint 34359738368ab."), tooLarge + "34359738368ab");
  // 2^64 would wrap to 0 in a 64-bit value: still too large.
  EXPECT_EQ(Compile("\nprint 18446744073709551616."), tooLarge + "18446744073709551616");
}

TEST_F(Pl0Compiler, ByteOrderMarkIsSkipped) {
  EXPECT_EQ(Compile("\xEF\xBB\xBFprint 1."), "");
  const std::string plain = Output();
  EXPECT_EQ(Compile("print 1."), "");
  EXPECT_EQ(Output(), plain);
  // Anything else stays what it is: bytes of no token, or a short file.
  EXPECT_EQ(Compile("\xEF\xBBprint 1."), "prog.pl0:1: unknown character '\\xEF'");
  EXPECT_EQ(Compile("\xEF"), "prog.pl0:1: unknown character '\\xEF'");
}

TEST_F(Pl0Compiler, FirstErrorWinsAndTheTextIsStillMade) {
  EXPECT_EQ(Compile("var x;\nx := y;\nz := 1."),
            "prog.pl0:2: 'y' is not declared");
  std::vector<std::string> code = Code();
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(code[0], "\tincl self-load.a");
}

TEST_F(Pl0Compiler, TooManySymbols) {
  std::string declarations = "var v0";
  for (int i = 1; i < kPl0SymbolLimit; ++i) declarations += ", v" + std::to_string(i);
  EXPECT_EQ(Compile(declarations + ";\nprint v199."), "");
  EXPECT_EQ(Compile(declarations + ",\n v200;\nprint v1."),
            "prog.pl0:2: too many names visible at once (200 at most): 'v200'");
  // Names of a finished block leave the table: p's 199 locals and p fill
  // it, and q's block after p's has room again.
  std::string locals = "var v0";
  for (int i = 1; i < kPl0SymbolLimit - 1; ++i) locals += ", v" + std::to_string(i);
  EXPECT_EQ(Compile("procedure p;\n" + locals + ";\nprint v0;\n"
                    "procedure q; var w, u; print w;\ncall q."),
            "");
  EXPECT_EQ(Compile("procedure p;\n" + locals + ", w;\nprint v0;\ncall p."),
            "prog.pl0:2: too many names visible at once (200 at most): 'w'");
}

// Variables and procedures become labels of out.a: a name that compiles
// also assembles. (The fuzzer's case: a 62-letter variable.)
TEST_F(Pl0Compiler, NamesFitTheAssemblersLabels) {
  const std::string fits(kPl0LabelLimit - 2, 'v');  // plus ".1", the main block
  const std::string procedure = fits.substr(1) + "p";
  EXPECT_EQ(Compile("var " + fits + ";\nprocedure " + procedure + "; print " + fits + ";\n" +
                    "call " + procedure + "."),
            "");
  std::string error;
  ASSERT_TRUE(WritePl0Output((dir_ / "prog.pl0").string(), Output(), &error)) << error;
  AsmResult assembled =
      AssembleSource((dir_ / "out.a").string(), AsmOptions{DRAVIK_SOURCE_DIR "/runtime"});
  EXPECT_TRUE(assembled.ok) << assembled.error;

  const std::string longer = fits + "w";
  for (const std::string& source : {"var " + longer + ";\nprint 1.",
                                    "procedure " + longer + "; print 1;\nprint 2."}) {
    EXPECT_EQ(Compile(source),
              "prog.pl0:1: name too long for the assembler: '" + longer + "' (more than " +
                  std::to_string(kPl0LabelLimit) + " characters with its block number)");
  }
  // A constant makes no label.
  EXPECT_EQ(Compile("const " + std::string(60, 'c') + " = 1;\nprint 1."), "");
}

TEST_F(Pl0Compiler, NestingLimits) {
  const int limit = kPl0NestingLimit;
  // Parentheses: the expression of the print and limit - 1 more inside.
  EXPECT_EQ(Compile("print " + Repeat("(", limit - 1) + "1" + Repeat(")", limit - 1) + "."), "");
  EXPECT_EQ(Compile("print " + Repeat("(", limit) + "1" + Repeat(")", limit) + "."),
            "prog.pl0:1: nesting too deep (more than 100 levels of parentheses)");
  EXPECT_EQ(Compile(Repeat("begin ", limit - 1) + "print 1" + Repeat(" end", limit - 1) + "."),
            "");
  EXPECT_EQ(Compile(Repeat("begin ", limit) + "print 1" + Repeat(" end", limit) + "."),
            "prog.pl0:1: nesting too deep (more than 100 levels of statements)");
  EXPECT_EQ(Compile(Repeat("if 1 = 1 then ", limit) + "print 1."),
            "prog.pl0:1: nesting too deep (more than 100 levels of statements)");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_EQ(Compile("print " + Repeat("(", 200000) + "."),
            "prog.pl0:1: nesting too deep (more than 100 levels of parentheses)");
  EXPECT_EQ(Compile(Repeat("while 1 = 1 do ", 200000) + "print 1."),
            "prog.pl0:1: nesting too deep (more than 100 levels of statements)");
}

// Procedures nested n deep, each calling the next: levels 0 to n.
std::string NestedProcedures(int depth) {
  std::string source;
  for (int i = 1; i <= depth; ++i) source += "procedure p" + std::to_string(i) + ";\n";
  source += "print 1";
  for (int i = depth; i >= 1; --i) source += ";\ncall p" + std::to_string(i);
  return source + ".";
}

TEST_F(Pl0Compiler, DisplayDepthIsEnforced) {
  EXPECT_EQ(Compile(NestedProcedures(kPl0DisplayLevels - 1)), "");
  EXPECT_TRUE(HasSequence({"p15.15\tadd =2"}));
  EXPECT_EQ(Compile(NestedProcedures(kPl0DisplayLevels)),
            "prog.pl0:16: procedures nested too deeply: 'p16' (the display holds 16 levels)");
}

// --- generated code --------------------------------------------------------

TEST_F(Pl0Compiler, WholeOutputOfASmallProgram) {
  ASSERT_EQ(Compile("var x;\nx := 1.\n"), "");
  std::vector<std::string> lines = OutputLines();
  ASSERT_GE(lines.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i][0], '#');
  // The header's last lines name the source and the main block's variables
  // for a debugger.
  const std::vector<std::string> expected = {
      "# PL/0 source: prog.pl0",
      "# PL/0 main variable: x 0",
      "\tincl self-load.a # @1",
      "\t-radd =@.levels # @1",
      "\taleft 18 # @1",
      "\tstorea *+3 # @1",
      "\t-radd .stx # @1",
      "\t-add =2 # @1",
      "\t-store 0 # @1",
      "\t-loadmq =0 # @1",
      "\tradd * # @1",
      "\ttr .push # push var # @1",
      "\ttr $1 # @2",
      "$1\tnoop # @2",
      "\t-radd =1 # @2",
      "\t-store $temp1 # @2",
      "\t-radd =@.levels # @2",
      "\t-add =0 # @2",
      "\taleft 18 # @2",
      "\tstorea *+1 # @2",
      "\t-radd 0 # @2",
      "\t-add =0 # @2",
      "\taleft 18 # @2",
      "\tstorea *+2 # @2",
      "\t-radd $temp1 # @2",
      "\t-store 0 # @2",
      "\tstop 1 # @2",
      "$temp1\t word # @2",
      "$temp2\t word # @2",
      "\tincl print.a # @2",
      "\tincl print-number.a # @2",
      "\tincl stack.a # @2",
      "x.1\tword # @1",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), expected);
}

TEST_F(Pl0Compiler, NegationAndTemporaries) {
  ASSERT_EQ(Compile("var x, y;\nx := -y."), "");
  EXPECT_TRUE(HasSequence({"\tstorea *+1", "\t-radd 0", "\t-store $temp2", "\t-rsub $temp2",
                           "\t-store $temp1"}));

  // The assignment holds $temp1, the expression $temp2; the division takes
  // $temp3 and $temp4 and gives both back, so the product reuses $temp3.
  ASSERT_EQ(Compile("var x, a, b, c;\nx := a / b * c."), "");
  EXPECT_TRUE(HasSequence({"\t-store $temp3"}));
  EXPECT_TRUE(HasSequence({"\t-store $temp4", "\t-radd $temp3", "\tlright 35", "\t-div $temp4",
                           "\tlleft 35", "\taleft 2", "\taright 2", "\t-store $temp3"}));
  EXPECT_TRUE(HasSequence({"\tlright 35", "\t-mpy $temp3", "\tlleft 35", "\taleft 2",
                           "\taright 2", "\t-store $temp1"}));
  EXPECT_TRUE(HasSequence({"$temp4\t word"}));
  EXPECT_FALSE(HasSequence({"$temp5\t word"}));
}

TEST_F(Pl0Compiler, SumsAndDifferencesLeavePAndQClear) {
  ASSERT_EQ(Compile("var a, b;\nprint a + 7 - b."), "");
  EXPECT_TRUE(HasSequence({"\t-radd =7", "\t-add $temp1", "\taleft 2", "\taright 2",
                           "\t-store $temp1"}));
  EXPECT_TRUE(HasSequence({"\t-store $temp2", "\t-radd $temp1", "\t-sub $temp2", "\taleft 2",
                           "\taright 2", "\tlright 35", "\tradd *", "\ttr .print-number"}));
}

TEST_F(Pl0Compiler, WhileOdd) {
  ASSERT_EQ(Compile("var i;\nwhile odd i do i := i - 1."), "");
  std::vector<std::string> code = Code();
  auto at = std::find(code.begin(), code.end(), "$2\tnoop");
  ASSERT_NE(at, code.end());
  std::vector<std::string> head(at, at + 1);
  // The loop label, the code of i (9 lines), then the odd test.
  std::vector<std::string> test(at + 10, at + 16);
  EXPECT_EQ(test, (std::vector<std::string>{"\taleft 34", "\ttrov *+1", "\taleft 1",
                                            "\ttrov $4", "\ttr $3", "$4\tnoop"}));
  EXPECT_TRUE(HasSequence({"\t-store 0", "\ttr $2", "$3\tnoop", "\tstop 1"}));
}

TEST_F(Pl0Compiler, Relations) {
  struct Case {
    const char* relation;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"=", {"\ttrzero $3", "\ttr $2", "$3\tnoop"}},
      {"#", {"\ttrzero $2"}},
      {"<", {"\ttrzero $2", "\ttrplus $3", "\ttr $2", "$3\tnoop"}},
      {"<=", {"\ttrzero $3", "\ttrplus $3", "\ttr $2", "$3\tnoop"}},
      {">", {"\ttrzero $2", "\ttrplus $2"}},
      {">=", {"\ttrzero $3", "\ttrplus $2", "$3\tnoop"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(std::string("if 1 ") + c.relation + " 2 then print 3."), "");
    std::vector<std::string> expected = {"\t-radd =1", "\t-store $temp1", "\t-radd =2",
                                         "\t-sub $temp1"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("\t-radd =3");
    EXPECT_TRUE(HasSequence(expected)) << c.relation;
    EXPECT_TRUE(HasSequence({"\ttr .print-number", "$2\tnoop", "\tstop 1"})) << c.relation;
  }
}

TEST_F(Pl0Compiler, ConstantsAndProcedures) {
  ASSERT_EQ(Compile("const k = 12ab, m = 5;\nvar x;\nprocedure p;\n  var y;\n  y := k;\n"
                    "procedure q;\n  x := m;\ncall p."),
            "");
  EXPECT_TRUE(HasSequence({"\t-loadmq =12ab", "\tradd *", "\ttr .push # push constant",
                           "\t-loadmq =5", "\tradd *", "\ttr .push # push constant",
                           "\t-loadmq =0", "\tradd *", "\ttr .push # push var", "\ttr $1"}));
  // p is declared with block counter 1, q after p's block with 2.
  EXPECT_TRUE(HasSequence({"p.1\tadd =2", "\taleft 6", "\taright 6", "\tlright 53", "\tradd *",
                           "\ttr .push # push rtn addr", "\t-radd =@.levels", "\t-add =2",
                           "\taleft 18", "\tstorea *+1", "\t-radd 0", "\tlright 35", "\tradd *",
                           "\ttr .push # push prev frame ptr", "\t-radd =@.levels", "\t-add =2",
                           "\taleft 18", "\tstorea *+3", "\t-radd .stx", "\t-add =2",
                           "\t-store 0 # set new frame ptr to autos"}));
  EXPECT_TRUE(HasSequence({"q.2\tadd =2"}));
  // p's exit: one local, so 2 * 1 + 4 hwords leave the stack.
  EXPECT_TRUE(HasSequence({"\tnoop # restore frame ptr", "\t-radd =@.levels", "\t-add =2",
                           "\taleft 18", "\tstorea *+1", "\t-radd 0", "\t-add =-2", "\taleft 18",
                           "\tstorea *+1", "\t-radd 0", "\t-store $temp1", "\t-radd =@.levels",
                           "\t-add =2", "\taleft 18", "\tstorea *+2", "\t-radd $temp1",
                           "\t-store 0", "\t-radd =6", "\ttr .trpop"}));
  EXPECT_TRUE(HasSequence({"\t-radd =4", "\ttr .trpop"}));  // q has no locals
  EXPECT_TRUE(HasSequence({"\tradd *", "\ttr p.1", "\tstop 1"}));
  // The variables' words come last: x of the main block, y of p's.
  std::vector<std::string> code = Code();
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(code[code.size() - 2], "x.1\tword");
  EXPECT_EQ(code[code.size() - 1], "y.2\tword");
}

TEST_F(Pl0Compiler, VariableAndLaterProcedureOfTheSameName) {
  // p's block is 2 and declares y (y.2); the procedure y declared after it
  // would also be y.2 and is given a label of its own.
  ASSERT_EQ(Compile("procedure p;\n  var y;\n  y := 1;\nprocedure y;\n  print 2;\n"
                    "begin call p; call y end."),
            "");
  EXPECT_TRUE(HasSequence({"y.2.proc\tadd =2"}));
  EXPECT_TRUE(HasSequence({"\tradd *", "\ttr y.2.proc"}));
  EXPECT_EQ(Code().back(), "y.2\tword");
  // Without a clash the label keeps its plain form.
  ASSERT_EQ(Compile("procedure p;\n  var z;\n  z := 1;\nprocedure y;\n  print 2;\ncall y."), "");
  EXPECT_TRUE(HasSequence({"\ttr y.2"}));
}

TEST_F(Pl0Compiler, ScopesAndShadowing) {
  // The inner x hides the outer one; after the inner block the outer is
  // visible again (level 0, local 0: "-add =0" twice after the display).
  ASSERT_EQ(Compile("var x;\nprocedure p;\n  var x;\n  x := 2;\nx := 1."), "");
  EXPECT_TRUE(HasSequence({"\t-radd =@.levels", "\t-add =2", "\taleft 18", "\tstorea *+1",
                           "\t-radd 0", "\t-add =0", "\taleft 18", "\tstorea *+2",
                           "\t-radd $temp1", "\t-store 0", "\tnoop # restore frame ptr"}));
  EXPECT_TRUE(HasSequence({"\t-radd =@.levels", "\t-add =0", "\taleft 18", "\tstorea *+1",
                           "\t-radd 0", "\t-add =0", "\taleft 18", "\tstorea *+2",
                           "\t-radd $temp1", "\t-store 0", "\tstop 1"}));
  // A procedure name is not found as a value: the outer constant is.
  ASSERT_EQ(Compile("const p = 7;\nprocedure q;\n  procedure p;\n    print 1;\n  print p;\n"
                    "call q."),
            "");
}

// Every line of a statement's code names the line the statement begins
// on, also the code written after the scanner has read the next line's
// token: a debugger stepping by lines finds each statement on its own line.
TEST_F(Pl0Compiler, StatementCodeCarriesItsFirstLine) {
  ASSERT_EQ(Compile("var x;\nbegin\n  x := 1;\n  while x < 3 do\n    x := x\n      + 1\nend.\n"), "");
  std::vector<std::string> lines = OutputLines();
  const auto stop = std::find(lines.begin(), lines.end(), "\tstop 1 # @7");
  ASSERT_NE(stop, lines.end());
  // Nothing before the epilogue names lines 6 or 7; the loop's jump back
  // and its exit belong to the while.
  for (auto line = lines.begin(); line != stop; ++line) {
    EXPECT_EQ(line->find(" # @6"), std::string::npos) << *line;
    EXPECT_EQ(line->find(" # @7"), std::string::npos) << *line;
  }
  EXPECT_EQ(*(stop - 2), "\ttr $2 # @4");
  EXPECT_EQ(*(stop - 1), "$3\tnoop # @4");
  EXPECT_EQ(*(stop - 3), "\t-store 0 # @5");
}

TEST_F(Pl0Compiler, TextAfterTheFinalPeriodIsIgnored) {
  EXPECT_EQ(Compile("print 1. _ !! : = /* and more"), "");
  EXPECT_TRUE(HasSequence({"\ttr .print-number", "\tstop 1"}));
}

// The whole text generated for every end-to-end program, as kept in
// tests/pl0/golden: code generation changes only on purpose.
TEST_F(Pl0Compiler, GeneratedTextOfTheProgramsIsUnchanged) {
  const fs::path programs = fs::path(DRAVIK_SOURCE_DIR) / "tests/pl0/programs";
  const fs::path golden = fs::path(DRAVIK_SOURCE_DIR) / "tests/pl0/golden";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(programs)) {
    if (entry.path().extension() != ".pl0") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    ASSERT_EQ(Compile(source.str()), "");
    std::ifstream expected(golden / (entry.path().stem().string() + ".a"), std::ios::binary);
    std::stringstream text;
    text << expected.rdbuf();
    EXPECT_EQ(Output(), text.str());
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST_F(Pl0Compiler, DuplicateVariablesAreLeftToTheAssembler) {
  ASSERT_EQ(Compile("var x, x;\nx := 1."), "");
  std::vector<std::string> code = Code();
  EXPECT_EQ(code[code.size() - 2], "x.1\tword");
  EXPECT_EQ(code[code.size() - 1], "x.1\tword");
}

}  // namespace
