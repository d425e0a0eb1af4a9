// The instruction cycle: decode, advance ic, dispatch through the table of
// 32 handlers, bring the registers back to their widths. Codes 0 to 23 are
// here; the input-output codes 24 to 31 live with the units.
#include "core/cpu.h"

#include <cstdio>

#include "core/arith.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/units.h"

const char* const kOperationNames[32] = {
    "STOP", "TR",     "TROV",    "TRPLUS", "TRZERO", "SUB",   "RSUB",  "SUBAB",
    "NOOP", "ADD",    "RADD",    "ADDAB",  "STORE",  "STOREA", "STOREMQ", "LOADMQ",
    "MPY",  "MPYR",   "DIV",     "ROUND",  "LLEFT",  "LRIGHT", "ALEFT", "ARIGHT",
    "READ", "READB",  "WRITE",   "WRITEEF", "REWIND", "SETDR", "SENSE", "COPY",
};

const char* InstructionName(uint32_t hword) {
  const uint32_t op = HwordOp(hword);
  if (op == OP_STOREA && HwordSign(hword)) return "EXTR";
  return kOperationNames[op];
}

// --- transfers ------------------------------------------------------------

static void DoStop(uint32_t, uint32_t a) {
  Machine.ic = a;
  StopMachine();
}

static void DoTransfer(uint32_t, uint32_t a) { Machine.ic = a; }

static void DoTransferOnOverflow(uint32_t, uint32_t a) {
  if (Machine.overflow) Machine.ic = a;
  Machine.overflow = false;
}

static void DoTransferOnPlus(uint32_t, uint32_t a) {
  if (Machine.ac.sign == 0) Machine.ic = a;
}

static void DoTransferOnZero(uint32_t, uint32_t a) {
  if ((Machine.ac.magnitude & kAcMagnitudeMask) == 0) Machine.ic = a;
}

static void DoNoOperation(uint32_t, uint32_t) {}

// --- add and subtract -------------------------------------------------------

static void AddOperand(uint32_t s, uint32_t a, bool subtract, bool absolute) {
  ReadOperand(s, a);
  const AddResult r = AddToAccumulator(Machine.ac, absolute ? 0 : Machine.mr.sign,
                                       Machine.mr.magnitude, subtract);
  Machine.ac = r.ac;
  if (r.overflow) Machine.overflow = true;
}

static void DoSub(uint32_t s, uint32_t a) { AddOperand(s, a, true, false); }
static void DoAdd(uint32_t s, uint32_t a) { AddOperand(s, a, false, false); }
static void DoSubAbsolute(uint32_t s, uint32_t a) { AddOperand(s, a, true, true); }
static void DoAddAbsolute(uint32_t s, uint32_t a) { AddOperand(s, a, false, true); }

static void DoResetSubtract(uint32_t s, uint32_t a) {
  ReadOperand(s, a);
  Machine.ac.magnitude = Machine.mr.magnitude;
  Machine.ac.sign = Machine.mr.sign ^ 1;
}

static void DoResetAdd(uint32_t s, uint32_t a) {
  ReadOperand(s, a);
  Machine.ac = Machine.mr;
}

// --- stores and loads -------------------------------------------------------

static void DoStore(uint32_t s, uint32_t a) { StoreRegister(Machine.ac, s, a); }

// Plus: STOREA, the address part of ac into the cell's address part.
// Minus: EXTR, the full word at a AND-ed with ac, sign plus.
static void DoStoreAddressOrExtract(uint32_t s, uint32_t a) {
  if (s == 0) {
    uint32_t& cell = Machine.memory[a];
    cell = (cell & ~kAddressMask & kHwordMask) |
           static_cast<uint32_t>((Machine.ac.magnitude >> 18) & kAddressMask);
    return;
  }
  ReadOperand(1, a);
  const Register word{0, Machine.mr.magnitude & Machine.ac.magnitude & kMagnitudeMask};
  StoreRegister(word, 1, a);
}

static void DoStoreMQ(uint32_t s, uint32_t a) { StoreRegister(Machine.mq, s, a); }

static void DoLoadMQ(uint32_t s, uint32_t a) {
  ReadOperand(s, a);
  Machine.mq = Machine.mr;
}

// --- multiply and divide ----------------------------------------------------

static void DoMultiply(uint32_t s, uint32_t a) {
  instructionTime = kMultiplyDivideTimeUs;
  ReadOperand(s, a);
  Multiply(Machine.mq, Machine.mr, &Machine.ac, &Machine.mq);
}

static void DoMultiplyRound(uint32_t s, uint32_t a) {
  DoMultiply(s, a);
  if ((Machine.mq.magnitude >> 34) & 1) Machine.ac.magnitude += 1;
  if (Machine.ac.magnitude & kAcP) Machine.overflow = true;
}

