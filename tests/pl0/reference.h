// A small PL/0 interpreter with the 701's arithmetic, written apart from the
// compiler: the expected output of the end-to-end programs comes from it.
//
// Values are sign and a 35-bit magnitude: sums and differences wrap their
// magnitude modulo 2^35, products keep the low 35 bits of the magnitude,
// quotients truncate towards zero with the sign the XOR of the signs, and a
// division by zero ends the run (the machine's divide check). The stack
// is counted in full words as the run-time library keeps it (each block's
// locals, plus the return address and the saved display entry of each
// call), so that running out of it ends the run with "STACK OVERFLOW".
#pragma once

#include <string>
#include <vector>

struct ReferenceRun {
  enum Outcome { kStopped, kDivideCheck, kStackOverflow, kBadProgram, kTooLong };
  Outcome outcome = kStopped;
  std::vector<std::string> lines;   // the printed lines
  std::string problem;              // for kBadProgram
};

// Runs `source`; `stackWords` is the stack's size in full words; at most
// `maxSteps` statements and expressions are evaluated.
ReferenceRun RunReference(const std::string& source, int stackWords, long maxSteps = 50000000);
