// The eight input-output instructions, the machine's side of them.
//
// READ, READB, WRITE, WRITEEF, REWIND and SETDR pass their address to the
// units. SENSE is the machine's own: the sense lights and switches. COPY
// moves one word between memory and the selected unit: the operand and the
// store rule are the machine's, the end of a record or a file reaches the
// program as a skip (two instructions or one), and a COPY with nothing
// ready raises COPY CHECK.
#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "core/unit_bus.h"

void RaiseCopyCheck(Machine& m, const char* message) {
  m.copyCheck = true;
  m.log.Print("%s", message);
  StopMachine(m);
}

namespace {

void SkipInstructions(Machine& m, uint32_t count) { m.ic = (m.ic + count) & kAddressMask; }

void Sense(Machine& m, uint32_t address) {
  if (address == 64) {
    for (bool& light : m.senseLights) light = false;
  } else if (address >= 65 && address <= 68) {
    m.senseLights[address - 65] = true;
  } else if (address >= 69 && address <= 74) {
    if (m.senseSwitches[address - 69]) SkipInstructions(m, 1);
  }
}

// A word read from a unit: a minus COPY to an even address takes the whole
// word; otherwise the word's right half lands in the left half-word at the
// address. MQ receives what was stored.
void StoreUnitWord(Machine& m, uint64_t word, bool fullWord, uint32_t address) {
  const bool whole = fullWord && (address & 1) == 0;
  m.mq = UnpackWord(whole ? word : (word & kHwordMask) << 18);
  StoreRegister(m, m.mq, fullWord ? 1 : 0, address);
}

void Copy(Machine& m, bool fullWord, uint32_t address) {
  UnitBus* units = m.units.get();
  switch (units ? units->SelectedState() : CopyState::kNoUnit) {
    case CopyState::kNoUnit:
      RaiseCopyCheck(m, "*** Copy check\n");
      return;
    case CopyState::kNotReady:
      RaiseCopyCheck(m, "*** Copy check - not ready\n");
      return;
    case CopyState::kWriting:
      // The operand by the size rule, through MR into MQ, out as a unit word.
      ReadOperand(m, fullWord ? 1 : 0, address);
      m.mq = m.mr;
      units->WriteWord(PackWord(m.mr.sign, m.mr.magnitude));
      return;
    case CopyState::kReading:
      break;
  }
  const UnitTransfer got = units->ReadWord();
  switch (got.kind) {
    case UnitTransfer::kWord: StoreUnitWord(m, got.word, fullWord, address); break;
    case UnitTransfer::kEndOfFile: SkipInstructions(m, 1); break;
    case UnitTransfer::kEndOfRecord: SkipInstructions(m, 2); break;
    case UnitTransfer::kNoWord: break;
  }
}

}  // namespace

void ExecuteInputOutput(Machine& m, uint32_t op, uint32_t sign, uint32_t address) {
  UnitBus* units = m.units.get();
  switch (op) {
    case OP_SENSE: Sense(m, address); return;
    case OP_COPY: Copy(m, sign != 0, address); return;
    default: break;
  }
  if (units == nullptr) return;  // a machine without units: selections find nothing
  switch (op) {
    case OP_READ: units->SelectForReading(address, false); break;
    case OP_READB: units->SelectForReading(address, true); break;
    case OP_WRITE: units->SelectForWriting(address); break;
    case OP_WRITEEF: units->WriteEndOfFile(address); break;
    case OP_REWIND: units->Rewind(address); break;
    case OP_SETDR: units->SetDrumAddress(address); break;
    default: break;
  }
}
