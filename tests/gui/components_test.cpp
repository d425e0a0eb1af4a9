// The input-output components window: decks, tapes and the refusals
// during a run. Dialogs are answered through the console's seams.
#include <gtest/gtest.h>
#include <wx/filename.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "gui/io_panel.h"
#include "gui/drum_window.h"
#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "io/media.h"
#include "io/units.h"
#include "tools/pl0.h"
#include "gui_test_util.h"

namespace {


// The media files in a folder (the console's own lock file aside).
size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != "in-use.lock") ++n;
  }
  return n;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

long FileLength(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = testMediaRoot + "/" + name;
  std::ofstream(path) << text;
  return path;
}

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PowerOnConsole());
    // An empty punch: its counter shows in the window once the event lands.
    TheUnits().EmptyPunch(nullptr);
    PumpUntil([] { return PunchCounter() == "Cards: 0"; }, 2000);
    seams = SeamRecord{};
  }
  void TearDown() override { ResetConsole(); }

  static void Press(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    TheConsole().ComponentsPanel()->ProcessWindowEvent(event);
  }
  static void ChooseTape(int unit) {
    TheConsole().ComponentsPanel()->tapeRadios[unit]->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, ID_IO_TAPE_1 + unit);
    TheConsole().ComponentsPanel()->ProcessWindowEvent(event);
  }
  // Runs a program from location 0 until it stops, and lets the card
  // counters' events arrive.
  static void RunToStop(std::initializer_list<uint32_t> program) {
    {
      MachineAccess access(TheMachine());
      uint32_t at = 0;
      for (uint32_t hword : program) TheMachine().memory[at++] = hword;
      TheMachine().ic = 0;
    }
    Click(TheConsole().frame->panel->start);
    ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()) && TheMachine().stopped; }, 5000));
    Pump(50);
  }
  // One punched card: WRITE 1024, one COPY, and the end of the run punches
  // the partial card.
  static void PunchOneCard() {
    RunToStop({Instr(0, OP_WRITE, 1024), Instr(0, OP_COPY, 100), Instr(0, OP_STOP, 0)});
  }
  static wxString PunchCounter() { return TheConsole().ComponentsPanel()->punchCardCounter->GetLabel(); }
  static void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    TheConsole().frame->ProcessWindowEvent(event);
  }
  // File → Compile, Assemble and Load PL/0...
  static int CompileAndLoadItem() {
    return TheConsole().frame->GetMenuBar()->FindMenuItem("File", "Compile, Assemble and Load PL/0...");
  }
  static wxString ReaderCounter() { return TheConsole().ComponentsPanel()->readerCardCounter->GetLabel(); }
  // Starts a program that runs until it is stopped.
  static void StartEndlessRun() {
    {
      MachineAccess access(TheMachine());
      TheMachine().memory[0] = Instr(0, OP_TR, 0);
      TheMachine().ic = 0;
    }
    Click(TheConsole().frame->panel->start);
    PumpUntil([] { return WorkerActive(TheMachine()); }, 2000);
  }
};

// A failed assembly leaves the reader's deck, and its label, as they were.
TEST_F(ComponentsTest, AssemblyErrorKeepsTheReadersDeckAndShowsTheMessage) {
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  const std::string deck = TheUnits().ReaderDeckPath();
  std::ofstream(deck) << "an old deck";
  TheConsole().ShowReaderDeck("old.deck");
  const std::string bad = WriteFile("bad.a", "\tbogus 12\n");
  seams.answers.push_back(wxString::FromUTF8(bad));
  Press(ID_IO_ASSEMBLE);
  ASSERT_EQ(seams.messages.size(), 1u);
  // As the headless tool says it: the file, the line, the op.
  EXPECT_EQ(seams.messages[0], wxString::FromUTF8("Assembly Error: " + bad + ":1: Invalid op: bogus"));
  EXPECT_EQ(FileLength(deck), 11);
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), "old.deck");
  EXPECT_EQ(FilesIn(TheUnits().MediaFolder()), 1u);   // nothing left beside it
}

TEST_F(ComponentsTest, AssemblyWritesTheDeckIntoTheReaderAndClearsMemory) {
  const std::string source = WriteFile("one.a", "\tstop 0\n");
  seams.answers.push_back(wxString::FromUTF8(source));
  Press(ID_IO_ASSEMBLE);
  if (!seams.messages.empty() && seams.messages[0].Contains("not available")) {
    GTEST_SKIP() << "the assembler is not in this build";
  }
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  EXPECT_EQ(seams.dialogTitles[0],
            "Choose file to assemble, write binary to cards, and load cards in card reader.");
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), wxString::FromUTF8(source));
  EXPECT_EQ(FileLength(TheUnits().ReaderDeckPath()) % (24 * 8), 0);
  EXPECT_GT(FileLength(TheUnits().ReaderDeckPath()), 0);
  EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("Card reader loaded from " + source + " (")));
  // The reader is at the new deck's start: none of its cards read.
  const long cards = FileLength(TheUnits().ReaderDeckPath()) / (24 * 8);
  EXPECT_TRUE(PumpUntil([&] { return ReaderCounter() == wxString::Format("Cards: 0 of %ld", cards); }, 2000))
      << ReaderCounter();
  MachineAccess access(TheMachine());
  EXPECT_EQ(TheMachine().memory[0], 0x3ffffu);   // reset and clear: all ones
}

