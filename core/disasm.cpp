// Mnemonics, the instruction view and the memory dump.
#include "core/disasm.h"

#include <cstdio>
#include <cstring>

#include "core/machine.h"

// Turns half-words into text. The table is indexed by operation code and must keep the order of
// the Operation enum; InstructionName and InstructionView build on it, and DumpMemory prints cells
// through them from a private copy of memory.
const char* const kOperationNames[32] = {
    "STOP", "TR",     "TROV",    "TRPLUS", "TRZERO", "SUB",   "RSUB",  "SUBAB",
    "NOOP", "ADD",    "RADD",    "ADDAB",  "STORE",  "STOREA", "STOREMQ", "LOADMQ",
    "MPY",  "MPYR",   "DIV",     "ROUND",  "LLEFT",  "LRIGHT", "ALEFT", "ARIGHT",
    "READ", "READB",  "WRITE",   "WRITEEF", "REWIND", "SETDR", "SENSE", "COPY",
};

const char* InstructionName(uint32_t hword) {
  const uint32_t op = HwordOp(hword);
  if (op == OP_STOREA && HwordSign(hword)) return "EXTR";
  return kOperationNames[op];
}

std::string InstructionView(unsigned location, uint32_t hword) {
  char view[100];
  std::snprintf(view, sizeof view, "%4u: %c %-8s %-4u", location, HwordSign(hword) ? '-' : '+',
                InstructionName(hword), HwordAddress(hword));
  return view;
}

void DumpMemory(Machine& m) {
  uint32_t cells[kMemorySize];
  {
    // Access is held only for the copy, so the printing below does not keep the machine waiting.
    MachineAccess access(m);
    std::memcpy(cells, m.memory, sizeof cells);
  }
  unsigned last = 0;
  for (unsigned i = 0; i < kMemorySize; ++i) {
    // Runs of cells equal to the last one printed collapse into one marker.
    if (i > 0 && cells[i] == cells[last]) continue;
    // If cells 0 to 3 are equal and 4 differs, last is still 0 at cell 4, so the marker precedes
    // its line. Neighbours that differ get none.
    if (i > 0 && last != i - 1) m.log.Print("   ... same as above ...\n");
    m.log.Print("%4u: %6ld 0%06lo  %s\n", i, static_cast<long>(cells[i]),
                static_cast<unsigned long>(cells[i]), InstructionView(i, cells[i]).c_str());
    last = i;
  }
  if (last != kMemorySize - 1) m.log.Print("   ... rest same as above ...\n");
}
