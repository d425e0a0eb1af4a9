// The instruction cycle: fetch, advance ic, dispatch, charge.
//
// The cycle is threaded code. Every handler ends with the next fetch and an
// indirect jump through a table of 64 entries indexed by the instruction's
// top six bits, sign and operation code together. Each instruction has a
// handler for each sign (for those whose sign selects the operand size, one
// for each size), so a handler finds its address by taking its known top
// bits off the instruction.
//
// While a burst runs, each register is a pair of locals shaped for the
// memory cells:
//
//   magnitude, left-aligned         sign, where a cell keeps it
//    63                   29 28   0      17
//   +-----------------------+------+    +--+
//   |  magnitude (35 bits)  | zero |    | S|   (0 or 1 << 17)
//   +-----------------------+------+    +--+
//
// so a half-word operand's magnitude is the cell shifted left 47 places
// (the sign and anything above it fall off the top), a half-word store is
// the magnitude shifted right 47 places OR the sign, and a carry out of the
// magnitude is the host's carry flag. There is no room for the
// accumulator's P and Q: the cycle runs only while both are clear and hands
// every instruction that would set them, and every instruction while they
// are set, to the plain instruction set (core/instruction_set), with the
// registers put back into the machine. So do STOP, DIV, the input-output
// codes and shifts of more than 35 places: rare, or slow anyway.
#include "core/cpu.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>

#include "core/instruction_set.h"
#include "core/machine.h"
#include "core/run.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "a full word is read as one pair of cells");

constexpr uint32_t kCellSign = 1u << 17;
constexpr int kAlign = 29;                                     // 64 - 35
constexpr uint64_t kAligned = ~((uint64_t{1} << kAlign) - 1);  // bits 29 to 63

// A register in the cycle's form.
struct Aligned {
  uint64_t magnitude;
  uint32_t sign;
};

inline Aligned Align(const Register& r) {
  return Aligned{(r.magnitude & kMagnitudeMask) << kAlign, (r.sign & 1) << 17};
}
inline Register Plain(uint64_t magnitude, uint32_t sign) {
  return Register{sign >> 17, magnitude >> kAlign};
}

// The operand by the size rule: the half-word at a, or the full word at
// the even address of the pair.
__attribute__((always_inline)) inline Aligned HalfOperand(const uint32_t* memory, uint32_t a) {
  const uint32_t cell = memory[a];
  return Aligned{static_cast<uint64_t>(cell) << 47, cell & kCellSign};
}
__attribute__((always_inline)) inline Aligned FullOperand(const uint32_t* memory, uint32_t a) {
  // The pair in one load: the even cell in the low half.
  uint64_t pair;
  std::memcpy(&pair, memory + (a & ~1u), sizeof pair);
  // The right cell's 18 bits go to bits 29 to 46, the left's magnitude to
  // 47 to 63; anything above a cell's 18 bits falls off on the way.
  const uint64_t right = ((pair >> 32) << 46) >> 17;
  return Aligned{(pair << 47) | right, static_cast<uint32_t>(pair) & kCellSign};
}
// The store rule: a half-word store writes the register's left half.
__attribute__((always_inline)) inline void StoreHalf(uint32_t* memory, uint32_t a,
                                                     uint64_t magnitude, uint32_t sign) {
  memory[a] = static_cast<uint32_t>(magnitude >> 47) | sign;
}
__attribute__((always_inline)) inline void StoreFull(uint32_t* memory, uint32_t a,
                                                     uint64_t magnitude, uint32_t sign) {
  const uint32_t even = a & ~1u;
  memory[even] = static_cast<uint32_t>(magnitude >> 47) | sign;
  memory[even + 1] = static_cast<uint32_t>(magnitude >> kAlign) & kHwordMask;
}

