// The three windows, the hand-offs from other threads, the menus and the
// settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <wx/display.h>
#include <wx/tokenzr.h>

#include "core/cpu.h"
#include "core/disasm.h"
#include "core/log.h"
#include "core/run.h"
#include "gui/events.h"
#include "gui/io_panel.h"
#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui/seams.h"
#include "gui/settings.h"
#include "gui_test_util.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
  void TearDown() override { ResetConsole(); }
};

// The three windows share the display's client area, none over another,
// with and without a window manager's decorations and a desktop panel.
TEST(WindowGeometry, TheWindowsShareTheDisplayWithoutOverlapping) {
  const struct {
    const char* name;
    wxRect area;
    wxSize mainChrome, frameChrome;
    wxRect main;           // where the panel fits whole, its full size
    int componentsWidth;   // the rest of the width
  } cases[] = {
      {"1920x1080 bare", {0, 0, 1920, 1080}, {0, 27}, {0, 0}, {0, 0, 1060, 677}, 860},
      {"1920x1080 with a top bar", {0, 32, 1920, 1048}, {10, 64}, {10, 37}, {0, 32, 1070, 714}, 850},
      {"1366x768", {0, 0, 1366, 768}, {10, 64}, {10, 37}, {0, 0, 790, 571}, 576},
      {"1024x768 beside another display", {1920, 0, 1024, 768}, {10, 64}, {10, 37}, {1920, 0, 512, 571}, 512},
      {"800x600", {0, 0, 800, 600}, {10, 64}, {10, 37}, {0, 0, 400, 403}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowGeometry g = ComputeWindowGeometry(c.area, c.mainChrome, c.frameChrome);
    EXPECT_EQ(g.main, c.main);
    EXPECT_EQ(g.components.width, c.componentsWidth);
    const wxRect windows[] = {g.main, g.components, g.log};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(c.area.Contains(windows[i])) << i;
      for (size_t j = i + 1; j < 3; ++j) EXPECT_FALSE(windows[i].Intersects(windows[j])) << i << " " << j;
    }
    // Together they fill the area; the log keeps room for its lines.
    EXPECT_EQ(static_cast<long>(g.main.width) * g.main.height + static_cast<long>(g.components.width) * g.components.height +
                  static_cast<long>(g.log.width) * g.log.height,
              static_cast<long>(c.area.width) * c.area.height);
    EXPECT_GE(g.log.height - c.frameChrome.y, kLogLeastHeight);
    EXPECT_GE(g.components.width - c.frameChrome.x, std::min(kComponentsWidth, c.area.width / 2 - c.frameChrome.x));
  }
}

// The windows as the console placed them on the test's display: on it,
// none over another, the log under the main window with more room than it
// had at its old fixed size.
// (Also run at 1920x1080 and 1366x768: tests/CMakeLists.txt.) Under the
// window manager the windows stand where the console put them, their
// decorations measured: on the display, none over another, on a first
// start and again from the places kept at the end of a session.
void ExpectSideBySideOnTheDisplay() {
  const wxRect area = wxDisplay(0u).GetClientArea();
  const wxRect windows[] = {TheConsole().frame->GetRect(), TheConsole().components->GetRect(),
                            TheConsole().log->GetRect()};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(area.Contains(windows[i])) << i << ": " << windows[i].x << "," << windows[i].y << " "
                                           << windows[i].width << "x" << windows[i].height;
    for (size_t j = i + 1; j < 3; ++j) EXPECT_FALSE(windows[i].Intersects(windows[j])) << i << " " << j;
    // What the window manager shows: the client area inside the rectangle.
    const wxFrame* frame = i == 0 ? static_cast<wxFrame*>(TheConsole().frame)
                           : i == 1 ? static_cast<wxFrame*>(TheConsole().components)
                                    : static_cast<wxFrame*>(TheConsole().log);
    const wxRect client(frame->GetScreenPosition() + frame->GetClientAreaOrigin(), frame->GetClientSize());
    EXPECT_TRUE(windows[i].Contains(client)) << i;
  }
  // The whole panel shows, scaled to its window; the log has room.
  OperatorPanel* panel = TheConsole().frame->panel;
  EXPECT_LE(panel->GetVirtualSize().x, panel->GetSize().x);
  EXPECT_LE(panel->GetVirtualSize().y, panel->GetSize().y);
  EXPECT_GT(TheConsole().log->text->GetClientSize().y, 100);
}

