// The program dialogs (Compile PL/0..., Assemble and Load Deck...) open
// where the last program came from (in this session, else in an earlier
// one, else in the home folder), and never in the shipped examples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/io_panel.h"
#include "gui/console_app.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/program_dialog.h"
#include "gui/seams.h"
#include "gui/settings.h"
#include "gui_test_util.h"

namespace {

std::vector<wxString> startFolders;
wxString answer;

wxString RecordingDialog(wxWindow*, const wxString&, const wxString&, long, const wxString& folder) {
  startFolders.push_back(folder);
  return answer;
}

class ProgramDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    char pattern[] = "/tmp/dravik-dialogs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/examples");
    std::filesystem::create_directories(dir_ + "/mine");
    std::ofstream(dir_ + "/mine/one.pl0") << "var x; begin x := 1; print x end.\n";
    savedDialog_ = gFileDialog;
    savedData_ = TheConsole().data;
    gFileDialog = RecordingDialog;
    TheConsole().data.examples = dir_ + "/examples";
    ForgetProgramFolders();
    startFolders.clear();
    answer.clear();
  }
  void TearDown() override {
    gFileDialog = savedDialog_;
    TheConsole().data = savedData_;
    ForgetProgramFolders();
    seams.messages.clear();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  FileDialogFn savedDialog_ = nullptr;
  DataFolders savedData_;
};

TEST_F(ProgramDialogs, CompileOpensWhereTheLastProgramWasButNeverInTheExamples) {
  const wxString home = wxGetHomeDir();
  // An earlier session's last program was an example: passed over.
  TheConsole().settings->SetLastFolderOf("program", wxString::FromUTF8(dir_ + "/examples/one.pl0"));
  wxCommandEvent compile(wxEVT_MENU, ID_COMPILE_PL0);
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);   // cancelled
  answer = wxString::FromUTF8(dir_ + "/mine/one.pl0");
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);   // compiled
  answer.clear();
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);
  ASSERT_EQ(startFolders.size(), 3u);
  EXPECT_EQ(startFolders[0], home);
  EXPECT_EQ(startFolders[1], home);   // a cancel changes nothing
  EXPECT_EQ(startFolders[2], wxString::FromUTF8(dir_ + "/mine"));
  // The next session (the dialogs' own folders forgotten) starts there too.
  ForgetProgramFolders();
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);
  ASSERT_EQ(startFolders.size(), 4u);
  EXPECT_EQ(startFolders[3], wxString::FromUTF8(dir_ + "/mine"));
  // A deck dialog opens where the last deck dialog was, not in the programs'.
  answer.clear();
  TheConsole().settings->SetLastFolderOf("deck", wxString::FromUTF8(dir_ + "/decks/old.deck"));
  wxCommandEvent dump(wxEVT_MENU, ID_DUMP_BINARY);
  TheConsole().frame->GetEventHandler()->ProcessEvent(dump);
  ASSERT_EQ(startFolders.size(), 5u);
  EXPECT_EQ(startFolders[4], wxString::FromUTF8(dir_ + "/decks"));
}

// Each dialog keeps its own folder; a program chosen among the examples
// (or through a link into them) does not bring the next dialog there.
TEST_F(ProgramDialogs, EachDialogKeepsItsOwnFolderOutsideTheExamples) {
  const wxString examples = wxString::FromUTF8(dir_ + "/examples");
  const wxString mine = wxString::FromUTF8(dir_ + "/mine");
  std::filesystem::create_directories(dir_ + "/examples/sub");
  std::filesystem::create_directory_symlink(dir_ + "/examples", dir_ + "/link");
  answer = mine + "/one.pl0";
  ChooseProgram(ProgramDialog::kCompile, nullptr, "", "", "", examples);
  answer = examples + "/sub/two.pl0";
  ChooseProgram(ProgramDialog::kAssemble, nullptr, "", "", mine, examples);
  answer.clear();
  ChooseProgram(ProgramDialog::kAssemble, nullptr, "", "", mine, examples);
  ChooseProgram(ProgramDialog::kCompile, nullptr, "", "", "", examples);
  ChooseProgram(ProgramDialog::kCompile, nullptr, "", "", wxString::FromUTF8(dir_ + "/link"), "");
  ForgetProgramFolders();
  ChooseProgram(ProgramDialog::kAssemble, nullptr, "", "", wxString::FromUTF8(dir_ + "/link"), examples);
  ChooseProgram(ProgramDialog::kAssemble, nullptr, "", "", wxString::FromUTF8(dir_ + "/gone"), examples);
  ASSERT_EQ(startFolders.size(), 7u);
  EXPECT_EQ(startFolders[0], "");
  EXPECT_EQ(startFolders[1], mine);
  EXPECT_EQ(startFolders[2], mine);   // the examples' sub-folder passed over
  EXPECT_EQ(startFolders[3], mine);
  EXPECT_EQ(startFolders[4], mine);   // its own folder before the fallback
  EXPECT_EQ(startFolders[5], "");     // a link into the examples is the examples
  EXPECT_EQ(startFolders[6], "");
}

}  // namespace
