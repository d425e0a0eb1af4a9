// The media folder, the tape mount table and the fatal failures.
#include <pwd.h>

#include "io_fixture.h"

namespace iotest {
namespace {

using MediaFiles = IoTest;

TEST_F(MediaFiles, FirstSelectionCreatesTheFolder) {
  EXPECT_FALSE(Exists(Scratch("701")));
  Io(OP_READ, 2048);
  EXPECT_TRUE(std::filesystem::is_directory(Folder()));
}

TEST_F(MediaFiles, FileNamesByUnit) {
  EXPECT_EQ(MediaPath(128), Folder() + "/drum-1.drum");
  EXPECT_EQ(MediaPath(131), Folder() + "/drum-4.drum");
  EXPECT_EQ(MediaPath(1024), Folder() + "/card-punch.deck");
  EXPECT_EQ(MediaPath(2048), Folder() + "/card-reader.deck");
  for (unsigned none : {0u, 5u, 132u, 260u, 512u, 4095u}) EXPECT_EQ(MediaPath(none), "") << none;
  EXPECT_EQ(MediaPath(258), "");
  EXPECT_EQ(MediaPath(258, true, "/somewhere/t.tape"), "/somewhere/t.tape");
  EXPECT_EQ(MediaPath(258), "/somewhere/t.tape");
  EXPECT_EQ(tapePaths[2], "/somewhere/t.tape");
}

TEST_F(MediaFiles, MountingAScratchTapeAgainEmptiesIt) {
  const std::string path = MediaPath(3, true);
  EXPECT_EQ(path, Folder() + "/scratch-3.tape");
  EXPECT_EQ(MediaPath(258), path);
  WriteWords(path, {1, 2, 3});
  EXPECT_EQ(MediaPath(3, true), path);
  EXPECT_EQ(ReadBytes(path).size(), 0u);
  EXPECT_EQ(MediaPath(3, false), "");
  EXPECT_EQ(tapePaths[2], "");
  EXPECT_TRUE(Exists(path));
}

TEST_F(MediaFiles, WithoutXdgDataHomeTheFolderIsUnderHome) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(MediaFolder(), root_ + "/.local/share/701/io-components");
  setenv("XDG_DATA_HOME", (root_ + "/data/").c_str(), 1);
  EXPECT_EQ(MediaFolder(), root_ + "/data/701/io-components");
  setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(MediaFolder(), root_ + "/.local/share/701/io-components");
  EXPECT_EQ(MediaPath(128), root_ + "/.local/share/701/io-components/drum-1.drum");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/.local/share/701/io-components"));
  unsetenv("HOME");  // the account's home stands in
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(MediaFolder(), std::string(account->pw_dir) + "/.local/share/701/io-components");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
}

using MediaDeathTest = IoTest;

TEST_F(MediaDeathTest, UncreatableFolderEndsTheProgram) {
  WriteBytes(Scratch("701"), "a file where the folder should be");
  EXPECT_EXIT(MediaPath(2048), testing::ExitedWithCode(1),
              "Can't create folder: " + Folder());  // the same folder: a forked child
}

TEST_F(MediaDeathTest, FatalHookShowsTheMessageFirst) {
  SetFatalHook([](const std::string& message) {
    std::fprintf(stderr, "hook: %s\n", message.c_str());
  });
  EXPECT_EXIT(ImageFilePath("no-such-picture.png"), testing::ExitedWithCode(1),
              "hook: Can't access image file no-such-picture.png");
  SetFatalHook(nullptr);
}

TEST_F(MediaFiles, ImageFilePathFindsAPictureInTheWorkingDirectory) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  WriteBytes(Scratch("knob-0.png"), "png");
  EXPECT_EQ(ImageFilePath("knob-0.png"), "knob-0.png");
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace iotest
