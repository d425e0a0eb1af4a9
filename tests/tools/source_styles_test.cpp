// Syntax colouring: each byte's style, written one letter a byte under the
// text (' ' plain, c comment, k keyword, m mnemonic, l label, n number,
// o octal, s string, i incl, p operator).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/source_styles.h"

namespace {

std::string Styles(SourceLanguage language, const std::string& text, bool inComment = false,
                   bool* openAtEnd = nullptr) {
  std::vector<uint8_t> styles(text.size(), 0xff);
  const bool open = StyleSource(language, text.data(), text.size(), inComment, styles.data());
  if (openAtEnd) *openAtEnd = open;
  static const char kLetters[] = " ckmlnosip";
  std::string shown;
  for (uint8_t s : styles) shown += s < kStyleCount ? kLetters[s] : '?';
  return shown;
}

TEST(SourceStyles, Assembler) {
  struct Case {
    std::string text;
    std::string styles;
  };
  const Case cases[] = {
      {"loop -radd =5  # five", "llll mmmmm pn  cccccc"},
      {"\ttr loop", " mm     "},
      {"n word 017", "l kkkk ooo"},
      {"  incl print.a  # lib", "  iiii iiiiiii  ccccc"},
      {"msg char \"HI 701\"", "lll kkkk ssssssss"},
      {"# all comment", "ccccccccccccc"},
      {"x  stop 1a2", "l  mmmm    "},          // a name that begins with digits is no number
      {"  RADD =@t", "  mmmm pp "},           // mnemonics in any case
      {"  bogus 12", "        nn"},
      {"a\n  stop 0\n", "l   mmmm n "},
  };
  for (const Case& c : cases) EXPECT_EQ(Styles(SourceLanguage::kAssembler, c.text), c.styles) << c.text;
}

TEST(SourceStyles, Pl0) {
  struct Case {
    std::string text;
    std::string styles;
  };
  const Case cases[] = {
      {"var x, y;", "kkk  p  p"},
      {"if x >= 10 then print x", "kk   pp nn kkkk kkkkk  "},
      {"x := 07 /* set */ ;", "  pp nn ccccccccc p"},
      {"procedure p1;", "kkkkkkkkk   p"},
      {"BEGIN variable", "              "},   // keywords are lower case; a name is no keyword by its start
  };
  for (const Case& c : cases) EXPECT_EQ(Styles(SourceLanguage::kPl0, c.text), c.styles) << c.text;
}

// A comment over several lines: open at the end of one stretch, closed in
// the next, which the editor styles starting inside it.
TEST(SourceStyles, Pl0CommentAcrossStretches) {
  bool open = false;
  EXPECT_EQ(Styles(SourceLanguage::kPl0, "x /* one\n", false, &open), "  ccccccc");
  EXPECT_TRUE(open);
  EXPECT_EQ(Styles(SourceLanguage::kPl0, "two */ y", true, &open), "cccccc  ");
  EXPECT_FALSE(open);
}

TEST(SourceStyles, LanguageByName) {
  EXPECT_EQ(LanguageOfPath("/a/b/hanoi.pl0"), SourceLanguage::kPl0);
  EXPECT_EQ(LanguageOfPath("HANOI.PL0"), SourceLanguage::kPl0);
  EXPECT_EQ(LanguageOfPath("squares.a"), SourceLanguage::kAssembler);
  EXPECT_EQ(LanguageOfPath("dir.pl0/prog"), SourceLanguage::kAssembler);
}

}  // namespace
