// The instruction cycle: decode, advance ic, dispatch, charge.
//
// One switch over the 32 operation codes; the compiler makes it a jump
// table. The registers the arithmetic, load, store and transfer
// instructions use are held in a local copy (`Registers`) while a burst
// runs: the compiler keeps them in host registers, where the machine's own
// fields would be reloaded after every store to memory (a store through a
// uint32_t pointer may, for all the compiler knows, change ic). The few
// instructions that reach beyond them (STOP, DIV, the input-output codes)
// put the copy back into the machine, act on the machine, and take it up
// again. Every case leaves the registers within their widths (ic 12 bits,
// ac 37, mq and mr 35), so the cycle needs no masking afterwards.
#include "core/cpu.h"

#include <cstdio>

#include "core/arith.h"
#include "core/machine.h"
#include "core/run.h"

namespace {

char SignChar(uint32_t sign) { return sign ? '-' : '+'; }

// The registers held in locals during a burst. MR is written straight to
// the machine: the instructions only ever set it, so keeping it costs no
// reloads, and it would take two more host registers.
//
// Signs and magnitudes are kept as separate scalars: a Register struct
// copied as a whole goes through memory, field by field it stays in host
// registers.
struct Registers {
  uint64_t ic;   // below 4096; 64 bits wide so that it indexes memory as it is
  uint32_t acSign;
  uint64_t acMagnitude;
  uint32_t mqSign;
  uint64_t mqMagnitude;
  bool overflow;

