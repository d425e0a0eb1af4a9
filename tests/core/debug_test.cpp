// The debugger and the operator's steps: breakpoints, watchpoints, the
// trace and its history, MULTIPLE STEP and HALF STEP.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/panel.h"
#include "core/run.h"
#include "machine_fixture.h"

namespace {

class Debugger : public MachineTest {
 protected:
  // Runs from ic until the machine stops; returns the log of the run.
  std::string Run() {
    m.log.Take();
    EXPECT_TRUE(RunToStop(m));
    return m.log.Take();
  }
  // A counting loop: 100 counts up by one each time round.
  void LoadCounter() {
    Load(0, {Instr(0, OP_RADD, 100), Instr(0, OP_ADD, 101), Instr(0, OP_STORE, 100),
             Instr(0, OP_TR, 0)});
    m.memory[100] = 0;
    m.memory[101] = 1;
  }
};

TEST_F(Debugger, BreakpointStopsBeforeItsInstructionAndStartGoesOnFromIt) {
  LoadCounter();
  SetBreakpoint(m, 2);
  const std::string log = Run();
  EXPECT_NE(log.find("Breakpoint at 2\n"), std::string::npos) << log;
  EXPECT_EQ(m.ic, 2u);
  EXPECT_EQ(m.ir, Instr(0, OP_STORE, 100));   // the lamps show the instruction
  EXPECT_EQ(m.memory[100], 0u);               // not yet executed
  EXPECT_EQ(LastDebugStop(m), DebugStop::kBreakpoint);
  EXPECT_TRUE(m.stopped);
  // The run that starts at the breakpoint is not held there: once round.
  Run();
  EXPECT_EQ(m.ic, 2u);
  EXPECT_EQ(m.memory[100], 1u);
  Run();
  EXPECT_EQ(m.memory[100], 2u);
  // Cleared, the loop runs on until the instruction limit.
  ClearBreakpoints(m);
  SetInstructionLimit(m, 100);
  Run();
  EXPECT_TRUE(InstructionLimitReached(m));
  EXPECT_EQ(LastDebugStop(m), DebugStop::kNone);
}

// A debugger's stop is where the machine stands until its work is ended:
// RESET, RESET AND CLEAR, LOAD and POWER OFF end it (whatever the front end
// would do next from a debugger's stop, a continue, is no longer offered).
TEST_F(Debugger, TheMachinesWorkEndedLeavesNoDebuggerStop) {
  const struct {
    const char* act;
    bool (*end)(Machine&);
  } acts[] = {
      {"RESET", PanelReset},
      {"RESET AND CLEAR", PanelResetAndClear},
      {"FinishUnitWork", [](Machine& machine) {
         FinishUnitWork(machine);
         return true;
       }},
  };
  for (const auto& act : acts) {
    SCOPED_TRACE(act.act);
    LoadCounter();
    ClearBreakpoints(m);
    SetBreakpoint(m, 2);
    Run();
    ASSERT_TRUE(EndedAtDebuggerStop(m));
    ASSERT_TRUE(act.end(m));
    EXPECT_FALSE(EndedAtDebuggerStop(m));
  }
}

// Only the instruction a run starts at is exempt from its breakpoint, not
// the first of each burst: a breakpoint first reached at the first
// instruction of a later burst (the 257th unpaced, the 17th paced) holds.
TEST_F(Debugger, ABreakpointFirstReachedAtALaterBurstHolds) {
  const struct {
    const char* name;
    bool paced;
    uint32_t address;   // a burst's length: the first of the second burst
  } cases[] = {{"unpaced", false, 256}, {"paced", true, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBreakpoints(m);
    for (uint32_t a = 0; a < c.address; ++a) m.memory[a] = Instr(0, OP_NOOP, 0);
    Load(c.address, {Instr(0, OP_STOP, 0)});
    m.ic = 0;
    SetPaced(m, c.paced);
    SetBreakpoint(m, c.address);
    const std::string log = Run();
    SetPaced(m, false);
    EXPECT_NE(log.find("Breakpoint at " + std::to_string(c.address) + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(m.ic, c.address);
    EXPECT_EQ(LastDebugStop(m), DebugStop::kBreakpoint);
  }
}

TEST_F(Debugger, BreakpointListToggledAndLogged) {
  EXPECT_TRUE(ToggleBreakpoint(m, 100));
  EXPECT_TRUE(ToggleBreakpoint(m, 7));
  EXPECT_TRUE(ToggleWatchpoint(m, 4095));
  EXPECT_FALSE(ToggleBreakpoint(m, 100));
  m.log.Take();
  LogBreakpoints(m);
  EXPECT_EQ(m.log.Take(), "Breakpoints: 7\nWatchpoints: 4095\n");
  ClearBreakpoints(m);
  LogBreakpoints(m);
  EXPECT_EQ(m.log.Take(), "Breakpoints: none\nWatchpoints: none\n");
  EXPECT_FALSE(DebugActive(m));
}

// Which instructions change a watched half-word. The instruction is at 0,
// a STOP at 1; 100 and 101 hold a full word, ac and mq hold values.
struct WatchCase {
  const char* name;
  uint32_t instruction;
  uint32_t watched;
  bool stops;
};

TEST_F(Debugger, WatchpointStopsAfterTheFirstInstructionThatChangesTheValue) {
  const WatchCase cases[] = {
      {"STORE of a new value", Instr(0, OP_STORE, 100), 100, true},
      {"STORE of the value already there", Instr(0, OP_STORE, 102), 102, false},
      {"STORE that changes only the sign", Instr(0, OP_STORE, 103), 103, true},
      {"full-word STORE covers the odd half", Instr(1, OP_STORE, 100), 101, true},
      {"full-word STORE leaves a neighbour", Instr(1, OP_STORE, 100), 102, false},
      {"STOREA changes the address part", Instr(0, OP_STOREA, 100), 100, true},
      {"STOREA of the same address part", Instr(0, OP_STOREA, 102), 102, false},
      {"EXTR covers the odd half", Instr(1, OP_STOREA, 100), 101, true},
      {"STOREMQ", Instr(0, OP_STOREMQ, 100), 100, true},
      {"RADD only reads", Instr(0, OP_RADD, 100), 100, false},
      {"TR changes no memory", Instr(0, OP_TR, 1), 100, false},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBreakpoints(m);
    m.ic = 0;
    Load(0, {c.instruction, Instr(0, OP_STOP, 0)});
    m.memory[100] = 0123456;
    m.memory[101] = 0654321;
    m.memory[102] = Instr(0, OP_ADD, 05);   // what ac's left half stores
    m.memory[103] = m.memory[102] | 0400000;   // the same, minus
    m.ac.magnitude = (static_cast<uint64_t>(m.memory[102]) << 18) | 0x0f0f0;
    m.mq = Register{1, 0777ULL << 18};
    SetWatchpoint(m, c.watched);
    const std::string log = Run();
    if (c.stops) {
      EXPECT_NE(log.find("Watchpoint " + std::to_string(c.watched) +
                         " changed by the instruction at 0"),
                std::string::npos)
          << log;
      EXPECT_EQ(m.ic, 1u);   // after the instruction that changed it
      EXPECT_EQ(LastDebugStop(m), DebugStop::kWatchpoint);
      EXPECT_EQ(log.find("STOP"), std::string::npos);
    } else {
      EXPECT_EQ(log.find("Watchpoint"), std::string::npos) << log;
      EXPECT_EQ(LastDebugStop(m), DebugStop::kNone);
    }
  }
}

// Trace lines: the instruction view, a tab, the registers after it; the
// history keeps the last lines for the log.
TEST_F(Debugger, TraceAndHistoryShowEveryInstructionWithTheRegistersAfterIt) {
  Load(0, {Instr(0, OP_RADD, 100), Instr(0, OP_LOADMQ, 100), Instr(1, OP_STOP, 7)});
  m.memory[100] = 5;
  char* text = nullptr;
  size_t size = 0;
  FILE* trace = open_memstream(&text, &size);
  SetTraceFile(m, trace);
  SetHistory(m, 2);
  const std::string log = Run();
  SetTraceFile(m, nullptr);
  std::fclose(trace);
  const std::string lines(text, size);
  std::free(text);
  EXPECT_EQ(lines,
            "   0: + RADD     100 \t[mr: + 1310720 05000000; ac: + 1310720 05000000; "
            "mq: + 0 00]\n"
            "   1: + LOADMQ   100 \t[mr: + 1310720 05000000; ac: + 1310720 05000000; "
            "mq: + 1310720 05000000]\n"
            "   2: - STOP     7   \t[mr: + 1310720 05000000; ac: + 1310720 05000000; "
            "mq: + 1310720 05000000]\n");
  m.log.Take();
  LogHistory(m);
  const std::string history = m.log.Take();
  EXPECT_EQ(history, "Last 2 instructions:\n" + lines.substr(lines.find("   1:")));
  // The operator's steps keep the same history, the oldest first once the
  // ring has gone round.
  SetHistory(m, 2);
  m.ic = 0;
  m.ac = m.mq = Register{};
  for (int step = 0; step < 3; ++step) StepInstruction(m, true);
  m.log.Take();
  LogHistory(m);
  EXPECT_EQ(m.log.Take(), history);
}

// A run with the history alone keeps it in the instruction cycle, the
// trace's and the steps' history one instruction at a time: all three keep
// the same lines, the trace's last ones, over many bursts, through the
// instructions the cycle hands to the plain set (an ADD that carries into
// P, those run while P is set, a long shift), and with a ring larger than
// the run.
TEST_F(Debugger, TheHistoryOfARunIsTheTracesLastLinesWhicheverWayItRan) {
  const uint64_t kInstructions = 1000;
  auto prepare = [&] {
    Load(0, {Instr(0, OP_RADD, 100), Instr(0, OP_ADD, 100), Instr(0, OP_RADD, 101),
             Instr(0, OP_MPY, 102), Instr(0, OP_ALEFT, 3), Instr(0, OP_LRIGHT, 40),
             Instr(1, OP_SUB, 104), Instr(0, OP_STORE, 110), Instr(1, OP_STOREMQ, 112),
             Instr(0, OP_TR, 0)});
    m.memory[100] = 0377777;   // twice its magnitude carries into P
    m.memory[101] = 0123;
    m.memory[102] = 0456;
    m.memory[104] = 07;
    m.memory[105] = 0654321;
    m.ic = 0;
    m.ac = m.mq = m.mr = Register{};
    m.overflow = false;
    SetInstructionLimit(m, kInstructions);
  };
  auto history = [&] {
    m.log.Take();
    LogHistory(m);
    return m.log.Take();
  };
  // The trace of the whole run, one instruction at a time.
  prepare();
  char* text = nullptr;
  size_t size = 0;
  FILE* trace = open_memstream(&text, &size);
  SetTraceFile(m, trace);
  SetHistory(m, 50);
  Run();
  SetTraceFile(m, nullptr);
  std::fclose(trace);
  const std::string lines(text, size);
  std::free(text);
  ASSERT_TRUE(InstructionLimitReached(m));
  std::vector<size_t> starts{0};
  for (size_t at = lines.find('\n'); at + 1 < lines.size(); at = lines.find('\n', at + 1)) {
    starts.push_back(at + 1);
  }
  ASSERT_EQ(starts.size(), kInstructions);
  EXPECT_NE(lines.find("ADD      100"), std::string::npos);
  const std::string last50 = "Last 50 instructions:\n" + lines.substr(starts[kInstructions - 50]);
  EXPECT_EQ(history(), last50) << "traced";

  struct Row {
    const char* name;
    size_t ring;
    bool steps;
    std::string expected;
  };
  const Row rows[] = {
      {"run, ring of 50", 50, false, last50},
      {"run, ring larger than the run", 5000, false, "Last 1000 instructions:\n" + lines},
      {"steps, ring of 50", 50, true, last50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    prepare();
    SetHistory(m, row.ring);
    if (row.steps) {
      for (uint64_t i = 0; i < kInstructions; ++i) StepInstruction(m, true);
    } else {
      Run();
      EXPECT_TRUE(InstructionLimitReached(m));
    }
    EXPECT_EQ(history(), row.expected);
  }
  SetHistory(m, 0);
  SetInstructionLimit(m, 0);
}

// A STOP with a minus sign is an error stop (the run-time library's
// STACK OVERFLOW): the machine stops as at any STOP, the log says so and
// the run's result tells it apart, whether a run or a step reached it.
TEST_F(Debugger, ErrorStopIsToldApartByARunAndByAStep) {
  struct Row {
    const char* name;
    uint32_t sign;
    bool errorStop;
  };
  for (const Row& row : {Row{"plus STOP", 0, false}, Row{"minus STOP", 1, true}}) {
    SCOPED_TRACE(row.name);
    Load(0, {Instr(0, OP_NOOP, 0), Instr(row.sign, OP_STOP, 1)});
    m.ic = 0;
    const std::string log = Run();
    EXPECT_TRUE(m.stopped);
    EXPECT_EQ(m.ic, 1u);
    EXPECT_EQ(ErrorStopReached(m), row.errorStop);
    EXPECT_EQ(log.find("*** Error stop at 1: the program reports an error\n") != std::string::npos,
              row.errorStop)
        << log;
    // A step to it, after a run that ended otherwise.
    Load(0, {Instr(0, OP_STOP, 0), Instr(row.sign, OP_STOP, 1)});
    m.ic = 0;
    Run();
    EXPECT_FALSE(ErrorStopReached(m));
    m.ic = 1;
    StepInstruction(m, true);
    EXPECT_EQ(ErrorStopReached(m), row.errorStop);
  }
}

TEST_F(Debugger, TraceToLogDropsPastItsBudgetAndSaysHowMany) {
  Load(0, {Instr(0, OP_NOOP, 0), Instr(0, OP_TR, 0)});
  SetTraceToLog(m, true);
  SetInstructionLimit(m, kTraceLogBudget + 50);
  const std::string log = Run();
  size_t traced = 0;
  for (size_t at = log.find("NOOP"); at != std::string::npos; at = log.find("NOOP", at + 1)) {
    ++traced;
  }
  size_t jumps = 0;
  for (size_t at = log.find("+ TR "); at != std::string::npos; at = log.find("+ TR ", at + 1)) {
    ++jumps;
  }
  EXPECT_EQ(traced + jumps, static_cast<size_t>(kTraceLogBudget));
  EXPECT_NE(log.find("   ... 50 trace lines dropped ...\n"), std::string::npos);
}

// Names of addresses: every line that shows an instruction's address ends
// with its name, whether the instructions run or are stepped one at a time.
class FakeNames : public AddressNames {
 public:
  std::string Describe(uint32_t address) const override {
    return address == 50 ? "" : "at" + std::to_string(address) + " p.a:" + std::to_string(address + 1);
  }
  std::string DataName(uint32_t address) const override {
    return address == 100 ? "count" : "";
  }
};

TEST_F(Debugger, NamesEndTheTraceBreakWatchAndStopLines) {
  const auto load = [this] {
    Load(0, {Instr(0, OP_RADD, 100), Instr(0, OP_STORE, 100), Instr(1, OP_STOP, 7)});
    m.memory[100] = 5;
    m.ic = 0;
  };
  SetAddressNames(m, std::make_shared<FakeNames>());
  // The trace of a run, and of the same instructions stepped.
  std::string traces[2];
  for (int stepped = 0; stepped < 2; ++stepped) {
    load();
    char* text = nullptr;
    size_t size = 0;
    FILE* trace = open_memstream(&text, &size);
    SetTraceFile(m, trace);
    if (stepped) {
      for (int i = 0; i < 3; ++i) StepInstruction(m, true);
    } else {
      Run();
    }
    SetTraceFile(m, nullptr);
    std::fclose(trace);
    traces[stepped].assign(text, size);
    std::free(text);
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(traces[0],
            "   0: + RADD     100 \t[mr: + 1310720 05000000; ac: + 1310720 05000000; "
            "mq: + 0 00]  at0 p.a:1\n"
            "   1: + STORE    100 \t[mr: + 1310720 05000000; ac: + 1310720 05000000; "
            "mq: + 0 00]  at1 p.a:2\n"
            "   2: - STOP     7   \t[mr: + 1310720 05000000; ac: + 1310720 05000000; "
            "mq: + 0 00]  at2 p.a:3\n");

  load();
  const std::string stop = Run();
  // The STOP line (after the I/O delay line) ends with the names; a minus
  // STOP is an error stop, told on the next line.
  EXPECT_NE(stop.find("  at2 p.a:3\n*** Error stop at 2", stop.find("Total I/O delay")), std::string::npos)
      << stop;

  load();
  SetBreakpoint(m, 1);
  EXPECT_NE(Run().find("Breakpoint at 1  at1 p.a:2\n"), std::string::npos);
  ClearBreakpoints(m);

  load();
  m.memory[100] = 3;   // RADD 100 then STORE 100 of another value
  Load(0, {Instr(0, OP_RADD, 101), Instr(0, OP_STORE, 100), Instr(1, OP_STOP, 7)});
  m.memory[101] = 4;
  SetWatchpoint(m, 100);
  EXPECT_NE(Run().find("Watchpoint 100 (count) changed by the instruction at 1 (0000003 to 0000004)"
                       "  at1 p.a:2\n"),
            std::string::npos);
  ClearBreakpoints(m);

  // An address without a name adds nothing; names off, nothing at all.
  Load(50, {Instr(0, OP_STOP, 0)});
  m.ic = 50;
  const std::string unnamed = Run();
  EXPECT_EQ(unnamed.find("at"), std::string::npos) << unnamed;
  SetAddressNames(m, nullptr);
  load();
  const std::string plain = Run();
  EXPECT_EQ(plain.find("p.a"), std::string::npos) << plain;
}

// A watchpoint holds from the loader's end on: changes before the run gets
// there pass.
TEST_F(Debugger, WatchpointFromAnAddressIgnoresEarlierChanges) {
  // 0 store 100 (changes it), 1 radd 101, 2 store 100 (changes it again), 3 stop.
  Load(0, {Instr(0, OP_STORE, 100), Instr(0, OP_RADD, 101), Instr(0, OP_STORE, 100),
           Instr(0, OP_STOP, 0)});
  m.ac = Register{0, 7ULL << 18};
  m.memory[100] = 0;
  m.memory[101] = 9;
  SetWatchpoint(m, 100);
  SetLoaderEnd(m, 1);
  const std::string log = Run();
  EXPECT_NE(log.find("Watchpoint 100 changed by the instruction at 2 (0000007 to 0000011)"),
            std::string::npos) << log;
  EXPECT_EQ(Watchpoints(m), std::vector<uint32_t>{100});
  ClearBreakpoints(m);
  EXPECT_FALSE(DebugActive(m));
}

// No watchpoint holds for an instruction of the loader the program starts
// through, at the first run and at every later one (LOAD again), by a run
// and by a step.
TEST_F(Debugger, NoWatchpointHoldsInTheLoader) {
  // The loader: 0 store 100, 1 tr 2; the program: 2 radd 101, 3 store 100, 4 stop.
  Load(0, {Instr(0, OP_STORE, 100), Instr(0, OP_TR, 2), Instr(0, OP_RADD, 101), Instr(0, OP_STORE, 100),
           Instr(0, OP_STOP, 0)});
  m.memory[100] = 0;
  m.memory[101] = 9;
  SetWatchpoint(m, 100);
  SetLoaderEnd(m, 2);
  for (const uint32_t loaded : {7u, 5u}) {
    SCOPED_TRACE(loaded);
    m.ic = 0;
    m.ac = Register{0, static_cast<uint64_t>(loaded) << 18};
    const std::string log = Run();
    EXPECT_EQ(m.memory[100], 9u);
    EXPECT_NE(log.find("Watchpoint 100 changed by the instruction at 3 (000000" + std::to_string(loaded) +
                       " to 0000011)"),
              std::string::npos)
        << log;
  }
  m.ic = 0;
  m.ac = Register{0, 3ULL << 18};
  StepInstruction(m, true);
  EXPECT_EQ(m.memory[100], 3u);
  EXPECT_EQ(LastDebugStop(m), DebugStop::kNone);
}

// The run's own stops (a step by source line, run to cursor) stop it before
// their instruction once, and are gone when it ends.
TEST_F(Debugger, RunStopsHoldOneRunOnly) {
  LoadCounter();
  SetRunStops(m, {2});
  Run();
  EXPECT_EQ(m.ic, 2u);
  EXPECT_EQ(m.memory[100], 0u);
  EXPECT_EQ(LastDebugStop(m), DebugStop::kRunStop);
  EXPECT_FALSE(DebugActive(m));
  SetInstructionLimit(m, 40);
  Run();
  EXPECT_TRUE(InstructionLimitReached(m));
  EXPECT_EQ(m.memory[100], 10u);
}

// --- steps ---------------------------------------------------------------------

class Steps : public Debugger {
 protected:
  void SetUp() override {
    Debugger::SetUp();
    m.power = false;
    PanelPowerOn(m);
    PanelSetManualMode(m, true);
    m.log.Take();
  }
};

TEST_F(Steps, MultipleStepRunsOneInstructionPerPressOnlyInManualWithPower) {
  LoadCounter();
  EXPECT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(m.ic, 1u);
  EXPECT_EQ(m.ir, Instr(0, OP_RADD, 100));
  EXPECT_TRUE(PanelMultipleStep(m));
  EXPECT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(m.memory[100], 1u);
  EXPECT_EQ(m.log.Take(), "");   // steps are quiet until something stops
  PanelSetManualMode(m, false);
  EXPECT_FALSE(PanelMultipleStep(m));
  EXPECT_EQ(m.ic, 3u);
  PanelPowerOff(m);
  PanelSetManualMode(m, true);
  EXPECT_FALSE(PanelMultipleStep(m));
}

TEST_F(Steps, StepOntoAStopOrADivideCheckEndsAsARunEnds) {
  Load(0, {Instr(0, OP_DIV, 100), Instr(0, OP_STOP, 5)});
  m.memory[100] = 0;   // a zero divisor: divide check
  EXPECT_TRUE(PanelMultipleStep(m));
  EXPECT_TRUE(m.divideCheck);
  EXPECT_EQ(m.log.Take(), "Total I/O delay: 0.00 sec\nStopped\n");
  EXPECT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(m.ic, 5u);
  const std::string log = m.log.Take();
  EXPECT_EQ(log.find("Total I/O delay: 0.00 sec\n   1: + STOP     5   \t[mr: "), 0u) << log;
  EXPECT_NE(log.find("]"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 8), "Stopped\n");
}

TEST_F(Steps, HalfStepReadsThenExecutesWithItsLamps) {
  LoadCounter();
  m.memory[100] = 41;
  EXPECT_TRUE(PanelHalfStep(m));
  PanelSnapshot lamps = ReadPanelSnapshot(m);
  EXPECT_TRUE(lamps.instrTime);
  EXPECT_FALSE(lamps.execTime);
  EXPECT_EQ(lamps.ir, Instr(0, OP_RADD, 100));
  EXPECT_EQ(lamps.ic, 1u);
  EXPECT_EQ(m.ac.magnitude, 0u);   // read, not executed
  EXPECT_TRUE(PanelHalfStep(m));
  lamps = ReadPanelSnapshot(m);
  EXPECT_FALSE(lamps.instrTime);
  EXPECT_TRUE(lamps.execTime);
  EXPECT_EQ(lamps.ic, 1u);
  EXPECT_EQ(m.ac.magnitude, 41ULL << 18);
  // A first half, then MULTIPLE STEP: the instruction read is the one run.
  EXPECT_TRUE(PanelHalfStep(m));
  EXPECT_EQ(m.ic, 2u);
  EXPECT_TRUE(PanelMultipleStep(m));
  EXPECT_EQ(m.ic, 2u);
  EXPECT_EQ(m.ac.magnitude, 42ULL << 18);
  EXPECT_FALSE(ReadPanelSnapshot(m).instrTime);
  // A first half, then START: the run begins at the instruction read.
  EXPECT_TRUE(PanelHalfStep(m));
  PanelSetManualMode(m, false);
  ASSERT_TRUE(PanelStartClaim(m));
  ReleaseWorker(m);
  EXPECT_EQ(m.ic, 2u);
}

TEST_F(Steps, StartIsRefusedInManual) {
  EXPECT_FALSE(PanelStartClaim(m));
  EXPECT_EQ(m.log.Take(), "Can't start - the machine is in MANUAL\n");
  EXPECT_FALSE(WorkerActive(m));
}

}  // namespace
