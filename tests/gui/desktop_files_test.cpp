// Files from the desktop: `dravik FILE...`, a drop on a window and Open
// Recent all go through Console::OpenFile, which puts each kind where its
// menu item would; and Save Machine... / Open Machine... through the menu.
// Dialogs and message boxes are answered through the console's seams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dnd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/panel.h"
#include "core/debug.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/desktop_files.h"
#include "gui/io_panel.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui/settings.h"
#include "gui/source_debugger.h"
#include "gui/seams.h"
#include "gui_test_util.h"
#include "io/units.h"
#include "tools/assembler.h"
#include "tools/debug_names.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DesktopFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    PanelPowerOn(TheMachine());
    seams = SeamRecord{};
    folder_ = testMediaRoot + "/desktop";
    fs::create_directories(folder_);
    const std::string examples = DRAVIK_SOURCE_DIR "/examples/";
    fs::copy_file(examples + "squares.a", Path("squares.a"), fs::copy_options::overwrite_existing);
    fs::copy_file(examples + "gcd.pl0", Path("gcd.pl0"), fs::copy_options::overwrite_existing);
    const AsmResult assembled = AssembleSource(Path("squares.a"), AsmOptions{TheConsole().libraryFolder});
    ASSERT_TRUE(assembled.ok) << assembled.error;
    std::string error;
    ASSERT_TRUE(WriteAssembledDeck(assembled, Path("squares.deck"), &error)) << error;
  }
  void TearDown() override {
    ResetConsole();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static std::string ReaderDeck() { return ReadAll(TheUnits().ReaderDeckPath()); }
  static void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    TheConsole().frame->ProcessWindowEvent(event);
  }
  static uint32_t Cell(unsigned address) {
    MachineAccess access(TheMachine());
    return TheMachine().memory[address];
  }
  static void SetCell(unsigned address, uint32_t value) {
    MachineAccess access(TheMachine());
    TheMachine().memory[address] = value;
  }

  std::string folder_;
};

