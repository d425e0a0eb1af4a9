// The assembler listing: every half-word with its addresses, its word in
// octal and the line that made it; literals and `incl` files; the labels.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/tool_fixture.h"
#include "tools/assembler.h"
#include "tools/listing.h"
#include "tools/pl0.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Listing : public ToolTest {};

// A two-word constant lists its text once; a literal follows the
// statements (on an even address), named by the line it was made for; an incl file's lines carry
// its own name; the label table is in address order.
TEST_F(Listing, EveryHwordBesideItsLine) {
  Write("sub.a", ".done stop 3\n");
  const std::string source = Write("p.a",
                                   "# a comment makes nothing\n"
                                   "main -radd =5\n"
                                   "\ttr .done\n"
                                   "ten word 10\n"
                                   "  incl sub.a\n");
  std::string error;
  const std::string listing = ListSource(source, "", &error);
  ASSERT_EQ(error, "");
  const std::vector<std::string> expected = {
      "Listing of " + source,
      "DEC   OCT  WORD     LINE             SOURCE",
      "0000  0000 -12 0006  p.a:2            main -radd =5",
      "0001  0001 +01 0004  p.a:3             tr .done",
      "0002  0002 +00 0000  p.a:4            ten word 10",
      "0003  0003 +00 0012  p.a:4",
      "0004  0004 +00 0003  sub.a:1          .done stop 3",
      "0005  0005 +00 0000",   // the filler before the full-word literal
      "0006  0006 +00 0000  p.a:2            (literal) main -radd =5",
      "0007  0007 +00 0005  p.a:2            (literal)",
  };
  const std::vector<std::string> lines = Lines(listing);
  ASSERT_GE(lines.size(), expected.size()) << listing;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << listing;
  EXPECT_NE(listing.find("\n8 half-words: 5 of statements, 3 of the literal pool\n"), std::string::npos) << listing;
  const size_t labels = listing.find("\nLabels\n");
  ASSERT_NE(labels, std::string::npos);
  const std::vector<std::string> table = Lines(listing.substr(labels + 1));
  ASSERT_EQ(table.size(), 5u) << listing;
  EXPECT_EQ(table[2].substr(0, 9), "p.a:main ");
  EXPECT_EQ(table[2].substr(table[2].size() - 10), "0000  0000");
  EXPECT_EQ(table[3].substr(table[3].size() - 10), "0002  0002");
  EXPECT_EQ(table[4].substr(0, 6), ".done ");
  EXPECT_EQ(table[4].substr(table[4].size() - 10), "0004  0004");
}

// A PL/0 program's out.a: each hword also names the PL/0 line it came
// from, and the run-time library is listed with its own files' lines.
TEST_F(Listing, Pl0LinesBesideTheAssemblerLines) {
  const std::string pl0 = Write("p.pl0", "var x;\nbegin\n  x := 7;\n  print x\nend.\n");
  const Pl0Result compiled = CompilePl0(pl0);
  ASSERT_TRUE(compiled.ok) << compiled.error;
  std::string error;
  ASSERT_TRUE(WritePl0Output(pl0, compiled.text, &error)) << error;
  const std::string listing = ListSource(Path("out.a"), DRAVIK_SOURCE_DIR "/runtime", &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(Lines(listing)[1], "DEC   OCT  WORD     LINE             PL/0 LINE        SOURCE");
  EXPECT_NE(listing.find(" self-load.a:"), std::string::npos);
  // The assignment's first hword: out.a's line, then p.pl0:3.
  bool found = false;
  for (const std::string& line : Lines(listing)) {
    if (line.find(" p.pl0:3 ") != std::string::npos && line.find("out.a:") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << listing;
}

TEST_F(Listing, AFailedAssemblyListsNothing) {
  std::string error;
  EXPECT_EQ(ListSource(Write("bad.a", "\n  bogus 5\n"), "", &error), "");
  EXPECT_EQ(error.rfind(Path("bad.a") + ":2: ", 0), 0u) << error;
}

}  // namespace