  Register Ac() const { return Register{acSign, acMagnitude}; }
  Register Mq() const { return Register{mqSign, mqMagnitude}; }
  void SetAc(const Register& v) {
    acSign = v.sign;
    acMagnitude = v.magnitude;
  }
  void SetMq(const Register& v) {
    mqSign = v.sign;
    mqMagnitude = v.magnitude;
  }
  void TakeFrom(const Machine& m) {
    ic = m.ic & kAddressMask;
    SetAc(m.ac);
    SetMq(m.mq);
    overflow = m.overflow;
  }
  void PutInto(Machine& m) const {
    m.ic = ic;
    m.ac.sign = acSign;
    m.ac.magnitude = acMagnitude;
    m.mq.sign = mqSign;
    m.mq.magnitude = mqMagnitude;
    m.overflow = overflow;
  }
};

// The machine's MR, set field by field.
inline void SetMr(Machine& m, const Register& v) {
  m.mr.sign = v.sign;
  m.mr.magnitude = v.magnitude;
}

// STOP is the one instruction that writes to the log: the line shows the
// STOP's own location, the registers after it and the time since the end of
// the previous instruction.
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

__attribute__((noinline, cold)) void ExecuteDivide(Machine& m, uint32_t s, uint32_t a) {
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

inline void AddOperand(Machine& m, Registers& r, uint32_t s, uint32_t a, bool subtract,
                       bool absolute) {
  const Register operand = OperandAt(m.memory, s, a);
  SetMr(m, operand);
  const AddResult sum =
      AddToAccumulator(r.Ac(), absolute ? 0 : operand.sign, operand.magnitude, subtract);
  r.SetAc(sum.ac);
  if (sum.overflow) r.overflow = true;
}

inline void ApplyShift(Registers& r, const ShiftResult& shifted) {
  r.SetAc(shifted.ac);
  r.SetMq(shifted.mq);
  if (shifted.setOverflow) r.overflow = true;
}

inline void MultiplyOperand(Machine& m, Registers& r, uint32_t s, uint32_t a) {
  const Register operand = OperandAt(m.memory, s, a);
  SetMr(m, operand);
  Register ac, mq;
  Multiply(r.Mq(), operand, &ac, &mq);
  r.SetAc(ac);
  r.SetMq(mq);
}

// What the cycle keeps between instructions of a burst: how many are
// left (an instruction that stops the machine ends the burst by making it
// 0) and the charge beyond 50 microseconds each (multiply and divide).
struct Cycle {
  uint64_t left;
  uint64_t count;
  uint64_t extraUs = 0;
  // The machine stopped: the burst ends after this instruction.
  void Stop() {
    count -= left;
    left = 0;
  }
};

// The instruction `ir` on the registers `r`. ic advances first (unless
// displayOnly: ENTER INSTRUCTION), so that during the instruction it names
// the next one; STOP takes it back to show its own location. An
// instruction that needs the whole machine gets it with the registers put
// back, and `r` is taken up again afterwards.
__attribute__((always_inline)) inline void Execute(Machine& m, Registers& r, uint32_t ir,
                                                   bool displayOnly, Cycle& cycle) {
  uint32_t* const memory = m.memory;
  const uint32_t s = HwordSign(ir);
  const uint32_t a = HwordAddress(ir);
  if (!displayOnly) r.ic = (r.ic + 1) & kAddressMask;
  switch (HwordOp(ir)) {
    case OP_STOP:
      if (!displayOnly) r.ic = (r.ic - 1) & kAddressMask;
      r.PutInto(m);
      ExecuteStop(m, ir & kHwordMask, displayOnly);
      r.TakeFrom(m);
      cycle.Stop();
      return;
    case OP_TR:
      r.ic = a;
      break;
    case OP_TROV:
      if (r.overflow) r.ic = a;
      r.overflow = false;
      break;
    case OP_TRPLUS:
      if (r.acSign == 0) r.ic = a;
      break;
    case OP_TRZERO:
      if (r.acMagnitude == 0) r.ic = a;
      break;
    case OP_SUB:
      AddOperand(m, r, s, a, true, false);
      break;
    case OP_RSUB: {
      const Register operand = OperandAt(memory, s, a);
      SetMr(m, operand);
      r.acSign = operand.sign ^ 1;
      r.acMagnitude = operand.magnitude;
      break;
    }
    case OP_SUBAB:
      AddOperand(m, r, s, a, true, true);
      break;
    case OP_NOOP:
      break;
    case OP_ADD:
      AddOperand(m, r, s, a, false, false);
      break;
    case OP_RADD:
      r.SetAc(OperandAt(memory, s, a));
      SetMr(m, r.Ac());
      break;
    case OP_ADDAB:
      AddOperand(m, r, s, a, false, true);
      break;
    case OP_STORE:
      StoreAt(memory, r.Ac(), s, a);
      break;
    case OP_STOREA:
      if (s == 0) {
        // STOREA: the address part of ac into the cell's address part.
        memory[a] = (memory[a] & ~kAddressMask & kHwordMask) |
                    static_cast<uint32_t>((r.acMagnitude >> 18) & kAddressMask);
      } else {
        // EXTR: the full word at a AND-ed with ac, sign plus.
        const Register operand = OperandAt(memory, 1, a);
        SetMr(m, operand);
        StoreAt(memory, Register{0, operand.magnitude & r.acMagnitude & kMagnitudeMask}, 1, a);
      }
      break;
    case OP_STOREMQ:
      StoreAt(memory, r.Mq(), s, a);
      break;
    case OP_LOADMQ:
      r.SetMq(OperandAt(memory, s, a));
      SetMr(m, r.Mq());
      break;
    case OP_MPY:
      MultiplyOperand(m, r, s, a);
      cycle.extraUs += kMultiplyDivideTimeUs - kInstructionTimeUs;
      return;
    case OP_MPYR:
      MultiplyOperand(m, r, s, a);
      if ((r.mqMagnitude >> 34) & 1) r.acMagnitude += 1;
      if (r.acMagnitude & kAcP) r.overflow = true;
      cycle.extraUs += kMultiplyDivideTimeUs - kInstructionTimeUs;
      return;
    case OP_DIV:
      r.PutInto(m);
      ExecuteDivide(m, s, a);
      r.TakeFrom(m);
      cycle.extraUs += kMultiplyDivideTimeUs - kInstructionTimeUs;
      if (m.stopped) cycle.Stop();
      return;
    case OP_ROUND:
      if ((r.mqMagnitude >> 34) & 1) r.acMagnitude = (r.acMagnitude + 1) & kAcMagnitudeMask;
      if (r.acMagnitude & kAcP) r.overflow = true;
      break;
    case OP_LLEFT:
      ApplyShift(r, LongLeft(r.Ac(), r.Mq(), a & 0xff));
      break;
    case OP_LRIGHT:
      ApplyShift(r, LongRight(r.Ac(), r.Mq(), a & 0xff));
      break;
    case OP_ALEFT:
      ApplyShift(r, AccLeft(r.Ac(), r.Mq(), a & 0xff));
      break;
    case OP_ARIGHT:
      ApplyShift(r, AccRight(r.Ac(), r.Mq(), a & 0xff));
      break;
    case OP_READ:
    case OP_READB:
    case OP_WRITE:
    case OP_WRITEEF:
    case OP_REWIND:
    case OP_SETDR:
    case OP_SENSE:
    case OP_COPY:
      r.PutInto(m);
      ExecuteInputOutput(m, HwordOp(ir), s, a);
      r.TakeFrom(m);
      if (m.stopped) cycle.Stop();
      return;
  }
}

// The burst: up to `count` instructions, fewer when one stops the machine.
__attribute__((noinline, hot)) uint64_t Burst(Machine& m, uint64_t count, uint64_t* chargedUs) {
  Registers r;
  r.TakeFrom(m);
  const uint32_t* const memory = m.memory;
  Cycle cycle{count, count};
  uint32_t ir = static_cast<uint32_t>(m.ir);
  while (cycle.left != 0) {
    --cycle.left;
    // Cells hold 18 bits; the decode reads only those, so the fetch needs
    // no mask.
    ir = memory[r.ic];
    Execute(m, r, ir, false, cycle);
  }
  r.PutInto(m);
  m.ir = ir & kHwordMask;
  if (chargedUs) *chargedUs += cycle.count * kInstructionTimeUs + cycle.extraUs;
  return cycle.count;
}

}  // namespace

int32_t ExecuteInstruction(Machine& m, bool displayOnly) {
  Registers r;
  r.TakeFrom(m);
  const uint32_t ir = static_cast<uint32_t>(m.ir) & kHwordMask;
  Cycle cycle{1, 1};
  Execute(m, r, ir, displayOnly, cycle);
  r.PutInto(m);
  // The run loop reads the clock itself when it paces; reading it here for
  // every instruction of an unpaced run would cost more than the instruction.
  if (displayOnly) m.run.lastInstructionEnd = ClockNanoseconds();
  return kInstructionTimeUs + static_cast<int32_t>(cycle.extraUs);
}

uint64_t RunBurst(Machine& m, uint64_t count, uint64_t* chargedUs) {
  return Burst(m, count, chargedUs);
}
