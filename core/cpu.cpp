// The instruction cycle: decode, advance ic, dispatch, charge.
//
// One switch over the 32 operation codes; the compiler makes it a jump
// table. Every case leaves the registers within their widths (ic 12 bits,
// ac 37, mq and mr 35), so the cycle needs no masking afterwards. The
// input-output codes go to core/io_instructions.cpp, which reaches the units
// through the machine's unit bus.
#include "core/cpu.h"

#include <cstdio>

#include "core/arith.h"
#include "core/machine.h"
#include "core/run.h"

namespace {

char SignChar(uint32_t sign) { return sign ? '-' : '+'; }

void AddOperand(Machine& m, uint32_t s, uint32_t a, bool subtract, bool absolute) {
  ReadOperand(m, s, a);
  const AddResult r =
      AddToAccumulator(m.ac, absolute ? 0 : m.mr.sign, m.mr.magnitude, subtract);
  m.ac = r.ac;
  if (r.overflow) m.overflow = true;
}

void ApplyShift(Machine& m, const ShiftResult& r) {
  m.ac = r.ac;
  m.mq = r.mq;
  if (r.setOverflow) m.overflow = true;
}

void Multiply(Machine& m, uint32_t s, uint32_t a) {
  ReadOperand(m, s, a);
  Multiply(m.mq, m.mr, &m.ac, &m.mq);
}

__attribute__((noinline)) void Divide(Machine& m, uint32_t s, uint32_t a) {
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
    // The digits of a schoolbook division on 16-bit digits, little end first.
    // The quotient's fifth digit lies past 64 bits: shifted as 128 bits, so
    // it reads 0 instead of a shift by the full width.
    for (int i = 0; i < 5; ++i) {
      const unsigned __int128 wide = quotient;
      m.log.Debug("q[%d] = %d\n", i, static_cast<int>((wide >> (16 * i)) & 0xffff));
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

// STOP is the one instruction that writes to the log: the line shows the
// STOP's own location, the registers after it and the time since the end of
// the previous instruction. Kept out of the cycle's hot path.
__attribute__((noinline, cold)) void ExecuteStop(Machine& m, uint32_t ir, bool displayOnly) {
  const uint32_t s = HwordSign(ir);
  const uint32_t a = HwordAddress(ir);
  char view[100];
  if (displayOnly) {
    std::snprintf(view, sizeof view, "  IR: %c %-8s %-4u", SignChar(s), "STOP", a);
  } else {
    std::snprintf(view, sizeof view, "%s", InstructionView(m.ic, ir).c_str());
  }
  m.ic = a;
  StopMachine(m);

  const uint64_t now = ClockNanoseconds();
  const double micros = static_cast<double>(now - m.run.lastInstructionEnd) / 1000.0;
  m.log.Print("%s\t[mr: %c %llu 0%llo; ac: %c %llu 0%llo; mq: %c %llu 0%llo] %10.2f\n", view,
              SignChar(m.mr.sign), (unsigned long long)m.mr.magnitude,
              (unsigned long long)m.mr.magnitude, SignChar(m.ac.sign),
              (unsigned long long)m.ac.magnitude, (unsigned long long)m.ac.magnitude,
              SignChar(m.mq.sign), (unsigned long long)m.mq.magnitude,
              (unsigned long long)m.mq.magnitude, micros);
  m.run.lastInstructionEnd = now;
}

// The instruction `ir`, ic already naming the next one (unless
// displayOnly). Returns the charge in microseconds.
__attribute__((always_inline)) inline int32_t Execute(Machine& m, uint32_t ir, bool displayOnly) {
  const uint32_t op = HwordOp(ir);
  const uint32_t s = HwordSign(ir);
  const uint32_t a = HwordAddress(ir);
  if (op != OP_STOP && !displayOnly) m.ic = (m.ic + 1) & kAddressMask;
  switch (op) {
    case OP_STOP:
      ExecuteStop(m, ir, displayOnly);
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
      m.ac.magnitude = m.mr.magnitude;
      m.ac.sign = m.mr.sign ^ 1;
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
        uint32_t& cell = m.memory[a];
        cell = (cell & ~kAddressMask & kHwordMask) |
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
      Multiply(m, s, a);
      return kMultiplyDivideTimeUs;
    case OP_MPYR:
      Multiply(m, s, a);
      if ((m.mq.magnitude >> 34) & 1) m.ac.magnitude += 1;
      if (m.ac.magnitude & kAcP) m.overflow = true;
      return kMultiplyDivideTimeUs;
    case OP_DIV:
      Divide(m, s, a);
      return kMultiplyDivideTimeUs;
    case OP_ROUND:
      if ((m.mq.magnitude >> 34) & 1) m.ac.magnitude = (m.ac.magnitude + 1) & kAcMagnitudeMask;
      if (m.ac.magnitude & kAcP) m.overflow = true;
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

}  // namespace

int32_t ExecuteInstruction(Machine& m, bool displayOnly) {
  const uint32_t ir = static_cast<uint32_t>(m.ir) & kHwordMask;
  const int32_t charge = Execute(m, ir, displayOnly);
  // The run loop reads the clock itself when it paces; reading it here for
  // every instruction of an unpaced run would cost more than the instruction.
  if (displayOnly) m.run.lastInstructionEnd = ClockNanoseconds();
  return charge;
}

uint64_t RunBurst(Machine& m, uint64_t count, uint64_t* chargedUs) {
  uint64_t charged = 0;
  uint64_t done = 0;
  while (done < count) {
    const uint32_t ir = m.memory[m.ic & kAddressMask] & kHwordMask;
    m.ir = ir;
    charged += static_cast<uint64_t>(Execute(m, ir, false));
    ++done;
    if (m.stopped) break;
  }
  *chargedUs += charged;
  return done;
}
