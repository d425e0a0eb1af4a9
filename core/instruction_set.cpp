#include "core/instruction_set.h"

#include <cstdio>
#include <string>

#include "core/arith.h"
#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"

namespace {

char SignChar(uint32_t sign) { return sign ? '-' : '+'; }

// STOP is the one instruction that writes to the log: the line shows the
// STOP's own location, the registers after it and the time since the end of
// the previous instruction. Kept out of line: what it formats (names
// among it) must not weigh on the instructions that share its dispatch.
[[gnu::noinline]] void ExecuteStop(Machine& m, uint32_t ir, bool displayOnly) {
  const uint32_t s = HwordSign(ir);
  const uint32_t a = HwordAddress(ir);
  const unsigned location = m.ic;
  char view[100];
  std::string names;   // the STOP's name, when the debugger has names
  if (displayOnly) {
    std::snprintf(view, sizeof view, "  IR: %c %-8s %-4u", SignChar(s), "STOP", a);
  } else {
    std::snprintf(view, sizeof view, "%s", InstructionView(m.ic, ir).c_str());
    if (m.debug.names) names = AddressSuffix(m, m.ic);
  }
  m.ic = a;
  StopMachine(m);

  const uint64_t now = ClockNanoseconds();
  // No instruction before this one (ENTER INSTRUCTION on a machine that
  // has not run): nothing to measure from.
  const uint64_t since = m.run.lastInstructionEnd != 0 ? now - m.run.lastInstructionEnd : 0;
  const double micros = static_cast<double>(since) / 1000.0;
  m.log.Print("%s\t[mr: %c %llu 0%llo; ac: %c %llu 0%llo; mq: %c %llu 0%llo] %10.2f%s\n", view,
              SignChar(m.mr.sign), (unsigned long long)m.mr.magnitude,
              (unsigned long long)m.mr.magnitude, SignChar(m.ac.sign),
              (unsigned long long)m.ac.magnitude, (unsigned long long)m.ac.magnitude,
              SignChar(m.mq.sign), (unsigned long long)m.mq.magnitude,
              (unsigned long long)m.mq.magnitude, micros, names.c_str());
  m.run.lastInstructionEnd = now;
  // The sign of a STOP does nothing to the machine; by this system's
  // convention a minus marks an error stop (core/run.h).
  m.run.errorStop.store(s != 0);
  if (s != 0) {
    m.log.Print("*** Error stop at %u: the program reports an error\n", location);
  }
}

void ExecuteDivide(Machine& m, uint32_t s, uint32_t a) {
  ReadOperand(m, s, a);
  const uint64_t acLow = m.ac.magnitude & kMagnitudeMask;
  // A quotient that would not fit in 35 bits, a zero divisor included.
  if (acLow >= m.mr.magnitude) {
    m.divideCheck = true;
    StopMachine(m);
    return;
  }
  const uint32_t acSign = m.ac.sign;
  uint64_t quotient = 0;
  uint64_t remainder = 0;
  DivideLong(acLow >> 29, (acLow << 35) | m.mq.magnitude, m.mr.magnitude, &quotient, &remainder);
  if (m.log.DebugEnabled() && (acLow != 0 || m.mq.magnitude != 0)) {
    // The digits of a schoolbook division on 16-bit digits, little end
    // first: five of the quotient (the fifth always 0 here), four of the
    // remainder.
    const unsigned __int128 q = quotient;
    for (int i = 0; i < 5; ++i) {
      m.log.Debug("q[%d] = %d\n", i, static_cast<int>((q >> (16 * i)) & 0xffff));
    }
    for (int i = 0; i < 4; ++i) {
      m.log.Debug("r[%d] = %d\n", i, static_cast<int>((remainder >> (16 * i)) & 0xffff));
    }
  }
  m.mq.magnitude = quotient & kMagnitudeMask;
  m.mq.sign = acSign ^ m.mr.sign;
  m.ac.magnitude = remainder;
  m.ac.sign = acSign;
}

void AddOperand(Machine& m, uint32_t s, uint32_t a, bool subtract, bool absolute) {
  ReadOperand(m, s, a);
  const AddResult sum =
      AddToAccumulator(m.ac, absolute ? 0 : m.mr.sign, m.mr.magnitude, subtract);
  m.ac = sum.ac;
  if (sum.overflow) m.overflow = true;
}

void ApplyShift(Machine& m, const ShiftResult& shifted) {
  m.ac = shifted.ac;
  m.mq = shifted.mq;
  if (shifted.setOverflow) m.overflow = true;
}

void MultiplyOperand(Machine& m, uint32_t s, uint32_t a) {
  ReadOperand(m, s, a);
  Register ac, mq;
  Multiply(m.mq, m.mr, &ac, &mq);
  m.ac = ac;
  m.mq = mq;
}

// MQ's position 1 added into ac; overflow when P is then set.
void Round(Machine& m) {
  if ((m.mq.magnitude >> 34) & 1) m.ac.magnitude = (m.ac.magnitude + 1) & kAcMagnitudeMask;
  if (m.ac.magnitude & kAcP) m.overflow = true;
}

}  // namespace

