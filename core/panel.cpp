// What the operator's controls do to the machine.
#include "core/panel.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/debug.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"

uint32_t EntryBankValue(const bool bank[18]) {
  uint32_t value = 0;
  for (int k = 0; k < 18; ++k) {
    if (bank[k]) value |= 1u << (17 - k);
  }
  return value;
}

// A half step in progress ends when any other operation changes ic or ir:
// ic goes back to the instruction that was read, which has not run yet.
static void EndHalfStep(Machine& m) {
  DebugState& d = m.debug;
  if (d.halfStep == HalfStepPhase::kInstructionRead) m.ic = d.halfStepLocation;
  d.halfStep = HalfStepPhase::kNone;
}

bool PanelReset(Machine& m) {
  // The machine stops between two instructions and its worker ends before
  // the registers are reset: READY never lights while a program runs.
  if (!MachinePowered(m)) return false;
  StopAndWait(m);
  MachineAccess access(m);
  if (!m.power) return false;
  // A run a debugger's stop left is over: its units' work is finished.
  FinishUnitWork(m);
  m.debug.halfStep = HalfStepPhase::kNone;
  ResetRegisters(m);
  return true;
}

bool MachinePowered(Machine& m) {
  MachineAccess access(m);
  return m.power;
}

bool PanelResetAndClear(Machine& m) {
  if (!MachinePowered(m)) return false;
  StopAndWait(m);
  MachineAccess access(m);
  if (!m.power) return false;
  FinishUnitWork(m);
  m.debug.halfStep = HalfStepPhase::kNone;
  ResetAndClear(m);
  return true;
}

// Power on and off both pass through a clear to all ones and then zero the
// memory, as the machine did: the log reports the clear and then what
// memory holds.
static void ClearThenZeroMemory(Machine& m) {
  ResetAndClear(m);
  std::memset(m.memory, 0, sizeof m.memory);
  m.log.Print("Memory set to zeros\n");
}

bool PanelPowerOn(Machine& m) {
  MachineAccess access(m);
  if (m.power) {
    m.log.Debug("power on ignored\n");
    return false;
  }
  ClearThenZeroMemory(m);
  m.log.Print("Power is %s\n", "on");
  m.power = true;
  return true;
}

bool PanelPowerOff(Machine& m) {
  if (!MachinePowered(m)) return false;
  // A run stops between two instructions and its worker ends first: its
  // "Stopped" and end-of-run flushes come before the power goes.
  const bool wasRunning = StopAndWait(m);
  MachineAccess access(m);
  if (!m.power) return false;
  if (!wasRunning) StopMachine(m);
  FinishUnitWork(m);
  m.debug.halfStep = HalfStepPhase::kNone;
  ClearThenZeroMemory(m);
  m.log.Print("Power is %s\n", "off");
  m.power = false;
  return true;
}

static bool Refused(Machine& m, const char* verb, bool needsManual);

bool PanelMemoryDisplay(Machine& m) {
  MachineAccess access(m);
  if (Refused(m, "display memory", true)) return false;
  const uint32_t address = EntryBankValue(m.instructionEntry) & 0xffe;
  ReadOperand(m, 1, address);
  m.log.Print("Memory at location is %d 0%llo\n", static_cast<int>(m.mr.sign),
           static_cast<unsigned long long>(m.mr.magnitude));
  return true;
}

bool PanelEnterMQ(Machine& m) {
  MachineAccess access(m);
  if (Refused(m, "enter M-Q", true)) return false;
  const uint32_t v = EntryBankValue(m.mqEntry);
  m.mq.sign = HwordSign(v);
  m.mq.magnitude = static_cast<uint64_t>(v & 0x1ffff) << 18;
  return true;
}

bool PanelEnterInstruction(Machine& m) {
  MachineAccess access(m);
  if (Refused(m, "enter an instruction", true)) return false;
  EndHalfStep(m);
  m.ir = EntryBankValue(m.instructionEntry);
  ExecuteInstruction(m, true);
  StopMachine(m);
  return true;
}

// Why an operation that needs power, a mode and no run is refused, or null
// when it may go on.
static const char* Refusal(Machine& m, bool needsManual) {
  if (!m.power) return "power is off";
  if (m.manualMode != needsManual) {
    return needsManual ? "the machine is in AUTOMATIC" : "the machine is in MANUAL";
  }
  if (WorkerActive(m)) return "a program is running";
  return nullptr;
}

