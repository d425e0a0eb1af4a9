// The instruction cycle and the instruction set.
#pragma once

#include <cstdint>

#include "core/disasm.h"

class Machine;
struct HistoryEntry;
struct Register;

// Executes the instruction in m.ir. displayOnly (ENTER INSTRUCTION) leaves
// ic where it is and labels the STOP line "IR:". Returns the microseconds
// the instruction charges.
int32_t ExecuteInstruction(Machine& m, bool displayOnly);

// Fetches and executes up to `count` instructions from ic, ending early
// after one that stops the machine. Returns how many ran and adds their
// charge (microseconds) to *chargedUs (null: nobody paces, no charge kept).
uint64_t RunBurst(Machine& m, uint64_t count, uint64_t* chargedUs);

// The registers of a history entry (core/debug.h), in the machine's form.
void HistoryRegisters(const HistoryEntry& entry, Register* mr, Register* ac, Register* mq);

// The input-output operation codes 24 to 31 (core/io_instructions.cpp).
void ExecuteInputOutput(Machine& m, uint32_t op, uint32_t sign, uint32_t address);

// COPY CHECK on, the message to the log, the machine stopped.
void RaiseCopyCheck(Machine& m, const char* message);