// One menu item compiles a PL/0 program to out.a beside it and assembles
// that into the reader; LOAD then runs it, and the counter follows the
// cards the run reads.
TEST_F(ComponentsTest, CompileAssembleAndLoadPutsThePl0ProgramInTheReader) {
  const int item = CompileAndLoadItem();
  ASSERT_NE(item, wxNOT_FOUND);
  std::filesystem::create_directories(testMediaRoot + "/pl0");
  const std::string source = WriteFile("pl0/sum.pl0", "var a;\nbegin a := 20; print a + 22 end.\n");
  const std::string library = TheConsole().libraryFolder;
  TheConsole().libraryFolder = DRAVIK_SOURCE_DIR "/runtime";
  seams.answers.push_back(wxString::FromUTF8(source));
  Menu(item);
  TheConsole().libraryFolder = library;
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  const std::string outA = testMediaRoot + "/pl0/out.a";
  EXPECT_GT(FileLength(outA), 0);
  // The reader names the program's own source, not the out.a made from it.
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), wxString::FromUTF8(source));
  EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("Card reader loaded from " + outA + " (")));
  const long cards = FileLength(TheUnits().ReaderDeckPath()) / (24 * 8);
  ASSERT_GT(cards, 1);
  EXPECT_TRUE(PumpUntil([&] { return ReaderCounter() == wxString::Format("Cards: 0 of %ld", cards); }, 2000))
      << ReaderCounter();

  Click(TheConsole().frame->panel->load);
  ASSERT_TRUE(PumpUntil([] { return TheConsole().ComponentsPanel()->paper->GetValue().Contains("42"); }, 20000))
      << LogText();
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return ReaderCounter() == wxString::Format("Cards: %ld of %ld", cards, cards); },
                        2000))
      << ReaderCounter();
}

// A PL/0 program among the shipped examples compiles all the same, with
// Compile PL/0... and with Compile, Assemble and Load PL/0...: out.a goes
// to the per-user folder, which the log names, and the examples stay as
// they were (dravik-cli: tests/cli/cli_test.cpp).
TEST_F(ComponentsTest, Pl0InTheShippedExamplesCompilesIntoThePerUserFolder) {
  const std::string examples = testMediaRoot + "/shipped-examples";
  const std::string user = testMediaRoot + "/user-pl0";
  std::filesystem::create_directories(examples);
  const std::string source = WriteFile("shipped-examples/sum.pl0", "var a;\nbegin a := 20; print a + 22 end.\n");
  const DataFolders data = TheConsole().data;
  const std::string pl0Folder = TheConsole().pl0Folder;
  const std::string library = TheConsole().libraryFolder;
  TheConsole().data.examples = examples;
  TheConsole().pl0Folder = user;
  TheConsole().libraryFolder = DRAVIK_SOURCE_DIR "/runtime";
  // A folder of its own there, named after the source.
  const std::string outA = Pl0OutputPlaceFor(source, user, {examples}).path;
  ASSERT_EQ(outA.rfind(user + "/sum-", 0), 0u) << outA;
  const wxString note = wxString::FromUTF8("out.a for " + source + " is " + outA +
                                           " (the shipped examples are never written into)\n");
  const struct {
    const char* name;
    int item;
    bool loads;   // the reader then has the program, named by its source
  } items[] = {
      {"Compile PL/0...", ID_COMPILE_PL0, false},
      {"Compile, Assemble and Load PL/0...", CompileAndLoadItem(), true},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.name);
    std::filesystem::remove(outA);
    seams = SeamRecord{};
    TheConsole().log->text->Clear();
    seams.answers.push_back(wxString::FromUTF8(source));
    Menu(item.item);
    // Success needs no box: the log says it.
    EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
    if (item.loads) {
      EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), wxString::FromUTF8(source));
    }
    EXPECT_GT(FileLength(outA), 0);
    const wxString log = LogText();
    EXPECT_TRUE(log.Contains(note)) << log;
    EXPECT_TRUE(log.Contains(wxString::FromUTF8("Compiled " + source + " to " + outA + "\n"))) << log;
    EXPECT_FALSE(std::filesystem::exists(examples + "/out.a"));
  }
  TheConsole().data = data;
  TheConsole().pl0Folder = pl0Folder;
  TheConsole().libraryFolder = library;
}

// A program that doesn't compile, or whose out.a doesn't assemble, leaves
// the reader's deck as it was and says why.
TEST_F(ComponentsTest, CompileAssembleAndLoadKeepsTheReadersDeckOnErrors) {
  const struct {
    const char* name;
    const char* text;
    const char* library;   // nullptr: the console's
    const char* message;
  } cases[] = {
      {"bad.pl0", "begin x := end.\n", nullptr, "Compile Error: "},
      // out.a's run-time routines are not where the assembler looks.
      {"good.pl0", "var a;\nbegin a := 1; print a end.\n", "/nonexistent-library", "Assembly Error: "},
  };
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  const std::string deck = TheUnits().ReaderDeckPath();
  std::filesystem::create_directories(testMediaRoot + "/pl0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(deck) << "an old deck";
    TheConsole().ShowReaderDeck("old.deck");
    seams = SeamRecord{};
    seams.answers.push_back(wxString::FromUTF8(WriteFile(std::string("pl0/") + c.name, c.text)));
    const std::string library = TheConsole().libraryFolder;
    if (c.library) TheConsole().libraryFolder = c.library;
    Menu(CompileAndLoadItem());
    TheConsole().libraryFolder = library;
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_TRUE(seams.messages[0].StartsWith(c.message)) << seams.messages[0];
    EXPECT_EQ(FileLength(deck), 11);
    EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), "old.deck");
  }
}