TEST_F(WindowsTest, TheWindowsStandSideBySideOnTheDisplay) {
  ASSERT_TRUE(TheConsole().WindowsPlaced());
  TheConsole().frame->panel->SetZoom(0);
  {
    SCOPED_TRACE("first start");
    ExpectSideBySideOnTheDisplay();
  }
  TheConsole().PlaceWindowsAsFirst();
  Pump(100);
  {
    SCOPED_TRACE("Reset Window Layout");
    ExpectSideBySideOnTheDisplay();
  }
  // The places kept at the end come back, where the window manager shows
  // them; places kept on a larger screen come back on this one.
  const wxRect kept[] = {TheConsole().frame->GetRect(), TheConsole().components->GetRect(),
                         TheConsole().log->GetRect()};
  TheConsole().KeepSettings();
  for (wxFrame* window : {static_cast<wxFrame*>(TheConsole().frame), static_cast<wxFrame*>(TheConsole().components),
                          static_cast<wxFrame*>(TheConsole().log)}) {
    window->SetSize(wxRect(40, 40, 300, 200));
  }
  ASSERT_TRUE(PumpUntil([] { return TheConsole().log->GetPosition() == wxPoint(40, 40); }, 5000));
  TheConsole().PlaceWindowsFromSettings();
  ASSERT_TRUE(PumpUntil([&] { return TheConsole().log->GetRect() == kept[2]; }, 5000));
  {
    SCOPED_TRACE("kept places");
    EXPECT_EQ(TheConsole().frame->GetRect(), kept[0]);
    EXPECT_EQ(TheConsole().components->GetRect(), kept[1]);
    ExpectSideBySideOnTheDisplay();
  }
  const wxRect area = wxDisplay(0u).GetClientArea();
  TheConsole().settings->SetWindowPlace("components", wxRect(area.GetRight() - 100, 0, 900, area.height + 300));
  TheConsole().PlaceWindowsFromSettings();
  Pump(200);
  EXPECT_TRUE(area.Contains(TheConsole().components->GetRect()));
  TheConsole().settings->ForgetWindowPlaces();
  TheConsole().PlaceWindowsAsFirst();
  Pump(100);
}

// Every window takes the size it is given; the panel scales with its
// window, its proportions kept, and the log's text fills its window.
TEST_F(WindowsTest, EachWindowResizesAndThePanelScalesWithIt) {
  OperatorPanel* panel = TheConsole().frame->panel;
  panel->SetZoom(0);
  for (wxFrame* window : {static_cast<wxFrame*>(TheConsole().frame), static_cast<wxFrame*>(TheConsole().components),
                          static_cast<wxFrame*>(TheConsole().log)}) {
    SCOPED_TRACE(window->GetTitle().ToStdString());
    const wxSize before = window->GetSize();
    const wxSize asked = before == wxSize(700, 500) ? wxSize(640, 480) : wxSize(700, 500);
    window->SetSize(asked);
    EXPECT_TRUE(PumpUntil([&] { return window->GetSize() == asked; }, 5000))
        << window->GetSize().x << "x" << window->GetSize().y;
  }
  // The log's text takes all the room under its bar.
  const wxSize logClient = TheConsole().log->GetClientSize();
  EXPECT_EQ(TheConsole().log->text->GetSize().x, logClient.x);
  EXPECT_EQ(TheConsole().log->text->GetRect().GetBottom(), logClient.y - 1);
  EXPECT_GT(TheConsole().log->text->GetSize().y, logClient.y - 60);
  // The main window at 700x500: the panel drawn smaller, whole.
  const double small = panel->PanelScale();
  EXPECT_LT(small, 0.75);
  EXPECT_NEAR(panel->start->GetSize().y, 148 * small, 1.5);
  EXPECT_NEAR(panel->start->GetSize().x, 70 * small, 1.5);
  EXPECT_LE(panel->GetVirtualSize().x, panel->GetSize().x);
  // Larger, and the panel grows with it.
  TheConsole().frame->SetSize(wxSize(1500, 1000));
  ASSERT_TRUE(PumpUntil([] { return TheConsole().frame->GetSize() == wxSize(1500, 1000); }, 5000));
  EXPECT_GT(panel->PanelScale(), 1.3);
  EXPECT_NEAR(panel->start->GetSize().y, 148 * panel->PanelScale(), 1.5);
  // View -> Zoom: larger than the window, scrolled; smaller; Ctrl+0 fits
  // it again. Each item has its desktop's shortcut.
  auto menu = [](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    TheConsole().frame->ProcessWindowEvent(event);
  };
  const wxMenuBar* bar = TheConsole().frame->GetMenuBar();
  const struct {
    int id;
    int key;
  } shortcuts[] = {{wxID_ZOOM_IN, '+'}, {wxID_ZOOM_OUT, '-'}, {wxID_ZOOM_100, '0'}, {ID_FULL_SCREEN, WXK_F11}};
  for (const auto& c : shortcuts) {
    std::unique_ptr<wxAcceleratorEntry> accel(bar->FindItem(c.id)->GetAccel());
    ASSERT_TRUE(accel) << c.id;
    EXPECT_EQ(accel->GetKeyCode(), c.key);
    EXPECT_EQ(accel->GetFlags(), c.key == WXK_F11 ? wxACCEL_NORMAL : wxACCEL_CTRL);
  }
  const double fitted = panel->PanelScale();
  menu(wxID_ZOOM_IN);
  EXPECT_GT(panel->PanelScale(), fitted);
  EXPECT_GT(panel->GetVirtualSize().x, panel->GetClientSize().x);
  menu(wxID_ZOOM_OUT);
  menu(wxID_ZOOM_OUT);
  EXPECT_LT(panel->PanelScale(), fitted);
  menu(wxID_ZOOM_100);
  EXPECT_DOUBLE_EQ(panel->PanelScale(), fitted);
  TheConsole().PlaceWindowsAsFirst();
  Pump(200);
}