// The dispatch slots, each listed once, in order: the slot is the
// instruction's top six bits, sign (bit 5) and operation code. OWN marks a
// handler of that one slot, which takes its address by taking the slot off
// the instruction (ADDRESS); SHARED marks a handler that serves several
// slots and reads no address (the shifts read their count, "plain" hands
// the instruction to the plain set). "_h" is the plus (half-word) form,
// "_f" the minus (full-word) one. The handler table and every address a
// handler computes come from this list, so they cannot disagree.
#define CYCLE_SLOTS(OWN, SHARED) \
  /* plus: STOP, the transfers, SUB, R SUB, SUB AB */ \
  SHARED(0, plain) OWN(1, tr_h) OWN(2, trov_h) OWN(3, trplus_h) \
  OWN(4, trzero_h) OWN(5, sub_h) OWN(6, rsub_h) OWN(7, subab_h) \
  /* plus: NO OP, ADD, R ADD, ADD AB, STORE, STORE A, STORE MQ, LOAD MQ */ \
  SHARED(8, noop) OWN(9, add_h) OWN(10, radd_h) OWN(11, addab_h) \
  OWN(12, store_h) OWN(13, storea) OWN(14, storemq_h) OWN(15, loadmq_h) \
  /* plus: MPY, MPY R, DIV, ROUND, L LEFT, L RIGHT, A LEFT, A RIGHT */ \
  OWN(16, mpy_h) OWN(17, mpyr_h) SHARED(18, plain) SHARED(19, round) \
  SHARED(20, lleft) SHARED(21, lright) SHARED(22, aleft) SHARED(23, aright) \
  /* plus: the input-output codes */ \
  SHARED(24, plain) SHARED(25, plain) SHARED(26, plain) SHARED(27, plain) \
  SHARED(28, plain) SHARED(29, plain) SHARED(30, plain) SHARED(31, plain) \
  /* minus: STOP, the transfers, SUB, R SUB, SUB AB */ \
  SHARED(32, plain) OWN(33, tr_f) OWN(34, trov_f) OWN(35, trplus_f) \
  OWN(36, trzero_f) OWN(37, sub_f) OWN(38, rsub_f) OWN(39, subab_f) \
  /* minus: NO OP, ADD, R ADD, ADD AB, STORE, EXTR, STORE MQ, LOAD MQ */ \
  SHARED(40, noop) OWN(41, add_f) OWN(42, radd_f) OWN(43, addab_f) \
  OWN(44, store_f) OWN(45, extr) OWN(46, storemq_f) OWN(47, loadmq_f) \
  /* minus: MPY, MPY R, DIV, ROUND, L LEFT, L RIGHT, A LEFT, A RIGHT */ \
  OWN(48, mpy_f) OWN(49, mpyr_f) SHARED(50, plain) SHARED(51, round) \
  SHARED(52, lleft) SHARED(53, lright) SHARED(54, aleft) SHARED(55, aright) \
  /* minus: the input-output codes */ \
  SHARED(56, plain) SHARED(57, plain) SHARED(58, plain) SHARED(59, plain) \
  SHARED(60, plain) SHARED(61, plain) SHARED(62, plain) SHARED(63, plain)

// Each OWN handler's slot by its name, for its address.
enum CycleSlot : uint32_t {
#define SLOT_NAME(slot, label) kSlot_##label = slot,
#define NO_NAME(slot, label)
  CYCLE_SLOTS(SLOT_NAME, NO_NAME)
#undef SLOT_NAME
#undef NO_NAME
};

// The list is in slot order: entry i of the table is slot i.
constexpr uint32_t kSlotOrder[] = {
#define SLOT_NUMBER(slot, label) slot,
    CYCLE_SLOTS(SLOT_NUMBER, SLOT_NUMBER)
#undef SLOT_NUMBER
};
constexpr bool SlotsInOrder() {
  for (uint32_t i = 0; i < std::size(kSlotOrder); ++i) {
    if (kSlotOrder[i] != i) return false;
  }
  return std::size(kSlotOrder) == 64;
}
static_assert(SlotsInOrder(), "CYCLE_SLOTS lists the 64 slots once each, in order");

// An address a handler computed. A debug build checks that it is within
// memory before the handler touches memory with it: a handler whose slot
// is not the one it assumes would otherwise read or write outside.
__attribute__((always_inline)) inline uint32_t CheckedAddress(uint32_t address) {
  assert(address < kMemorySize && "a handler's address outside memory: its slot is wrong");
  return address;
}

// Instructions per burst when the history is kept: its records are on
// the stack. The run loop's bursts are shorter, so each is one burst here.
constexpr uint64_t kRecordedBurst = 512;

