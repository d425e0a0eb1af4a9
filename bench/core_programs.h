// Small endless 701 programs for the benchmarks; a run ends at the
// instruction limit.
#pragma once

#include <cstring>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"

// Adds, stores, transfers and shifts.
inline void LoadAddStoreTransferMix(Machine& m) {
  MachineAccess access(m);
  std::memset(m.memory, 0, sizeof m.memory);
  const uint32_t program[] = {
      Instr(0, OP_RADD, 100),   // 0: ac = counter
      Instr(0, OP_ADD, 101),    // 1: + 1
      Instr(0, OP_STORE, 100),  // 2
      Instr(1, OP_ADD, 102),    // 3: full-word add
      Instr(1, OP_STORE, 104),  // 4
      Instr(0, OP_SUB, 101),    // 5
      Instr(0, OP_TRPLUS, 8),   // 6
      Instr(0, OP_NOOP, 0),     // 7
      Instr(0, OP_LRIGHT, 3),   // 8
      Instr(0, OP_ALEFT, 2),    // 9
      Instr(0, OP_STOREMQ, 106),// 10
      Instr(0, OP_TRZERO, 0),   // 11
      Instr(0, OP_TR, 0),       // 12
  };
  for (size_t i = 0; i < sizeof program / sizeof program[0]; ++i) m.memory[i] = program[i];
  m.memory[101] = 1;
  m.memory[103] = 12345;
  m.ic = 0;
}

// The same with a multiply and a divide in every pass.
inline void LoadMultiplyDivideMix(Machine& m) {
  LoadAddStoreTransferMix(m);
  MachineAccess access(m);
  const uint32_t program[] = {
      Instr(0, OP_RADD, 100),  Instr(0, OP_ADD, 101),   Instr(0, OP_STORE, 100),
      Instr(1, OP_LOADMQ, 102), Instr(1, OP_MPY, 102),  Instr(0, OP_RADD, 101),
      Instr(1, OP_DIV, 102),    Instr(0, OP_LRIGHT, 1), Instr(0, OP_NOOP, 0),
      Instr(0, OP_NOOP, 0),     Instr(0, OP_TR, 0),
  };
  for (size_t i = 0; i < sizeof program / sizeof program[0]; ++i) m.memory[i] = program[i];
  // Divisor 0777 * 2^18 + 5: above every dividend RADD 101 leaves in ac.
  m.memory[102] = 0777;
  m.memory[103] = 5;
  m.ic = 0;
}

inline void PrepareMachine(Machine& m) {
  if (!m.power) PanelPowerOn(m);
  m.log.Take();
}
