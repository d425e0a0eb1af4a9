// The IBM 701: its state, its word formats and the two resets.
//
// One `Machine` object is one 701: memory and registers, the operator's
// switches and lamps, the run control, the log and the input-output units.
// Nothing of a machine lives anywhere else, so two machines can run side by
// side in one process. Code on another thread than the machine's worker
// reads and writes it only while holding machine access (MachineAccess
// below).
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

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/debug.h"
#include "core/glow.h"
#include "core/log.h"
#include "core/unit_bus.h"

constexpr unsigned kMemorySize = 4096;
constexpr uint32_t kHwordMask = 0x3ffff;          // 18 bits
constexpr uint32_t kAddressMask = 0xfff;          // 12 bits
constexpr uint64_t kMagnitudeMask = 0x7ffffffffULL;   // 35 bits
constexpr uint64_t kAcMagnitudeMask = 0x1fffffffffULL;  // 37 bits: P and Q too
constexpr uint64_t kAcP = 1ULL << 35;
constexpr uint64_t kAcQ = 1ULL << 36;
constexpr uint64_t kUnitSignBit = 1ULL << 35;

// Microseconds charged for an instruction: 50, or 456 for MPY, MPYR and DIV.
constexpr int32_t kInstructionTimeUs = 50;
constexpr int32_t kMultiplyDivideTimeUs = 456;

struct Register {
  uint32_t sign = 0;        // 0 plus, 1 minus
  uint64_t magnitude = 0;   // 35 bits (37 for the accumulator)
};

// Machine access: re-entrant on the thread that holds it.
//
// The worker holds access for as long as it runs instructions and hands it
// over, between two instructions, to any other thread that asks for it; it
// never holds it while it sleeps for pacing. So an operation from another
// thread never lands in the middle of an instruction, and the lamps read a
// consistent machine. A thread that wants access announces itself in
// `waiting` and then locks; the worker looks at `waiting` between bursts of
// instructions and, when someone waits, unlocks, lets them all in and locks
// again. The announcement is what makes the hand-over fair: a plain
// unlock/lock by the worker could take the mutex straight back.
class AccessLock {
 public:
  void Acquire();
  void Release();
  // The worker, holding access once: lets every waiting thread have its
  // turn, then takes access back.
  void Yield();
  bool Wanted() const { return waiting_.load(std::memory_order_relaxed) != 0; }
  // True on the thread that holds access.
  bool HeldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // The worker lets go of access entirely around a pacing sleep, and takes
  // it back at the depth it held.
  void Suspend();
  void Resume();

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;            // touched only by the owner
  int suspendedDepth_ = 0;   // touched only by the worker
  std::atomic<int> waiting_{0};
};

// The run control: pacing, the instruction limit, the worker claim and
// what the run loop keeps between instructions.
struct RunControl {
  std::atomic<bool> workerActive{false};
  std::atomic<bool> paced{true};
  std::atomic<int64_t> sleepResolution{1000000};   // ns; see core/run.h
  std::atomic<bool> lampGlow{false};               // see core/run.h
  std::atomic<uint64_t> instructionLimit{0};       // 0 = none
  std::atomic<bool> limitReached{false};
  // The run (or step) ended at a STOP with a minus sign: an error stop.
  std::atomic<bool> errorStop{false};
  std::atomic<uint64_t> executedTotal{0};
  // Clock reading (ns) at the end of the last instruction: the STOP line
  // shows the time since then.
  uint64_t lastInstructionEnd = 0;
  // The run's accumulated input-output delay in microseconds; always 0.
  uint64_t ioDelayTotal = 0;
  // A stop-and-wait has asked the run to end: a worker that has not begun
  // yet ends at once.
  std::atomic<bool> haltRequested{false};
  // A debugger has asked for a pause (PauseMachine): the worker stops at its
  // next look between two instructions.
  std::atomic<bool> pauseRequested{false};
  // The run ended at a debugger's stop (a breakpoint, a watchpoint, a run
  // stop, the instruction limit, a pause): the units were left as they were.
  bool debuggerStop = false;
  AccessLock access;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- the 701's state --------------------------------------------------------
  uint32_t memory[kMemorySize] = {};
  bool senseLights[4] = {};
  bool overflow = false;
  bool stopped = false;       // PROGRAM STOP lamp; the stop request the run loop polls
  bool running = false;       // OPERATING lamp
  bool copyCheck = false;
  bool tapeCheck = false;
  bool divideCheck = false;
  bool ioIndicator = false;   // INPUT OUTPUT lamp
  uint32_t ic = 0;            // always below 4096
  uint64_t ir = 0;
  bool manualMode = false;
  Register ac;
  Register mq;
  Register mr;
  bool power = false;
  bool instructionEntry[18] = {};  // index 0 = switch "S", index k = switch k
  bool mqEntry[18] = {};
  bool senseSwitches[6] = {};
  int loadSelector = 0;            // 0 CARD, 1 TAPE, 2 DRUM

