// Internal to the core: how the worker holds and hands over machine access.
#pragma once

#include <atomic>

// Threads announced and waiting for machine access.
extern std::atomic<int> machineAccessWaiting;

// True when another thread is waiting for machine access.
inline bool MachineAccessWanted() {
  return machineAccessWaiting.load(std::memory_order_relaxed) != 0;
}
// The worker, holding access once: lets every waiting thread have its turn,
// then takes access back.
void YieldMachineAccess();
// The worker releases access around a pacing sleep and takes it back.
void SuspendMachineAccess();
void ResumeMachineAccess();