int32_t ExecutePlain(Machine& m, uint32_t ir, bool displayOnly) {
  const uint32_t op = HwordOp(ir);
  const uint32_t s = HwordSign(ir);
  const uint32_t a = HwordAddress(ir);
  switch (op) {
    case OP_STOP:
      if (!displayOnly) m.ic = (m.ic - 1) & kAddressMask;
      ExecuteStop(m, ir & kHwordMask, displayOnly);
      break;
    case OP_TR:
      m.ic = a;
      break;
    case OP_TROV:
      if (m.overflow) m.ic = a;
      m.overflow = false;
      break;
    case OP_TRPLUS:
      if (m.ac.sign == 0) m.ic = a;
      break;
    case OP_TRZERO:
      if (m.ac.magnitude == 0) m.ic = a;
      break;
    case OP_SUB:
      AddOperand(m, s, a, true, false);
      break;
    case OP_RSUB:
      ReadOperand(m, s, a);
      m.ac = Register{m.mr.sign ^ 1, m.mr.magnitude};
      break;
    case OP_SUBAB:
      AddOperand(m, s, a, true, true);
      break;
    case OP_NOOP:
      break;
    case OP_ADD:
      AddOperand(m, s, a, false, false);
      break;
    case OP_RADD:
      ReadOperand(m, s, a);
      m.ac = m.mr;
      break;
    case OP_ADDAB:
      AddOperand(m, s, a, false, true);
      break;
    case OP_STORE:
      StoreRegister(m, m.ac, s, a);
      break;
    case OP_STOREA:
      if (s == 0) {
        // STOREA: the address part of ac into the cell's address part.
        m.memory[a] = (m.memory[a] & ~kAddressMask & kHwordMask) |
                      static_cast<uint32_t>((m.ac.magnitude >> 18) & kAddressMask);
      } else {
        // EXTR: the full word at a AND-ed with ac, sign plus.
        ReadOperand(m, 1, a);
        StoreRegister(m, Register{0, m.mr.magnitude & m.ac.magnitude & kMagnitudeMask}, 1, a);
      }
      break;
    case OP_STOREMQ:
      StoreRegister(m, m.mq, s, a);
      break;
    case OP_LOADMQ:
      ReadOperand(m, s, a);
      m.mq = m.mr;
      break;
    case OP_MPY:
      MultiplyOperand(m, s, a);
      return kMultiplyDivideTimeUs;
    case OP_MPYR:
      MultiplyOperand(m, s, a);
      Round(m);
      return kMultiplyDivideTimeUs;
    case OP_DIV:
      ExecuteDivide(m, s, a);
      return kMultiplyDivideTimeUs;
    case OP_ROUND:
      Round(m);
      break;
    case OP_LLEFT:
      ApplyShift(m, LongLeft(m.ac, m.mq, a & 0xff));
      break;
    case OP_LRIGHT:
      ApplyShift(m, LongRight(m.ac, m.mq, a & 0xff));
      break;
    case OP_ALEFT:
      ApplyShift(m, AccLeft(m.ac, m.mq, a & 0xff));
      break;
    case OP_ARIGHT:
      ApplyShift(m, AccRight(m.ac, m.mq, a & 0xff));
      break;
    default:
      ExecuteInputOutput(m, op, s, a);
      break;
  }
  return kInstructionTimeUs;
}

int32_t StepPlain(Machine& m) {
  const uint32_t ir = m.memory[m.ic & kAddressMask] & kHwordMask;
  m.ic = (m.ic + 1) & kAddressMask;
  m.ir = ir;
  return ExecutePlain(m, ir, false);
}

uint64_t RunPlain(Machine& m, uint64_t count, uint64_t* chargedUs) {
  uint64_t ran = 0;
  while (ran < count) {
    *chargedUs += static_cast<uint64_t>(StepPlain(m));
    ++ran;
    if (m.stopped) break;
  }
  return ran;
}
