// Internal to the core: how the worker holds and hands over machine access.
#pragma once

// True when another thread is waiting for machine access.
bool MachineAccessWanted();
// The worker, holding access once: lets every waiting thread have its turn,
// then takes access back.
void YieldMachineAccess();
// The worker releases access around a pacing sleep and takes it back.
void SuspendMachineAccess();
void ResumeMachineAccess();