TEST_F(DesktopFiles, EachKindGoesWhereItsMenuItemPutsIt) {
  // A saved machine with a mark in memory and no medium open: the cases
  // below change the reader's deck, which a machine holding it open would
  // rightly refuse to be restored over.
  TheUnits().CloseAll();
  SetCell(100, 0123456);
  ASSERT_TRUE(TheConsole().SaveMachineTo(Path("marked.dravik"), TheConsole().frame));
  fs::copy_file(Path("marked.dravik"), Path("marked.machine"));   // known by its content
  std::ofstream(Path("bad.pl0")) << "begin x := 1; end\n";
  std::ofstream(Path("bad.dravik")) << "{\"format\": \"dravik-saved-machine\", \"version\": 1}\n";
  std::ofstream(Path("notes.c")) << "int main;\n";
  const std::string deck = ReadAll(Path("squares.deck"));
  struct Case {
    const char* name;
    std::string file;
    bool opened;
    std::function<void()> check;   // what the console now holds
    std::string message;           // the message box, when refused
  };
  const Case cases[] = {
      {"assembler source", Path("squares.a"), true, [&] { EXPECT_EQ(ReaderDeck(), deck); }, ""},
      {"PL/0 program", Path("gcd.pl0"), true,
       [&] {
         EXPECT_TRUE(fs::exists(Path("out.a")));
         EXPECT_GT(ReaderDeck().size(), 0u);
       },
       ""},
      {"deck", Path("squares.deck"), true, [&] { EXPECT_EQ(ReaderDeck(), deck); }, ""},
      {"saved machine", Path("marked.dravik"), true, [] { EXPECT_EQ(Cell(100), 0123456u); }, ""},
      {"saved machine by content", Path("marked.machine"), true, [] { EXPECT_EQ(Cell(100), 0123456u); }, ""},
      {"missing source", Path("none.a"), false, {}, "Assembly Error: "},
      {"PL/0 that does not compile", Path("bad.pl0"), false, {}, "Compile Error: "},
      {"missing deck", Path("none.deck"), false, {}, Path("none.deck")},
      {"damaged machine", Path("bad.dravik"), false, {}, "Can't open the saved machine " + Path("bad.dravik")},
      {"a file of no kind it knows", Path("notes.c"), false, {}, "Can't open " + Path("notes.c")},
      // Not regular files: refused at once whatever their name, never
      // opened (a FIFO's open would wait for a writer for ever).
      {"a FIFO with no extension", Path("pipe"), false, {}, "Can't open " + Path("pipe") + ": not a regular file"},
      {"a FIFO named as PL/0", Path("pipe.pl0"), false, {}, "Can't open " + Path("pipe.pl0") + ": not a regular file"},
      {"a FIFO named as a saved machine", Path("pipe.dravik"), false, {},
       "Can't open " + Path("pipe.dravik") + ": not a regular file"},
      {"a folder named as a deck", Path("sub.deck"), false, {}, "Can't open " + Path("sub.deck") + ": Is a directory"},
  };
  for (const char* fifo : {"pipe", "pipe.pl0", "pipe.dravik"}) ASSERT_EQ(mkfifo(Path(fifo).c_str(), 0666), 0);
  fs::create_directory(Path("sub.deck"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(TheUnits().ReaderDeckPath(), std::ios::trunc) << "";
    SetCell(100, 0);
    seams = SeamRecord{};
    EXPECT_EQ(TheConsole().OpenFile(wxString::FromUTF8(c.file.c_str()), TheConsole().frame), c.opened);
    if (c.check) c.check();
    if (c.message.empty()) {
      EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
    } else {
      ASSERT_EQ(seams.messages.size(), 1u);
      EXPECT_TRUE(seams.messages[0].Contains(wxString::FromUTF8(c.message.c_str()))) << seams.messages[0];
    }
  }
  // What was opened is offered again under Open Recent, the newest first.
  ASSERT_TRUE(TheConsole().settings);
  EXPECT_EQ(TheConsole().settings->Recent().GetHistoryFile(0), wxString::FromUTF8(Path("marked.machine")));
}

TEST_F(DesktopFiles, ADropOnEachWindowOpensTheFile) {
  const std::string deck = ReadAll(Path("squares.deck"));
  for (wxWindow* window : {static_cast<wxWindow*>(TheConsole().frame), TheConsole().ComponentsWindow(),
                           static_cast<wxWindow*>(TheConsole().log)}) {
    SCOPED_TRACE(window->GetLabel().ToStdString());
    std::ofstream(TheUnits().ReaderDeckPath(), std::ios::trunc) << "";
    auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString files;
    files.Add(wxString::FromUTF8(Path("squares.deck")));
    EXPECT_TRUE(target->OnDropFiles(10, 10, files));
    EXPECT_EQ(ReaderDeck(), deck);
  }
}

TEST_F(DesktopFiles, SaveAndOpenMachineThroughTheMenu) {
  SetCell(200, 0654321);
  seams.answers = {wxString::FromUTF8(Path("menu"))};   // the extension is added
  Menu(ID_SAVE_MACHINE);
  ASSERT_TRUE(fs::exists(Path("menu.dravik"))) << (seams.messages.empty() ? "" : seams.messages[0]);
  // The dialog's folder is kept for the next one.
  EXPECT_EQ(TheConsole().settings->LastFolder("machine"), wxString::FromUTF8(folder_));
  SetCell(200, 0);
  seams.answers = {wxString::FromUTF8(Path("menu.dravik"))};
  Menu(ID_OPEN_MACHINE);
  EXPECT_EQ(Cell(200), 0654321u);
  EXPECT_TRUE(seams.messages.empty());

  // Refused while a program runs, before any dialog, as Load Binary Deck... is.
  SetCell(200, 0);
  ASSERT_TRUE(ClaimWorker(TheMachine()));   // as a running worker holds it
  seams = SeamRecord{};
  seams.answers = {wxString::FromUTF8(Path("menu.dravik"))};
  Menu(ID_OPEN_MACHINE);
  ReleaseWorker(TheMachine());
  EXPECT_TRUE(seams.dialogTitles.empty());
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_EQ(seams.messages[0], "Can't open a saved machine while the machine is running");
  EXPECT_EQ(Cell(200), 0u);
}

// Units repeats the components window's acts: the same acts, with the
// same dialogs; a tape act works on the tape unit it names.
TEST_F(DesktopFiles, TheUnitsMenuDoesWhatTheComponentsWindowsButtonsDo) {
  wxMenuBar* bar = TheConsole().frame->GetMenuBar();
  const std::string deck = ReadAll(Path("squares.deck"));
  std::ofstream(TheUnits().ReaderDeckPath(), std::ios::trunc) << "";
  seams.answers = {wxString::FromUTF8(Path("squares.deck"))};
  Menu(bar->FindMenuItem("Units", "Load Binary Deck..."));
  EXPECT_EQ(ReaderDeck(), deck);
  std::ofstream(TheUnits().ReaderDeckPath(), std::ios::trunc) << "";
  seams.answers = {wxString::FromUTF8(Path("squares.a"))};
  Menu(bar->FindMenuItem("Units", "Assemble and Load Deck..."));
  EXPECT_EQ(ReaderDeck(), deck);
  EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
  // Tape 2's Mount Scratch: the unit chosen in the window too.
  wxMenu* units = bar->GetMenu(bar->FindMenu("Units"));
  wxMenuItem* tape2 = units->FindItem(units->FindItem("Tape 2"));
  ASSERT_TRUE(tape2 && tape2->GetSubMenu());
  Menu(tape2->GetSubMenu()->FindItem("Mount Scratch"));
  EXPECT_EQ(TheUnits().MountedPath(2), TheUnits().MediaFolder() + "/scratch-2.tape");
  EXPECT_TRUE(TheConsole().ComponentsPanel()->tapeRadios[1]->GetValue());
  MachineAccess access(TheMachine());
  TheUnits().Unmount(2);
}

// Open Recent lists what the reader took by any way in, the newest first,
// and says "(none)", not to be chosen, when it is empty.
TEST_F(DesktopFiles, OpenRecentListsEveryProgramAndDeckAndSaysWhenItIsEmpty) {
  wxFileHistory& recent = TheConsole().settings->Recent();
  while (recent.GetCount() > 0) recent.RemoveFileFromHistory(0);
  wxMenuBar* bar = TheConsole().frame->GetMenuBar();
  auto none = [&] {
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, bar->GetMenu(0));
    TheConsole().frame->ProcessWindowEvent(open);
    return bar->FindItem(ID_RECENT_NONE);
  };
  ASSERT_NE(none(), nullptr);
  EXPECT_FALSE(none()->IsEnabled());
  EXPECT_EQ(none()->GetItemLabelText(), "(none)");
  ASSERT_TRUE(TheConsole().AssembleIntoReader(wxString::FromUTF8(Path("squares.a")), TheConsole().frame));
  ASSERT_TRUE(TheConsole().LoadDeckIntoReader(wxString::FromUTF8(Path("squares.deck")), TheConsole().frame));
  EXPECT_EQ(none(), nullptr);
  ASSERT_EQ(recent.GetCount(), 2u);
  EXPECT_EQ(recent.GetHistoryFile(0), wxString::FromUTF8(Path("squares.deck")));
  EXPECT_EQ(recent.GetHistoryFile(1), wxString::FromUTF8(Path("squares.a")));
}