// Logs the refusal, with `verb` naming the operation as START's messages do.
static bool Refused(Machine& m, const char* verb, bool needsManual) {
  const char* why = Refusal(m, needsManual);
  if (why == nullptr) return false;
  m.log.Print("Can't %s - %s\n", verb, why);
  return true;
}

bool PanelLoadPrepare(Machine& m) {
  MachineAccess access(m);
  // LOAD during a run would read into the running program's memory and
  // set its ic: a second click of a double click must not do that.
  if (Refused(m, "load", false)) return false;
  // LOAD begins new work: what a debugger's stop left half made is
  // finished first.
  FinishUnitWork(m);
  // The card reader, tape 1 and drum 1.
  static const uint32_t kLoadUnits[3] = {2048, 256, 128};
  const int selector = m.loadSelector;
  const uint32_t unit = kLoadUnits[(selector >= 0 && selector <= 2) ? selector : 0];
  // The switches give 18 bits but memory has 4096 cells: the address part
  // names the cell, as it does in every instruction.
  const uint32_t v = EntryBankValue(m.instructionEntry) & kAddressMask;
  // A load that reads nothing leaves ic (and a half step) as they were.
  const uint32_t ic = m.ic;
  // A tape is read from its start, also when a run left it being written.
  if (unit == 256 && m.units) m.units->EndRecordAndRewind(unit);
  ExecuteInputOutput(m, OP_READ, 0, unit);
  // The COPY skips when it finds no word: that shows in ic.
  m.ic = 0;
  ExecuteInputOutput(m, OP_COPY, 1, v);
  const char* failure = m.copyCheck ? "unit not ready"
                        : m.ic == 1 ? "end of file"
                        : m.ic == 2 ? "end of record"
                                    : nullptr;
  m.ic = ic;
  if (failure != nullptr) {
    // Memory holds no program from the unit: nothing is started.
    m.log.Print("*** Load failed (read %u: %s)\n", unit, failure);
    return false;
  }
  EndHalfStep(m);
  m.ic = 0;
  // The run always starts at 0; switches set for something else (an
  // address for the debugger, say) put the first word elsewhere.
  m.log.Print("Load (read %u; copy %u; tr 0)\n", unit, v);
  if (v != 0) {
    m.log.Print("Load: the INSTRUCTION ENTRY switches are at %u, so the first word went to "
                "%u, not 0; the run starts at 0\n", v, v);
  }
  return true;
}

bool PanelStartClaim(Machine& m) {
  MachineAccess access(m);
  if (!m.power) {
    m.log.Print("Can't start - power is off\n");
    return false;
  }
  // In MANUAL the machine stays stopped: the operator steps it.
  if (m.manualMode) {
    m.log.Print("Can't start - the machine is in MANUAL\n");
    return false;
  }
  // One worker per machine: START during a run is ignored.
  if (!ClaimWorker(m)) return false;
  EndHalfStep(m);
  return true;
}

void PanelSetManualMode(Machine& m, bool manual) {
  // MANUAL stops a run between two instructions, memory and registers
  // kept; START in AUTOMATIC goes on at ic.
  if (manual) StopAndWait(m);
  MachineAccess access(m);
  m.manualMode = manual;
}

// Both steps need power, MANUAL and no run, and say which is missing; the
// worker claim keeps a START out while the step runs.
static bool ClaimStep(Machine& m, const char* verb) {
  return !Refused(m, verb, true) && ClaimWorker(m);
}

bool PanelMultipleStep(Machine& m) {
  MachineAccess access(m);
  if (!ClaimStep(m, "step")) return false;
  EndHalfStep(m);
  StepInstruction(m, true);
  ReportStopPlace(m);
  ReleaseWorker(m);
  return true;
}

bool PanelHalfStep(Machine& m) {
  MachineAccess access(m);
  if (!ClaimStep(m, "half step")) return false;
  DebugState& d = m.debug;
  if (d.halfStep != HalfStepPhase::kInstructionRead) {
    // Instruction time: the instruction at ic into ir, ic to the next.
    d.halfStepLocation = m.ic;
    m.ir = m.memory[m.ic & kAddressMask] & kHwordMask;
    m.ic = (m.ic + 1) & kAddressMask;
    d.halfStep = HalfStepPhase::kInstructionRead;
  } else {
    // Execution time: the instruction in ir runs from its own location.
    m.ic = d.halfStepLocation;
    StepInstruction(m, false);
    d.halfStep = HalfStepPhase::kExecuted;
  }
  ReportStopPlace(m);
  ReleaseWorker(m);
  return true;
}

