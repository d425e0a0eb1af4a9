// Sign-magnitude arithmetic of the 701, as pure functions over plain
// integers: no machine state, so every corner can be tested directly.
#pragma once

#include <cstdint>

#include "core/machine.h"

struct AddResult {
  Register ac;
  bool overflow;   // P became 1 (arithmetic never clears the indicator)
};

// ac ± operand by the one rule of ADD, SUB, ADDAB, SUBAB: signed 64-bit sum
// over the accumulator's 37 bits, a zero result keeps the old ac sign.
AddResult AddToAccumulator(const Register& ac, uint32_t operandSign,
                           uint64_t operandMagnitude, bool subtract);

struct ShiftResult {
  Register ac;
  Register mq;
  bool setOverflow;   // true when this shift turns the indicator on
};

ShiftResult LongLeft(const Register& ac, const Register& mq, unsigned count);
ShiftResult LongRight(const Register& ac, const Register& mq, unsigned count);
ShiftResult AccLeft(const Register& ac, const Register& mq, unsigned count);
ShiftResult AccRight(const Register& ac, const Register& mq, unsigned count);

// ac:mq = mq × operand; both signs the XOR of the factors' signs.
void Multiply(const Register& mq, const Register& operand, Register* ac, Register* mqOut);

// Unsigned long division of the 128-bit (high, low) by divisor. Returns
// false for a zero divisor or a quotient that does not fit in 64 bits.
bool DivideLong(uint64_t high, uint64_t low, uint64_t divisor,
                uint64_t* quotient, uint64_t* remainder);
