// What the operator's controls do to the machine. The GUI's handlers call
// one of these and then refresh the panel; each takes machine access, so it
// lands between two instructions when a run is in progress.
//
// An operation whose power or mode condition is not met does nothing and
// returns false; START, LOAD, MEMORY DISPLAY, the two ENTER keys and the
// two steps log why ("Can't load - power is off", "Can't display memory -
// the machine is in AUTOMATIC", ...).
#pragma once

#include <cstdint>

#include "core/glow.h"

class Machine;

// 18-bit value of an entry switch bank: switch "S" = bit 17, switch k = bit
// 17 - k, a switch that is down (true) gives a 1.
uint32_t EntryBankValue(const bool bank[18]);

// RESET, RESET AND CLEAR MEMORY and POWER OFF during a run first stop the
// machine between two instructions and wait until its worker has ended.
bool PanelReset(Machine& m);               // RESET (power)
bool PanelResetAndClear(Machine& m);       // RESET AND CLEAR MEMORY (power)
bool PanelPowerOn(Machine& m);             // POWER ON (power off; else "power on ignored")
bool PanelPowerOff(Machine& m);            // POWER OFF (power on)
bool PanelMemoryDisplay(Machine& m);       // MEMORY DISPLAY (power, MANUAL, no run)
bool PanelEnterMQ(Machine& m);             // ENTER M-Q (power, MANUAL, no run)
bool PanelEnterInstruction(Machine& m);    // ENTER INSTRUCTION (power, MANUAL, no run)

// LOAD (power, AUTOMATIC, no run): selects the unit of the load selector,
// copies one word to the entry switches' address and sets ic = 0; the log
// says so, and says when the switches are not at 0. The caller then
// presses START. Entry values above 4095 use their address part only. Tape
// 1 first has its open record ended and is rewound. When the first read
// finds no word (no deck, nothing mounted, end of file or record) the
// reason is logged, ic is left as it was and false is returned: nothing is
// to be started.
bool PanelLoadPrepare(Machine& m);

// START's checks: false (with "Can't start - power is off") when power is
// off, false when a worker is already running (ignored), true when a run
// may be started (the worker claim is then held: start RunMachine or call
// ReleaseWorker).
bool PanelStartClaim(Machine& m);

// MULTIPLE STEP (power, MANUAL, no run; else logged why): one instruction from ic, as a run
// executes it (trace, watchpoints, the STOP line; a STOP, divide check or
// copy check ends it as it ends a run).
bool PanelMultipleStep(Machine& m);
// HALF STEP (power, MANUAL, no run; else logged why): the first press reads the instruction
// at ic into ir and advances ic (INSTR. TIME lit); the second executes it
// (EXEC. TIME lit). Any other operation that uses ic or ir first puts ic
// back on an instruction read but not executed.
bool PanelHalfStep(Machine& m);

// True while the power is on.
bool MachinePowered(Machine& m);

// Switches: the mode switch (MANUAL stops a run between two instructions
// and waits for its worker to end), one entry switch by its label, one sense
// switch by its label ("1" to "6"), and the load selector.
void PanelSetManualMode(Machine& m, bool manual);
void PanelSetEntrySwitch(Machine& m, bool mqBank, const char* label, bool down);
void PanelSetSenseSwitch(Machine& m, const char* label, bool down);
void PanelSetLoadSelector(Machine& m, int position);

// Everything the operator's panel shows, copied under machine access in
// one go: the lamps (with their glow during a run) and the positions of
// every switch and of the knob. The panel draws itself from this alone and
// keeps no machine state of its own, so whatever changes the machine (a
// click, Open Machine, a debugger client) shows at the next refresh.
struct PanelSnapshot {
  unsigned senseLights;   // light 1 × 8 + light 2 × 4 + light 3 × 2 + light 4
  uint64_t accumulator;   // sign << 37 | 37-bit magnitude
  uint64_t mq;
  uint64_t mr;
  uint32_t ic;
  uint32_t ir;
  bool ioIndicator, overflow, programStop, ready, operating, manualMode, power;
  bool instrTime, execTime;   // the two halves of a half step
  unsigned checks;        // copyCheck × 16 + tapeCheck × 8 + divideCheck × 4
  // The switches: entry banks by index (0 = "S", k = switch k) and the six
  // sense switches (index 0 = switch 1), true when down; the load selector
  // (0 CARD, 1 TAPE, 2 DRUM).
  bool instructionEntry[18];
  bool mqEntry[18];
  bool senseSwitches[6];
  int loadSelector;
  // During a run: each lamp's level (0 to kLampLevels - 1) over the samples
  // since the last reading, laid out as the glow words (core/glow.h). False
  // when the machine is stopped or nothing was sampled yet: the lamps above
  // are then the exact state.
  bool glowing;
  uint8_t levels[kGlowWords][64];
};
// Takes the glow's samples, which start afresh.
PanelSnapshot ReadPanelSnapshot(Machine& m);
// The snapshot's earlier names, from when it held the lamps alone.
using PanelLamps = PanelSnapshot;
inline PanelSnapshot ReadPanelLamps(Machine& m) { return ReadPanelSnapshot(m); }

// The worker's sample of the lamps for their glow, at the end of a burst.
void SampleLampGlow(Machine& m);
