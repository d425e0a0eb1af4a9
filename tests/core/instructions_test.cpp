// The instruction cycle and the instruction set: every table runs through
// the instruction cycle (ExecuteInstruction, the threaded code) and through
// the plain instruction set (StepPlain), which is the definition.
#include <cstdio>

#include "core/instruction_set.h"
#include "machine_fixture.h"

namespace {

constexpr uint64_t kMax35 = (1ULL << 35) - 1;

enum class Path { kCycle, kPlain };

class Instructions : public MachineTest, public ::testing::WithParamInterface<Path> {
 protected:
  // One instruction at ic, by the path under test; returns its charge.
  int32_t Step(uint32_t hword) {
    if (GetParam() == Path::kCycle) return MachineTest::Step(hword);
    m.memory[m.ic] = hword;
    return StepPlain(m);
  }
};

INSTANTIATE_TEST_SUITE_P(BothPaths, Instructions, ::testing::Values(Path::kCycle, Path::kPlain),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return std::string(info.param == Path::kCycle ? "Cycle" : "Plain");
                         });

TEST_P(Instructions, IcWrapsAndTransfersIgnoreSign) {
  m.ic = 4095;
  Step(Instr(0, OP_NOOP, 0));
  EXPECT_EQ(m.ic, 0u);
  Step(Instr(1, OP_TR, 100));
  EXPECT_EQ(m.ic, 100u);
}

