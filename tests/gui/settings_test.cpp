// The console's settings: what one session keeps comes back in the next,
// a window never opens off the screens present, and a settings file that
// can't be read or written is reported once and stops nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/settings.h"

namespace {

namespace fs = std::filesystem;

// Checks how console settings are kept, by driving ConsoleSettings against real files in a
// temporary folder made fresh for each fixture test. A typical test builds one object on a path,
// calls Load, sets values and calls Save, then builds another on the same path and loads it, so
// what comes back can have come only from the file. Problems arrive through the onProblem
// callback, set before Load so that a failed read is caught too. ClampToScreens is plain geometry
// and needs no folder.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    // mkdtemp writes the name it picks over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dravik-settings-XXXXXX";
    root_ = mkdtemp(pattern) ? pattern : "/nonexistent";
  }
  ~SettingsTest() override {
    // The calls taking an error_code report failure there instead of throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    // Owner rights are given back first, since a folder without them could not be emptied.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  std::string root_;
};

// The size is cut to the screen first, then the position is moved just far enough: 900x500 at
// (1500, 800) on 1024x768 goes to x = 1024 - 900 = 124 and y = 768 - 500 = 268. A window with too
// little showing on the screens listed goes to the first one, which stands for the primary.
TEST(ClampToScreens, KeepsAWindowOnTheScreensPresent) {
  const wxRect wide(0, 0, 2560, 1440);
  const wxRect small(0, 0, 1024, 768);
  const wxRect right(1024, 0, 1280, 1024);   // a second monitor beside `small`
  // The bottom edge stays at 28 + 740 = 768, so a window 400 high can start no lower than y = 368.
  const wxRect barred(0, 28, 1024, 740);       // `small` less a top bar of 28
  const wxRect barredRight(1024, 40, 1280, 984);
  struct Case {
    const char* name;
    wxRect window;
    std::vector<wxRect> screens;
    wxRect expected;
  };
  const Case cases[] = {
      {"on screen: as it was", {100, 50, 800, 600}, {wide}, {100, 50, 800, 600}},
      {"kept for a wide screen, shown on a small one", {1500, 800, 900, 500}, {small},
       {124, 268, 900, 500}},
      {"larger than the screen: shrunk", {0, 0, 2000, 1200}, {small}, {0, 0, 1024, 768}},
      {"on the monitor that is gone: to the primary", {1500, 100, 600, 400}, {small},
       {424, 100, 600, 400}},
      {"on the second monitor: stays there", {1500, 100, 600, 400}, {small, right},
       {1500, 100, 600, 400}},
      {"hanging over the edge: pulled in", {-300, -20, 600, 400}, {small}, {0, 0, 600, 400}},
      {"a sliver showing is not enough to hold", {1000, 100, 600, 400}, {small, wxRect(2000, 0, 800, 600)},
       {424, 100, 600, 400}},
      // A desktop's top bar: the client area starts below y = 0, and no
      // title bar goes under the bar.
      {"under a top bar: moved below it", {100, 0, 600, 400}, {barred}, {100, 28, 600, 400}},
      {"under a top bar, larger than the client area: shrunk below it", {0, 0, 2000, 1200}, {barred},
       {0, 28, 1024, 740}},
      {"under a top bar, past the bottom: pulled up", {100, 600, 600, 400}, {barred}, {100, 368, 600, 400}},
      {"under the second monitor's own bar", {1500, 10, 600, 400}, {barred, barredRight},
       {1500, 40, 600, 400}},
      {"a sliver showing only under the bar: to the primary", {100, -380, 600, 400}, {barred},
       {100, 28, 600, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClampToScreens(c.window, c.screens), c.expected);
  }
}

TEST_F(SettingsTest, WhatASessionKeepsComesBackInTheNext) {
  // The Programs window's panes as wxAUI writes them: '=', ';' and '|' kept.
  const wxString kLayout =
      "layout2|name=editor;caption=;state=768;dir=5;layer=0;row=0;pos=0;prop=100000;bestw=20;besth=20|"
      "name=debug;caption=Variables and Calls;state=2099198;dir=2;layer=0;row=1;pos=0;prop=100000;"
      "bestw=280;besth=600|dock_size(5,0,0)=22|dock_size(2,0,1)=282|";
  // Copied into a string before setenv, which may invalidate the pointer getenv gave. Unset and
  // empty both end up as empty here, and both are restored as unset.
  const std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  // The path is worked out while the variable points into the test's folder; the variable is put
  // back before the first assertion, so a failure can't leave it changed for later tests.
  const std::string path = DefaultSettingsPath();
  if (saved.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  ASSERT_EQ(path, root_ + "/dravik/dravik.conf");

  std::vector<wxString> problems;
  {
    ConsoleSettings first(path);
    first.onProblem = [&problems](const wxString& message) { problems.push_back(message); };
    // A missing file is no problem to report: the list is still expected to be empty after the
    // second session's Load.
    first.Load();   // none yet: the defaults
    EXPECT_FALSE(first.WindowPlace("main"));
    EXPECT_FALSE(first.TraceToLog());
    EXPECT_TRUE(first.ShowSourceNames());
    first.SetWindowPlace("main", wxRect(1800, 900, 1000, 700));
    first.SetWindowPlace("log", wxRect(10, 20, 300, 200));
    first.SetLastFolderOf("program", "/home/ann/programs/primes.pl0");
    first.SetTraceToLog(true);
    first.SetShowSourceNames(false);
    first.SetPaneLayout(kLayout);
    first.Recent().AddFileToHistory("/home/ann/programs/primes.pl0");
    first.Recent().AddFileToHistory("/home/ann/decks/squares.deck");
    ASSERT_TRUE(first.Save());
  }
  ConsoleSettings second(path);
  second.onProblem = [&problems](const wxString& message) { problems.push_back(message); };
  second.Load();
  EXPECT_TRUE(problems.empty());
  // The place comes back as it was set, not clamped. Clamping is a separate step, below: on
  // 1280x800 it gives x = 1280 - 1000 = 280 and y = 800 - 700 = 100.
  EXPECT_EQ(second.WindowPlace("main"), wxRect(1800, 900, 1000, 700));
  EXPECT_EQ(second.WindowPlace("log"), wxRect(10, 20, 300, 200));
  EXPECT_FALSE(second.WindowPlace("components"));
  // SetLastFolderOf was given a file's path; what is kept is the folder holding it.
  EXPECT_EQ(second.LastFolder("program"), "/home/ann/programs");
  EXPECT_EQ(second.LastFolder("deck"), "");
  EXPECT_TRUE(second.TraceToLog());
  EXPECT_FALSE(second.ShowSourceNames());
  EXPECT_EQ(second.PaneLayout(), kLayout);
  ASSERT_EQ(second.Recent().GetCount(), 2u);
  // The history lists the newest first, so the deck added last is at index 0.
  EXPECT_EQ(second.Recent().GetHistoryFile(0), "/home/ann/decks/squares.deck");
  // On a smaller screen the main window comes up inside it.
  EXPECT_EQ(ClampToScreens(*second.WindowPlace("main"), {wxRect(0, 0, 1280, 800)}),
            wxRect(280, 100, 1000, 700));
  second.ForgetWindowPlaces();
  EXPECT_FALSE(second.WindowPlace("main"));
  EXPECT_EQ(second.LastFolder("program"), "/home/ann/programs");
  // Nothing left beside the file.
  for (const auto& entry : fs::directory_iterator(root_ + "/dravik")) {
    EXPECT_EQ(entry.path().filename(), "dravik.conf");
  }
}

TEST_F(SettingsTest, AFileThatCannotBeReadOrWrittenIsReportedOnce) {
  struct Case {
    const char* name;
    std::string path;
    // Run inside the loop, just before the settings object is built; the lambdas refer to the
    // fixture and to `blocked`, so they must not outlive this test.
    std::function<void()> make;
    const char* reported;
  };
  const std::string blocked = root_ + "/blocked";
  const Case cases[] = {
      {"a folder in its place", root_ + "/folder/dravik.conf",
       [this] { fs::create_directories(root_ + "/folder/dravik.conf"); }, "Can't read the settings file"},
      {"its folder can't be made", blocked + "/dravik/dravik.conf",
       [&blocked] { std::ofstream(blocked) << "a file, not a folder"; }, "Can't write the settings file"},
      // Never held whole: refused by its size, and kept as it is.
      {"a file of 99 MB", root_ + "/huge/dravik.conf",
       [this] {
         fs::create_directories(root_ + "/huge");
         std::ofstream(root_ + "/huge/dravik.conf") << "[Debug]\n";
         // Extends the file to 99 * 1,048,576 = 103,809,024 bytes without writing them out.
         fs::resize_file(root_ + "/huge/dravik.conf", 99u << 20);
       },
       "larger than 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    std::vector<wxString> problems;
    ConsoleSettings settings(c.path);
    settings.onProblem = [&problems](const wxString& message) { problems.push_back(message); };
    settings.Load();
    settings.SetTraceToLog(true);
    // Both saves must fail, yet one message in all is expected from Load and the two saves. For
    // the folder in the file's place it is the read that is reported, and the saves add nothing;
    // for the blocked folder Load is silent and the first failed write is reported.
    EXPECT_FALSE(settings.Save());
    EXPECT_FALSE(settings.Save());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].Contains(c.reported)) << problems[0];
    EXPECT_TRUE(problems[0].Contains(wxString::FromUTF8(c.path.c_str()))) << problems[0];
    EXPECT_TRUE(settings.TraceToLog());   // the session goes on with its settings
    // True just for the oversized file: the other two paths are a folder and a name that can't
    // exist. Its unchanged size shows that the refused save did not cut it short.
    if (fs::is_regular_file(c.path)) {
      EXPECT_EQ(fs::file_size(c.path), 99u << 20);
    }
  }
}

// A settings file kept in a dotfiles folder through a link, readable by
// its owner only: a save writes the file the link names and keeps it so.
TEST_F(SettingsTest, ASaveKeepsTheLinkAndTheFilesMode) {
  fs::create_directories(root_ + "/dotfiles");
  fs::create_directories(root_ + "/config/dravik");
  const std::string real = root_ + "/dotfiles/dravik.conf", link = root_ + "/config/dravik/dravik.conf";
  // Starts at 0, so the true read back at the end must come from the save.
  std::ofstream(real) << "[Debug]\nTraceToLog=0\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, link);
  ConsoleSettings settings(link);
  settings.Load();
  settings.SetTraceToLog(true);
  ASSERT_TRUE(settings.Save());
  // is_symlink looks at the link itself; a save that renamed a new file over this path would leave
  // a regular file here.
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info;
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 is the owner's read and
  // write set above.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ConsoleSettings again(link);
  again.Load();
  EXPECT_TRUE(again.TraceToLog());
}

}  // namespace
