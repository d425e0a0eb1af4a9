// The media folder, the tape mount table and the fatal failures.
#include <pwd.h>

#include "io_fixture.h"

namespace iotest {
namespace {

using MediaFiles = IoTest;

TEST_F(MediaFiles, FirstSelectionCreatesTheFolder) {
  // The check is on the parent 701, not just the folder below it, so a pass means neither level
  // existed before the selection.
  EXPECT_FALSE(Exists(Scratch("701")));
  Io(OP_READ, 2048);
  EXPECT_TRUE(std::filesystem::is_directory(Folder()));
}

TEST_F(MediaFiles, FileNamesByUnit) {
  EXPECT_EQ(units.DrumPath(1), Folder() + "/drum-1.drum");
  EXPECT_EQ(units.DrumPath(4), Folder() + "/drum-4.drum");
  EXPECT_EQ(units.PunchDeckPath(), Folder() + "/card-punch.deck");
  EXPECT_EQ(units.ReaderDeckPath(), Folder() + "/card-reader.deck");
  // Numbers 0 and 5 name no tape unit and give the same empty path as unit 3 with nothing mounted.
  for (int none : {0, 5}) EXPECT_EQ(units.MountedPath(none), "") << none;
  EXPECT_EQ(units.MountedPath(3), "");
  // A saved tape keeps the path it was given, even outside the media folder.
  units.MountSaved(3, "/somewhere/t.tape");
  EXPECT_EQ(units.MountedPath(3), "/somewhere/t.tape");
}

TEST_F(MediaFiles, MountingAScratchTapeAgainEmptiesIt) {
  const std::string path = units.MountScratch(3);
  EXPECT_EQ(path, Folder() + "/scratch-3.tape");
  EXPECT_EQ(units.MountedPath(3), path);
  // The words give the file a size, so the zero below can only come from the second mount emptying
  // it.
  WriteWords(path, {1, 2, 3});
  EXPECT_EQ(units.MountScratch(3), path);
  EXPECT_EQ(ReadBytes(path).size(), 0u);
  // Unmounting clears the table entry but leaves the file on disk.
  units.Unmount(3);
  EXPECT_EQ(units.MountedPath(3), "");
  EXPECT_TRUE(Exists(path));
}

TEST_F(MediaFiles, WithoutXdgDataHomeTheFolderIsUnderHome) {
  const char* oldHome = std::getenv("HOME");
  // The values are copied at once because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the old pointers serve only as null tests, telling an unset variable from an empty
  // one.
  const std::string savedHome = oldHome ? oldHome : "";
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(DefaultMediaFolder(), root_ + "/.local/share/701/io-components");
  // The trailing slash must not be doubled: root_/data/ gives root_/data/701/io-components.
  setenv("XDG_DATA_HOME", (root_ + "/data/").c_str(), 1);
  EXPECT_EQ(DefaultMediaFolder(), root_ + "/data/701/io-components");
  setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(DefaultMediaFolder(), root_ + "/.local/share/701/io-components");
  units.SetMediaFolder(DefaultMediaFolder());
  EXPECT_EQ(units.DrumPath(1), root_ + "/.local/share/701/io-components/drum-1.drum");
  // Selecting drum 1 for writing creates the missing folders and the drum's file.
  Io(OP_WRITE, 128);
  EXPECT_TRUE(Exists(root_ + "/.local/share/701/io-components/drum-1.drum"));
  unsetenv("HOME");  // the account's home stands in
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(DefaultMediaFolder(), std::string(account->pw_dir) + "/.local/share/701/io-components");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// The units never end the process: a selection that can't make the media
// folder logs why, hands the message to the entry point's hook and stops
// the run.
TEST_F(MediaFiles, UncreatableFolderStopsTheRunAndTellsTheHook) {
  // A plain file at the parent's path makes folder creation fail whatever the user's permissions.
  WriteBytes(Scratch("701"), "a file where the folder should be");
  std::vector<std::string> told;
  units.onMediaFolderError = [&](const std::string& message) { told.push_back(message); };
  // Cleared first, so that the true below must come from the failed selection.
  m.stopped = false;
  Io(OP_READ, 2048);
  // The hook holds a reference to the local told, so it is removed before told goes away. This
  // also sets up the last check, which runs without a hook.
  units.onMediaFolderError = nullptr;
  EXPECT_EQ(told, std::vector<std::string>{"Can't create folder: " + Folder()});
  EXPECT_TRUE(m.stopped);
  EXPECT_NE(m.log.Take().find("Can't create folder: " + Folder()), std::string::npos);
  EXPECT_FALSE(units.EnsureMediaFolder());   // without a hook: false, nothing more
}

TEST_F(MediaFiles, MissingPictureIsReturnedNotFatal) {
  std::string error;
  EXPECT_EQ(ImageFilePath("no-such-picture.png", "", &error), "");
  EXPECT_EQ(error, "Can't access image file no-such-picture.png");
}

TEST_F(MediaFiles, ImageFilePathFindsAPictureInTheWorkingDirectory) {
  const auto old = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back at the end. The path
  // found is the bare file name, good only while this directory is current.
  std::filesystem::current_path(root_);
  WriteBytes(Scratch("knob-0.png"), "png");
  EXPECT_EQ(ImageFilePath("knob-0.png"), "knob-0.png");
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace iotest