TEST_F(ComponentsTest, LoadBinaryDeckCopiesIntoTheReaderAndCtrlShowsTheCard) {
  const std::string chosen = testMediaRoot + "/chosen.deck";
  {
    std::ofstream out(chosen, std::ios::binary);
    for (int i = 0; i < 24 * 8; ++i) out.put(i == 7 ? 0x08 : 0);   // word 0: bit 59? no: bit 35 below
  }
  // Word 0, bit 35 (byte 4, bit 3): column 1 in row 0.
  {
    std::fstream io(chosen, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(7);
    io.put(0);
    io.seekp(4);
    io.put(0x08);
  }
  seams.answers.push_back(wxString::FromUTF8(chosen));
  Press(ID_IO_LOAD_DECK);
  EXPECT_EQ(FileLength(TheUnits().ReaderDeckPath()), 24 * 8);
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), wxString::FromUTF8(chosen));
  EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("Card reader loaded from " + chosen + " (1 card)\n")));

  // A real Ctrl-click: the keypunch page opens on the first card; nothing
  // is read from the reader.
  wxUIActionSimulator sim;
  TheConsole().ComponentsPanel()->GetParent()->Raise();
  Pump(50);
  sim.KeyDown(WXK_CONTROL);
  Click(TheConsole().ComponentsPanel()->loadDeck);
  sim.KeyUp(WXK_CONTROL);
  Pump(50);
  // The shipped page is a file: its query reaches it through a small page
  // that forwards to the whole address.
  ASSERT_EQ(seams.urls.size(), 1u);
  ASSERT_TRUE(seams.urls[0].StartsWith("file://")) << seams.urls[0];
  EXPECT_FALSE(seams.urls[0].Contains("?"));
  const wxString page = wxFileName::URLToFileName(seams.urls[0]).GetFullPath();
  const std::string html = ReadAll(std::string(page.utf8_str()));
  const std::string card = "keypunch/index.html?q=%5C0001" + std::string(284, '0') + "\"";
  EXPECT_NE(html.find("url=file://"), std::string::npos) << html;
  EXPECT_NE(html.find(card), std::string::npos) << html;
  EXPECT_NE(html.find("location.replace"), std::string::npos);
  EXPECT_EQ(seams.dialogTitles.size(), 1u);   // no second dialog
  // The page is in the console's private folder, which goes with the
  // console: nothing is left in the temporary folder.
  EXPECT_EQ(std::string(wxFileName(page).GetPath().utf8_str()), TheConsole().handOffPages.Folder());
  std::string folder;
  {
    HandOffPages pages;
    std::string why;
    ASSERT_FALSE(pages.CardPage("file:///card?q=%5C0", &why).empty()) << why;
    folder = pages.Folder();
    EXPECT_TRUE(std::filesystem::exists(folder + "/card.html"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Ctrl-click with no browser to start: the message box and the log say
// why, and no file dialog opens.
TEST_F(ComponentsTest, CtrlClickSaysWhyTheBrowserDidNotStart) {
  const BrowserFn browser = gLaunchBrowser;
  gLaunchBrowser = [](const wxString& url, wxString* why) {
    seams.urls.push_back(url);
    *why = "no web browser was found (install xdg-utils for xdg-open, or set BROWSER)";
    return false;
  };
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  std::ofstream(TheUnits().ReaderDeckPath()) << "";   // an empty deck: a blank card
  TheConsole().ComponentsPanel()->loadDeck->SetControlDown(true);
  Press(ID_IO_LOAD_DECK);
  gLaunchBrowser = browser;
  ASSERT_EQ(seams.urls.size(), 1u);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_EQ(seams.messages[0], "Can't start a web browser for " + seams.urls[0].BeforeFirst('?') +
                                   ": no web browser was found (install xdg-utils for xdg-open, or set "
                                   "BROWSER)");
  EXPECT_TRUE(LogText().EndsWith("*** " + seams.messages[0] + "\n"));
  EXPECT_TRUE(seams.dialogTitles.empty());
}

// A reader's deck that is a symbolic link to a deck kept elsewhere: Load
// Binary Deck and Assemble put the new deck in the link's place and leave
// the kept deck alone, as dravik-cli does.
TEST_F(ComponentsTest, NewReaderDeckReplacesALinkNotItsTarget) {
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  const std::string kept = WriteFile("kept.deck", std::string(24 * 8, '\2'));
  const std::string chosen = WriteFile("chosen.deck", std::string(2 * 24 * 8, '\0'));
  const std::string source = WriteFile("one.a", "\tstop 0\n");
  const std::string reader = TheUnits().ReaderDeckPath();
  for (int id : {ID_IO_LOAD_DECK, ID_IO_ASSEMBLE}) {
    SCOPED_TRACE(id);
    std::filesystem::remove(reader);
    std::filesystem::create_symlink(kept, reader);
    seams.answers.push_back(wxString::FromUTF8(id == ID_IO_LOAD_DECK ? chosen : source));
    Press(id);
    EXPECT_FALSE(std::filesystem::is_symlink(reader));
    EXPECT_EQ(ReadAll(kept), std::string(24 * 8, '\2'));
  }
  EXPECT_EQ(FileLength(reader), 24 * 8);   // the assembled deck
}

TEST_F(ComponentsTest, ChoosingTheReaderFileItselfLosesNothing) {
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  const std::string deck = TheUnits().ReaderDeckPath();
  { std::ofstream(deck, std::ios::binary) << std::string(24 * 8, '\1'); }
  seams.answers.push_back(wxString::FromUTF8(deck));
  Press(ID_IO_LOAD_DECK);
  EXPECT_EQ(FileLength(deck), 24 * 8);
}

TEST_F(ComponentsTest, MountSaveAndUnmountTapes) {
  ChooseTape(2);
  EXPECT_EQ(TheConsole().ComponentsPanel()->mountScratch->GetLabel(), "Mount Scratch on 3");
  EXPECT_EQ(TheConsole().ComponentsPanel()->saveScratch->GetLabel(), "Save Scratch on 3...");
  const std::string scratch = TheUnits().MediaFolder() + "/scratch-3.tape";
  { std::ofstream(scratch) << "left from an earlier run"; }
  seams.replies.push_back(wxYES);   // its 3 words go
  Press(ID_IO_MOUNT_SCRATCH);
  seams.messages.clear();
  EXPECT_EQ(FileLength(scratch), 0);
  EXPECT_EQ(TheUnits().MountedPath(3), scratch);
  const wxString label = TheConsole().ComponentsPanel()->tapeRadios[2]->GetLabel();
  EXPECT_TRUE(label.StartsWith("3: ")) << label;
  EXPECT_TRUE(label == "3: " + wxString::FromUTF8(scratch) || label.Contains(wxString::FromUTF8("\u2026")) ||
              label.Contains("..."))
      << label;

  { std::ofstream(scratch) << "tape words"; }
  const std::string saved = testMediaRoot + "/saved.tape";
  seams.answers.push_back(wxString::FromUTF8(saved));
  Press(ID_IO_SAVE_SCRATCH);
  EXPECT_EQ(seams.dialogTitles.back(), "Save Scratch on 3");
  EXPECT_EQ(FileLength(saved), 10);
  EXPECT_TRUE(TheUnits().MountedPath(3).empty());
  EXPECT_EQ(TheConsole().ComponentsPanel()->tapeRadios[2]->GetLabel(), "3: [empty]");
  EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("Scratch tape saved to " + saved + " (unit 3, 2 words)\n")));

  // The saved tape mounted with its ring in; it is no scratch tape.
  seams.answers.push_back(wxString::FromUTF8(saved));
  Press(ID_IO_MOUNT_SAVED);
  EXPECT_EQ(TheUnits().MountedPath(3), saved);
  Press(ID_IO_SAVE_SCRATCH);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_EQ(seams.messages[0], "Mounted tape is not a scratch tape");
  EXPECT_EQ(TheUnits().MountedPath(3), saved);
  ChooseTape(0);
  EXPECT_EQ(TheConsole().ComponentsPanel()->mountSaved->GetLabel(), "Mount Saved on 1...");
}

TEST_F(ComponentsTest, CancelledDialogsChangeNothing) {
  const wxString log = LogText();
  const wxString readerLabel = TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel();
  for (int id : {ID_IO_LOAD_DECK, ID_IO_ASSEMBLE, ID_IO_MOUNT_SAVED}) Press(id);
  EXPECT_EQ(seams.dialogTitles.size(), 3u);
  EXPECT_TRUE(seams.messages.empty());
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), readerLabel);
  EXPECT_EQ(LogText(), log);
}

