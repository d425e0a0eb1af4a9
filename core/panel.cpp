// What the operator's controls do to the machine.
#include "core/panel.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/units.h"

uint32_t EntryBankValue(const bool bank[18]) {
  uint32_t value = 0;
  for (int k = 0; k < 18; ++k) {
    if (bank[k]) value |= 1u << (17 - k);
  }
  return value;
}

bool PanelReset() {
  MachineAccess access;
  if (!Machine.power) return false;
  ResetRegisters();
  return true;
}

bool PanelResetAndClear() {
  MachineAccess access;
  if (!Machine.power) return false;
  ResetAndClear();
  return true;
}

// Power on and off both pass through a clear to all ones and then zero the
// memory, as the machine did: the log reports the clear, memory ends zero.
static void ClearThenZeroMemory() {
  ResetAndClear();
  std::memset(Machine.memory, 0, sizeof Machine.memory);
}

bool PanelPowerOn() {
  MachineAccess access;
  if (Machine.power) {
    DebugPrint("power on ignored\n");
    return false;
  }
  ClearThenZeroMemory();
  LogPrint("Power is %s\n", "on");
  Machine.power = true;
  return true;
}

bool PanelPowerOff() {
  MachineAccess access;
  if (!Machine.power) return false;
  StopMachine();
  // The reset clears the stop flag again; a worker still running then
  // fetches from zeroed memory, a plus STOP 0, and ends there.
  ClearThenZeroMemory();
  LogPrint("Power is %s\n", "off");
  Machine.power = false;
  return true;
}

bool PanelMemoryDisplay() {
  MachineAccess access;
  if (!Machine.power || !Machine.manualMode) return false;
  const uint32_t address = EntryBankValue(Machine.instructionEntry) & 0xffe;
  ReadOperand(1, address);
  LogPrint("Memory at location is %d 0%llo\n", static_cast<int>(Machine.mr.sign),
           static_cast<unsigned long long>(Machine.mr.magnitude));
  return true;
}

bool PanelEnterMQ() {
  MachineAccess access;
  if (!Machine.power || !Machine.manualMode) return false;
  const uint32_t v = EntryBankValue(Machine.mqEntry);
  Machine.mq.sign = HwordSign(v);
  Machine.mq.magnitude = static_cast<uint64_t>(v & 0x1ffff) << 18;
  return true;
}

bool PanelEnterInstruction() {
  MachineAccess access;
  if (!Machine.power || !Machine.manualMode) return false;
  Machine.ir = EntryBankValue(Machine.instructionEntry);
  ExecuteInstruction(true);
  StopMachine();
  return true;
}

bool PanelLoadPrepare() {
  MachineAccess access;
  if (!Machine.power || Machine.manualMode) return false;
  static const uint32_t kLoadUnits[3] = {kReaderAddress, kTapeBase, kDrumBase};
  const int selector = Machine.loadSelector;
  const uint32_t unit = kLoadUnits[(selector >= 0 && selector <= 2) ? selector : 0];
  // The switches give 18 bits but memory has 4096 cells: the address part
  // names the cell, as it does in every instruction.
  const uint32_t v = EntryBankValue(Machine.instructionEntry) & kAddressMask;
  SelectForReading(unit, false);
  CopyWord(true, v);
  Machine.ic = 0;
  LogPrint("Load (read %u; copy %u; tr %u)\n", unit, v, v);
  return true;
}

bool PanelStartClaim() {
  MachineAccess access;
  if (!Machine.power) {
    LogPrint("Can't start - power is off\n");
    return false;
  }
  // One worker per machine: START during a run is ignored.
  return ClaimWorker();
}

void PanelSetManualMode(bool manual) {
  MachineAccess access;
  Machine.manualMode = manual;
}

static int SwitchIndex(const char* label) {
  if (label == nullptr) return -1;
  if (std::strcmp(label, "S") == 0) return 0;
  char* end = nullptr;
  const long n = std::strtol(label, &end, 10);
  if (end == label || *end != '\0' || n < 0) return -1;
  return static_cast<int>(n);
}

void PanelSetEntrySwitch(bool mqBank, const char* label, bool down) {
  const int index = SwitchIndex(label);
  if (index < 0 || index >= 18) return;
  MachineAccess access;
  (mqBank ? Machine.mqEntry : Machine.instructionEntry)[index] = down;
}

void PanelSetSenseSwitch(const char* label, bool down) {
  const int index = SwitchIndex(label) - 1;
  if (index < 0 || index > 5) return;
  MachineAccess access;
  Machine.senseSwitches[index] = down;
}

void PanelSetLoadSelector(int position) {
  if (position < 0 || position > 2) return;
  MachineAccess access;
  Machine.loadSelector = position;
}

PanelLamps ReadPanelLamps() {
  MachineAccess access;
  PanelLamps lamps;
  lamps.senseLights = (Machine.senseLights[0] ? 8 : 0) | (Machine.senseLights[1] ? 4 : 0) |
                      (Machine.senseLights[2] ? 2 : 0) | (Machine.senseLights[3] ? 1 : 0);
  lamps.accumulator = (static_cast<uint64_t>(Machine.ac.sign) << 37) |
                      (Machine.ac.magnitude & kAcMagnitudeMask);
  lamps.mq = (static_cast<uint64_t>(Machine.mq.sign) << 37) | Machine.mq.magnitude;
  lamps.mr = (static_cast<uint64_t>(Machine.mr.sign) << 37) | Machine.mr.magnitude;
  lamps.ic = Machine.ic;
  lamps.ir = static_cast<uint32_t>(Machine.ir);
  lamps.ioIndicator = Machine.ioIndicator;
  lamps.overflow = Machine.overflow;
  lamps.programStop = Machine.stopped;
  lamps.ready = !Machine.running && Machine.power;
  lamps.operating = Machine.running;
  lamps.manualMode = Machine.manualMode;
  lamps.power = Machine.power;
  lamps.checks = (Machine.copyCheck ? 16 : 0) | (Machine.tapeCheck ? 8 : 0) |
                 (Machine.divideCheck ? 4 : 0);
  return lamps;
}