TEST_P(Instructions, ConditionalTransfers) {
  struct Case {
    const char* name;
    uint32_t op;
    Register ac;
    bool overflow;
    bool transfers;
    bool overflowAfter;
  } cases[] = {
      {"TROV off", OP_TROV, {}, false, false, false},
      {"TROV on", OP_TROV, {}, true, true, false},
      {"TRPLUS plus zero", OP_TRPLUS, {0, 0}, false, true, false},
      {"TRPLUS minus zero", OP_TRPLUS, {1, 0}, false, false, false},
      {"TRZERO minus zero", OP_TRZERO, {1, 0}, false, true, false},
      {"TRZERO P only", OP_TRZERO, {0, 1ULL << 35}, false, false, false},
      {"TRZERO Q only", OP_TRZERO, {0, 1ULL << 36}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.ic = 10;
    m.ac = c.ac;
    m.overflow = c.overflow;
    Step(Instr(0, c.op, 300));
    EXPECT_EQ(m.ic, c.transfers ? 300u : 11u);
    EXPECT_EQ(m.overflow, c.overflowAfter);
  }
}

TEST_P(Instructions, AddFamilyThroughMemory) {
  // A half-word ADD of 400001 (minus, magnitude 1) adds minus 2^18.
  m.memory[40] = 0400001;
  m.ac = {0, 0};
  Step(Instr(0, OP_ADD, 40));
  EXPECT_EQ(m.ac.sign, 1u);
  EXPECT_EQ(m.ac.magnitude, 1ULL << 18);

  // Full-word ADD at an odd address uses the pair below it.
  SetWord(50, 0, 7);
  m.ac = {0, 1};
  Step(Instr(1, OP_ADD, 51));
  EXPECT_EQ(m.ac.magnitude, 8u);
  EXPECT_EQ(m.mr.magnitude, 7u);

  // ADD into 2^35-1 of plus 1 sets P and overflow; TRZERO does not transfer.
  SetWord(52, 0, 1);
  m.ac = {0, kMax35};
  Step(Instr(1, OP_ADD, 52));
  EXPECT_TRUE(m.overflow);
  EXPECT_EQ(m.ac.magnitude, 1ULL << 35);

  // SUBAB of minus 5 from plus 5 gives 0 with the old sign.
  SetWord(54, 1, 5);
  m.ac = {0, 5};
  m.overflow = false;
  Step(Instr(1, OP_SUBAB, 54));
  EXPECT_EQ(m.ac.magnitude, 0u);
  EXPECT_EQ(m.ac.sign, 0u);
  // ADDAB of minus 5 to minus 5: minus 0.
  m.ac = {1, 5};
  Step(Instr(1, OP_ADDAB, 54));
  EXPECT_EQ(m.ac.sign, 1u);
  EXPECT_EQ(m.ac.magnitude, 0u);
  EXPECT_FALSE(m.overflow);
}

TEST_P(Instructions, ResetAddAndResetSubtract) {
  SetWord(60, 0, 0);
  m.ac = {0, (1ULL << 36) | 5};
  Step(Instr(1, OP_RSUB, 60));
  EXPECT_EQ(m.ac.sign, 1u);  // RSUB of plus zero: minus zero
  EXPECT_EQ(m.ac.magnitude, 0u);
  SetWord(62, 1, 9);
  Step(Instr(1, OP_RADD, 62));
  EXPECT_EQ(m.ac.sign, 1u);
  EXPECT_EQ(m.ac.magnitude, 9u);
}

TEST_P(Instructions, StoresAndOperandSizes) {
  // Full-word store at an odd address writes the pair; P and Q are dropped.
  m.ac = {1, (3ULL << 35) | 0x123456789ULL};
  Step(Instr(1, OP_STORE, 71));
  Register w = Word(70);
  EXPECT_EQ(w.sign, 1u);
  EXPECT_EQ(w.magnitude, 0x123456789ULL);
  // Half-word store: sign and magnitude bits 34..18.
  Step(Instr(0, OP_STORE, 80));
  EXPECT_EQ(m.memory[80], (1u << 17) | static_cast<uint32_t>((0x123456789ULL >> 18) & 0x1ffff));
  // Minus zero survives a store and a reload.
  m.mq = {1, 0};
  Step(Instr(1, OP_STOREMQ, 90));
  Step(Instr(1, OP_LOADMQ, 90));
  EXPECT_EQ(m.mq.sign, 1u);
  EXPECT_EQ(m.mq.magnitude, 0u);
  // A half-word read of 777777.
  m.memory[100] = 0777777;
  ReadOperand(m, 0, 100);
  EXPECT_EQ(m.mr.sign, 1u);
  EXPECT_EQ(m.mr.magnitude, 0x7fffc0000ULL);
}

TEST_P(Instructions, StoreAddressAndExtract) {
  m.memory[200] = 0123456;
  m.ac = {0, 01234000000ULL};
  m.mr = {1, 42};
  Step(Instr(0, OP_STOREA, 200));
  EXPECT_EQ(m.memory[200], 0121234u);
  EXPECT_EQ(m.mr.magnitude, 42u);  // STOREA reads nothing

  // EXTR at an odd address: the pair at the even address below; sign plus.
  SetWord(300, 1, 0x0f0f0f0f0ULL);
  m.ac = {1, 0x3ffff0000ULL};
  Step(Instr(1, OP_STOREA, 301));
  const Register w = Word(300);
  EXPECT_EQ(w.sign, 0u);
  EXPECT_EQ(w.magnitude, 0x0f0f0f0f0ULL & 0x3ffff0000ULL);
}

TEST_P(Instructions, MultiplyRoundAndTiming) {
  SetWord(10, 0, kMax35);
  m.mq = {0, kMax35};
  EXPECT_EQ(Step(Instr(1, OP_MPY, 10)), kMultiplyDivideTimeUs);
  EXPECT_EQ(m.ac.magnitude, 0377777777776ULL);
  EXPECT_EQ(m.mq.magnitude, 1u);

  // Half-word operand plus 1 is 2^18.
  m.memory[20] = 1;
  m.mq = {0, 5};
  Step(Instr(0, OP_MPY, 20));
  EXPECT_EQ(m.ac.magnitude, 0u);
  EXPECT_EQ(m.mq.magnitude, 5ULL << 18);

  // MPYR: low half with bit 34 set rounds ac up, mq keeps the low half.
  SetWord(30, 0, 1ULL << 34);
  m.mq = {0, 3};
  Step(Instr(1, OP_MPYR, 30));
  EXPECT_EQ(m.ac.magnitude, 2u);
  EXPECT_EQ(m.mq.magnitude, 1ULL << 34);

  // ROUND into P sets overflow; ROUND of all 37 ones wraps to 0 without it.
  m.ac = {0, kMax35};
  m.mq = {0, 1ULL << 34};
  m.overflow = false;
  Step(Instr(0, OP_ROUND, 0));
  EXPECT_EQ(m.ac.magnitude, 1ULL << 35);
  EXPECT_TRUE(m.overflow);
  m.ac = {0, (1ULL << 37) - 1};
  m.overflow = false;
  Step(Instr(0, OP_ROUND, 0));
  EXPECT_EQ(m.ac.magnitude, 0u);
  EXPECT_FALSE(m.overflow);
}

TEST_P(Instructions, Divide) {
  struct Case {
    const char* name;
    Register ac, mq, divisor;
    Register quotient, remainder;
  } cases[] = {
      {"1:0 / 3", {0, 1}, {0, 0}, {0, 3}, {0, 11453246122ULL}, {0, 2}},
      {"0:100 / 70000", {0, 0}, {0, 100}, {0, 70000}, {0, 0}, {0, 100}},
      {"-0:7 / -2", {1, 0}, {0, 7}, {1, 2}, {0, 3}, {1, 1}},
      {"P and Q ignored", {0, (3ULL << 35) | 1}, {0, 0}, {0, 3}, {0, 11453246122ULL}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.stopped = false;
    m.divideCheck = false;
    SetWord(400, c.divisor.sign, c.divisor.magnitude);
    m.ac = c.ac;
    m.mq = c.mq;
    Step(Instr(1, OP_DIV, 400));
    EXPECT_FALSE(m.divideCheck);
    EXPECT_EQ(m.mq.sign, c.quotient.sign);
    EXPECT_EQ(m.mq.magnitude, c.quotient.magnitude);
    EXPECT_EQ(m.ac.sign, c.remainder.sign);
    EXPECT_EQ(m.ac.magnitude, c.remainder.magnitude);
  }
}

TEST_P(Instructions, DivideCheckStopsAndKeepsRegisters) {
  for (uint64_t divisor : {5ULL, 0ULL}) {
    SCOPED_TRACE(divisor);
    m.stopped = false;
    m.divideCheck = false;
    SetWord(400, 0, divisor);
    m.ac = {1, 5};
    m.mq = {0, 77};
    m.ic = 20;
    Step(Instr(1, OP_DIV, 400));
    EXPECT_TRUE(m.divideCheck);
    EXPECT_TRUE(m.stopped);
    EXPECT_EQ(m.ic, 21u);
    EXPECT_EQ(m.ac.sign, 1u);
    EXPECT_EQ(m.ac.magnitude, 5u);
    EXPECT_EQ(m.mq.magnitude, 77u);
  }
  EXPECT_NE(m.log.Take().find("Total I/O delay: 0.00 sec\n"), std::string::npos);
}

TEST_P(Instructions, DivideWritesItsDigitLines) {
  FILE* sink = std::tmpfile();
  m.log.SetDebugSink(sink);
  SetWord(400, 0, 3);
  m.ac = {0, 1};
  m.mq = {0, 0};
  Step(Instr(1, OP_DIV, 400));
  m.log.SetDebugSink(nullptr);
  std::rewind(sink);
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, sink);
  std::fclose(sink);
  // 11453246122 = 0x2AAAAAAAA: digits aaaa, aaaa, 2, 0, 0.
  EXPECT_EQ(std::string(text, n),
            "q[0] = 43690\nq[1] = 43690\nq[2] = 2\nq[3] = 0\nq[4] = 0\n"
            "r[0] = 2\nr[1] = 0\nr[2] = 0\nr[3] = 0\n");
}

TEST_P(Instructions, ShiftsUseTheLowEightBitsOfTheAddress) {
  m.ac = {0, 1};
  Step(Instr(0, OP_ALEFT, 300));  // count 44
  EXPECT_EQ(m.ac.magnitude, 0u);
  m.ac = {0, 1};
  Step(Instr(0, OP_ALEFT, 256 + 3));  // count 3
  EXPECT_EQ(m.ac.magnitude, 8u);
}

TEST_P(Instructions, StopLineAndStop) {
  m.ic = 7;
  m.mr = {0, 0};
  m.ac = {1, 5};
  m.mq = {0, 8};
  Step(Instr(0, OP_STOP, 100));
  EXPECT_TRUE(m.stopped);
  EXPECT_EQ(m.ic, 100u);
  const std::string log = m.log.Take();
  const std::string expectedStart =
      "Total I/O delay: 0.00 sec\n   7: + STOP     100 \t[mr: + 0 00; ac: - 5 05; mq: + 8 010] ";
  ASSERT_EQ(log.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(log.back(), '\n');
}

TEST_P(Instructions, ResetsTable) {
  m.memory[5] = 0123;
  m.ioIndicator = true;
  m.overflow = m.copyCheck = m.tapeCheck = m.divideCheck = true;
  m.ac = {1, 1ULL << 36};
  m.ic = 55;
  ResetRegisters(m);
  EXPECT_EQ(m.memory[5], 0123u);
  EXPECT_TRUE(m.ioIndicator);
  EXPECT_FALSE(m.overflow || m.copyCheck || m.tapeCheck || m.divideCheck);
  EXPECT_EQ(m.ac.magnitude, 0u);
  EXPECT_EQ(m.ic, 0u);
  EXPECT_EQ(m.log.Take(), "Reset\n");

  ResetAndClear(m);
  EXPECT_EQ(m.log.Take(), "Reset\nCleared (set to all ones)\n");
  for (uint32_t a = 0; a < kMemorySize; a += 2) {
    const Register w = Word(a);
    ASSERT_EQ(w.sign, 1u);
    ASSERT_EQ(w.magnitude, kMax35);
  }
  EXPECT_STREQ(InstructionName(m.memory[17]), "COPY");
  EXPECT_EQ(HwordAddress(m.memory[17]), 4095u);
}

}  // namespace
