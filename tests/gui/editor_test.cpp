// The program editor: typed text run with F5, a failed build's line
// marked, a breakpoint by a click in the margin, IC's line following a
// step, the Listing tab, unsaved edits asked about, a file changed on disk.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/console.h"
#include "gui/editor.h"
#include "gui/main_frame.h"
#include "gui/source_debugger.h"
#include "gui_test_util.h"
#include "tools/source_map.h"

namespace {

std::vector<wxString> saveQuestions;
std::vector<int> saveAnswers;

int AnswerSaveQuestion(const wxString& message, wxWindow*) {
  saveQuestions.push_back(message);
  if (saveAnswers.empty()) return wxID_CANCEL;
  const int answer = saveAnswers.front();
  saveAnswers.erase(saveAnswers.begin());
  return answer;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PowerOnConsole());
    char pattern[] = "/tmp/dravik-editor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    gAskToSave = AnswerSaveQuestion;
    saveQuestions.clear();
    saveAnswers.clear();
  }
  void TearDown() override {
    if (WorkerActive(TheMachine())) StopAndWait(TheMachine());
    TheConsole().sourceDebugger->Points().Clear(TheMachine());
    // Every tab goes, unasked.
    if (EditorFrame* frame = bench().Frame()) {
      for (SourcePage* page : bench().Pages()) page->SetSavePoint();
      while (frame->book->GetPageCount() > 0) frame->book->DeletePage(0);
      frame->listing = nullptr;
      frame->Hide();
    }
    TheConsole().sourceDebugger->NewProgram(nullptr, "");
    ResetConsole();
    std::filesystem::remove_all(dir);
  }
  static Workbench& bench() { return *TheConsole().workbench; }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    bench().Frame()->ProcessWindowEvent(event);
  }
  static uint32_t Ic() {
    MachineAccess access(TheMachine());
    return TheMachine().ic;
  }
  static bool Stopped() { return !WorkerActive(TheMachine()); }
  // The first half-word of a source line, by the map of the program built.
  static uint32_t AddressOf(const std::string& fileLine) {
    uint32_t address = 0;
    std::string error;
    EXPECT_TRUE(TheConsole().sourceDebugger->Map()->ResolveCode(fileLine, &address, &error)) << error;
    return address;
  }
  // A real click in the marker margin beside a line (from 0).
  static void ClickMargin(SourcePage* page, int line) {
    page->EnsureVisible(line);
    page->Update();
    Pump(30);
    const int y = page->PointFromPosition(page->PositionFromLine(line)).y + page->TextHeight(line) / 2;
    ClickAt(page, wxPoint(page->GetMarginWidth(0) + page->GetMarginWidth(kMarkerMargin) / 2, y));
  }

  std::string dir;
};

// Typed into a new file's tab, F5 saves, compiles, assembles, LOADs and
// runs it: the printed line reaches the log.
TEST_F(Editor, TypedProgramRunsWithF5) {
  const std::string path = Write("typed.pl0", "");
  SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
  ASSERT_NE(page, nullptr);
  bench().Frame()->Raise();
  page->SetFocus();
  Pump(100);
  wxUIActionSimulator sim;
  sim.Text("print 6 * 7.");
  ASSERT_TRUE(PumpUntil([page] { return page->GetText() == "print 6 * 7."; }, 5000)) << page->GetText();
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(page->GetStyleAt(0), kStyleKeyword);   // coloured as typed
  EXPECT_EQ(page->GetStyleAt(6), kStyleNumber);
  sim.Char(WXK_F5);
  ASSERT_TRUE(PumpUntil([] { return LogText().Contains("Printed: 42 "); }, 20000))
      << LogText();
  ASSERT_TRUE(PumpUntil(Stopped, 20000));
  EXPECT_EQ(Read(path), "print 6 * 7.");
  EXPECT_FALSE(page->IsModified());
  // The Listing tab shows the program that was built.
  EXPECT_TRUE(bench().ListingText().StartsWith("Listing of " + wxString::FromUTF8(dir + "/out.a") + "\n"));
  EXPECT_TRUE(bench().ListingText().Contains("typed.pl0:1"));
  EXPECT_TRUE(bench().ListingText().Contains("\nLabels\n"));
}

