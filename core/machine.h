// The IBM 701: its state, its word formats and the two resets.
//
// There is exactly one machine in the process, `Machine`, a plain
// process-wide object. Every other part of the system reads and writes it
// directly, always while holding machine access (see MachineAccess below).
//
// Word formats (sign-magnitude throughout; minus zero is its own value):
//
//   half-word (hword), one memory cell, 18 bits used of a uint32_t:
//
//     17 16                                    0
//    +--+---------------------------------------+
//    | S|            magnitude (17)             |
//    +--+---------------------------------------+
//
//   instruction hword:
//
//     17 16        12 11                       0
//    +--+------------+--------------------------+
//    | S|  op (5)    |       address (12)       |
//    +--+------------+--------------------------+
//     S selects the operand size: plus = half-word, minus = full word.
//
//   full word: an even/odd pair of cells, 2k and 2k+1:
//
//     cell 2k                     cell 2k+1
//    +--+--------------------+   +-----------------------+
//    | S| magnitude 34..18   |   |   magnitude 17..0     |
//    +--+--------------------+   +-----------------------+
//     (bit 17 of the odd cell is a magnitude bit)
//
//   register form: sign apart (0 plus, 1 minus), magnitude in a uint64_t.
//   Magnitude bit 34 is position 1, bit 0 is position 35. The accumulator
//   has two more: P (bit 35) and Q (bit 36).
//
//   packed unit word, the form every medium stores (8 bytes, LSB first):
//
//     63          36 35 34                                  0
//    +--------------+--+-------------------------------------+
//    |  zero (28)   | S|           magnitude (35)            |
//    +--------------+--+-------------------------------------+
//
// A half-word placed in a register is its left half: magnitude bits 34..18.
#pragma once

#include <cstdint>

constexpr unsigned kMemorySize = 4096;
constexpr uint32_t kHwordMask = 0x3ffff;          // 18 bits
constexpr uint32_t kAddressMask = 0xfff;          // 12 bits
constexpr uint64_t kMagnitudeMask = 0x7ffffffffULL;   // 35 bits
constexpr uint64_t kAcMagnitudeMask = 0x1fffffffffULL;  // 37 bits: P and Q too
constexpr uint64_t kAcP = 1ULL << 35;
constexpr uint64_t kAcQ = 1ULL << 36;
constexpr uint64_t kUnitSignBit = 1ULL << 35;

struct Register {
  uint32_t sign = 0;        // 0 plus, 1 minus
  uint64_t magnitude = 0;   // 35 bits (37 for the accumulator)
};

struct MachineState {
  uint32_t memory[kMemorySize];
  bool senseLights[4];
  bool overflow;
  bool stopped;       // PROGRAM STOP lamp; the stop request the run loop polls
  bool running;       // OPERATING lamp
  bool copyCheck;
  bool tapeCheck;
  bool divideCheck;
  bool ioIndicator;   // INPUT OUTPUT lamp
  uint32_t ic;
  uint64_t ir;
  bool manualMode;
  Register ac;
  Register mq;
  Register mr;
  bool power;
  bool instructionEntry[18];  // index 0 = switch "S", index k = switch k
  bool mqEntry[18];
  bool senseSwitches[6];
  int loadSelector;           // 0 CARD, 1 TAPE, 2 DRUM
};

// The one machine. Zero at program start: power off, memory zero.
extern MachineState Machine;

// --- word helpers (pure) ---------------------------------------------------

inline uint32_t HwordSign(uint32_t hword) { return (hword >> 17) & 1; }
inline uint32_t HwordOp(uint32_t hword) { return (hword >> 12) & 0x1f; }
inline uint32_t HwordAddress(uint32_t hword) { return hword & kAddressMask; }

// Packs a register value into the 36-bit unit word form and back.
inline uint64_t PackWord(uint32_t sign, uint64_t magnitude) {
  return (static_cast<uint64_t>(sign & 1) << 35) | (magnitude & kMagnitudeMask);
}
inline Register UnpackWord(uint64_t word) {
  return Register{static_cast<uint32_t>((word >> 35) & 1), word & kMagnitudeMask};
}

// --- operands and stores ---------------------------------------------------

// Loads `mr` by the operand size rule: sign 1 = full word at the even
// address of the pair, sign 0 = the half-word at `address` as a left half.
void ReadOperand(uint32_t sign, uint32_t address);

// The store rule: a full word (sign 1) writes the pair, a half-word the one
// cell with the register's left half. P and Q are never stored.
void StoreRegister(const Register& reg, uint32_t sign, uint32_t address);

// --- resets ----------------------------------------------------------------

// RESET: registers, indicators and run flags cleared; logs "Reset".
void ResetRegisters();

// RESET AND CLEAR MEMORY: a reset, then every cell set to all ones.
void ResetAndClear();

// --- sharing between threads -----------------------------------------------
//
// The machine and its units are shared by the GUI thread and the one worker
// thread that runs programs. The worker holds machine access for as long as
// it runs instructions and hands it over, between two instructions, to any
// other thread that asks for it; it never holds it while it sleeps for
// pacing. So an operation from another thread never lands in the middle of
// an instruction, and the lamps read a consistent machine.
//
// Access is re-entrant on the thread that holds it.
class MachineAccess {
 public:
  MachineAccess();
  ~MachineAccess();
  MachineAccess(const MachineAccess&) = delete;
  MachineAccess& operator=(const MachineAccess&) = delete;
};
