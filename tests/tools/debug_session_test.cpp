// The debugger session on a real PL/0 program: the frames read from the
// run-time library's display and stack, each frame's own variables, the
// steps by source line, and setting and evaluating while stopped.
#include "tools/debug_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/panel.h"
#include "io/units.h"
#include "tools/operator_desk.h"

namespace {

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    AttachUnits(m_, dir_ + "/media");
    PanelPowerOn(m_);
  }
  void TearDown() override {
    session_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The example into the card reader, LOAD pressed, the session made.
  void Load(const std::string& example) {
    const std::string source = dir_ + "/" + example;
    std::filesystem::copy_file(std::string(DRAVIK_SOURCE_DIR) + "/examples/" + example, source);
    const DeskResult loaded = CompileAssembleLoad(m_, source, std::string(DRAVIK_SOURCE_DIR) + "/runtime");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    ASSERT_TRUE(PanelLoadPrepare(m_));
    map_ = loaded.sourceMap;
    session_ = std::make_unique<DebugSession>(m_);
    session_->SetProgram(map_);
  }
  uint32_t Line(const std::string& where) {
    uint32_t address = 0;
    std::string error;
    EXPECT_TRUE(map_->ResolveCode(where, &address, &error)) << error;
    return address;
  }
  DebugStopReason Run(DebugRun kind) {
    DebugStopReason reason{};
    EXPECT_TRUE(session_->Start(kind, 0, [&reason](const DebugStopEvent& e) { reason = e.reason; }));
    session_->Join();
    return reason;
  }
  std::vector<std::pair<std::string, int>> Where() {
    std::vector<std::pair<std::string, int>> out;
    for (const DebugFrame& f : session_->Frames()) out.emplace_back(f.name, f.line);
    return out;
  }
  std::string Value(DebugScope scope, int frame, const std::string& name) {
    for (const DebugVariable& v : session_->Variables(scope, frame)) {
      if (v.name == name) return v.value;
    }
    return "(none)";
  }

  std::string dir_;
  Machine m_;
  std::shared_ptr<SourceMap> map_;
  std::unique_ptr<DebugSession> session_;
};

// At hanoi's first print four calls of move are active, each frame with
// the locals of its own call; the main block's locals are the globals.
TEST_F(Session, HanoiFramesHaveTheirOwnLocals) {
  Load("hanoi.pl0");
  ASSERT_EQ(session_->Procedures().size(), 1u);
  EXPECT_EQ(session_->Procedures()[0].name, "move");
  SetBreakpoint(m_, Line("hanoi.pl0:22"));
  ASSERT_EQ(Run(DebugRun::kContinue), DebugStopReason::kBreakpoint);
  using Frames = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Where(), (Frames{{"move", 22}, {"move", 21}, {"move", 21}, {"move", 21}, {"main", 31}}));
  const std::vector<std::pair<std::string, std::string>> expected = {{"1", "2"}, {"1", "3"}, {"1", "2"}, {"1", "3"}};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(Value(DebugScope::kLocals, f, "myfrom"), expected[f].first) << f;
    EXPECT_EQ(Value(DebugScope::kLocals, f, "myto"), expected[f].second) << f;
  }
  EXPECT_EQ(Value(DebugScope::kLocals, 4, "n"), "0");
  EXPECT_EQ(Value(DebugScope::kGlobals, 0, "moves"), "0");

  // Over the recursive call on line 24 (it prints 13 and 23 meanwhile) and
  // out to the caller: the depth decides, not the address.
  ClearBreakpoints(m_);
  SetBreakpoint(m_, Line("hanoi.pl0:24"));
  ASSERT_EQ(Run(DebugRun::kContinue), DebugStopReason::kBreakpoint);
  ClearBreakpoints(m_);
  EXPECT_EQ(Where().size(), 5u);
  size_t whole = 0;
  m_.log.Take(&whole);
  ASSERT_EQ(Run(DebugRun::kNext), DebugStopReason::kStep);
  EXPECT_EQ(Where(), (Frames{{"move", 25}, {"move", 21}, {"move", 21}, {"move", 21}, {"main", 31}}));
  // Into the call, then straight to its return and the next line: a few
  // runs, not one for each line the recursion runs.
  const std::string log = m_.log.Take(&whole);
  size_t runs = 0;
  for (size_t at = log.find("Started\n"); at != std::string::npos; at = log.find("Started\n", at + 1)) ++runs;
  EXPECT_GE(runs, 1u);
  EXPECT_LE(runs, 3u) << log;
  // The call ends line 21: the caller goes on at line 22.
  ASSERT_EQ(Run(DebugRun::kStepOut), DebugStopReason::kStep);
  EXPECT_EQ(Where(), (Frames{{"move", 22}, {"move", 21}, {"move", 21}, {"main", 31}}));
  ASSERT_EQ(Run(DebugRun::kStepIn), DebugStopReason::kStep);
  EXPECT_EQ(Where()[0], (std::pair<std::string, int>{"move", 23}));
}

// Set and evaluate, with the refusals naming what was wrong.
TEST_F(Session, SetAndEvaluateWhileStopped) {
  Load("gcd.pl0");
  SetBreakpoint(m_, Line("gcd.pl0:18"));
  ASSERT_EQ(Run(DebugRun::kContinue), DebugStopReason::kBreakpoint);
  std::string shown;
  EXPECT_EQ(session_->SetVariable(DebugScope::kGlobals, 0, "y", "-012", &shown), "");
  EXPECT_EQ(shown, "-10");
  EXPECT_EQ(session_->SetVariable(DebugScope::kRegisters, 0, "AC", "5", &shown), "");
  EXPECT_EQ(shown, "5 (05)");
  EXPECT_EQ(session_->SetVariable(DebugScope::kRegisters, 0, "SENSE SWITCH 3", "on", &shown), "");
  EXPECT_TRUE(m_.senseSwitches[2]);
  struct Refused {
    DebugScope scope;
    const char* name;
    const char* text;
    const char* why;
  };
  for (const Refused& r : std::vector<Refused>{
           {DebugScope::kGlobals, "y", "12a", "not a number of 35 bits: 12a"},
           {DebugScope::kGlobals, "y", "34359738368", "not a number of 35 bits: 34359738368"},
           {DebugScope::kGlobals, "nope", "1", "no variable nope here"},
           {DebugScope::kRegisters, "IC", "4096", "not an address (0 to 4095): 4096"},
           {DebugScope::kRegisters, "OVERFLOW", "maybe", "not on or off: maybe"},
           {DebugScope::kRegisters, "XR", "1", "no register XR"}}) {
    EXPECT_EQ(session_->SetVariable(r.scope, 0, r.name, r.text, &shown), r.why) << r.name << " " << r.text;
  }
  std::string error;
  EXPECT_EQ(session_->Evaluate("y", 0, &error), "-10");
  EXPECT_EQ(session_->Evaluate("ac", 0, &error), "5 (05)");
  EXPECT_EQ(session_->Evaluate("[0]", 0, &error).rfind("0: ", 0), 0u);
  // A label: its cell.
  EXPECT_EQ(session_->Evaluate("gcd.1", 0, &error).rfind(std::to_string(session_->Procedures()[0].entry) + ": ", 0), 0u);
  EXPECT_EQ(session_->Evaluate("4096", 0, &error), "");
  EXPECT_EQ(error, "not an address (0 to 4095): 4096");
}

}  // namespace