// A failed build marks the line at fault, shows the message there and
// puts the caret on it; the log has the message too. An error in an
// `incl` file opens that file.
TEST_F(Editor, BuildErrorIsMarkedOnItsLine) {
  Write("inc.a", "  stop 1\n  bogus 4\n");
  struct Case {
    const char* name;
    const char* kind;
    std::string text;
    std::string pageName;   // where the error is shown
    int line;               // from 1, counted by hand
    std::string message;
  };
  const Case cases[] = {
      {"bad.pl0", "Compile", "var x;\nbegin\n  x := 1;\n  x := y\n\n\nend.\n", "bad.pl0", 4, "'y' is not declared"},
      {"then.pl0", "Compile", "var x;\nif x = 1\n  print x.\n", "then.pl0", 3, "expected 'then' before 'print'"},
      {"main.a", "Assembly", "  incl inc.a\n", "inc.a", 2, "Invalid op: bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.text);
    SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(bench().Build(page));
    SourcePage* shown = bench().PageOf(dir + "/" + c.pageName);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(bench().CurrentPage(), shown);
    EXPECT_EQ(shown->MarkerNext(0, 1 << kMarkerError), c.line - 1);
    EXPECT_EQ(shown->MarkerNext(c.line, 1 << kMarkerError), -1);
    EXPECT_TRUE(shown->AnnotationGetText(c.line - 1).Contains(wxString::FromUTF8(c.message)))
        << shown->AnnotationGetText(c.line - 1);
    EXPECT_EQ(shown->GetCurrentLine(), c.line - 1);
    const std::string where = dir + "/" + c.pageName + ":" + std::to_string(c.line) + ": ";
    EXPECT_TRUE(LogText().Contains(wxString::FromUTF8("*** " + std::string(c.kind) + " Error: " + where)))
        << LogText();
    EXPECT_TRUE(seams.messages.empty());   // the line is marked: no message box
  }
  // A good build clears the marks.
  SourcePage* page = bench().PageOf(dir + "/bad.pl0");
  page->SetText("print 1.\n");
  EXPECT_TRUE(bench().Build(page));
  EXPECT_EQ(page->MarkerNext(0, 1 << kMarkerError), -1);
  EXPECT_EQ(page->AnnotationGetText(3), "");
}

// A click in the margin sets a breakpoint on the line's first half-word,
// before the build (the marker waits for it) or after; Run stops there,
// the line is highlighted, and a step moves the highlight on.
TEST_F(Editor, MarginClickStopsTheRunThere) {
  const std::string text =
      "var a, b;\n"       // 1
      "begin\n"           // 2
      "  a := 1;\n"       // 3
      "  b := a + 2;\n"   // 4
      "  a := b * 3;\n"   // 5
      "  print a\n"       // 6
      "end.\n";           // 7
  for (const bool builtFirst : {false, true}) {
    SCOPED_TRACE(builtFirst ? "clicked after the build" : "clicked before the build");
    const std::string path = Write(builtFirst ? "after.pl0" : "before.pl0", text);
    const std::string name = builtFirst ? "after.pl0" : "before.pl0";
    SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
    ASSERT_NE(page, nullptr);
    bench().Frame()->Raise();
    if (builtFirst) {
      ASSERT_TRUE(bench().Build(page));
    }
    ClickMargin(page, 3);   // line 4
    EXPECT_NE(page->MarkerGet(3) & (1 << kMarkerBreakpoint), 0);
    ASSERT_TRUE(bench().Run(page));
    ASSERT_TRUE(PumpUntil([] { return Stopped() && LastDebugStop(TheMachine()) == DebugStop::kBreakpoint; }, 20000))
        << LogText();
    EXPECT_EQ(Ic(), AddressOf(name + ":4"));
    const std::vector<uint32_t> breakpoints = Breakpoints(TheMachine());
    EXPECT_EQ(breakpoints, std::vector<uint32_t>{AddressOf(name + ":4")});
    ASSERT_TRUE(PumpUntil([page] {
      int line = -1;
      return bench().CurrentLinePage(&line) == page && line == 3;
    }, 5000));
    EXPECT_NE(page->MarkerGet(3) & (1 << kMarkerCurrentLine), 0);
    // Step Source Line: the highlight follows to line 5.
    wxCommandEvent step(wxEVT_MENU, ID_STEP_SOURCE_LINE);
    TheConsole().frame->ProcessWindowEvent(step);
    ASSERT_TRUE(PumpUntil([page] {
      int line = -1;
      return Stopped() && bench().CurrentLinePage(&line) == page && line == 4;
    }, 20000));
    EXPECT_EQ(page->MarkerGet(3) & (1 << kMarkerCurrentLine), 0);
    // A second click clears it, in the machine too.
    ClickMargin(page, 3);
    EXPECT_TRUE(Breakpoints(TheMachine()).empty());
    EXPECT_EQ(page->MarkerGet(3) & (1 << kMarkerBreakpoint), 0);
    StopAndWait(TheMachine());
  }
}

// Run to Line from the context menu's item: the run stops before the line.
TEST_F(Editor, RunToLineStopsBeforeTheLine) {
  const std::string path = Write("p.pl0", "var a;\nbegin\n  a := 1;\n  a := a + 1;\n\n  print a\nend.\n");
  SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
  ASSERT_NE(page, nullptr);
  // Before a build the line has no address.
  EXPECT_FALSE(bench().RunToLine(page, 3));
  EXPECT_TRUE(LogText().Contains("*** Run to Line: p.pl0:4: not part of the program in the card reader"));
  ASSERT_TRUE(bench().Build(page));
  // Debug -> Break at... p.pl0:3: kept through the rebuild of Run.
  std::string error;
  ASSERT_TRUE(TheConsole().sourceDebugger->Points().Add(TheMachine(), DebugPointKind::kBreakpoint, "p.pl0:3",
                                                        &error)) << error;
  ASSERT_TRUE(bench().Run(page));
  ASSERT_TRUE(PumpUntil([] { return Stopped() && LastDebugStop(TheMachine()) == DebugStop::kBreakpoint; }, 20000));
  EXPECT_EQ(Ic(), AddressOf("p.pl0:3"));
  EXPECT_NE(page->MarkerGet(2) & (1 << kMarkerBreakpoint), 0);   // its marker
  TheConsole().sourceDebugger->Points().Clear(TheMachine());
  ASSERT_TRUE(bench().RunToLine(page, 3));
  ASSERT_TRUE(PumpUntil(Stopped, 20000));
  EXPECT_EQ(Ic(), AddressOf("p.pl0:4"));
  EXPECT_EQ(LastDebugStop(TheMachine()), DebugStop::kRunStop);
  // A line that makes no code says so.
  EXPECT_FALSE(bench().RunToLine(page, 4));
  EXPECT_TRUE(LogText().Contains("*** Run to Line: p.pl0:5: the line makes no code"));
}

// Unsaved edits: closing their tab, or the console, asks Save / Discard /
// Cancel; Cancel keeps everything, Discard loses the edits, Save writes.
TEST_F(Editor, UnsavedEditsAreAskedAboutBeforeClosing) {
  struct Case {
    int answer;
    bool closed;
    std::string onDisk;
  };
  const Case cases[] = {
      {wxID_CANCEL, false, "print 1.\n"},
      {wxID_NO, true, "print 1.\n"},
      {wxID_YES, true, "print 2.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string path = Write("u.pl0", "print 1.\n");
    SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
    ASSERT_NE(page, nullptr);
    page->SetText("print 2.\n");
    saveQuestions.clear();
    saveAnswers = {c.answer};
    Menu(ID_CLOSE_PROGRAM);
    ASSERT_EQ(saveQuestions.size(), 1u);
    EXPECT_TRUE(saveQuestions[0].StartsWith(wxString::FromUTF8(path) + " has changes that are not saved."));
    EXPECT_EQ(bench().PageOf(path) == nullptr, c.closed);
    EXPECT_EQ(Read(path), c.onDisk);
    if (SourcePage* open = bench().PageOf(path)) {
      open->SetSavePoint();
      Menu(ID_CLOSE_PROGRAM);
    }
  }
  // An unchanged tab closes unasked.
  saveQuestions.clear();
  ASSERT_NE(bench().OpenSource(wxString::FromUTF8(Write("v.pl0", "print 3.\n"))), nullptr);
  Menu(ID_CLOSE_PROGRAM);
  EXPECT_TRUE(saveQuestions.empty());
  EXPECT_EQ(bench().PageOf(dir + "/v.pl0"), nullptr);

  // The console's close box: Cancel keeps the console open.
  SourcePage* page = bench().OpenSource(wxString::FromUTF8(Write("w.pl0", "print 4.\n")));
  page->AppendText("\n");
  saveAnswers = {wxID_CANCEL};
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, TheConsole().frame->GetId());
  close.SetEventObject(TheConsole().frame);
  close.SetCanVeto(true);
  TheConsole().frame->ProcessWindowEvent(close);
  EXPECT_TRUE(close.GetVeto());
  EXPECT_EQ(saveQuestions.size(), 1u);
  EXPECT_FALSE(TheConsole().frame->IsBeingDeleted());
  EXPECT_TRUE(page->IsModified());
}

// A file changed on disk while open is offered for reloading: Yes reloads
// it, No keeps the text here and asks again only at the next change.
TEST_F(Editor, FileChangedOnDiskIsOfferedForReloading) {
  const std::string path = Write("d.a", "  stop 1\n");
  SourcePage* page = bench().OpenSource(wxString::FromUTF8(path));
  ASSERT_NE(page, nullptr);
  seams.messages.clear();
  bench().CheckFilesOnDisk();
  EXPECT_TRUE(seams.messages.empty());   // nothing changed

  Write("d.a", "  stop 2\n  stop 3\n");
  seams.replies = {wxNO};
  bench().CheckFilesOnDisk();
  ASSERT_EQ(seams.messages.size(), 1u);
  EXPECT_EQ(seams.messages[0], wxString::FromUTF8(path) + " was changed on disk.\nReload it?");
  EXPECT_EQ(page->GetText(), "  stop 1\n");
  bench().CheckFilesOnDisk();
  EXPECT_EQ(seams.messages.size(), 1u);   // not asked again for the same change

  page->AppendText("  stop 9\n");   // edits of its own, then another change on disk
  Write("d.a", "  stop 4\n");
  seams.replies = {wxYES};
  ASSERT_TRUE(PumpUntil([] { return seams.messages.size() == 2; }, 5000));   // the window's refresh notices
  EXPECT_EQ(seams.messages[1], wxString::FromUTF8(path) + " was changed on disk.\n"
                                   "Reload it and lose the changes made here?");
  EXPECT_EQ(page->GetText(), "  stop 4\n");
  EXPECT_FALSE(page->IsModified());
  // Its own save is no change on disk.
  page->AppendText("  stop 5\n");
  ASSERT_TRUE(bench().Save(page));
  bench().CheckFilesOnDisk();
  EXPECT_EQ(seams.messages.size(), 2u);
}

// A source given by the desktop (dravik FILE, a drop, Open Recent) opens
// in the editor as well as going into the card reader; a deck does not.
TEST_F(Editor, DesktopSourcesOpenInTheEditorToo) {
  const std::string pl0 = Write("desk.pl0", "print 5.\n");
  const std::string assembler = Write("desk.a", "  stop 1\n");
  for (const std::string& path : {pl0, assembler}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(TheConsole().OpenFile(wxString::FromUTF8(path), TheConsole().frame));
    SourcePage* page = bench().PageOf(path);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsModified());
    EXPECT_TRUE(LogText().Contains("Card reader loaded from "));
  }
  EXPECT_EQ(bench().PageOf(pl0)->language, SourceLanguage::kPl0);
  EXPECT_EQ(bench().PageOf(assembler)->language, SourceLanguage::kAssembler);
  // Opened again: the same tab.
  const size_t tabs = bench().Pages().size();
  ASSERT_TRUE(TheConsole().OpenFile(wxString::FromUTF8(pl0), TheConsole().frame));
  EXPECT_EQ(bench().Pages().size(), tabs);
  EXPECT_EQ(bench().CurrentPage(), bench().PageOf(pl0));
}