TEST_F(ComponentsTest, ReaderAndPunchFilesAreNotRewrittenDuringARun) {
  StartEndlessRun();
  ASSERT_TRUE(WorkerActive(TheMachine())) << LogText() << " power " << ReadPanelSnapshot(TheMachine()).power;
  Press(ID_IO_ASSEMBLE);
  Press(ID_IO_LOAD_DECK);
  Menu(ID_CONVERT_TO_BINARY);
  Menu(CompileAndLoadItem());
  ASSERT_EQ(seams.messages.size(), 4u);
  EXPECT_EQ(seams.messages[1], "Can't load the card reader while the machine is running");
  EXPECT_EQ(seams.messages[3], seams.messages[0]);   // both assemble into the reader
  for (const wxString& m : seams.messages) EXPECT_TRUE(m.EndsWith("while the machine is running")) << m;
  EXPECT_TRUE(seams.dialogTitles.empty());
  StopMachine(TheMachine());
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
}

// Cards a run punched can be saved; the saved deck is exactly those cards,
// also over a longer old file, and the punch then starts empty.
TEST_F(ComponentsTest, SaveDeckSavesExactlyThePunchedCards) {
  EXPECT_FALSE(TheConsole().ComponentsPanel()->saveDeck->IsEnabled());
  PunchOneCard();
  EXPECT_EQ(PunchCounter(), "Cards: 1");
  EXPECT_TRUE(TheConsole().ComponentsPanel()->saveDeck->IsEnabled());
  const std::string target = WriteFile("old.deck", std::string(10 * 192, '\x7f'));
  seams.answers.push_back(wxString::FromUTF8(target));
  Press(ID_IO_SAVE_DECK);
  EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
  EXPECT_EQ(FileLength(target), 192);
  EXPECT_EQ(ReadAll(target).find('\x7f'), std::string::npos);
  EXPECT_EQ(FileLength(TheUnits().PunchDeckPath()), 0);
  EXPECT_EQ(PunchCounter(), "Cards: 0");
  EXPECT_FALSE(TheConsole().ComponentsPanel()->saveDeck->IsEnabled());
  // The next card starts the punch file again.
  PunchOneCard();
  EXPECT_EQ(FileLength(TheUnits().PunchDeckPath()), 192);
  EXPECT_EQ(PunchCounter(), "Cards: 1");
  // A name typed without an extension gets .deck, so Load Binary Deck's
  // filter shows it.
  seams.answers.push_back(wxString::FromUTF8(testMediaRoot + "/p2"));
  Press(ID_IO_SAVE_DECK);
  EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
  EXPECT_FALSE(std::filesystem::exists(testMediaRoot + "/p2"));
  EXPECT_EQ(FileLength(testMediaRoot + "/p2.deck"), 192);
}