// The panel is a view of the machine: a restored machine's switches, mode
// and knob show on it, the positions the panel had before gone. Both ways
// in: the menu item, and the file handed to the console (a drop, the
// command line).
TEST_F(DesktopFiles, OpenMachineShowsTheRestoredSwitchesModeAndKnob) {
  OperatorPanel* panel = TheConsole().frame->panel;
  const int entryDown[] = {0, 5, 17}, mqDown[] = {1, 12}, senseDown[] = {2, 5};
  {
    MachineAccess access(TheMachine());
    for (int k : entryDown) TheMachine().instructionEntry[k] = true;
    for (int k : mqDown) TheMachine().mqEntry[k] = true;
    for (int k : senseDown) TheMachine().senseSwitches[k] = true;
    TheMachine().manualMode = true;
    TheMachine().loadSelector = 2;
  }
  ASSERT_TRUE(TheConsole().SaveMachineTo(Path("switches.dravik"), TheConsole().frame));
  for (const bool byMenu : {true, false}) {
    SCOPED_TRACE(byMenu ? "Open Machine..." : "OpenFile");
    // Every switch up, AUTOMATIC, CARD: on the machine and on the panel.
    ResetConsole();
    PanelPowerOn(TheMachine());
    TheConsole().RefreshPanel();
    ASSERT_EQ(panel->instructionEntrySwitches[5]->GetState(), 1);
    ASSERT_EQ(panel->KnobShown(), 0);
    if (byMenu) {
      seams.answers = {wxString::FromUTF8(Path("switches.dravik"))};
      Menu(ID_OPEN_MACHINE);
    } else {
      ASSERT_TRUE(TheConsole().OpenFile(wxString::FromUTF8(Path("switches.dravik")), TheConsole().frame));
    }
    ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
    auto down = [](const int* first, const int* last, int k) { return std::find(first, last, k) != last; };
    for (int k = 0; k < 18; ++k) {
      EXPECT_EQ(panel->instructionEntrySwitches[k]->GetState(), down(std::begin(entryDown), std::end(entryDown), k) ? 0 : 1)
          << "INSTRUCTION ENTRY " << k;
      EXPECT_EQ(panel->mqEntrySwitches[k]->GetState(), down(std::begin(mqDown), std::end(mqDown), k) ? 0 : 1)
          << "M-Q ENTRY " << k;
    }
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(panel->senseSwitches[k]->GetState(), down(std::begin(senseDown), std::end(senseDown), k) ? 0 : 1)
          << "SENSE " << k + 1;
    }
    EXPECT_EQ(panel->modeSwitch->GetState(), 0);
    EXPECT_EQ(panel->manualLabel->GetForegroundColour().GetRGB(), wxYELLOW->GetRGB());
    EXPECT_NE(panel->automaticLabel->GetForegroundColour().GetRGB(), wxYELLOW->GetRGB());
    EXPECT_EQ(panel->KnobShown(), 2);
    EXPECT_TRUE(panel->knobButtons[2]->IsLit());
    EXPECT_FALSE(panel->knobButtons[0]->IsLit());
  }
}

