// The machine's state, operand reads, the store rule, the resets, and the
// access protocol that keeps other threads out of the middle of an
// instruction.
#include "core/machine.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "core/access.h"
#include "core/log.h"

MachineState Machine = {};

void ReadOperand(uint32_t sign, uint32_t address) {
  address &= kAddressMask;
  if (sign) {
    const uint32_t even = address & ~1u;
    const uint32_t left = Machine.memory[even];
    const uint32_t right = Machine.memory[even + 1];
    Machine.mr.sign = HwordSign(left);
    Machine.mr.magnitude =
        ((static_cast<uint64_t>(left) << 18) | (right & kHwordMask)) & kMagnitudeMask;
  } else {
    const uint32_t cell = Machine.memory[address];
    Machine.mr.sign = HwordSign(cell);
    Machine.mr.magnitude = static_cast<uint64_t>(cell & 0x1ffff) << 18;
  }
}

void StoreRegister(const Register& reg, uint32_t sign, uint32_t address) {
  address &= kAddressMask;
  const uint32_t left =
      ((reg.sign & 1) << 17) | static_cast<uint32_t>((reg.magnitude >> 18) & 0x1ffff);
  if (sign) {
    const uint32_t even = address & ~1u;
    Machine.memory[even] = left;
    Machine.memory[even + 1] = static_cast<uint32_t>(reg.magnitude & kHwordMask);
  } else {
    Machine.memory[address] = left;
  }
}

static void ClearIndicatorsAndRunFlags() {
  for (bool& light : Machine.senseLights) light = false;
  Machine.overflow = false;
  Machine.stopped = false;
  Machine.running = false;
  Machine.copyCheck = false;
  Machine.tapeCheck = false;
  Machine.divideCheck = false;
}

void ResetRegisters() {
  MachineAccess access;
  Machine.ic = 0;
  Machine.ir = 0;
  Machine.ac = Register{};
  Machine.mq = Register{};
  Machine.mr = Register{};
  ClearIndicatorsAndRunFlags();
  LogPrint("Reset\n");
}

void ResetAndClear() {
  MachineAccess access;
  ResetRegisters();
  for (uint32_t& cell : Machine.memory) cell = kHwordMask;
  ClearIndicatorsAndRunFlags();
  LogPrint("Cleared (set to all ones)\n");
}

// --- access ------------------------------------------------------------------
//
// One mutex. A thread that wants access announces itself in `waiting` and
// then locks. The worker, which holds the mutex while it runs, looks at
// `waiting` before every instruction; when someone waits it unlocks, lets
// them all in, and locks again. The announcement is what makes the hand-over
// fair: a plain unlock/lock by the worker could take the mutex straight back.

namespace {
std::mutex accessMutex;
std::atomic<int> waiting{0};
thread_local int depth = 0;
}  // namespace

MachineAccess::MachineAccess() {
  if (depth++ > 0) return;
  waiting.fetch_add(1, std::memory_order_relaxed);
  accessMutex.lock();
  waiting.fetch_sub(1, std::memory_order_relaxed);
}

MachineAccess::~MachineAccess() {
  if (--depth == 0) accessMutex.unlock();
}

bool MachineAccessWanted() {
  return waiting.load(std::memory_order_relaxed) != 0;
}

void YieldMachineAccess() {
  accessMutex.unlock();
  while (waiting.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
  accessMutex.lock();
}

void SuspendMachineAccess() { accessMutex.unlock(); }
void ResumeMachineAccess() { accessMutex.lock(); }
