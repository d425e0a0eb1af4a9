// The instruction cycle over a random memory image. The input gives the
// registers, the switches and then memory, three bytes a cell; the machine
// runs from the given ic for a bounded number of instructions with every
// unit selectable: a small deck in the reader, scratch tapes on all four
// tape units, drums created by their first WRITE, punch and printer.
// The invariants are checked after every instruction.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/panel.h"
#include "fuzz/fuzz_common.h"
#include "io/unit_word.h"

namespace {

constexpr uint64_t kInstructionLimit = 5000;

void CheckRegisters() {
  if (Machine.ic >= kMemorySize || Machine.ac.magnitude > kAcMagnitudeMask ||
      Machine.mq.magnitude > kMagnitudeMask || Machine.mr.magnitude > kMagnitudeMask ||
      Machine.ac.sign > 1 || Machine.mq.sign > 1 || Machine.mr.sign > 1) {
    fuzz::CheckMachine();  // reports and aborts
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Silence();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResetWorld();
  FuzzedDataProvider input(data, size);
  const uint8_t flags = input.ConsumeIntegral<uint8_t>();

  // Two cards of counting words for the reader.
  std::string deck;
  for (uint64_t w = 0; w < 48; ++w) {
    unsigned char bytes[8];
    EncodeUnitWord(w * 0x1234567ULL & 0xfffffffffULL, bytes);
    deck.append(reinterpret_cast<char*>(bytes), 8);
  }
  fuzz::WriteFile(fuzz::Media() + "/card-reader.deck", deck);
  for (unsigned unit = 1; unit <= 4; ++unit) MediaPath(unit, true);

  {
    MachineAccess access;
    Machine.ac = UnpackWord(input.ConsumeIntegral<uint64_t>());
    Machine.ac.magnitude |= static_cast<uint64_t>(flags >> 6) << 35;  // P and Q
    Machine.mq = UnpackWord(input.ConsumeIntegral<uint64_t>());
    Machine.ic = input.ConsumeIntegral<uint16_t>() & kAddressMask;
    Machine.overflow = flags & 1;
    for (bool& sw : Machine.senseSwitches) sw = input.ConsumeBool();
    for (bool& sw : Machine.instructionEntry) sw = input.ConsumeBool();
    // Integers came from the end of the input; memory is its front.
    const std::vector<uint8_t> image = input.ConsumeRemainingBytes<uint8_t>();
    for (size_t i = 0; i + 2 < image.size() && i / 3 < kMemorySize; i += 3) {
      Machine.memory[i / 3] =
          (uint32_t{image[i]} << 16 | uint32_t{image[i + 1]} << 8 | image[i + 2]) & kHwordMask;
    }
  }

  if (flags & 2) {
    // ENTER INSTRUCTION and MEMORY DISPLAY from the entry switches.
    PanelSetManualMode(true);
    PanelEnterInstruction();
    PanelMemoryDisplay();
    PanelSetManualMode(false);
    CheckRegisters();
  }

  // The run loop's body, one instruction at a time, with the checks.
  {
    MachineAccess access;
    Machine.stopped = false;
    Machine.running = true;
    for (uint64_t n = 0; n < kInstructionLimit && !Machine.stopped; ++n) {
      Machine.ir = Machine.memory[Machine.ic & kAddressMask];
      ExecuteInstruction(false);
      CheckRegisters();
    }
    if (!Machine.stopped) StopMachine();
    EndOfRunFlush();
  }
  fuzz::CheckMachine();
  if (flags & 4) {
    // The same image once more through the worker's own loop.
    fuzz::RunBounded(kInstructionLimit);
    fuzz::CheckMachine();
  }
  if (flags & 8) DumpMemory();
  TakePendingLog();
  return 0;
}
