// The run-time library used from plain assembler programs, through
// `dravik-cli run` from cards: the self-loader with a deck as large as
// memory, and the line printer with text of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>


namespace fs = std::filesystem;

namespace {

const fs::path kCli = fs::path(DRAVIK_BINARY_DIR) / "dravik-cli";

class Pl0Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCli)) GTEST_SKIP() << "dravik-cli is not built";
    char pattern[] = "/tmp/dravik-pl0rt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs a program from cards; returns the exit status, printed lines in
  // `printed`.
  int Run(const std::string& path, std::string* printed) {
    std::string out = (dir_ / "printed.txt").string();
    std::string command = kCli.string() + " run --media '" + (dir_ / "media").string() +
                          "' --log '" + (dir_ / "log.txt").string() +
                          "' --max-instructions 1000000 '" + path + "' > '" + out +
                          "' 2>&1 < /dev/null";
    int status = std::system(command.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    *printed = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

// A program whose deck runs to the end of memory and beyond: its last card
// reaches past hword 4095. The loader must fill memory up to hword 4095
// (where the program's last word lies) and then start the program, without
// wrapping round onto itself.
std::string FullMemoryProgram(int filler) {
  return "        incl self-load.a\n"
         "        -loadmq last\n"
         "        radd *\n"
         "        tr .print-number\n"
         "        stop 1\n"
         "        incl print.a\n"
         "        incl print-number.a\n"
         "        incl stack.a\n"
         "filler  res " + std::to_string(filler) + "\n"
         "last    word 777\n";
}

TEST_F(Pl0Runtime, SelfLoaderFillsMemoryToTheLastHword) {
  // The largest filler with which the program still fits leaves a pool
  // that ends past hword 4080, so its last card runs past memory.
  auto assembles = [&](int n) {
    std::string source = Write("probe.a", FullMemoryProgram(n));
    std::string command = kCli.string() + " asm '" + source + "' '" +
                          (dir_ / "probe.deck").string() + "' > /dev/null 2>&1 < /dev/null";
    return std::system(command.c_str()) == 0;
  };
  int low = 2, high = 4096;  // assembles with `low`, not with `high`
  ASSERT_TRUE(assembles(low));
  while (high - low > 2) {
    int middle = (low + high) / 4 * 2;
    (assembles(middle) ? low : high) = middle;
  }
  const int filler = low;
  ASSERT_TRUE(assembles(filler));
  ASSERT_GT(fs::file_size(dir_ / "probe.deck"), 4096u / 2 * 8) << "the deck fits in memory";

  std::string printed;
  EXPECT_EQ(Run(Write("full.a", FullMemoryProgram(filler)), &printed), 0);
  EXPECT_EQ(printed, "777\n");

  // And a small deck: the loader ends at the end of the deck.
  EXPECT_EQ(Run(Write("small.a", FullMemoryProgram(2)), &printed), 0);
  EXPECT_EQ(printed, "777\n");
}

TEST_F(Pl0Runtime, PrintLineSetsEveryRowOfEveryColumn) {
  // Letters use two rows; the line runs to column 72, past the middle of
  // the image (column 37 is the sign of the odd words).
  std::string codes;
  const char* alphabet[] = {"04400", "04200", "04100", "04040", "04020", "04010", "04004",
                            "04002", "04001", "02400", "02200", "02100", "02040", "02020",
                            "02010", "02004", "02002", "02001", "01200", "01100", "01040",
                            "01020", "01010", "01004", "01002", "01001"};
  std::string expected;
  for (int column = 0; column < 72; ++column) {
    codes += "        hword " + std::string(alphabet[column % 26]) + "\n";
    expected += static_cast<char>('A' + column % 26);
  }
  std::string source = "        incl self-load.a\n"
                       "        -loadmq =@line\n"
                       "        radd *\n"
                       "        tr .print-line\n"
                       "        -loadmq =@short\n"
                       "        radd *\n"
                       "        tr .print-line\n"
                       "        stop 1\n"
                       "line    hword 80   # more than a line holds: 72 columns print\n" +
                       codes + codes.substr(0, 8 * 20) +
                       "short   hword 3\n"
                       "        hword 0\n"
                       "        hword 02000\n"
                       "        hword 0400\n"
                       "        incl print.a\n";
  std::string printed;
  EXPECT_EQ(Run(Write("letters.a", source), &printed), 0);
  EXPECT_EQ(printed, expected + "\n" + " -1\n");
}

}  // namespace
