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