TEST_F(WindowsTest, WindowsAreBuiltAsTheUserSeesThem) {
  EXPECT_EQ(TheConsole().frame->GetTitle(), "ELECTRONIC DATA PROCESSING MACHINE          TYPE 701");
  EXPECT_EQ(TheConsole().components->GetTitle(), "INPUT-OUTPUT COMPONENTS");
  EXPECT_EQ(TheConsole().log->GetTitle(), "Log");
  EXPECT_TRUE(TheConsole().frame->HasFlag(wxCLOSE_BOX));
  EXPECT_FALSE(TheConsole().log->HasFlag(wxCLOSE_BOX));
  EXPECT_FALSE(TheConsole().components->HasFlag(wxCLOSE_BOX));
  for (wxFrame* window : {static_cast<wxFrame*>(TheConsole().frame), static_cast<wxFrame*>(TheConsole().components),
                          static_cast<wxFrame*>(TheConsole().log)}) {
    EXPECT_TRUE(window->HasFlag(wxRESIZE_BORDER)) << window->GetTitle();
    EXPECT_TRUE(window->HasFlag(wxMAXIMIZE_BOX)) << window->GetTitle();
  }
  const wxMenuBar* bar = TheConsole().frame->GetMenuBar();
  // A desktop program's menus and shortcuts.
  const char* const kMenus[] = {"&File", "&View", "&Units", "&Debug", "&Printer", "&Help"};
  ASSERT_EQ(bar->GetMenuCount(), std::size(kMenus));
  for (size_t i = 0; i < std::size(kMenus); ++i) EXPECT_EQ(bar->GetMenuLabel(i), kMenus[i]);
  const struct {
    const char* menu;
    const char* item;
    int flags, key;
  } shortcuts[] = {{"File", "Open Program...", wxACCEL_CTRL, 'O'},
                   {"File", "Save", wxACCEL_CTRL, 'S'},
                   {"File", "Quit", wxACCEL_CTRL, 'Q'},
                   {"Help", "Manual", wxACCEL_NORMAL, WXK_F1}};
  for (const auto& c : shortcuts) {
    SCOPED_TRACE(c.item);
    const int id = bar->FindMenuItem(c.menu, c.item);
    ASSERT_NE(id, wxNOT_FOUND);
    std::unique_ptr<wxAcceleratorEntry> accel(bar->FindItem(id)->GetAccel());
    ASSERT_TRUE(accel);
    EXPECT_EQ(accel->GetFlags(), c.flags);
    EXPECT_EQ(accel->GetKeyCode(), c.key);
  }
  EXPECT_NE(bar->FindMenuItem("Help", "About Dravik"), wxNOT_FOUND);
  EXPECT_EQ(bar->FindMenuItem("File", "About"), wxNOT_FOUND);
  EXPECT_EQ(bar->FindItem(ID_START)->GetItemLabel(), "S&tart\tCtrl+R");
  EXPECT_EQ(bar->FindItem(ID_SHOW_ALL_WINDOWS)->GetItemLabel(), "Show All &Windows\tF4");
}

