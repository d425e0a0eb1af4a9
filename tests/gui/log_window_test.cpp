// The log window's find, filter, save and clear, and its context menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "gui/log_frame.h"
#include "gui/seams.h"
#include "gui_test_util.h"

namespace {

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    log = TheConsole().log;
  }
  void TearDown() override { ResetConsole(); }
  LogFrame* log = nullptr;
};

const char* const kMessage = "Power is on\n";
const char* const kPrinted = "Printed:     1    1\n";
const char* const kTrace = "   5: + ADD    12   \t[mr: + 1 01; ac: + 2 02; mq: + 0 00]\n";
const char* const kStop = "   6: + STOP     7   \t[mr: + 1 01; ac: + 2 02; mq: + 0 00] 50.12\n";

TEST(LogLines, EachKindIsToldApart) {
  EXPECT_EQ(KindOfLogLine(kMessage), LogLineKind::kMessage);
  EXPECT_EQ(KindOfLogLine(kPrinted), LogLineKind::kPrinted);
  EXPECT_EQ(KindOfLogLine(kTrace), LogLineKind::kTrace);
  // A STOP line ends with its time: a message, not the trace.
  EXPECT_EQ(KindOfLogLine(kStop), LogLineKind::kMessage);
}

// The filter shows the lines of one kind, also those that come while it
// is set, a line that came in two pieces as one; Everything shows the
// whole log again.
TEST_F(LogWindowTest, TheFilterShowsOneKindOfLine) {
  log->Append(wxString(kMessage) + kPrinted + kTrace);
  const struct {
    LogFilter filter;
    wxString shown;
  } cases[] = {{LogFilter::kMessages, wxString(kMessage) + kStop},
               {LogFilter::kPrinted, wxString(kPrinted) + kPrinted},
               {LogFilter::kTrace, wxString(kTrace) + kTrace},
               {LogFilter::kEverything, wxString(kMessage) + kPrinted + kTrace + kStop + kPrinted + kTrace}};
  bool more = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    log->SetFilter(c.filter);
    if (more) {
      // A STOP line in two pieces, a printed line and a trace line.
      const wxString stop(kStop);
      log->Append(stop.Left(10));
      log->Append(stop.Mid(10) + kPrinted + kTrace);
      more = false;
    }
    EXPECT_EQ(log->text->GetValue(), c.shown);
  }
  EXPECT_EQ(log->Whole(), log->text->GetValue());
  log->Clear();
  EXPECT_TRUE(log->text->GetValue().empty());
  log->SetFilter(LogFilter::kTrace);
  log->SetFilter(LogFilter::kEverything);
  EXPECT_TRUE(log->text->GetValue().empty());   // cleared, not only hidden
}

// Find selects each place in turn, in any case, from the top again past
// the end, and says in the window when there is none.
TEST_F(LogWindowTest, FindSelectsEachPlaceInTurn) {
  log->Append("Started\nStopped\nstop here\n");
  long from = 0, to = 0;
  const long expected[] = {8, 16, 8};
  for (long at : expected) {
    ASSERT_TRUE(log->FindNext("STOP"));
    log->text->GetSelection(&from, &to);
    EXPECT_EQ(from, at);
    EXPECT_EQ(to, at + 4);
  }
  EXPECT_FALSE(log->FindNext("tape"));
  EXPECT_EQ(log->status->GetLabel(), "Not found: tape");
  // Only in what the filter shows.
  log->Append(kPrinted);
  log->SetFilter(LogFilter::kPrinted);
  EXPECT_FALSE(log->FindNext("Started"));
  EXPECT_TRUE(log->FindNext("printed"));
}

// Save As... writes the lines shown; a file that can't be written is said
// in the window and a box, naming it, and nothing else is written.
TEST_F(LogWindowTest, SaveAsWritesWhatIsShownAndSaysWhyItCant) {
  log->Append(wxString(kMessage) + kPrinted);
  log->SetFilter(LogFilter::kPrinted);
  const std::string path = testMediaRoot + "/log.txt";
  seams.answers = {wxString::FromUTF8(path)};
  wxCommandEvent press(wxEVT_BUTTON, log->saveAs->GetId());
  press.SetEventObject(log->saveAs);
  log->saveAs->ProcessWindowEvent(press);
  {
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPrinted);
  }
  std::filesystem::remove(path);
  const std::string folder = testMediaRoot;   // a folder is no file to write
  EXPECT_FALSE(log->SaveTo(wxString::FromUTF8(folder)));
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(seams.messages[0].StartsWith("Can't save the log to " + wxString::FromUTF8(folder) + ": "))
      << seams.messages[0];
  EXPECT_TRUE(log->status->GetLabel().StartsWith("Can't save the log to "));
}

// A read-only log offers no editing: its menu is Copy, Select All, Find.
TEST_F(LogWindowTest, TheContextMenuIsCopySelectAllAndFind) {
  std::unique_ptr<wxMenu> menu(log->BuildContextMenu());
  wxString items;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (!item->IsSeparator()) items += item->GetItemLabelText() + ";";
  }
  EXPECT_EQ(items, "Copy;Select All;Find...;");
  log->Append("Started\n");
  log->text->SelectAll();
  wxCommandEvent selectAll(wxEVT_MENU, wxID_SELECTALL);
  log->ProcessWindowEvent(selectAll);
  long from = 0, to = 0;
  log->text->GetSelection(&from, &to);
  EXPECT_EQ(to - from, 8);
}

}  // namespace
