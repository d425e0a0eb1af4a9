// The input-output components window: decks, tapes and the refusals
// during a run. Dialogs are answered through the console's seams.
#include <gtest/gtest.h>
#include <wx/filename.h>

#include <cstdio>
#include <fstream>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "gui/io_panel.h"
#include "gui/main.h"
#include "gui/panel.h"
#include "io/media.h"
#include "io/units.h"
#include "gui_test_util.h"

namespace {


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
    ResetConsole();
    Click(TheConsole().frame->panel->powerOn);
    PumpUntil([] { return ReadPanelLamps(TheMachine()).power; }, 2000);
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

TEST_F(ComponentsTest, AssemblyErrorEmptiesTheReaderAndShowsTheMessage) {
  const std::string deck = TheUnits().ReaderDeckPath();
  std::ofstream(deck) << "an old deck";
  seams.answers.push_back(wxString::FromUTF8(WriteFile("bad.a", "\tbogus 12\n")));
  Press(ID_IO_ASSEMBLE);
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(seams.messages[0].StartsWith("Assembly Error: ")) << seams.messages[0];
  EXPECT_EQ(FileLength(deck), 0);
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), "[empty]");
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
  EXPECT_TRUE(LogText().Contains("Card reader loaded\n"));
  MachineAccess access(TheMachine());
  EXPECT_EQ(TheMachine().memory[0], 0x3ffffu);   // reset and clear: all ones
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
  EXPECT_TRUE(LogText().Contains("Card reader loaded\n"));

  // A real Ctrl-click: the keypunch page opens on the first card; nothing
  // is read from the reader.
  wxUIActionSimulator sim;
  TheConsole().ComponentsPanel()->GetParent()->Raise();
  Pump(50);
  sim.KeyDown(WXK_CONTROL);
  Click(TheConsole().ComponentsPanel()->loadDeck);
  sim.KeyUp(WXK_CONTROL);
  Pump(50);
  ASSERT_EQ(seams.urls.size(), 1u);
  EXPECT_TRUE(seams.urls[0].EndsWith("?q=%5C0001" + wxString('0', 284))) << seams.urls[0];
  EXPECT_TRUE(seams.urls[0].StartsWith("file://"));
  EXPECT_EQ(seams.dialogTitles.size(), 1u);   // no second dialog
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
  Press(ID_IO_MOUNT_SCRATCH);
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
  EXPECT_TRUE(LogText().Contains("Scratch tape saved\n"));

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
  for (int id : {ID_IO_LOAD_DECK, ID_IO_ASSEMBLE, ID_IO_MOUNT_SAVED}) Press(id);
  EXPECT_EQ(seams.dialogTitles.size(), 3u);
  EXPECT_TRUE(seams.messages.empty());
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerDeckLabel->GetLabel(), "[empty]");
  EXPECT_EQ(LogText(), log);
}

TEST_F(ComponentsTest, ReaderAndPunchFilesAreNotRewrittenDuringARun) {
  StartEndlessRun();
  ASSERT_TRUE(WorkerActive(TheMachine())) << LogText() << " power " << ReadPanelLamps(TheMachine()).power;
  Press(ID_IO_ASSEMBLE);
  wxCommandEvent convert(wxEVT_MENU, ID_CONVERT_TO_BINARY);
  TheConsole().frame->ProcessWindowEvent(convert);
  wxCommandEvent dump(wxEVT_MENU, ID_DUMP_BINARY);
  TheConsole().frame->ProcessWindowEvent(dump);
  ASSERT_EQ(seams.messages.size(), 3u);
  for (const wxString& m : seams.messages) EXPECT_TRUE(m.EndsWith("while the machine is running")) << m;
  EXPECT_TRUE(seams.dialogTitles.empty());
  StopMachine(TheMachine());
  ASSERT_TRUE(PumpUntil([] { return !WorkerActive(TheMachine()); }, 5000));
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
  EXPECT_TRUE(TheConsole().frame->panel->programStop->IsOn());
  EXPECT_EQ(TheConsole().ComponentsPanel()->readerCardCounter->GetLabel(), "Cards: 2");
}

}  // namespace