// Exit and the close box end the program alike: a run still going is
// stopped between two instructions and waited for, so the punch's partial
// card reaches its file, and then the three windows are destroyed (the
// application ends with its last window). A second console of its own, in
// its own media folder, is ended each way; the tests' console goes on.
TEST_F(WindowsTest, ExitAndTheCloseBoxStopTheRunThenDestroyTheWindows) {
  for (const bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "File > Exit");
    const std::string folder = testMediaRoot + (closeBox ? "/second-close" : "/second-exit");
    auto second = std::make_unique<Console>(folder);
    second->data = TheConsole().data;
    second->BuildWindows();
    Machine& m = second->machine;
    {
      MachineAccess access(m);
      m.power = true;
      m.memory[0] = Instr(0, OP_WRITE, 1024);
      for (uint32_t i = 1; i <= 10; ++i) m.memory[i] = Instr(1, OP_COPY, 100);
      m.memory[11] = Instr(0, OP_TR, 11);   // and round for ever
      m.memory[100] = 0123;
      m.memory[101] = 0456;
      m.ic = 0;
    }
    SetPaced(m, false);
    ASSERT_TRUE(ClaimWorker(m));
    second->StartWorker();
    ASSERT_TRUE(PumpUntil([&] { return InstructionsExecuted(m) > 1000; }, 60000));
    if (closeBox) {
      second->frame->Close();
    } else {
      wxCommandEvent exitCommand(wxEVT_MENU, wxID_EXIT);
      second->frame->ProcessWindowEvent(exitCommand);
    }
    EXPECT_FALSE(WorkerActive(m));
    ASSERT_TRUE(PumpUntil([&] { return !second->frame && !second->log && !second->components; },
                          5000));
    const std::string punch = second->units.PunchDeckPath();
    second.reset();
    FILE* deck = std::fopen(punch.c_str(), "rb");
    ASSERT_NE(deck, nullptr);
    unsigned char bytes[200];
    const size_t got = std::fread(bytes, 1, sizeof bytes, deck);
    std::fclose(deck);
    ASSERT_EQ(got, 192u);   // one card, its last 14 words blank
    EXPECT_EQ(DecodeUnitWord(bytes + 9 * 8), (uint64_t{0123} << 18) | 0456);
    EXPECT_EQ(DecodeUnitWord(bytes + 10 * 8), 0u);
    EXPECT_TRUE(TheConsole().frame->IsShown());
  }
}

// A card the disk refuses is lost output: the log names the file and a
// message box says so, once for the file.
TEST_F(WindowsTest, LostOutputIsToldOnceByName) {
  Machine& m = TheMachine();
  TheUnits().CloseAll();
  const std::string deck = TheUnits().PunchDeckPath();
  auto punchCard = [&] {
    MachineAccess access(m);
    ExecuteInputOutput(m, OP_WRITE, 0, 1024);
    for (int i = 0; i < 24; ++i) ExecuteInputOutput(m, OP_COPY, 1, 100);
  };
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 100;   // a full disk for the punch's first card
  setrlimit(RLIMIT_FSIZE, &limit);
  punchCard();
  punchCard();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  TheConsole().FlushLog();
  Pump(50);
  TheConsole().FlushLog();
  Pump(50);
  EXPECT_NE(LogText().Find("*** Output lost: " + wxString::FromUTF8(deck.c_str()) + " (File too large)"),
            wxNOT_FOUND);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_NE(seams.messages[0].Find(wxString::FromUTF8(deck.c_str())), wxNOT_FOUND);
  EXPECT_TRUE(seams.messages[0].StartsWith("Output lost"));
}

TEST_F(WindowsTest, F4RestoresTheMinimisedWindows) {
  TheConsole().components->Iconize(true);
  TheConsole().log->Iconize(true);
  Pump(100);
  TheConsole().log->Raise();
  TheConsole().log->text->SetFocus();
  Pump(50);
  wxUIActionSimulator sim;
  sim.Char(WXK_F4);
  Pump(100);
  EXPECT_FALSE(TheConsole().components->IsIconized());
  EXPECT_FALSE(TheConsole().log->IsIconized());
  // The filter takes the key whichever window it reaches.
  wxKeyEvent f4(wxEVT_KEY_DOWN);
  f4.m_keyCode = WXK_F4;
  TheConsole().components->Iconize(true);
  EXPECT_EQ(wxGetApp().FilterEvent(f4), wxEventFilter::Event_Processed);
  EXPECT_FALSE(TheConsole().components->IsIconized());
  wxKeyEvent f5(wxEVT_KEY_DOWN);
  f5.m_keyCode = WXK_F5;
  EXPECT_EQ(wxGetApp().FilterEvent(f5), wxEventFilter::Event_Skip);
}

