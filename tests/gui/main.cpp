// The console's tests run the real application in-process: ConsoleApp builds
// its three windows once, and every test drives them as a user would.
// Dialogs, message boxes, the browser and the process exit are answered
// by the tests through the console's seams.
#include <gtest/gtest.h>
#include <wx/tooltip.h>
#include <wx/filename.h>
#include <wx/wx.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui_test_util.h"

wxIMPLEMENT_APP_NO_MAIN(ConsoleApp);

// The accessibility bus that GTK reaches through D-Bus keeps a buffer for
// the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus\n"; }

static int Fail(const char* why) {
  std::fprintf(stderr, "tests_gui: %s\n", why);
  return 2;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time, without a display) needs no windows.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // ctest runs test programs side by side, but those under one X display
  // share its mouse and focus: they take turns. Another display (another
  // checkout's test run) has its own turn.
  // The turn is a lock on a file of scripts/with-xvfb.sh's, removed with
  // its server, so that no file of ours stays in /tmp; under another
  // display the turn is a file of ours in /tmp.
  const char* display = std::getenv("DISPLAY");
  int turn = -1;
  if (const char* turnFile = std::getenv("DRAVIK_GUI_TURN")) turn = open(turnFile, O_RDONLY | O_CLOEXEC);
  if (turn < 0) {
    std::string turnName = "/tmp/dravik-gui-tests";
    for (const char* c = display ? display : ""; *c; ++c) {
      turnName += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    turnName += ".lock";
    turn = open(turnName.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  }
  if (turn >= 0) flock(turn, LOCK_EX);

  // A media folder of our own, and the pictures in the working directory.
  char media[] = "/tmp/dravik-gui-test-XXXXXX";
  if (!mkdtemp(media)) return Fail("can't make a media folder");
  setenv("XDG_DATA_HOME", media, 1);
  // The console's settings too: none of the user's, none left behind.
  setenv("XDG_CONFIG_HOME", (std::string(media) + "/config").c_str(), 1);
  // The hand-off socket too: in a private runtime folder of ours.
  const std::string runtime = std::string(media) + "/run";
  if (mkdir(runtime.c_str(), 0700) != 0) return Fail("can't make a runtime folder");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  unsetenv("DRAVIK_DOC_SITE");
  unsetenv("DRAVIK_KEYPUNCH_URL");
  unsetenv("DRAVIK_SCREENSHOTS");
  // A start that fails leaves no folder behind either.
  auto failAndClean = [&media](const char* why) {
    rmdir((std::string(media) + "/config").c_str());
    rmdir((std::string(media) + "/run/dravik").c_str());
    rmdir((std::string(media) + "/run").c_str());
    rmdir(media);
    return Fail(why);
  };
  if (chdir(DRAVIK_ASSETS_DIR) != 0) return failAndClean("can't enter the assets folder");
  testMediaRoot = media;

  InstallTestSeams();
  // Until the tests' own log takes over, toolkit messages (a refused display
  // among them) go to standard error: a log target made on demand would be
  // a GUI one, and flushing it would open a modal message box that nobody
  // closes.
  // One try: the display the tests run under never resets between clients
  // (scripts/with-xvfb.sh), so a refusal is a real fault, not a moment to
  // wait out.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  wxApp::SetInstance(new ConsoleApp);
  if (!wxEntryStart(wxArgc, wxArgv)) return failAndClean("can't start the toolkit (no display?)");
  delete wxLog::SetActiveTarget(&testLog);
  // Tooltips stay off: a tooltip that pops up while a slow machine lingers
  // over one control lies over the next, and the X server's click lands on
  // the tooltip. (The texts are still set; the tests read them.)
  wxToolTip::Enable(false);
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    wxFileName::Rmdir(media, wxPATH_RMDIR_RECURSIVE);
    return Fail("the application did not start");
  }
  // The window manager shows the windows; the console then places them
  // side by side, so that clicks reach what they aim at.
  if (!PumpUntil([] { return TheConsole().WindowsPlaced(); }, 20000)) {
    std::fprintf(stderr, "tests_gui: the windows were never placed\n");
  }
  Pump(300);

  const int result = RUN_ALL_TESTS();

  wxLog::SetActiveTarget(nullptr);
  // The windows go with the toolkit; no worker may still run.
  wxTheApp->OnExit();
  wxEntryCleanup();
  // (the toolkit is gone; only the folder remains to remove)
  wxFileName::Rmdir(media, wxPATH_RMDIR_RECURSIVE);
  return result;
}