// A shipped example opens and builds as it is, but is never written into:
// Save asks for another name, and the examples' folder is refused there.
TEST_F(Editor, ShippedExamplesAreSavedElsewhere) {
  // The examples: a folder of this test's, as the console's data folder has.
  const std::string kept = TheConsole().data.examples;
  std::filesystem::create_directories(dir + "/examples");
  TheConsole().data.examples = dir + "/examples";
  struct Restore {
    std::string folder;
    ~Restore() { TheConsole().data.examples = folder; }
  } restore{kept};
  const std::string before = "print 1.\n";
  const std::string example = Write("examples/gcd.pl0", before);
  SourcePage* page = bench().OpenSource(wxString::FromUTF8(example));
  ASSERT_NE(page, nullptr);
  page->AppendText("\n");
  seams.dialogTitles.clear();
  seams.answers = {wxString::FromUTF8(TheConsole().data.examples + "/mine.pl0")};
  EXPECT_FALSE(bench().Save(page));
  EXPECT_EQ(seams.dialogTitles.size(), 1u);
  EXPECT_EQ(Read(example), before);
  EXPECT_FALSE(std::filesystem::exists(TheConsole().data.examples + "/mine.pl0"));
  EXPECT_TRUE(page->IsModified());
  seams.answers = {wxString::FromUTF8(dir + "/mine.pl0")};
  EXPECT_TRUE(bench().Save(page));
  EXPECT_EQ(Read(dir + "/mine.pl0"), before + "\n");
  EXPECT_EQ(Read(example), before);
  EXPECT_EQ(page->path, wxString::FromUTF8(dir + "/mine.pl0"));
}

}  // namespace
