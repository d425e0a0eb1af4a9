// The units behind COPY over random media: a card deck in the reader, a
// saved tape on unit 1, a scratch tape on unit 2, a folder mounted by
// mistake on unit 3, a drum file on drum 1, run by a random program of
// input-output instructions (with a LOAD and the deck listing now and
// then). The files must come out whole: the reader's deck untouched, the
// punch's file whole cards, tapes and drums whole words when they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/panel.h"
#include "fuzz/fuzz_common.h"
#include "tools/decks.h"

namespace {

// Addresses worth choosing: every unit, the sense addresses, a few others.
constexpr uint32_t kAddresses[] = {128, 129, 130, 131, 256, 257, 258, 259, 512,
                                   1024, 2048, 64,  65,  69,  74,  0,   1,   4094};

// Two bytes: a (op in the low three bits, sign, kind in the high four) and b.
uint32_t NextInstruction(uint8_t a, uint8_t b) {
  const uint32_t sign = (a >> 3) & 1;
  // Mostly input-output instructions; now and then a transfer, so that
  // loops and skips matter, or a STOP, which ends a run.
  uint32_t op = OP_READ + (a & 7);
  if ((a >> 4) == 15) op = (b & 1) ? OP_TR : OP_STOP;
  uint32_t address;
  if (op == OP_COPY || op == OP_TR || op == OP_STOP || (a >> 4) >= 12) {
    address = (static_cast<uint32_t>(a & 0xf0) << 4 | b) & kAddressMask;
  } else {
    address = kAddresses[b % (sizeof kAddresses / sizeof kAddresses[0])];
  }
  return Instr(sign, op, address);
}

size_t FileSize(const std::string& path) { return fuzz::ReadFile(path).size(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World world;
  Machine& m = world.m;
  Units& units = world.units;
  FuzzedDataProvider input(data, size);
  // Integers come from the end of the input, the files and the program
  // from its front.
  const uint8_t flags = input.ConsumeIntegral<uint8_t>();
  const uint8_t senses = input.ConsumeIntegral<uint8_t>();

  const std::string deck = fuzz::Media() + "/card-reader.deck";
  const std::string tape = fuzz::Work() + "/saved.tape";
  const std::string drum = fuzz::Media() + "/drum-1.drum";
  const std::string deckBytes = input.ConsumeRandomLengthString(4096);
  const std::string tapeBytes = input.ConsumeRandomLengthString(4096);
  const std::string drumBytes = input.ConsumeRandomLengthString(4096);
  fuzz::WriteFile(deck, deckBytes);
  fuzz::WriteFile(tape, tapeBytes);
  if (flags & 1) fuzz::WriteFile(drum, drumBytes);

  units.MountSaved(1, tape);
  units.MountScratch(2);
  units.MountSaved(3, fuzz::Work());

  {
    MachineAccess access(m);
    const std::vector<uint8_t> program = input.ConsumeRemainingBytes<uint8_t>();
    for (size_t i = 0; i + 1 < program.size() && i / 2 < 1024; i += 2) {
      m.memory[i / 2] = NextInstruction(program[i], program[i + 1]);
    }
    for (int k = 0; k < 6; ++k) m.senseSwitches[k] = (senses >> k) & 1;
  }

  if (flags & 2) {
    PanelSetLoadSelector(m, (flags >> 2) % 3);
    PanelLoadPrepare(m);
    fuzz::CheckMachine(m);
  }
  fuzz::RunBounded(m, 3000);
  fuzz::CheckMachine(m);
  if (flags & 0x10) {
    // A second run goes on where the files stand.
    {
      MachineAccess access(m);
      m.ic = 0;
    }
    fuzz::RunBounded(m, 3000);
    fuzz::CheckMachine(m);
  }
  if (flags & 0x20) m.log.Append(DeckListing(deck));
  m.log.Take();

  const size_t punched = FileSize(fuzz::Media() + "/card-punch.deck");
  units.CloseAll();
  if (fuzz::ReadFile(deck) != deckBytes) {
    std::fprintf(stderr, "the reader's deck changed\n");
    std::abort();
  }
  if (punched % 192 != 0) {
    std::fprintf(stderr, "the punch's file is %zu bytes, not whole cards\n", punched);
    std::abort();
  }
  for (const std::string& path : {tape, fuzz::Media() + "/scratch-2.tape", drum}) {
    const bool wasWhole = path != tape || tapeBytes.size() % 8 == 0;
    const bool drumWasWhole = path != drum || !(flags & 1) || drumBytes.size() % 8 == 0;
    const size_t now = FileSize(path);
    if (wasWhole && drumWasWhole && now % 8 != 0) {
      std::fprintf(stderr, "%s is %zu bytes, not whole words\n", path.c_str(), now);
      std::abort();
    }
  }
  if (FileSize(tape) < tapeBytes.size()) {
    std::fprintf(stderr, "the saved tape was shortened\n");
    std::abort();
  }
  return 0;
}