// Closing a secondary window hides it; F4 brings it back, and the log
// window still takes the log.
TEST_F(WindowsTest, ClosingASecondaryWindowHidesItAndF4BringsItBack) {
  for (wxFrame* window : {static_cast<wxFrame*>(TheConsole().log),
                          static_cast<wxFrame*>(TheConsole().components)}) {
    SCOPED_TRACE(window->GetTitle().ToStdString());
    EXPECT_FALSE(window->Close());   // vetoed: hidden, not destroyed
    Pump(50);
    EXPECT_FALSE(window->IsShown());
    ASSERT_NE(TheConsole().log, nullptr);
    ASSERT_NE(TheConsole().components, nullptr);
    TheMachine().log.Print("a line while hidden\n");
    TheConsole().RefreshPanel();
    wxKeyEvent f4(wxEVT_KEY_DOWN);
    f4.m_keyCode = WXK_F4;
    EXPECT_EQ(wxGetApp().FilterEvent(f4), wxEventFilter::Event_Processed);
    Pump(50);
    EXPECT_TRUE(window->IsShown());
  }
  TheMachine().log.Print("a line after\n");
  EXPECT_TRUE(LogText().EndsWith("a line while hidden\na line while hidden\na line after\n"));
}

TEST_F(WindowsTest, HelpOpensTheShippedManualUnlessASiteIsSet) {
  for (int id : {ID_HELP_MANUAL, ID_HELP_PRINCIPLES, ID_HELP_WEB_PAGE}) {
    wxCommandEvent help(wxEVT_MENU, id);
    TheConsole().frame->ProcessWindowEvent(help);
  }
  ASSERT_EQ(seams.urls.size(), 3u);
  for (const wxString& url : seams.urls) {
    EXPECT_TRUE(url.StartsWith("file://")) << url;
    EXPECT_TRUE(url.Contains("/manual/")) << url;
  }
  setenv("DRAVIK_DOC_SITE", "https://docs.example.org/", 1);
  EXPECT_EQ(DocumentationUrl("/new/701/Programming-the-IBM-701.pdf"),
            "https://docs.example.org/new/701/Programming-the-IBM-701.pdf");
  // Only web and file addresses are taken from the environment.
  setenv("DRAVIK_DOC_SITE", "javascript:alert(1)", 1);
  EXPECT_TRUE(DocumentationUrl("/701/").StartsWith("file://"));
  unsetenv("DRAVIK_DOC_SITE");
  setenv("DRAVIK_KEYPUNCH_URL", "http://localhost:8000/keypunch/", 1);
  EXPECT_EQ(KeypunchPageUrl(), "http://localhost:8000/keypunch/");
  unsetenv("DRAVIK_KEYPUNCH_URL");
  EXPECT_TRUE(KeypunchPageUrl().EndsWith("/keypunch/index.html"));
}

// A browser that can't be started: one short message that names the
// address (without a card's query) and why, not the system's error text;
// the log has the same line.
TEST_F(WindowsTest, ABrowserThatCannotStartGetsAShortMessage) {
  const BrowserFn browser = gLaunchBrowser;
  gLaunchBrowser = [](const wxString&, wxString* why) {
    *why = "no web browser was found";
    return false;
  };
  wxCommandEvent help(wxEVT_MENU, ID_HELP_MANUAL);
  TheConsole().frame->ProcessWindowEvent(help);
  const wxString card = "https://example.org/keypunch/index.html?q=%5C" + wxString('0', 288);
  TheConsole().OpenInBrowser(card, TheConsole().frame);
  const wxString longAddress = "file:///" + wxString('x', 300) + "/manual.html";
  TheConsole().OpenInBrowser(longAddress, TheConsole().frame);
  gLaunchBrowser = browser;
  ASSERT_EQ(seams.messages.size(), 3u);
  const wxString why = ": no web browser was found";
  EXPECT_EQ(seams.messages[0], "Can't start a web browser for " + DocumentationUrl("/new/701/Programming-the-IBM-701.pdf", TheConsole().data.pictures) + why);
  EXPECT_EQ(seams.messages[1], "Can't start a web browser for https://example.org/keypunch/index.html" + why);
  EXPECT_TRUE(seams.messages[2].StartsWith("Can't start a web browser for file:///xxx"));
  EXPECT_TRUE(seams.messages[2].EndsWith("xx/manual.html" + why));
  for (const wxString& message : seams.messages) {
    EXPECT_LE(message.length(), 170u) << message;
    EXPECT_TRUE(LogText().Contains("*** " + message + "\n")) << message;
  }
  EXPECT_TRUE(testLog.lines.empty());
}

