// The instruction set written plainly: each instruction straight on the
// machine's registers by the rules of core/arith.
//
// This is the definition the fast cycle (core/cpu.cpp) answers to, and a
// test holds the two together. The cycle hands it what it does not do
// itself: STOP, DIV, the input-output codes, shifts of more than 35
// places, and everything that sets the accumulator's P or Q or runs while
// one is set. ENTER INSTRUCTION uses it directly.
#pragma once

#include <cstdint>

class Machine;

// Executes the instruction `ir` (18 bits). ic already names the next
// instruction, unless displayOnly (ENTER INSTRUCTION), which leaves ic
// where it is and labels the STOP line "IR:". Returns the microseconds the
// instruction charges.
int32_t ExecutePlain(Machine& m, uint32_t ir, bool displayOnly);

// Fetches the instruction at ic into IR, advances ic past it and executes
// it. Returns its charge.
int32_t StepPlain(Machine& m);

// Up to `count` instructions by StepPlain, ending after one that stops the
// machine: what a burst of the fast cycle must do (RunBurst, core/cpu.h).
// Returns how many ran and adds their charge to *chargedUs.
uint64_t RunPlain(Machine& m, uint64_t count, uint64_t* chargedUs);