// The punch is a stacker: cards stay until saved or emptied, and every run
// adds to them, also after Convert to Binary. The acts that would throw
// unsaved cards away ask first (No is the default); No keeps every card,
// Yes discards them and the log says how many.
TEST_F(ComponentsTest, PunchedCardsGoOnlyWhenTheOperatorSaysYes) {
  IOComponentsPanel* panel = TheConsole().ComponentsPanel();
  EXPECT_FALSE(panel->emptyPunch->IsEnabled());
  PunchOneCard();
  PunchOneCard();
  EXPECT_EQ(PunchCounter(), "Cards: 2");
  EXPECT_TRUE(panel->emptyPunch->IsEnabled());
  const wxString text = wxString::FromUTF8(WriteFile("one.txt", "1\n2\n"));
  const struct {
    const char* act;
    std::function<void()> press;
  } acts[] = {
      {"Empty Punch", [] { Press(ID_IO_EMPTY_PUNCH); }},
      {"Convert to Binary",
       [&] {
         seams.answers.push_back(text);
         Menu(ID_CONVERT_TO_BINARY);
       }},
  };
  for (const auto& act : acts) {
    SCOPED_TRACE(act.act);
    seams = SeamRecord{};
    act.press();
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_TRUE(seams.messages[0].StartsWith("The card punch holds 2 cards not saved with Save Deck.\n"))
        << seams.messages[0];
    EXPECT_EQ(seams.styles[0] & (wxYES_NO | wxNO_DEFAULT), wxYES_NO | wxNO_DEFAULT);
    Pump(50);
    EXPECT_EQ(PunchCounter(), "Cards: 2");
    EXPECT_EQ(FileLength(TheUnits().PunchDeckPath()), 2 * 192);
    EXPECT_FALSE(LogText().Contains("discarded"));
  }

  // Yes: Convert to Binary replaces the cards with the converted deck...
  seams = SeamRecord{};
  seams.replies.push_back(wxYES);
  seams.answers.push_back(text);
  Menu(ID_CONVERT_TO_BINARY);
  Pump(50);
  EXPECT_TRUE(LogText().Contains("Card punch emptied (2 cards discarded)\n"));
  EXPECT_EQ(PunchCounter(), "Cards: 1");
  EXPECT_EQ(FileLength(TheUnits().PunchDeckPath()), 192);
  // ... and a run's card joins the converted one.
  PunchOneCard();
  EXPECT_EQ(PunchCounter(), "Cards: 2");
  EXPECT_EQ(FileLength(TheUnits().PunchDeckPath()), 2 * 192);
  EXPECT_EQ(ReadAll(TheUnits().PunchDeckPath()).substr(0, 8), std::string("\x02\0\x04\0\0\0\0\0", 8));

  // Yes: Empty Punch throws them away.
  seams = SeamRecord{};
  seams.replies.push_back(wxYES);
  Press(ID_IO_EMPTY_PUNCH);
  Pump(50);
  EXPECT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(LogText().EndsWith("Card punch emptied (2 cards discarded)\n"));
  EXPECT_EQ(PunchCounter(), "Cards: 0");
  EXPECT_EQ(FileLength(TheUnits().PunchDeckPath()), 0);
  EXPECT_FALSE(panel->emptyPunch->IsEnabled());
  EXPECT_FALSE(panel->saveDeck->IsEnabled());
  // An empty punch: Convert to Binary has nothing to ask.
  seams = SeamRecord{};
  seams.answers.push_back(text);
  Menu(ID_CONVERT_TO_BINARY);
  Pump(50);
  EXPECT_TRUE(seams.messages.empty());
  EXPECT_EQ(PunchCounter(), "Cards: 1");
}

// Mount Scratch over a scratch tape that holds words not saved asks first;
// a tape Save Scratch has just saved is emptied without a question.
TEST_F(ComponentsTest, MountScratchAsksBeforeEmptyingAWrittenTape) {
  ChooseTape(1);
  const std::string scratch = TheUnits().MediaFolder() + "/scratch-2.tape";
  Press(ID_IO_MOUNT_SCRATCH);
  ASSERT_EQ(TheUnits().MountedPath(2), scratch);
  EXPECT_TRUE(seams.messages.empty());   // an empty tape: nothing to lose
  { std::ofstream(scratch, std::ios::binary) << std::string(3 * 8, '\1'); }   // three words written

  Press(ID_IO_MOUNT_SCRATCH);   // No
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(seams.messages[0].StartsWith("The scratch tape of unit 2 holds 3 words not saved with Save "
                                           "Scratch.\n"))
      << seams.messages[0];
  EXPECT_EQ(seams.styles[0] & (wxYES_NO | wxNO_DEFAULT), wxYES_NO | wxNO_DEFAULT);
  EXPECT_EQ(FileLength(scratch), 24);
  EXPECT_FALSE(LogText().Contains("discarded"));

  seams.replies.push_back(wxYES);
  Press(ID_IO_MOUNT_SCRATCH);
  EXPECT_EQ(seams.messages.size(), 2u);
  EXPECT_EQ(FileLength(scratch), 0);
  EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("Scratch tape on unit 2 emptied (3 words of " + scratch +
                                                    " discarded)\n")));

  // Saved: a new scratch tape loses nothing, and nothing is asked.
  { std::ofstream(scratch, std::ios::binary) << std::string(8, '\1'); }
  seams = SeamRecord{};
  seams.answers.push_back(wxString::FromUTF8(testMediaRoot + "/kept.tape"));
  Press(ID_IO_SAVE_SCRATCH);
  Press(ID_IO_MOUNT_SCRATCH);
  EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
  EXPECT_EQ(TheUnits().MountedPath(2), scratch);
  EXPECT_EQ(FileLength(scratch), 0);
  // The next test finds unit 2 as a fresh console has it.
  TheUnits().Unmount(2);
  std::filesystem::remove(scratch);
  std::filesystem::remove(testMediaRoot + "/kept.tape");
}

