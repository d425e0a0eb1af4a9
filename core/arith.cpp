// Sign-magnitude arithmetic: addition with the accumulator's P and Q, the
// 72-bit shifts of AC:MQ, multiplication and the long division.
#include "core/arith.h"

#include <cinttypes>


using u128 = unsigned __int128;

AddResult AddToAccumulator(const Register& ac, uint32_t operandSign,
                           uint64_t operandMagnitude, bool subtract) {
  // Everything fits easily in 64 signed bits: |ac| < 2^37, |operand| < 2^35.
  const int64_t acValue = ac.sign ? -static_cast<int64_t>(ac.magnitude)
                                  : static_cast<int64_t>(ac.magnitude);
  int64_t operand = operandSign ? -static_cast<int64_t>(operandMagnitude)
                                : static_cast<int64_t>(operandMagnitude);
  if (subtract) operand = -operand;
  const int64_t sum = acValue + operand;

  AddResult result;
  result.ac.sign = sum < 0 ? 1 : 0;
  result.ac.magnitude = static_cast<uint64_t>(sum < 0 ? -sum : sum) & kAcMagnitudeMask;
  // A zero result keeps the accumulator's previous sign.
  if (result.ac.magnitude == 0) result.ac.sign = ac.sign;
  result.overflow = (result.ac.magnitude & kAcP) != 0;
  return result;
}

// AC:MQ as one 72-bit number: AC's 37 bits (P and Q included) above MQ's 35.
static u128 Combined(const Register& ac, const Register& mq) {
  return (static_cast<u128>(ac.magnitude & kAcMagnitudeMask) << 35) |
         (mq.magnitude & kMagnitudeMask);
}

static void Split(u128 x, Register* ac, Register* mq) {
  ac->magnitude = static_cast<uint64_t>(x >> 35) & kAcMagnitudeMask;
  mq->magnitude = static_cast<uint64_t>(x) & kMagnitudeMask;
}

static const u128 k72BitMask = (static_cast<u128>(1) << 72) - 1;

ShiftResult LongLeft(const Register& ac, const Register& mq, unsigned count) {
  ShiftResult r{ac, mq, false};
  u128 x = Combined(ac, mq);
  // The 701 sets overflow on any long left shift of a non-zero AC:MQ.
  r.setOverflow = x != 0;
  x = count >= 72 ? 0 : (x << count) & k72BitMask;
  Split(x, &r.ac, &r.mq);
  r.ac.sign = mq.sign;
  return r;
}

ShiftResult LongRight(const Register& ac, const Register& mq, unsigned count) {
  ShiftResult r{ac, mq, false};
  u128 x = Combined(ac, mq);
  x = count >= 72 ? 0 : x >> count;
  Split(x, &r.ac, &r.mq);
  r.mq.sign = ac.sign;
  return r;
}

ShiftResult AccLeft(const Register& ac, const Register& mq, unsigned count) {
  ShiftResult r{ac, mq, false};
  // Only bits shifted out of positions 1..35 count; P and Q already set do not.
  const unsigned k = count < 35 ? count : 35;
  r.setOverflow = ((ac.magnitude & kMagnitudeMask) >> (35 - k)) != 0;
  r.ac.magnitude = count >= 37 ? 0 : (ac.magnitude << count) & kAcMagnitudeMask;
  return r;
}

ShiftResult AccRight(const Register& ac, const Register& mq, unsigned count) {
  ShiftResult r{ac, mq, false};
  r.ac.magnitude = count >= 37 ? 0 : (ac.magnitude & kAcMagnitudeMask) >> count;
  return r;
}

void Multiply(const Register& mq, const Register& operand, Register* ac, Register* mqOut) {
  const u128 product = static_cast<u128>(mq.magnitude & kMagnitudeMask) *
                       (operand.magnitude & kMagnitudeMask);
  const uint32_t sign = (mq.sign ^ operand.sign) & 1;
  ac->magnitude = static_cast<uint64_t>(product >> 35);
  ac->sign = sign;
  mqOut->magnitude = static_cast<uint64_t>(product) & kMagnitudeMask;
  mqOut->sign = sign;
}

// Exact 128-by-64-bit arithmetic.
bool DivideLong(uint64_t high, uint64_t low, uint64_t divisor,
                uint64_t* quotient, uint64_t* remainder) {
  const u128 dividend = (static_cast<u128>(high) << 64) | low;
  if (dividend == 0) {
    *quotient = 0;
    *remainder = 0;
    return true;
  }
  if (divisor == 0) return false;
  const u128 q = dividend / divisor;
  const u128 r = dividend % divisor;
  if ((q >> 64) != 0) return false;
  *quotient = static_cast<uint64_t>(q);
  *remainder = static_cast<uint64_t>(r);
  return true;
}