// Open Machine gives the debugger back as it was saved: the program's map
// (or none: the previous program's names go) and its breakpoints; and it
// asks before the saved machine's media replace cards not saved.
TEST_F(DesktopFiles, OpenMachineGivesBackItsDebuggerAndAsksBeforeReplacingCards) {
  Console& console = TheConsole();
  ASSERT_TRUE(console.OpenFile(wxString::FromUTF8(Path("gcd.pl0")), console.frame));
  ASSERT_TRUE(console.sourceDebugger->Map());
  DebugPoints& points = console.sourceDebugger->Points();
  points.Clear(TheMachine());
  std::string error;
  ASSERT_TRUE(points.Add(TheMachine(), DebugPointKind::kBreakpoint, "0100", &error)) << error;
  ASSERT_TRUE(points.Add(TheMachine(), DebugPointKind::kWatchpoint, "t", &error)) << error;
  fs::remove(TheUnits().PunchDeckPath());
  ASSERT_TRUE(console.SaveMachineTo(Path("with-map.dravik"), console.frame));
  console.sourceDebugger->NewProgram(nullptr, "nothing");
  points.Clear(TheMachine());
  ASSERT_TRUE(console.SaveMachineTo(Path("no-map.dravik"), console.frame));

  auto mapNames = [&] {
    std::string names;
    if (const auto map = console.sourceDebugger->Map()) {
      for (const auto& file : map->files) names += fs::path(file.path).filename().string() + " ";
    }
    return names;
  };
  struct Case {
    const char* name;
    std::string file;
    std::string names;                // the map's files after the open
    std::vector<uint32_t> breakpoints;
    std::string asked;   // the points as asked
  };
  const Case cases[] = {
      {"a machine with its map", Path("with-map.dravik"), "gcd.pl0", {0100}, "0100 t "},
      {"a machine without a map", Path("no-map.dravik"), "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another program, with its own map and a breakpoint, is in the console.
    ASSERT_TRUE(console.OpenFile(wxString::FromUTF8(Path("squares.a")), console.frame));
    ASSERT_NE(mapNames().find("squares.a"), std::string::npos);
    ASSERT_TRUE(points.Add(TheMachine(), DebugPointKind::kBreakpoint, "0200", &error)) << error;
    seams = SeamRecord{};
    ASSERT_TRUE(console.OpenMachine(wxString::FromUTF8(c.file), console.frame));
    EXPECT_EQ(mapNames().find("squares.a"), std::string::npos) << mapNames();
    EXPECT_NE(mapNames().find(c.names), std::string::npos) << mapNames();
    EXPECT_EQ(mapNames().empty(), c.names.empty()) << mapNames();
    EXPECT_EQ(Breakpoints(TheMachine()), c.breakpoints);
    std::string asked;
    for (const DebugPoint& point : points.Points()) asked += point.words.text + " ";
    EXPECT_EQ(asked, c.asked);
  }

  // A card punched since: the question, answered No, then Yes.
  const std::string card(192, '\1');
  for (int reply : {wxNO, wxYES}) {
    SCOPED_TRACE(reply == wxYES ? "discarded" : "kept");
    TheUnits().CloseAll();
    std::ofstream(TheUnits().PunchDeckPath(), std::ios::binary | std::ios::trunc) << card;
    seams = SeamRecord{};
    seams.replies = {reply};
    EXPECT_EQ(console.OpenMachine(wxString::FromUTF8(Path("no-map.dravik")), console.frame), reply == wxYES);
    ASSERT_GE(seams.messages.size(), 1u);
    EXPECT_TRUE(seams.messages[0].Contains("card-punch.deck: 1 punched card not saved with Save Deck"))
        << seams.messages[0];
    EXPECT_EQ(fs::exists(TheUnits().PunchDeckPath()), reply == wxNO);
    if (reply == wxNO) {
      EXPECT_EQ(ReadAll(TheUnits().PunchDeckPath()), card);
    }
  }
}

}  // namespace