// Dump Binary lists the chosen deck where it is, whole (a 600-word deck is
// 1200 lines), and the reader keeps its deck.
TEST_F(ComponentsTest, DumpBinaryListsTheDeckWholeAndLeavesTheReader) {
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  const std::string reader = TheUnits().ReaderDeckPath();
  std::ofstream(reader) << "the loaded program";
  TheConsole().ShowReaderDeck("program.deck");
  const std::string deck = WriteFile("long.deck", std::string(600 * 8, '\0'));
  seams.answers.push_back(wxString::FromUTF8(deck));
  Menu(ID_DUMP_BINARY);
  const wxString log = LogText();
  EXPECT_TRUE(log.Contains(wxString::FromUTF8(deck) + "\n   0: + STOP")) << log.Left(300);
  EXPECT_TRUE(log.Contains("1199: + STOP")) << log.Right(200);
  EXPECT_FALSE(log.Contains("dropped"));
  EXPECT_EQ(ReadAll(reader), "the loaded program");
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), "program.deck");
}

// Text logged on the GUI thread reaches the log window whole.
TEST_F(ComponentsTest, MemoryDumpReachesTheLogWhole) {
  {
    MachineAccess access(TheMachine());
    for (uint32_t i = 0; i < kMemorySize; ++i) TheMachine().memory[i] = i;
  }
  Menu(ID_DUMP_MEMORY);
  const wxString log = LogText();
  EXPECT_TRUE(log.Contains("   0:      0 0000000")) << log.Left(200);
  EXPECT_TRUE(log.Contains("4095:   4095 0007777"));
  EXPECT_FALSE(log.Contains("dropped"));
}

// Copies that fail are shown at once, naming the files and the reason, and
// leave their target as it was; so does a scratch tape that can't be made.
TEST_F(ComponentsTest, FailedCopiesAndMountsAreShownAndChangeNothing) {
  ASSERT_TRUE(TheUnits().EnsureMediaFolder());
  const std::string reader = TheUnits().ReaderDeckPath();
  std::ofstream(reader) << "kept";
  const std::string folder = testMediaRoot + "/a-folder";
  std::filesystem::create_directories(folder + "/inside");

  seams.answers.push_back(wxString::FromUTF8(folder));   // a folder is no deck
  Press(ID_IO_LOAD_DECK);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_EQ(seams.messages[0], wxString::FromUTF8("Can't copy " + folder + " to " + reader +
                                                  ": not a regular file"));
  EXPECT_EQ(ReadAll(reader), "kept");
  EXPECT_TRUE(LogText().Contains("Error: failed to copy file\n"));

  PunchOneCard();
  seams.answers.push_back(wxString::FromUTF8(folder));   // can't take the folder's place
  Press(ID_IO_SAVE_DECK);
  ASSERT_EQ(seams.messages.size(), 2u);
  EXPECT_TRUE(seams.messages[1].StartsWith(wxString::FromUTF8("Can't copy " + TheUnits().PunchDeckPath() +
                                                               " to " + folder + ": ")))
      << seams.messages[1];
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_EQ(PunchCounter(), "Cards: 1");   // the cards are still in the punch

  ChooseTape(1);
  std::filesystem::create_directories(TheUnits().ScratchTapePath(2));   // in the scratch tape's way
  Press(ID_IO_MOUNT_SCRATCH);
  ASSERT_EQ(seams.messages.size(), 3u);
  EXPECT_EQ(seams.messages[2], wxString::FromUTF8("Can't create scratch tape " +
                                                  TheUnits().ScratchTapePath(2) + ": Is a directory"));
  EXPECT_EQ(TheUnits().MountedPath(2), "");
  std::filesystem::remove_all(TheUnits().ScratchTapePath(2));

  Press(ID_IO_MOUNT_SCRATCH);
  const std::string missing = testMediaRoot + "/no-such-folder/saved.tape";
  seams.answers.push_back(wxString::FromUTF8(missing));
  Press(ID_IO_SAVE_SCRATCH);
  ASSERT_EQ(seams.messages.size(), 4u);
  EXPECT_EQ(seams.messages[3], wxString::FromUTF8("Can't copy " + TheUnits().ScratchTapePath(2) + " to " +
                                                  missing + ": No such file or directory"));
  EXPECT_EQ(TheUnits().MountedPath(2), TheUnits().ScratchTapePath(2));   // still mounted
  TheUnits().Unmount(2);
}

// A media folder that can't be made during a run stops the run and is
// shown on the GUI thread; the program goes on.
TEST_F(ComponentsTest, MediaFolderThatCantBeMadeStopsTheRun) {
  const std::string saved = TheUnits().MediaFolder();
  const std::string blocker = WriteFile("blocker", "a file, not a folder");
  TheUnits().SetMediaFolder(blocker + "/media");
  RunToStop({Instr(0, OP_READ, 128), Instr(0, OP_COPY, 100), Instr(0, OP_TR, 0)});
  ASSERT_TRUE(PumpUntil([] { return !seams.messages.empty(); }, 5000));
  EXPECT_EQ(seams.messages[0], wxString::FromUTF8("Can't create folder: " + blocker + "/media"));
  EXPECT_TRUE(LogText().Contains("Can't create folder: "));
  TheUnits().SetMediaFolder(saved);
}

}  // namespace

