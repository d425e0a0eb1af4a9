// The machine's resets and the access protocol that keeps other threads out
// of the middle of an instruction.
#include "core/machine.h"

Machine::Machine() = default;
// The units go first: their files are closed while the log still exists.
Machine::~Machine() { units.reset(); }

static void ClearIndicatorsAndRunFlags(Machine& m) {
  for (bool& light : m.senseLights) light = false;
  m.overflow = false;
  m.stopped = false;
  m.running = false;
  m.copyCheck = false;
  m.tapeCheck = false;
  m.divideCheck = false;
}

void ResetRegisters(Machine& m) {
  MachineAccess access(m);
  m.ic = 0;
  m.ir = 0;
  m.ac = Register{};
  m.mq = Register{};
  m.mr = Register{};
  ClearIndicatorsAndRunFlags(m);
  m.log.Print("Reset\n");
}

void ResetAndClear(Machine& m) {
  MachineAccess access(m);
  ResetRegisters(m);
  for (uint32_t& cell : m.memory) cell = kHwordMask;
  ClearIndicatorsAndRunFlags(m);
  m.log.Print("Cleared (set to all ones)\n");
}

// --- access ------------------------------------------------------------------

void AccessLock::Acquire() {
  const std::thread::id self = std::this_thread::get_id();
  // Only this thread ever stores its own id, so a relaxed look is enough to
  // know whether it already holds the lock.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  waiting_.fetch_add(1, std::memory_order_relaxed);
  mutex_.lock();
  waiting_.fetch_sub(1, std::memory_order_relaxed);
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void AccessLock::Release() {
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

void AccessLock::Yield() {
  const int depth = depth_;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
  while (waiting_.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_ = depth;
}

void AccessLock::Suspend() {
  suspendedDepth_ = depth_;
  depth_ = 0;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

void AccessLock::Resume() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_ = suspendedDepth_;
}