TEST_F(WindowsTest, LogTextFromAnotherThreadReachesTheWindowInOrder) {
  std::thread worker([] {
    for (int i = 0; i < 3000; ++i) TheMachine().log.Print("line %05d of the worker\n", i);
  });
  worker.join();
  // More than 1000 characters pending posted a flush request; no timer runs.
  ASSERT_FALSE(TheConsole().frame->panel->timer.IsRunning());
  ASSERT_TRUE(PumpUntil([] { return TheMachine().log.Peek().empty(); }, 2000));
  const wxString text = TheConsole().log->text->GetValue();
  // The pending text keeps its last 1000 lines when the GUI is slower than
  // the worker, and says how many it dropped; what arrives is in order and
  // ends with the last line.
  EXPECT_TRUE(text.EndsWith("line 02999 of the worker\n"));
  EXPECT_TRUE(text.Contains(" lines of the log dropped here\n")) << text.Left(200);
  long previous = -1;
  wxStringTokenizer lines(text, "\n");
  while (lines.HasMoreTokens()) {
    long n = 0;
    const wxString line = lines.GetNextToken();
    if (line.StartsWith("*** ")) continue;
    ASSERT_TRUE(line.Mid(5, 5).ToLong(&n)) << line;
    EXPECT_GT(n, previous);
    previous = n;
  }
}

TEST_F(WindowsTest, LogWindowKeepsABoundedTailOfWholeLines) {
  const wxString line = wxString('x', 99) + "\n";
  wxString block;
  for (int i = 0; i < 10000; ++i) block += line;   // 1,000,000 characters
  for (int i = 0; i < 5; ++i) TheConsole().log->Append(block);
  TheConsole().log->Append("the newest line\n");
  wxTextCtrl* text = TheConsole().log->text;
  EXPECT_LE(text->GetLastPosition(), kLogKeepCharacters);
  EXPECT_GE(text->GetLastPosition(), kLogKeepCharacters - kLogTrimCharacters - 4096);
  const wxString value = text->GetValue();
  EXPECT_TRUE(value.StartsWith(line));
  EXPECT_TRUE(value.EndsWith("the newest line\n"));
}

TEST_F(WindowsTest, PrintedLinesReachThePaperAndTheLogInOrder) {
  // The worker's way: the printer puts the line on its paper with machine
  // access held and hands it on.
  std::thread worker([] {
    for (int i = 0; i < 200; ++i) {
      const std::string line = std::string(wxString::Format("%-72s", wxString::Format("LINE %03d", i)).utf8_str());
      MachineAccess access(TheMachine());
      TheUnits().paper.Print(line);
      TheUnits().onPrintedLine(line);
    }
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([] { return LogText().Contains("Printed: LINE 199"); }, 3000));
  EXPECT_EQ(TheConsole().ComponentsPanel()->paper->GetNumberOfLines(), 200);
  const wxString paper = TheConsole().ComponentsPanel()->paper->GetValue();
  const wxString log = LogText();
  size_t paperAt = 0, logAt = 0;
  for (int i = 0; i < 200; ++i) {
    const wxString line = wxString::Format("LINE %03d", i);
    paperAt = paper.find(line + "\n", paperAt);
    ASSERT_NE(paperAt, wxString::npos) << i;
    logAt = log.find("Printed: " + wxString::Format("%-72s", line) + "\n", logAt);
    ASSERT_NE(logAt, wxString::npos) << i;
  }
  wxCommandEvent change(wxEVT_BUTTON, ID_IO_CHANGE_PAPER);
  TheConsole().ComponentsPanel()->ProcessWindowEvent(change);
  EXPECT_TRUE(TheConsole().ComponentsPanel()->paper->GetValue().empty());
  EXPECT_TRUE(LogText().Contains("Printed: LINE 199"));
}

}  // namespace