namespace {

// The shipped demonstration end to end: assembled into the reader, LOADed,
// its second card loaded by the program itself, its line printed.
TEST_F(ComponentsTest, DemoProgramPrintsOnThePaperAndInTheLog) {
  seams.answers.push_back(wxString(DRAVIK_ASSETS_DIR) + "/demo/hello.a");
  Press(ID_IO_ASSEMBLE);
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  Click(TheConsole().frame->panel->load);
  ASSERT_TRUE(PumpUntil([] { return TheConsole().ComponentsPanel()->paper->GetValue().Contains("HELLO 701"); }, 10000));
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
  Pump(150);
  const wxString log = LogText();
  const size_t printed = log.find("Printed: HELLO 701");
  ASSERT_NE(printed, wxString::npos) << log;
  EXPECT_LT(log.find("Load (read 2048; copy 0; tr 0)\n"), printed);
  // The line was printed before the machine stopped: its entry comes before
  // the STOP line, as the run's own order has it.
  const size_t stop = log.find(" STOP ");
  ASSERT_NE(stop, wxString::npos) << log;
  EXPECT_LT(printed, stop) << log;
  EXPECT_TRUE(TheConsole().frame->panel->programStop->IsOn());
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerCardCounter->GetLabel(), "Cards: 2 of 2");
}

}  // namespace

namespace {

// The lines pdftotext finds in a PDF at the 716's pitch, the left margin
// (11 1/4 print positions) taken off and trailing blanks and form feeds
// dropped.
std::vector<std::string> PdfLines(const std::string& pdf) {
  std::vector<std::string> lines;
  FILE* pipe = popen(("pdftotext -fixed 7.2 '" + pdf + "' -").c_str(), "r");
  if (!pipe) return lines;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
    line = line.size() > 11 ? line.substr(11) : "";
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class PaperTest : public ComponentsTest {
 protected:
  // An example assembled into the reader and LOADed, run to its stop.
  static void RunExample(const char* name) {
    const std::string library = TheConsole().libraryFolder;
    TheConsole().libraryFolder = DRAVIK_SOURCE_DIR "/runtime";
    seams.answers.push_back(DRAVIK_SOURCE_DIR "/examples/" + wxString(name));
    Press(ID_IO_ASSEMBLE);
    TheConsole().libraryFolder = library;
    ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
    Click(TheConsole().frame->panel->load);
    ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()) && TheMachine().stopped; }, 20000));
    Pump(50);
  }
  static std::vector<std::string> PaperLines() {
    std::vector<std::string> lines;
    std::istringstream in(std::string(TheConsole().ComponentsPanel()->paper->GetValue().utf8_str()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Save Paper As... writes the paper as text (the printed lines exactly) or
// as PDF (the same lines as text on its pages); a name without an extension
// is a PDF; a unit's medium is never the target. The menu item does what
// the button does.
TEST_F(PaperTest, SavePaperAsWritesTextOrPdf) {
  RunExample("squares.a");
  const std::vector<std::string> printed = PaperLines();
  ASSERT_EQ(printed.size(), 21u);
  EXPECT_EQ(printed[0], "   N     N*N");
  EXPECT_EQ(printed[20], "  20     400");

  seams.answers.push_back(wxString::FromUTF8(testMediaRoot + "/paper.txt"));
  Press(ID_IO_SAVE_PAPER);
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  std::string text;
  for (const std::string& line : printed) text += line + "\n";
  EXPECT_EQ(ReadAll(testMediaRoot + "/paper.txt"), text);
  EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("Paper saved to " + testMediaRoot + "/paper.txt (21 lines)")));

  // Through the Printer menu, a name without an extension.
  seams.answers.push_back(wxString::FromUTF8(testMediaRoot + "/paper"));
  Menu(TheConsole().frame->GetMenuBar()->FindMenuItem("Printer", "Save Paper As..."));
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  EXPECT_FALSE(std::filesystem::exists(testMediaRoot + "/paper"));
  EXPECT_EQ(ReadAll(testMediaRoot + "/paper.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(PdfLines(testMediaRoot + "/paper.pdf"), printed);

  // The reader's deck is a medium: refused, and left as it was.
  const std::string deck = ReadAll(TheUnits().ReaderDeckPath());
  seams.answers.push_back(wxString::FromUTF8(TheUnits().ReaderDeckPath()));
  Press(ID_IO_SAVE_PAPER);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(seams.messages[0].Contains("it is the card reader's deck")) << seams.messages[0];
  EXPECT_EQ(ReadAll(TheUnits().ReaderDeckPath()), deck);
  std::filesystem::remove(testMediaRoot + "/paper.txt");
  std::filesystem::remove(testMediaRoot + "/paper.pdf");
}

}  // namespace

namespace {

// Run Again: the deck back at its first card and LOAD, without assembling
// again: the same lines printed twice, the second run's first line marked
// as a run's beginning.
TEST_F(PaperTest, RunAgainPrintsTheSameLinesAgain) {
  RunExample("squares.a");
  const std::vector<std::string> first = PaperLines();
  ASSERT_EQ(first.size(), 21u);
  const wxString log = LogText();
  Press(ID_IO_RUN_AGAIN);
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()) && TheMachine().stopped; }, 20000));
  Pump(50);
  std::vector<std::string> twice = first;
  twice.insert(twice.end(), first.begin(), first.end());
  EXPECT_EQ(PaperLines(), twice);
  {
    MachineAccess access(TheMachine());
    EXPECT_TRUE(TheUnits().paper.BeginsRun(21));
    EXPECT_FALSE(TheUnits().paper.BeginsRun(20));
  }
  const wxString again = LogText().Mid(log.length());
  EXPECT_TRUE(again.Contains("Card reader: deck back at its first card (")) << again;
  EXPECT_FALSE(again.Contains("Card reader loaded from")) << again;
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(),
            DRAVIK_SOURCE_DIR "/examples/squares.a");
}

