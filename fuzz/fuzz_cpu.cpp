// The instruction cycle over a random memory image. The input gives the
// registers, the switches and then memory, three bytes a cell; the machine
// runs from the given ic for a bounded number of instructions with every
// unit selectable: a small deck in the reader, scratch tapes on all four
// tape units, drums created by their first WRITE, punch and printer.
// The invariants are checked after every instruction. With flag 16 the
// image first runs twice on machines without units: in bursts of the fast
// cycle and one instruction at a time by the plain instruction set, which
// must agree to the bit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/instruction_set.h"
#include "core/panel.h"
#include "fuzz/fuzz_common.h"
#include "io/unit_word.h"

namespace {

constexpr uint64_t kInstructionLimit = 5000;

void CheckRegisters(Machine& m) {
  if (m.ic >= kMemorySize || m.ac.magnitude > kAcMagnitudeMask ||
      m.mq.magnitude > kMagnitudeMask || m.mr.magnitude > kMagnitudeMask ||
      m.ac.sign > 1 || m.mq.sign > 1 || m.mr.sign > 1) {
    fuzz::CheckMachine(m);  // reports and aborts
    std::abort();
  }
}

// The fast cycle against the plain instruction set from m's state.
void CompareCycles(const Machine& m) {
  Machine fast, plain;
  for (Machine* each : {&fast, &plain}) {
    std::memcpy(each->memory, m.memory, sizeof m.memory);
    each->ic = m.ic;
    each->ac = m.ac;
    each->mq = m.mq;
    each->mr = m.mr;
    each->overflow = m.overflow;
    each->power = true;
    each->running = true;
    std::memcpy(each->senseSwitches, m.senseSwitches, sizeof m.senseSwitches);
  }
  uint64_t fastCharge = 0;
  const uint64_t fastRan = RunBurst(fast, kInstructionLimit, &fastCharge);
  uint64_t plainCharge = 0;
  const uint64_t plainRan = RunPlain(plain, kInstructionLimit, &plainCharge);
  const bool same =
      fastRan == plainRan && fastCharge == plainCharge && fast.ic == plain.ic &&
      fast.ir == plain.ir && fast.ac.sign == plain.ac.sign &&
      fast.ac.magnitude == plain.ac.magnitude && fast.mq.sign == plain.mq.sign &&
      fast.mq.magnitude == plain.mq.magnitude && fast.mr.sign == plain.mr.sign &&
      fast.mr.magnitude == plain.mr.magnitude && fast.overflow == plain.overflow &&
      fast.divideCheck == plain.divideCheck && fast.copyCheck == plain.copyCheck &&
      std::memcmp(fast.senseLights, plain.senseLights, sizeof fast.senseLights) == 0 &&
      std::memcmp(fast.memory, plain.memory, sizeof fast.memory) == 0;
  if (!same) {
    std::fprintf(stderr,
                 "fast and plain cycles differ after %llu/%llu instructions: ic %u/%u "
                 "ac %u:%llo/%u:%llo mq %u:%llo/%u:%llo\n",
                 (unsigned long long)fastRan, (unsigned long long)plainRan, fast.ic, plain.ic,
                 fast.ac.sign, (unsigned long long)fast.ac.magnitude, plain.ac.sign,
                 (unsigned long long)plain.ac.magnitude, fast.mq.sign,
                 (unsigned long long)fast.mq.magnitude, plain.mq.sign,
                 (unsigned long long)plain.mq.magnitude);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World world;
  Machine& m = world.m;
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
  for (int unit = 1; unit <= 4; ++unit) world.units.MountScratch(unit);

  {
    MachineAccess access(m);
    m.ac = UnpackWord(input.ConsumeIntegral<uint64_t>());
    m.ac.magnitude |= static_cast<uint64_t>(flags >> 6) << 35;  // P and Q
    m.mq = UnpackWord(input.ConsumeIntegral<uint64_t>());
    m.ic = input.ConsumeIntegral<uint16_t>() & kAddressMask;
    m.overflow = flags & 1;
    for (bool& sw : m.senseSwitches) sw = input.ConsumeBool();
    for (bool& sw : m.instructionEntry) sw = input.ConsumeBool();
    // Integers came from the end of the input; memory is its front.
    const std::vector<uint8_t> image = input.ConsumeRemainingBytes<uint8_t>();
    for (size_t i = 0; i + 2 < image.size() && i / 3 < kMemorySize; i += 3) {
      m.memory[i / 3] =
          (uint32_t{image[i]} << 16 | uint32_t{image[i + 1]} << 8 | image[i + 2]) & kHwordMask;
    }
  }

  if (flags & 16) CompareCycles(m);

  if (flags & 2) {
    // ENTER INSTRUCTION and MEMORY DISPLAY from the entry switches.
    PanelSetManualMode(m, true);
    PanelEnterInstruction(m);
    PanelMemoryDisplay(m);
    PanelSetManualMode(m, false);
    CheckRegisters(m);
  }

  // The run loop's body, one instruction at a time, with the checks.
  {
    MachineAccess access(m);
    m.stopped = false;
    m.running = true;
    for (uint64_t n = 0; n < kInstructionLimit && !m.stopped; ++n) {
      m.ir = m.memory[m.ic & kAddressMask];
      ExecuteInstruction(m, false);
      CheckRegisters(m);
    }
    if (!m.stopped) StopMachine(m);
    world.units.EndOfRun();
  }
  fuzz::CheckMachine(m);
  if (flags & 4) {
    // The same image once more through the worker's own loop.
    fuzz::RunBounded(m, kInstructionLimit);
    fuzz::CheckMachine(m);
  }
  if (flags & 8) DumpMemory(m);
  m.log.Take();
  return 0;
}