static int SwitchIndex(const char* label) {
  if (label == nullptr) return -1;
  if (std::strcmp(label, "S") == 0) return 0;
  char* end = nullptr;
  const long n = std::strtol(label, &end, 10);
  if (end == label || *end != '\0' || n < 0) return -1;
  return static_cast<int>(n);
}

void PanelSetEntrySwitch(Machine& m, bool mqBank, const char* label, bool down) {
  const int index = SwitchIndex(label);
  if (index < 0 || index >= 18) return;
  MachineAccess access(m);
  (mqBank ? m.mqEntry : m.instructionEntry)[index] = down;
}

void PanelSetSenseSwitch(Machine& m, const char* label, bool down) {
  const int index = SwitchIndex(label) - 1;
  if (index < 0 || index > 5) return;
  MachineAccess access(m);
  m.senseSwitches[index] = down;
}

void PanelSetLoadSelector(Machine& m, int position) {
  if (position < 0 || position > 2) return;
  MachineAccess access(m);
  m.loadSelector = position;
}

PanelSnapshot ReadPanelSnapshot(Machine& m) {
  MachineAccess access(m);
  PanelSnapshot lamps{};
  lamps.senseLights = (m.senseLights[0] ? 8 : 0) | (m.senseLights[1] ? 4 : 0) |
                      (m.senseLights[2] ? 2 : 0) | (m.senseLights[3] ? 1 : 0);
  lamps.accumulator = (static_cast<uint64_t>(m.ac.sign) << 37) |
                      (m.ac.magnitude & kAcMagnitudeMask);
  lamps.mq = (static_cast<uint64_t>(m.mq.sign) << 37) | m.mq.magnitude;
  lamps.mr = (static_cast<uint64_t>(m.mr.sign) << 37) | m.mr.magnitude;
  lamps.ic = m.ic;
  lamps.ir = static_cast<uint32_t>(m.ir);
  lamps.ioIndicator = m.ioIndicator;
  lamps.overflow = m.overflow;
  lamps.programStop = m.stopped;
  lamps.ready = !m.running && m.power;
  lamps.operating = m.running;
  lamps.manualMode = m.manualMode;
  lamps.power = m.power;
  lamps.instrTime = m.debug.halfStep == HalfStepPhase::kInstructionRead;
  lamps.execTime = m.debug.halfStep == HalfStepPhase::kExecuted;
  lamps.checks = (m.copyCheck ? 16 : 0) | (m.tapeCheck ? 8 : 0) |
                 (m.divideCheck ? 4 : 0);
  std::memcpy(lamps.instructionEntry, m.instructionEntry, sizeof lamps.instructionEntry);
  std::memcpy(lamps.mqEntry, m.mqEntry, sizeof lamps.mqEntry);
  std::memcpy(lamps.senseSwitches, m.senseSwitches, sizeof lamps.senseSwitches);
  lamps.loadSelector = (m.loadSelector >= 0 && m.loadSelector <= 2) ? m.loadSelector : 0;
  LampGlow& glow = m.glow;
  lamps.glowing = m.running && glow.samples != 0;
  if (lamps.glowing) {
    for (int w = 0; w < kGlowWords; ++w) {
      for (int bit = 0; bit < 64; ++bit) {
        lamps.levels[w][bit] = static_cast<uint8_t>(LampLevel(GlowCount(glow, w, bit), glow.samples));
      }
    }
  }
  GlowReset(glow);
  return lamps;
}

void SampleLampGlow(Machine& m) {
  const uint64_t lamps[kGlowWords] = {
      (static_cast<uint64_t>(m.ac.sign) << 37) | (m.ac.magnitude & kAcMagnitudeMask),
      (static_cast<uint64_t>(m.mq.sign) << 37) | m.mq.magnitude,
      (static_cast<uint64_t>(m.mr.sign) << 37) | m.mr.magnitude,
      (uint64_t{m.ic} << kGlowIcBit) | ((m.ir & kHwordMask) << kGlowIrBit) |
          (uint64_t{m.senseLights[0] ? 8u : 0u} << kGlowSenseBit) |
          (uint64_t{m.senseLights[1] ? 4u : 0u} << kGlowSenseBit) |
          (uint64_t{m.senseLights[2] ? 2u : 0u} << kGlowSenseBit) |
          (uint64_t{m.senseLights[3] ? 1u : 0u} << kGlowSenseBit) |
          (uint64_t{m.ioIndicator} << kGlowIoBit) | (uint64_t{m.overflow} << kGlowOverflowBit)};
  GlowAdd(m.glow, lamps);
  m.glow.countdown = m.glow.stride;
}