// Up to `count` instructions. `first`, when given, is executed before any
// fetch (the instruction in IR). A stop ends the burst after its
// instruction. Returns how many ran; *extraUs gets the charge beyond 50 µs
// each. kRecord writes one record per instruction into `records`, in the
// order they ran (room for `count`).
template <bool kRecord>
__attribute__((noinline, hot)) uint64_t Burst(Machine& m, uint64_t count, uint64_t* extraUs,
                                              const uint32_t* first, HistoryEntry* records) {
  // Entry i is slot i's handler (the list is in slot order).
#define TABLE_ENTRY(slot, label) &&label,
  static const void* const kHandlers[64] = {CYCLE_SLOTS(TABLE_ENTRY, TABLE_ENTRY)};

  uint32_t* const memory = m.memory;
  uint64_t ic;
  uint64_t ac, mq, mr;          // magnitudes, aligned
  uint32_t acSign, mqSign, mrSign;
  bool overflow;
  int64_t left = static_cast<int64_t>(count);
  uint32_t ir = static_cast<uint32_t>(m.ir) & kHwordMask;
  // The running instruction's record: its fetch writes the location and
  // the instruction, its end the registers. Recording, the records count
  // the instructions instead of `left`.
  HistoryEntry* record = records;
  HistoryEntry* const recordsEnd = kRecord ? records + count : nullptr;
  // True when the burst has run its count, as the next fetch begins.
#define COUNT_DONE() (kRecord ? record == recordsEnd : --left < 0)

  // Moving the registers between the machine and the locals.
#define TAKE_REGISTERS()            \
  do {                              \
    ic = m.ic & kAddressMask;       \
    const Aligned a_ = Align(m.ac); \
    ac = a_.magnitude;              \
    acSign = a_.sign;               \
    const Aligned q_ = Align(m.mq); \
    mq = q_.magnitude;              \
    mqSign = q_.sign;               \
    const Aligned r_ = Align(m.mr); \
    mr = r_.magnitude;              \
    mrSign = r_.sign;               \
    overflow = m.overflow;          \
  } while (0)
#define PUT_REGISTERS()               \
  do {                                \
    m.ic = static_cast<uint32_t>(ic); \
    m.ac = Plain(ac, acSign);         \
    m.mq = Plain(mq, mqSign);         \
    m.mr = Plain(mr, mrSign);         \
    m.overflow = overflow;            \
  } while (0)
  // The address of the instruction in an OWN handler, which knows its slot.
#define ADDRESS(label) CheckedAddress(ir - (kSlot_##label << 12))
  // The instruction just run, into its record.
#define RECORD_LOCALS()              \
  do {                               \
    if constexpr (kRecord) {         \
      record->mr = mr;               \
      record->ac = ac;               \
      record->mq = mq;               \
      record->mrSign = mrSign;       \
      record->acSign = acSign;       \
      record->mqSign = mqSign;       \
      ++record;                      \
    }                                \
  } while (0)
#define RECORD_MACHINE()             \
  do {                               \
    if constexpr (kRecord) {         \
      record->mr = m.mr.magnitude;   \
      record->ac = m.ac.magnitude;   \
      record->mq = m.mq.magnitude;   \
      record->mrSign = m.mr.sign;    \
      record->acSign = m.ac.sign;    \
      record->mqSign = m.mq.sign;    \
      record->location |= kHistoryPlain; \
      ++record;                      \
    }                                \
  } while (0)
#define RECORD_FETCH(address, instruction) \
  do {                                     \
    if constexpr (kRecord) {               \
      record->location = (address);        \
      record->hword = (instruction);       \
    }                                      \
  } while (0)
  // The next instruction: the count, the fetch, ic past it, the jump.
#define FETCH()                                       \
  do {                                                \
    if (__builtin_expect(COUNT_DONE(), 0)) goto done; \
    ir = memory[ic] & kHwordMask;                     \
    RECORD_FETCH(static_cast<uint32_t>(ic), ir);      \
    ic = (ic + 1) & kAddressMask;                     \
    goto* kHandlers[ir >> 12];                        \
  } while (0)
  // A handler's end: its instruction recorded, the next one.
#define NEXT()         \
  do {                 \
    RECORD_LOCALS();   \
    FETCH();           \
  } while (0)
  // The operand instructions put their operand in MR before anything else
  // (an instruction handed to the plain set from there reads it again).
#define OPERAND_H(label)                                          \
  do {                                                            \
    const Aligned operand_ = HalfOperand(memory, ADDRESS(label)); \
    mr = operand_.magnitude;                                      \
    mrSign = operand_.sign;                                       \
  } while (0)
#define OPERAND_F(label)                                          \
  do {                                                            \
    const Aligned operand_ = FullOperand(memory, ADDRESS(label)); \
    mr = operand_.magnitude;                                      \
    mrSign = operand_.sign;                                       \
  } while (0)
  // The add family: ac + (operand magnitude with sign `addSign`). Signs
  // alike add the magnitudes; a carry out of them would set P, which the
  // plain rule does. Signs unlike subtract the smaller magnitude from the
  // larger, whose sign the sum takes; a zero sum keeps the accumulator's.
#define ADD(addSign)                               \
  do {                                             \
    const uint32_t s_ = (addSign);                 \
    if (s_ == acSign) {                            \
      uint64_t sum_;                               \
      if (__builtin_add_overflow(ac, mr, &sum_)) { \
        goto plain;                                \
      }                                            \
      ac = sum_;                                   \
    } else if (ac >= mr) {                         \
      ac -= mr;                                    \
    } else {                                       \
      ac = mr - ac;                                \
      acSign = s_;                                 \
    }                                              \
    NEXT();                                        \
  } while (0)

  TAKE_REGISTERS();
  if (first) {
    --left;
    ir = *first & kHwordMask;
  } else {
    if (COUNT_DONE()) goto done;
    ir = memory[ic] & kHwordMask;
  }
  RECORD_FETCH(static_cast<uint32_t>(ic), ir);
  ic = (ic + 1) & kAddressMask;
  // P or Q set: the plain instruction set until they clear.
  if ((m.ac.magnitude & (kAcP | kAcQ)) != 0) {
    m.ic = static_cast<uint32_t>(ic);
    goto plain_on_machine;
  }
  goto* kHandlers[ir >> 12];

  // The transfers ignore their sign; each sign has its handler all the
  // same, which then knows the address without a mask.
tr_h:
  ic = ADDRESS(tr_h);
  NEXT();
tr_f:
  ic = ADDRESS(tr_f);
  NEXT();
trov_h:
  if (overflow) ic = ADDRESS(trov_h);
  overflow = false;
  NEXT();
trov_f:
  if (overflow) ic = ADDRESS(trov_f);
  overflow = false;
  NEXT();
trplus_h:
  if (acSign == 0) ic = ADDRESS(trplus_h);
  NEXT();
trplus_f:
  if (acSign == 0) ic = ADDRESS(trplus_f);
  NEXT();
trzero_h:
  if (ac == 0) ic = ADDRESS(trzero_h);
  NEXT();
trzero_f:
  if (ac == 0) ic = ADDRESS(trzero_f);
  NEXT();
noop:
  NEXT();

  // Each operand instruction reads its operand by its size, then goes on
  // as one.
add_h:
  OPERAND_H(add_h);
  goto add;
add_f:
  OPERAND_F(add_f);
add:
  ADD(mrSign);
sub_h:
  OPERAND_H(sub_h);
  goto sub;
sub_f:
  OPERAND_F(sub_f);
sub:
  ADD(mrSign ^ kCellSign);
addab_h:
  OPERAND_H(addab_h);
  goto addab;
addab_f:
  OPERAND_F(addab_f);
addab:
  ADD(0u);
subab_h:
  OPERAND_H(subab_h);
  goto subab;
subab_f:
  OPERAND_F(subab_f);
subab:
  ADD(kCellSign);
radd_h:
  OPERAND_H(radd_h);
  goto radd;
radd_f:
  OPERAND_F(radd_f);
radd:
  ac = mr;
  acSign = mrSign;
  NEXT();
rsub_h:
  OPERAND_H(rsub_h);
  goto rsub;
rsub_f:
  OPERAND_F(rsub_f);
rsub:
  ac = mr;
  acSign = mrSign ^ kCellSign;
  NEXT();
loadmq_h:
  OPERAND_H(loadmq_h);
  goto loadmq;
loadmq_f:
  OPERAND_F(loadmq_f);
loadmq:
  mq = mr;
  mqSign = mrSign;
  NEXT();

store_h:
  StoreHalf(memory, ADDRESS(store_h), ac, acSign);
  NEXT();
store_f:
  StoreFull(memory, ADDRESS(store_f), ac, acSign);
  NEXT();
storemq_h:
  StoreHalf(memory, ADDRESS(storemq_h), mq, mqSign);
  NEXT();
storemq_f:
  StoreFull(memory, ADDRESS(storemq_f), mq, mqSign);
  NEXT();
storea: {
  // The address part of ac into the cell's address part.
  const uint32_t a = ADDRESS(storea);
  memory[a] = (memory[a] & ~kAddressMask & kHwordMask) |
              (static_cast<uint32_t>(ac >> (kAlign + 18)) & kAddressMask);
  NEXT();
}
extr: {
  // The full word at the address AND-ed with ac, sign plus.
  OPERAND_F(extr);
  StoreFull(memory, ADDRESS(extr), mr & ac, 0);
  NEXT();
}

mpy_h:
  OPERAND_H(mpy_h);
  goto multiply;
mpyr_h:
  OPERAND_H(mpyr_h);
  goto multiply;
mpyr_f:
  OPERAND_F(mpyr_f);
  goto multiply;
mpy_f:
  OPERAND_F(mpy_f);
multiply: {
  // ac:mq = mq × operand, both signs the product's. The product is below
  // 2^70: ac gets its high 35 bits, mq its low 35, and P stays clear. MPYR
  // rounds ac by the low half's position 1, unless that carries into P.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(mq >> kAlign) * (mr >> kAlign);
  uint64_t high = static_cast<uint64_t>(product >> 35) << kAlign;
  const uint64_t low = static_cast<uint64_t>(product) << kAlign;
  if (HwordOp(ir) == OP_MPYR && static_cast<int64_t>(low) < 0 &&
      __builtin_add_overflow(high, uint64_t{1} << kAlign, &high)) {
    goto plain;
  }
  ac = high;
  mq = low;
  acSign = mqSign = mqSign ^ mrSign;
  *extraUs += kMultiplyDivideTimeUs - kInstructionTimeUs;
  NEXT();
}
round:
  // MQ's position 1 (the top bit) into ac, unless it carries into P.
  if (static_cast<int64_t>(mq) < 0) {
    uint64_t rounded;
    if (__builtin_add_overflow(ac, uint64_t{1} << kAlign, &rounded)) goto plain;
    ac = rounded;
  }
  NEXT();

  // The shifts here move by at most 35 places and never into P or Q.
lleft: {
  // AC:MQ left: MQ's high bits enter ac at the bottom, ac takes MQ's sign;
  // any bit in AC:MQ sets overflow.
  const uint32_t places = ir & 0xff;
  if (places > 35) goto plain;
  const uint64_t shifted = ac << places;
  if ((shifted >> places) != ac) goto plain;
  if ((ac | mq) != 0) overflow = true;
  ac = shifted | ((mq >> (35 - places)) & kAligned);
  mq <<= places;
  acSign = mqSign;
  NEXT();
}
lright: {
  // AC:MQ right: ac's low bits enter MQ at the top, MQ takes ac's sign.
  const uint32_t places = ir & 0xff;
  if (places > 35) goto plain;
  mq = ((mq >> places) & kAligned) | (ac << (35 - places));
  ac = (ac >> places) & kAligned;
  mqSign = acSign;
  NEXT();
}
aright: {
  const uint32_t places = ir & 0xff;
  if (places > 35) goto plain;
  ac = (ac >> places) & kAligned;
  NEXT();
}
aleft: {
  // Bits that would leave position 1 set overflow and reach P: plainly.
  const uint32_t places = ir & 0xff;
  if (places > 35) goto plain;
  const uint64_t shifted = ac << places;
  if ((shifted >> places) != ac) goto plain;
  ac = shifted;
  NEXT();
}

plain:
  // The instruction in ir, and those after it while P or Q is set, on the
  // machine's own registers. ic already names the next instruction.
  PUT_REGISTERS();
plain_on_machine:
  m.ir = ir;
  *extraUs += static_cast<uint64_t>(ExecutePlain(m, ir, false) - kInstructionTimeUs);
  RECORD_MACHINE();
  while (!m.stopped) {
    if ((m.ac.magnitude & (kAcP | kAcQ)) == 0) {
      ir = static_cast<uint32_t>(m.ir);
      TAKE_REGISTERS();
      FETCH();
    }
    if (COUNT_DONE()) return count;
    const uint32_t location = m.ic & kAddressMask;
    *extraUs += static_cast<uint64_t>(StepPlain(m) - kInstructionTimeUs);
    RECORD_FETCH(location, static_cast<uint32_t>(m.ir) & kHwordMask);
    RECORD_MACHINE();
  }
  // The stopping instruction was counted when it was fetched (recording,
  // it has its record).
  if constexpr (kRecord) return static_cast<uint64_t>(record - records);
  return count - static_cast<uint64_t>(left);

done:
  PUT_REGISTERS();
  m.ir = ir;
  return count;

#undef TAKE_REGISTERS
#undef PUT_REGISTERS
#undef ADDRESS
#undef TABLE_ENTRY
#undef NEXT
#undef FETCH
#undef RECORD_FETCH
#undef COUNT_DONE
#undef RECORD_LOCALS
#undef RECORD_MACHINE
#undef OPERAND_H
#undef OPERAND_F
#undef ADD
}

