// dravik-cli's command line and output guard, in process: the options as
// they are parsed and the outputs the guard refuses, without running the
// tool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "core/machine.h"
#include "io/saved_machine.h"
#include "io/units.h"

namespace {

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-guard-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    media_ = dir_ + "/media";
    std::filesystem::create_directories(media_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  // The guard's answer for `args` (the command first), or the parse error.
  std::string Check(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {const_cast<char*>("dravik-cli")};
    for (std::string& arg : copies) argv.push_back(arg.data());
    RunOptions options;
    std::vector<std::string> operands;
    std::string error;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), 2, args[0] == "run", &options,
                      &operands, &error)) {
      return "parse: " + error;
    }
    return CheckOutputs(options, args[0], operands, media_);
  }

  std::string dir_;
  std::string media_;
};

// Every file the units open in the media folder, by the units' own names,
// and the folder's lock file: no output of a run may be one of them, made
// yet or not.
TEST_F(Guard, NoOutputIsAMediumOfTheUnits) {
  Machine machine;
  Units& units = AttachUnits(machine, media_);
  std::vector<std::string> media = {units.ReaderDeckPath(), units.PunchDeckPath(),
                                    media_ + "/in-use.lock"};
  for (int n = 1; n <= kDrumUnits; ++n) media.push_back(units.DrumPath(n));
  for (int n = 1; n <= kTapeUnits; ++n) media.push_back(units.ScratchTapePath(n));
  const std::string program = Write("p.a", "  stop\n");
  for (const char* option : {"--log", "--state", "--memory", "--trace", "--save-machine", "--map"}) {
    for (const std::string& medium : media) {
      SCOPED_TRACE(std::string(option) + " " + medium);
      EXPECT_NE(Check({"run", option, medium, program}).find("is a medium " + medium), std::string::npos);
    }
  }
  // A scratch tape of this run is its output, not a medium kept.
  EXPECT_EQ(Check({"run", "--scratch", "2", program}), "");
  EXPECT_NE(Check({"run", "--scratch", "2", "--log", units.ScratchTapePath(2), program})
                .find("name the same file"),
            std::string::npos);
}

// With --resume, the media the saved machine brings join the guard: a tape
// it has mounted from elsewhere, and its media folder's files put into
// this run's. A --scratch on its scratch tape is weighed after the
// restore (the words it would empty), not here.
TEST_F(Guard, NoOutputIsAMediumTheSavedMachineBrings) {
  const std::string tape = Write("own.tape", std::string(16, '\0'));
  const std::string saved = Path("m.dravik");
  {
    Machine machine;
    Units& units = AttachUnits(machine, Path("saved-media"));
    ASSERT_TRUE(units.EnsureMediaFolder());
    units.MountSaved(1, tape);
    ASSERT_FALSE(units.MountScratch(3).empty());
    ASSERT_TRUE(SaveMachine(machine, saved).ok);
    units.CloseAll();
  }
  for (const char* option : {"--log", "--state", "--memory", "--trace"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(Check({"run", "--resume", saved, option, tape}).find("is a medium of the saved machine " + saved),
              std::string::npos);
    EXPECT_NE(Check({"run", "--resume", saved, option, media_ + "/scratch-3.tape"}).find("is a medium"),
              std::string::npos);
  }
  EXPECT_EQ(Check({"run", "--resume", saved, "--scratch", "3"}), "");
  EXPECT_EQ(Check({"run", "--resume", saved, "--log", Path("run.log")}), "");
}

}  // namespace