static void DoDivide(uint32_t s, uint32_t a) {
  instructionTime = kMultiplyDivideTimeUs;
  ReadOperand(s, a);
  const uint64_t acLow = Machine.ac.magnitude & kMagnitudeMask;
  // A quotient that would not fit in 35 bits, a zero divisor included.
  if (acLow >= Machine.mr.magnitude) {
    Machine.divideCheck = true;
    StopMachine();
    return;
  }
  const uint32_t acSign = Machine.ac.sign;
  const uint32_t divisorSign = Machine.mr.sign;
  uint64_t quotient = 0;
  uint64_t remainder = 0;
  DivideLong(acLow >> 29, (acLow << 35) | Machine.mq.magnitude, Machine.mr.magnitude,
             &quotient, &remainder);
  Machine.mq.magnitude = quotient & kMagnitudeMask;
  Machine.mq.sign = acSign ^ divisorSign;
  Machine.ac.magnitude = remainder;
  Machine.ac.sign = acSign;
}

static void DoRound(uint32_t, uint32_t) {
  if ((Machine.mq.magnitude >> 34) & 1) {
    Machine.ac.magnitude = (Machine.ac.magnitude + 1) & kAcMagnitudeMask;
  }
  if (Machine.ac.magnitude & kAcP) Machine.overflow = true;
}

// --- shifts -----------------------------------------------------------------

static void ApplyShift(const ShiftResult& r) {
  Machine.ac = r.ac;
  Machine.mq = r.mq;
  if (r.setOverflow) Machine.overflow = true;
}

static void DoLongLeft(uint32_t, uint32_t a) {
  ApplyShift(LongLeft(Machine.ac, Machine.mq, a & 0xff));
}
static void DoLongRight(uint32_t, uint32_t a) {
  ApplyShift(LongRight(Machine.ac, Machine.mq, a & 0xff));
}
static void DoAccLeft(uint32_t, uint32_t a) {
  ApplyShift(AccLeft(Machine.ac, Machine.mq, a & 0xff));
}
static void DoAccRight(uint32_t, uint32_t a) {
  ApplyShift(AccRight(Machine.ac, Machine.mq, a & 0xff));
}

const InstructionHandler kHandlers[32] = {
    DoStop,          DoTransfer,        DoTransferOnOverflow, DoTransferOnPlus,
    DoTransferOnZero, DoSub,            DoResetSubtract,      DoSubAbsolute,
    DoNoOperation,   DoAdd,             DoResetAdd,           DoAddAbsolute,
    DoStore,         DoStoreAddressOrExtract, DoStoreMQ,      DoLoadMQ,
    DoMultiply,      DoMultiplyRound,   DoDivide,             DoRound,
    DoLongLeft,      DoLongRight,       DoAccLeft,            DoAccRight,
    HandleRead,      HandleReadBackward, HandleWrite,         HandleWriteEndOfFile,
    HandleRewind,    HandleSetDrum,     HandleSense,          HandleCopy,
};

static char SignChar(uint32_t sign) { return sign ? '-' : '+'; }

void ExecuteInstruction(bool displayOnly) {
  const uint32_t ir = static_cast<uint32_t>(Machine.ir) & kHwordMask;
  const uint32_t s = HwordSign(ir);
  const uint32_t op = HwordOp(ir);
  const uint32_t a = HwordAddress(ir);

  // The STOP line names the STOP's own location, so it is begun before ic moves.
  char view[100];
  if (op == OP_STOP) {
    if (displayOnly) {
      std::snprintf(view, sizeof view, "  IR: %c %-8s %-4u", SignChar(s), "STOP", a);
    } else {
      std::snprintf(view, sizeof view, "%s", InstructionView(Machine.ic, ir).c_str());
    }
  }

  if (!displayOnly) Machine.ic = (Machine.ic + 1) & kAddressMask;
  kHandlers[op](s, a);
  Machine.ic &= kAddressMask;
  Machine.ac.magnitude &= kAcMagnitudeMask;
  Machine.mq.magnitude &= kMagnitudeMask;

  if (op == OP_STOP) {
    const uint64_t now = ClockNanoseconds();
    const double micros = static_cast<double>(now - lastInstructionEnd) / 1000.0;
    LogPrint("%s\t[mr: %c %llu 0%llo; ac: %c %llu 0%llo; mq: %c %llu 0%llo] %10.2f\n", view,
             SignChar(Machine.mr.sign), (unsigned long long)Machine.mr.magnitude,
             (unsigned long long)Machine.mr.magnitude, SignChar(Machine.ac.sign),
             (unsigned long long)Machine.ac.magnitude, (unsigned long long)Machine.ac.magnitude,
             SignChar(Machine.mq.sign), (unsigned long long)Machine.mq.magnitude,
             (unsigned long long)Machine.mq.magnitude, micros);
    lastInstructionEnd = now;
    return;
  }
  // Reading the clock costs more than most instructions; an unpaced run has
  // no use for the reading except in the STOP line, which then shows the
  // time since the run began.
  if (Paced() || displayOnly) lastInstructionEnd = ClockNanoseconds();
}