#undef CYCLE_SLOTS

// The last of `n` records into the history's ring, as they are.
void KeepInHistory(DebugState& d, const HistoryEntry* records, uint64_t n) {
  const size_t size = d.historySize;
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(n, size));
  const HistoryEntry* from = records + (n - kept);
  size_t next = static_cast<size_t>((d.historyNext + (n - kept)) % size);
  const size_t before = std::min(kept, size - next);   // up to the ring's end
  std::memcpy(&d.history[next], from, before * sizeof *from);
  std::memcpy(&d.history[0], from + before, (kept - before) * sizeof *from);
  next += kept;
  if (next >= size) next -= size;
  d.historyNext = next;
  d.historyTotal += n;
}

// Up to `count` instructions with the history kept: each burst's records,
// then its last ones into the ring.
__attribute__((noinline)) uint64_t RecordedBurst(Machine& m, uint64_t count, uint64_t* extraUs) {
  HistoryEntry records[kRecordedBurst];
  uint64_t done = 0;
  while (done < count && !m.stopped) {
    const uint64_t ran =
        Burst<true>(m, std::min(count - done, kRecordedBurst), extraUs, nullptr, records);
    KeepInHistory(m.debug, records, ran);
    done += ran;
  }
  return done;
}

}  // namespace

void HistoryRegisters(const HistoryEntry& e, Register* mr, Register* ac, Register* mq) {
  if (e.location & kHistoryPlain) {
    *mr = Register{e.mrSign, e.mr};
    *ac = Register{e.acSign, e.ac};
    *mq = Register{e.mqSign, e.mq};
  } else {
    *mr = Plain(e.mr, e.mrSign);
    *ac = Plain(e.ac, e.acSign);
    *mq = Plain(e.mq, e.mqSign);
  }
}

int32_t ExecuteInstruction(Machine& m, bool displayOnly) {
  const uint32_t ir = static_cast<uint32_t>(m.ir) & kHwordMask;
  if (displayOnly) {
    // ENTER INSTRUCTION: a panel operation, so the plain set; ic stays.
    const int32_t charge = ExecutePlain(m, ir, true);
    // The run loop reads the clock itself when it paces; reading it here
    // for every instruction of an unpaced run would cost more than the
    // instruction.
    m.run.lastInstructionEnd = ClockNanoseconds();
    return charge;
  }
  uint64_t extraUs = 0;
  Burst<false>(m, 1, &extraUs, &ir, nullptr);
  return kInstructionTimeUs + static_cast<int32_t>(extraUs);
}

uint64_t RunBurst(Machine& m, uint64_t count, uint64_t* chargedUs) {
  uint64_t extraUs = 0;
  uint64_t done = 0;
  if (m.debug.historySize == 0) {
    done = Burst<false>(m, count, &extraUs, nullptr, nullptr);
  } else {
    done = RecordedBurst(m, count, &extraUs);
  }
  if (chargedUs) *chargedUs += done * kInstructionTimeUs + extraUs;
  return done;
}
