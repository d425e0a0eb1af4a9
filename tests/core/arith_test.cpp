// The pure arithmetic: addition with P and Q, the shifts, multiply, divide.
#include <gtest/gtest.h>

#include "core/arith.h"

namespace {

constexpr uint64_t kMax35 = (1ULL << 35) - 1;

struct AddCase {
  const char* name;
  Register ac;
  uint32_t opSign;
  uint64_t opMagnitude;
  bool subtract;
  Register expected;
  bool overflow;
};

TEST(Arith, AdditionRule) {
  const AddCase cases[] = {
      {"minus 5 plus plus 5 keeps plus", {0, 5}, 1, 5, false, {0, 0}, false},
      {"minus 5 minus plus 5", {1, 5}, 0, 5, true, {1, 10}, false},
      {"minus 5 minus minus 5 keeps minus", {1, 5}, 1, 5, true, {1, 0}, false},
      {"carry into P", {0, kMax35}, 0, 1, false, {0, 1ULL << 35}, true},
      {"Q alone plus 1: no overflow", {0, 1ULL << 36}, 0, 1, false, {0, (1ULL << 36) + 1}, false},
      {"crossing zero", {0, 3}, 0, 10, true, {1, 7}, false},
      {"37-bit wrap drops the carry out of Q", {0, (1ULL << 37) - 1}, 0, 1, false, {0, 0}, false},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AddResult r = AddToAccumulator(c.ac, c.opSign, c.opMagnitude, c.subtract);
    EXPECT_EQ(r.ac.sign, c.expected.sign);
    EXPECT_EQ(r.ac.magnitude, c.expected.magnitude);
    EXPECT_EQ(r.overflow, c.overflow);
  }
}

TEST(Arith, LongShifts) {
  // LLEFT 0 with ac plus zero, mq minus 1: overflow, magnitudes kept, ac sign from mq.
  ShiftResult r = LongLeft({0, 0}, {1, 1}, 0);
  EXPECT_TRUE(r.setOverflow);
  EXPECT_EQ(r.ac.sign, 1u);
  EXPECT_EQ(r.ac.magnitude, 0u);
  EXPECT_EQ(r.mq.magnitude, 1u);

  // LLEFT of zero does not set overflow.
  EXPECT_FALSE(LongLeft({0, 0}, {0, 0}, 5).setOverflow);

  // LLEFT 35 moves mq into ac exactly.
  r = LongLeft({0, 0}, {0, 0x123456789ULL}, 35);
  EXPECT_EQ(r.ac.magnitude, 0x123456789ULL);
  EXPECT_EQ(r.mq.magnitude, 0u);

  // LRIGHT 35 moves ac (without P, Q) into mq, P and Q slide down.
  r = LongRight({1, (3ULL << 35) | 0x2aaaaaaaaULL}, {0, 7}, 35);
  EXPECT_EQ(r.mq.magnitude, 0x2aaaaaaaaULL);
  EXPECT_EQ(r.ac.magnitude, 3u);
  EXPECT_EQ(r.mq.sign, 1u);
  EXPECT_EQ(r.ac.sign, 1u);

  // Counts beyond the 72 bits leave zero.
  r = LongLeft({0, 5}, {0, 5}, 200);
  EXPECT_EQ(r.ac.magnitude, 0u);
  EXPECT_EQ(r.mq.magnitude, 0u);
  r = LongRight({0, 5}, {0, 5}, 255);
  EXPECT_EQ(r.ac.magnitude, 0u);
  EXPECT_EQ(r.mq.magnitude, 0u);
}

TEST(Arith, AccumulatorShifts) {
  // ALEFT 1 with position 1 set: into P, overflow.
  ShiftResult r = AccLeft({0, 1ULL << 34}, {}, 1);
  EXPECT_EQ(r.ac.magnitude, 1ULL << 35);
  EXPECT_TRUE(r.setOverflow);
  // ALEFT 2 on P alone: P goes past Q and is dropped; no overflow.
  r = AccLeft({0, 1ULL << 35}, {}, 2);
  EXPECT_EQ(r.ac.magnitude, 0u);
  EXPECT_FALSE(r.setOverflow);
  // ALEFT 0 never sets overflow.
  EXPECT_FALSE(AccLeft({0, kMax35}, {}, 0).setOverflow);
  // Large counts.
  EXPECT_EQ(AccLeft({0, 1}, {}, 200).ac.magnitude, 0u);
  EXPECT_EQ(AccRight({0, kMax35}, {}, 200).ac.magnitude, 0u);
  EXPECT_EQ(AccRight({0, 1ULL << 36}, {}, 36).ac.magnitude, 1u);
  EXPECT_EQ(AccLeft({0, 1}, {}, 36).ac.magnitude, 1ULL << 36);
}

TEST(Arith, Multiply) {
  Register ac, mq;
  Multiply({0, kMax35}, {0, kMax35}, &ac, &mq);
  EXPECT_EQ(ac.magnitude, 0377777777776ULL);
  EXPECT_EQ(mq.magnitude, 1u);
  EXPECT_EQ(ac.sign, 0u);

  // Minus times minus zero: plus zero.
  Multiply({1, 3}, {1, 0}, &ac, &mq);
  EXPECT_EQ(ac.magnitude, 0u);
  EXPECT_EQ(mq.magnitude, 0u);
  EXPECT_EQ(ac.sign, 0u);
  EXPECT_EQ(mq.sign, 0u);

  // A zero product keeps the XOR sign: minus zero.
  Multiply({0, 0}, {1, 5}, &ac, &mq);
  EXPECT_EQ(ac.sign, 1u);
  EXPECT_EQ(mq.sign, 1u);
}

TEST(Arith, DivideLongContract) {
  uint64_t q = 99, r = 99;
  EXPECT_TRUE(DivideLong(0, 0, 0, &q, &r));  // zero dividend wins over zero divisor
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(r, 0u);
  EXPECT_FALSE(DivideLong(0, 5, 0, &q, &r));
  EXPECT_TRUE(DivideLong(0, 100, 70000, &q, &r));
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(r, 100u);
  // 2^35 / 3
  EXPECT_TRUE(DivideLong(0, 1ULL << 35, 3, &q, &r));
  EXPECT_EQ(q, 11453246122ULL);
  EXPECT_EQ(r, 2u);
  // A quotient past 64 bits fails.
  EXPECT_FALSE(DivideLong(1, 0, 1, &q, &r));
  // Exact against 128-bit arithmetic near the top.
  EXPECT_TRUE(DivideLong(0xfffff, 0xffffffffffffffffULL, 0x7ffffffffULL, &q, &r));
  const unsigned __int128 n = ((unsigned __int128)0xfffff << 64) | 0xffffffffffffffffULL;
  EXPECT_EQ(q, (uint64_t)(n / 0x7ffffffffULL));
  EXPECT_EQ(r, (uint64_t)(n % 0x7ffffffffULL));
}

}  // namespace
