// The assembler over a source and up to two included files. The input is
// split at its first two NUL bytes into main.a, one.a and two.a, written
// side by side, so `incl one.a` and `incl two.a` reach the other pieces;
// `incl` of a run-time library file reaches the real library.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "tools/assembler.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World world;
  Machine& m = world.m;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* const names[3] = {"/main.a", "/one.a", "/two.a"};
  size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    size_t end = k < 2 ? input.find('\0', start) : std::string::npos;
    if (end == std::string::npos) end = input.size();
    fuzz::WriteFile(fuzz::Work() + names[k], input.substr(start, end - start));
    start = end < input.size() ? end + 1 : input.size();
  }

  const std::string deck = fuzz::Work() + "/out.deck";
  const AsmResult assembled =
      AssembleSource(fuzz::Work() + "/main.a", AsmOptions{AsmDefaultLibraryFolder()});
  std::string error = assembled.error;
  const bool ok = assembled.ok && WriteAssembledDeck(assembled, deck, &error);
  if (error.size() >= static_cast<size_t>(kErrorTextSize)) std::abort();
  if (assembled.image.size() != static_cast<size_t>(kAsmRows)) std::abort();
  if (ok) {
    // A deck is whole cards: 24 words of 8 bytes each, never more than
    // memory holds.
    const std::string bytes = fuzz::ReadFile(deck);
    if (bytes.size() % 192 != 0 || bytes.size() > (kMemorySize / 48 + 1) * 192) std::abort();
  } else if (error.empty()) {
    std::abort();  // a failure always says why
  }
  fuzz::CheckMachine(m);
  m.log.Take();
  return 0;
}
