// PL/0 programs end to end: `dravik-cli run prog.pl0` compiles each one,
// assembles it with the run-time library, loads the deck from the card
// reader and runs it. The printed lines must be those of the reference
// interpreter (reference.h); where a program also carries hand-computed
// "expect:" comments, the interpreter must agree with them first.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPrograms = fs::path(DRAVIK_SOURCE_DIR) / "tests/pl0/programs";
const fs::path kCli = fs::path(DRAVIK_BINARY_DIR) / "dravik-cli";

// The run-time stack (runtime/stack.a): 1024 hwords.
constexpr int kStackWords = 512;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct CliRun {
  int status = -1;
  std::vector<std::string> printed;
  std::string log;
  std::string state;  // the registers and indicators after the run (JSON)
};

class Pl0Programs : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-pl0run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  CliRun Run(const std::string& source) {
    fs::path program = dir_ / "prog.pl0";
    std::ofstream(program, std::ios::binary) << source;
    std::string command = kCli.string() + " run --media '" + (dir_ / "media").string() +
                          "' --log '" + (dir_ / "log.txt").string() +
                          "' --state '" + (dir_ / "state.json").string() +
                          "' --max-instructions 200000000 '" + program.string() + "' > '" +
                          (dir_ / "printed.txt").string() + "' 2>&1 < /dev/null";
    CliRun run;
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.printed = Lines(ReadFile(dir_ / "printed.txt"));
    run.log = ReadFile(dir_ / "log.txt");
    run.state = ReadFile(dir_ / "state.json");
    return run;
  }

  fs::path dir_;
};

// Hand-computed lines, where a program has them, check the interpreter.
TEST_P(Pl0Programs, ReferenceInterpreterAgreesWithHandComputedLines) {
  const std::string source = ReadFile(kPrograms / GetParam());
  ReferenceRun expected = RunReference(source, kStackWords);
  ASSERT_NE(expected.outcome, ReferenceRun::kBadProgram) << expected.problem;
  ASSERT_NE(expected.outcome, ReferenceRun::kTooLong);
  std::vector<std::string> byHand;
  std::regex expect(R"(/\* expect: (.*) \*/)");
  for (const std::string& line : Lines(source)) {
    std::smatch match;
    if (std::regex_search(line, match, expect)) byHand.push_back(match[1]);
  }
  if (byHand.empty()) GTEST_SKIP() << "no hand-computed lines";
  EXPECT_EQ(expected.lines, byHand);
}

TEST_P(Pl0Programs, PrintsWhatTheReferenceInterpreterPrints) {
  if (!fs::exists(kCli)) GTEST_SKIP() << "dravik-cli is not built";
  const std::string source = ReadFile(kPrograms / GetParam());
  ReferenceRun expected = RunReference(source, kStackWords);
  ASSERT_NE(expected.outcome, ReferenceRun::kBadProgram) << expected.problem;

  CliRun run = Run(source);
  EXPECT_EQ(run.printed, expected.lines) << run.log;
  // A stack overflow is the run-time library's error stop: status 6.
  const int status = expected.outcome == ReferenceRun::kDivideCheck    ? 1
                     : expected.outcome == ReferenceRun::kStackOverflow ? 6
                                                                        : 0;
  EXPECT_EQ(run.status, status) << run.log;
  const bool divideCheck = expected.outcome == ReferenceRun::kDivideCheck;
  EXPECT_NE(run.state.find(divideCheck ? "\"divideCheck\":true" : "\"divideCheck\":false"),
            std::string::npos)
      << run.state;
  EXPECT_NE(run.state.find("\"copyCheck\":false"), std::string::npos) << run.state;
}

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kPrograms)) {
    if (entry.path().extension() == ".pl0") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Programs, Pl0Programs, ::testing::ValuesIn(ProgramNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return fs::path(info.param).stem().string();
                         });

}  // namespace