  // --- what surrounds it --------------------------------------------------------
  LogSink log;
  RunControl run;
  // Breakpoints, watchpoints, trace and the half step (core/debug.h).
  DebugState debug;
  // The lamps as the worker samples them during a run, for the panel's
  // glow (core/glow.h).
  LampGlow glow;
  // The input-output units; none until a caller attaches them (io/units.h).
  std::unique_ptr<UnitBus> units;
};

// Holds machine access for its scope.
class MachineAccess {
 public:
  explicit MachineAccess(Machine& machine) : lock_(machine.run.access) { lock_.Acquire(); }
  ~MachineAccess() { lock_.Release(); }
  MachineAccess(const MachineAccess&) = delete;
  MachineAccess& operator=(const MachineAccess&) = delete;

 private:
  AccessLock& lock_;
};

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

// The operand size rule: sign 1 = the full word at the even address of
// the pair, sign 0 = the half-word at `address` as a left half.
inline Register OperandAt(const uint32_t* memory, uint32_t sign, uint32_t address) {
  address &= kAddressMask;
  if (sign) {
    const uint32_t even = address & ~1u;
    const uint32_t left = memory[even];
    return Register{HwordSign(left),
                    ((static_cast<uint64_t>(left) << 18) | (memory[even + 1] & kHwordMask)) &
                        kMagnitudeMask};
  }
  const uint32_t cell = memory[address];
  return Register{HwordSign(cell), static_cast<uint64_t>(cell & 0x1ffff) << 18};
}

// A full word of memory (the pair at the even address) as a signed number,
// and a signed number stored there; for the debugger's views of variables.
inline int64_t FullWordValue(const uint32_t* memory, uint32_t address) {
  const Register word = OperandAt(memory, 1, address);
  return word.sign ? -static_cast<int64_t>(word.magnitude) : static_cast<int64_t>(word.magnitude);
}

// The store rule, the machine's only one: a full word (sign 1) writes the
// pair, a half-word the one cell with the register's left half. P and Q
// are never stored.
inline void StoreAt(uint32_t* memory, const Register& reg, uint32_t sign, uint32_t address) {
  address &= kAddressMask;
  const uint32_t left =
      ((reg.sign & 1) << 17) | static_cast<uint32_t>((reg.magnitude >> 18) & 0x1ffff);
  if (sign) {
    const uint32_t even = address & ~1u;
    memory[even] = left;
    memory[even + 1] = static_cast<uint32_t>(reg.magnitude & kHwordMask);
  } else {
    memory[address] = left;
  }
}

inline void SetFullWordValue(uint32_t* memory, uint32_t address, int64_t value) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  StoreAt(memory, Register{value < 0 ? 1u : 0u, magnitude & kMagnitudeMask}, 1, address);
}

// Loads `mr` by the operand size rule.
inline void ReadOperand(Machine& m, uint32_t sign, uint32_t address) {
  m.mr = OperandAt(m.memory, sign, address);
}

// Stores a register by the store rule.
inline void StoreRegister(Machine& m, const Register& reg, uint32_t sign, uint32_t address) {
  StoreAt(m.memory, reg, sign, address);
}

// --- resets ----------------------------------------------------------------

// RESET: registers, indicators and run flags cleared; logs "Reset".
void ResetRegisters(Machine& m);

// RESET AND CLEAR MEMORY: a reset, then every cell set to all ones.
void ResetAndClear(Machine& m);
