// The fast cycle against the plain instruction set: the same machine state
// run both ways must agree to the bit, register by register and cell by
// cell. The states lean on the corners: minus zero, full magnitudes, P and
// Q set, carries into P, shifts across the word.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/cpu.h"
#include "core/instruction_set.h"
#include "core/machine.h"
#include "core/run.h"

namespace {

constexpr uint64_t kMax35 = (1ULL << 35) - 1;

class Corners {
 public:
  explicit Corners(uint64_t seed) : random_(seed) {}

  uint64_t Below(uint64_t n) { return random_() % n; }
  bool OneIn(uint64_t n) { return Below(n) == 0; }

  uint64_t Magnitude() {
    switch (Below(6)) {
      case 0: return 0;
      case 1: return kMax35;
      case 2: return 1ULL << 34;
      case 3: return Below(4) << 18;          // a half-word's worth
      case 4: return kMax35 - Below(3);
      default: return random_() & kMax35;
    }
  }
  Register Value(bool withPQ) {
    Register r{static_cast<uint32_t>(Below(2)), Magnitude()};
    if (withPQ && OneIn(6)) r.magnitude |= (1 + Below(3)) << 35;
    return r;
  }
  uint32_t Cell() {
    switch (Below(4)) {
      case 0: return 0;
      case 1: return kHwordMask;
      case 2: return 0400000;                 // minus zero
      default: return static_cast<uint32_t>(random_() & kHwordMask);
    }
  }
  // Any instruction but the input-output codes, whose units are not here.
  uint32_t Instruction(uint32_t addressRange) {
    const uint32_t op = static_cast<uint32_t>(Below(OP_READ));
    uint32_t address = static_cast<uint32_t>(Below(addressRange));
    if (op >= OP_LLEFT && op <= OP_ARIGHT) {
      address = OneIn(4) ? static_cast<uint32_t>(Below(4096)) : static_cast<uint32_t>(Below(40));
    }
    return Instr(static_cast<uint32_t>(Below(2)), op, address);
  }

 private:
  std::mt19937_64 random_;
};

void RandomState(Machine& m, Corners& c, uint32_t dataCells) {
  for (uint32_t i = 0; i < dataCells; ++i) m.memory[i] = c.Cell();
  m.ac = c.Value(true);
  m.mq = c.Value(false);
  m.mr = c.Value(false);
  m.overflow = c.OneIn(3);
}

void CopyState(const Machine& from, Machine& to) {
  std::memcpy(to.memory, from.memory, sizeof to.memory);
  to.ic = from.ic;
  to.ir = from.ir;
  to.ac = from.ac;
  to.mq = from.mq;
  to.mr = from.mr;
  to.overflow = from.overflow;
  to.stopped = from.stopped;
  to.divideCheck = from.divideCheck;
}

// Everything an instruction can change, as one line to compare.
std::string Describe(const Machine& m) {
  char line[200];
  std::snprintf(line, sizeof line,
                "ic %u ir 0%06llo ac %u:0%llo mq %u:0%llo mr %u:0%llo ov %d stop %d dc %d",
                m.ic, (unsigned long long)m.ir, m.ac.sign, (unsigned long long)m.ac.magnitude,
                m.mq.sign, (unsigned long long)m.mq.magnitude, m.mr.sign,
                (unsigned long long)m.mr.magnitude, m.overflow, m.stopped, m.divideCheck);
  return line;
}

void ExpectSameMemory(const Machine& a, const Machine& b) {
  for (unsigned i = 0; i < kMemorySize; ++i) {
    if (a.memory[i] != b.memory[i]) {
      ADD_FAILURE() << "cell " << i << ": 0" << std::oct << a.memory[i] << " against 0"
                    << b.memory[i];
      return;
    }
  }
}

class FastCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Machine* m : {&fast, &plain}) {
      m->power = true;
      m->running = true;
      SetPaced(*m, false);
    }
  }
  Machine fast;
  Machine plain;
};

// One instruction from every corner state, through the burst's fetch and
// through the single step's path (the instruction in IR).
TEST_F(FastCycle, EachInstructionAgreesWithThePlainSet) {
  Corners c(701);
  for (int n = 0; n < 200000; ++n) {
    RandomState(fast, c, 64);
    fast.ic = static_cast<uint32_t>(64 + c.Below(8));
    fast.stopped = false;
    const uint32_t ir = c.Instruction(64);
    fast.memory[fast.ic] = ir;
    CopyState(fast, plain);
    const std::string before = Describe(fast);

    int32_t fastCharge;
    if (c.OneIn(2)) {
      fast.ir = ir;
      fastCharge = ExecuteInstruction(fast, false);
    } else {
      uint64_t charged = 0;
      ASSERT_EQ(RunBurst(fast, 1, &charged), 1u);
      fastCharge = static_cast<int32_t>(charged);
    }
    const int32_t plainCharge = StepPlain(plain);

    ASSERT_EQ(Describe(fast), Describe(plain))
        << "instruction 0" << std::oct << ir << " from " << before;
    ASSERT_EQ(fastCharge, plainCharge);
    ExpectSameMemory(fast, plain);
    if (HasFailure()) return;
    fast.log.Take();
    plain.log.Take();
  }
}

// Whole programs: a burst of many instructions against the plain set one
// instruction at a time, including the way into and out of P and Q and
// the stops that end a burst early.
TEST_F(FastCycle, BurstsAgreeWithThePlainSetStepByStep) {
  Corners c(1952);
  for (int program = 0; program < 3000; ++program) {
    for (uint32_t i = 0; i < 256; ++i) fast.memory[i] = c.Instruction(4096);
    RandomState(fast, c, 0);
    for (uint32_t i = 256; i < 4096; ++i) fast.memory[i] = c.Cell();
    fast.ic = static_cast<uint32_t>(c.Below(256));
    fast.stopped = false;
    fast.divideCheck = false;
    CopyState(fast, plain);

    const uint64_t count = 1 + c.Below(300);
    uint64_t fastCharge = 0;
    const uint64_t ran = RunBurst(fast, count, &fastCharge);

    uint64_t plainCharge = 0;
    const uint64_t plainRan = RunPlain(plain, count, &plainCharge);
    ASSERT_EQ(ran, plainRan) << "program " << program;
    ASSERT_EQ(Describe(fast), Describe(plain)) << "program " << program;
    ASSERT_EQ(fastCharge, plainCharge);
    ExpectSameMemory(fast, plain);
    if (HasFailure()) return;
    fast.log.Take();
    plain.log.Take();
  }
}

}  // namespace
