// The instruction view: mnemonics, the one-line view of a cell that the
// STOP line, the trace and the memory dump share, and the memory dump.
#pragma once

#include <cstdint>
#include <string>

class Machine;

// Operation codes, for readers of tests and tools.
enum Operation : uint32_t {
  OP_STOP = 0, OP_TR, OP_TROV, OP_TRPLUS, OP_TRZERO, OP_SUB, OP_RSUB, OP_SUBAB,
  OP_NOOP, OP_ADD, OP_RADD, OP_ADDAB, OP_STORE, OP_STOREA, OP_STOREMQ, OP_LOADMQ,
  OP_MPY, OP_MPYR, OP_DIV, OP_ROUND, OP_LLEFT, OP_LRIGHT, OP_ALEFT, OP_ARIGHT,
  OP_READ, OP_READB, OP_WRITE, OP_WRITEEF, OP_REWIND, OP_SETDR, OP_SENSE, OP_COPY,
};

// Builds an instruction hword.
constexpr uint32_t Instr(uint32_t sign, uint32_t op, uint32_t address) {
  return ((sign & 1) << 17) | ((op & 0x1f) << 12) | (address & 0xfff);
}

// Mnemonic by operation code alone.
extern const char* const kOperationNames[32];
// Mnemonic of an instruction hword as the log shows it ("EXTR" for minus 13).
const char* InstructionName(uint32_t hword);

// "%4u: %c %-8s %-4u" for a cell at a location.
std::string InstructionView(unsigned location, uint32_t hword);

// The memory dump of "Dump Electrostatic Memory" into the machine's log:
// every cell, runs of equal cells collapsed. Takes machine access for the
// copy of memory; the caller refreshes the panel afterwards.
void DumpMemory(Machine& m);
