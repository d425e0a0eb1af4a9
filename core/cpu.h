// The instruction cycle and the instruction set.
#pragma once

#include <cstdint>

// Executes the instruction in Machine.ir. displayOnly (ENTER INSTRUCTION)
// leaves ic where it is and labels the STOP line "IR:".
void ExecuteInstruction(bool displayOnly);

// Every operation handler takes the instruction's sign bit and address.
using InstructionHandler = void (*)(uint32_t sign, uint32_t address);
extern const InstructionHandler kHandlers[32];

// Mnemonic of an instruction hword as the log shows it ("EXTR" for minus 13).
const char* InstructionName(uint32_t hword);
// Mnemonic by operation code alone.
extern const char* const kOperationNames[32];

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
