// The program dialogs (Compile PL/0..., Assemble and Load Deck...) open in
// the examples folder the first time, then where the last program came from.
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

TEST_F(ProgramDialogs, CompileOpensInTheExamplesFirstThenWhereTheLastProgramWas) {
  wxCommandEvent compile(wxEVT_MENU, ID_COMPILE_PL0);
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);   // cancelled
  answer = wxString::FromUTF8(dir_ + "/mine/one.pl0");
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);   // compiled
  answer.clear();
  TheConsole().frame->GetEventHandler()->ProcessEvent(compile);
  ASSERT_EQ(startFolders.size(), 3u);
  EXPECT_EQ(startFolders[0], wxString::FromUTF8(dir_ + "/examples"));
  EXPECT_EQ(startFolders[1], wxString::FromUTF8(dir_ + "/examples"));   // a cancel changes nothing
  EXPECT_EQ(startFolders[2], wxString::FromUTF8(dir_ + "/mine"));
  // An unrelated dialog opens where the toolkit likes.
  answer.clear();
  wxCommandEvent dump(wxEVT_MENU, ID_DUMP_BINARY);
  TheConsole().frame->GetEventHandler()->ProcessEvent(dump);
  ASSERT_EQ(startFolders.size(), 4u);
  EXPECT_EQ(startFolders[3], "");
}

TEST_F(ProgramDialogs, AssembleKeepsItsOwnFolderAndAMissingExamplesFolderIsNoFolder) {
  ChooseProgram(ProgramDialog::kCompile, nullptr, "", "", wxString::FromUTF8(dir_ + "/examples"));
  answer = wxString::FromUTF8(dir_ + "/mine/one.pl0");
  ChooseProgram(ProgramDialog::kCompile, nullptr, "", "", "");
  answer.clear();
  ChooseProgram(ProgramDialog::kAssemble, nullptr, "", "", wxString::FromUTF8(dir_ + "/examples"));
  ChooseProgram(ProgramDialog::kAssemble, nullptr, "", "", wxString::FromUTF8(dir_ + "/gone"));
  ASSERT_EQ(startFolders.size(), 4u);
  EXPECT_EQ(startFolders[2], wxString::FromUTF8(dir_ + "/examples"));
  EXPECT_EQ(startFolders[3], "");
}

}  // namespace
