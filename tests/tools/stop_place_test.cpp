// Where the machine stopped, in one line: the address, the nearest label and
// source line, and the line's text without its indentation; and the line
// as the machine logs it after each step and at a debugger's stop.
#include "tools/stop_place.h"

#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "tool_fixture.h"
#include "tools/source_map.h"

namespace {

const char kProgram[] =
    "start  radd one\n"        // 0
    "       add one\n"         // 1
    "\tstore sum\n"            // 2
    "loop   tr next\n"         // 3
    "next   stop start\n"      // 4
    "one    hword 1\n"         // 5
    "sum    hword 0\n";        // 6

class StopPlace : public ToolTest {
 protected:
  std::shared_ptr<SourceMap> Map() {
    const AsmResult assembled = AssembleSource(Write("p.a", kProgram), AsmOptions{});
    EXPECT_TRUE(assembled.ok) << assembled.error;
    std::copy(assembled.image.begin(), assembled.image.end(), image_);
    return BuildSourceMap(assembled);
  }
  uint32_t image_[kMemorySize] = {};
};

TEST_F(StopPlace, TheLineNamesWhatTheMapKnows) {
  const auto map = Map();
  const struct {
    uint32_t address;
    const SourceMap* map;
    const char* line;
  } cases[] = {
      {1, map.get(), "Stopped at 1  start+1 p.a:2  add one"},
      {2, map.get(), "Stopped at 2  start+2 p.a:3  store sum"},   // a tab's indentation goes too
      {3, map.get(), "Stopped at 3  loop p.a:4  loop   tr next"},
      {200, map.get(), "Stopped at 200  sum+194"},               // past the program: the label alone
      {3, nullptr, "Stopped at 3"},
      {4096 + 3, nullptr, "Stopped at 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StopPlaceText(c.address, c.map), c.line) << c.address;
  }
}

// Each step says where it left the machine: MULTIPLE STEP the next
// instruction, HALF STEP at INSTR. TIME the one read into ir; a run that a
// breakpoint ends says it; a STOP has its own line.
TEST_F(StopPlace, StepsAndDebuggerStopsLogTheLine) {
  Machine m;
  const auto map = Map();
  PanelPowerOn(m);
  SetPaced(m, false);
  {
    MachineAccess access(m);
    std::copy(std::begin(image_), std::end(image_), m.memory);
    m.ic = 0;
  }
  ReportStopPlaces(m, map);
  m.log.Take();
  auto lastLine = [&m] {
    std::string text = m.log.Take();
    if (text.empty()) return text;
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  };
  PanelSetManualMode(m, true);
  ASSERT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(lastLine(), "Stopped at 1  start+1 p.a:2  add one");
  ASSERT_TRUE(PanelHalfStep(m));
  EXPECT_EQ(lastLine(), "Stopped at 1  start+1 p.a:2  add one");
  ASSERT_TRUE(PanelHalfStep(m));
  EXPECT_EQ(lastLine(), "Stopped at 2  start+2 p.a:3  store sum");

  PanelSetManualMode(m, false);
  SetBreakpoint(m, 3);
  ASSERT_TRUE(RunToStop(m));
  EXPECT_EQ(lastLine(), "Stopped at 3  loop p.a:4  loop   tr next");
  // On to the STOP: its own line says where, no other.
  ASSERT_TRUE(RunToStop(m));
  EXPECT_EQ(lastLine(), "Stopped");
  // A new program's map, or none: the address alone.
  ReportStopPlaces(m, nullptr);
  PanelSetManualMode(m, true);
  ASSERT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(lastLine(), "Stopped at 1");
}

}  // namespace