// A tape's unit shows its file, that it is written and where the tape
// stands after a run: three words and the record's gap, in the second
// record. Rewind takes it back to the load point, Unmount off the unit.
TEST_F(PaperTest, TapeUnitShowsItsPositionAfterARun) {
  ChooseTape(1);
  seams.replies.push_back(wxYES);   // an earlier test's words, if any
  Press(ID_IO_MOUNT_SCRATCH);
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  RunToStop({Instr(0, OP_WRITE, 257), Instr(1, OP_COPY, 100), Instr(1, OP_COPY, 100), Instr(1, OP_COPY, 100),
             Instr(0, OP_STOP, 0)});
  IOComponentsPanel* panel = TheConsole().ComponentsPanel();
  panel->RefreshUnits();
  EXPECT_TRUE(panel->tapeRadios[1]->GetLabel().StartsWith("2: ")) << panel->tapeRadios[1]->GetLabel();
  EXPECT_EQ(panel->tapeStatus[1]->GetLabel(), "writing, word 4, record 2");
  Press(ID_IO_REWIND_TAPE);
  EXPECT_EQ(panel->tapeStatus[1]->GetLabel(), "at load point");
  EXPECT_TRUE(LogText().Contains("Tape unit 2 rewound\n"));
  const int turnedTo = panel->tapeReels[1]->Angle();
  // Read back from the load point: forward, in the first record.
  RunToStop({Instr(0, OP_READ, 257), Instr(1, OP_COPY, 100), Instr(1, OP_COPY, 100), Instr(0, OP_STOP, 0)});
  panel->RefreshUnits();
  EXPECT_EQ(panel->tapeStatus[1]->GetLabel(), "reading, word 2, record 1");
  // The reels turned at a refresh that found the tape moved, and stand at
  // one that finds it where it was; unit 1's never turned.
  EXPECT_NE(panel->tapeReels[1]->Angle(), turnedTo);
  EXPECT_EQ(panel->tapeReels[0]->Angle(), 0);
  panel->RefreshUnits();
  EXPECT_FALSE(panel->tapeReels[1]->Moving());
  Press(ID_IO_UNMOUNT_TAPE);
  EXPECT_EQ(panel->tapeRadios[1]->GetLabel(), "2: [empty]");
  EXPECT_EQ(panel->tapeStatus[1]->GetLabel(), "");
  // Nothing mounted: Save Scratch says so.
  Press(ID_IO_SAVE_SCRATCH);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_EQ(seams.messages[0], "No tape is mounted on unit 2");
  ChooseTape(0);
}

// After examples/drum.a, the drums box and View > Drum Contents show drum
// 1's table of cubes at drum addresses 2000 on.
TEST_F(PaperTest, DrumContentsAfterTheDrumExample) {
  IOComponentsPanel* panel = TheConsole().ComponentsPanel();
  seams.replies.push_back(wxYES);   // an earlier run's drum, if any
  Press(ID_IO_CLEAR_DRUM);
  ASSERT_TRUE(seams.messages.empty()) << seams.messages[0];
  seams.replies.clear();
  RunExample("drum.a");
  panel->RefreshUnits();
  EXPECT_EQ(panel->drumRadios[0]->GetLabel(), "1: drum-1.drum, 1032 words, last transfer at address 2064");
  Menu(TheConsole().frame->GetMenuBar()->FindMenuItem("View", "Drum Contents"));
  ASSERT_NE(panel->drumWindow, nullptr);
  ASSERT_TRUE(panel->drumWindow->IsShown());
  EXPECT_EQ(panel->drumWindow->Drum(), 1);
  ASSERT_EQ(panel->drumWindow->list->GetItemCount(), 1032);
  for (long n : {0L, 5L, 17L, 31L}) {
    const long row = 1000 + n;
    SCOPED_TRACE(n);
    EXPECT_EQ(panel->drumWindow->Cell(row, 0), wxString::Format("%ld", 2000 + 2 * n));
    EXPECT_EQ(panel->drumWindow->Cell(row, 1), wxString::Format("+ %012lo", n * n * n));
    EXPECT_EQ(panel->drumWindow->Cell(row, 2), wxString::Format("+%ld", n * n * n));
  }
  EXPECT_EQ(panel->drumWindow->Cell(999, 2), "+0");
  // A cleared drum shows none: Clear asks first, and No keeps the words.
  Press(ID_IO_CLEAR_DRUM);   // no reply given: No
  EXPECT_EQ(panel->drumWindow->list->GetItemCount(), 1032);
  seams.replies.push_back(wxYES);
  Press(ID_IO_CLEAR_DRUM);
  EXPECT_EQ(panel->drumWindow->list->GetItemCount(), 0);
  EXPECT_TRUE(LogText().Contains("Drum 1 cleared (1032 words discarded)\n"));
  panel->drumWindow->Hide();
}

}  // namespace
