// The PL/0 compiler, and the assembler over what it wrote: the input is a
// PL/0 source; a program that compiles must also assemble.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "tools/assembler.h"
#include "tools/pl0.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World world;
  Machine& m = world.m;
  const std::string source = fuzz::Work() + "/prog.pl0";
  const std::string out = fuzz::Work() + "/out.a";
  std::remove(out.c_str());
  fuzz::WriteFile(source, data, size);

  char errorText[kPl0ErrorTextSize];
  if (!pl0_compile(source.c_str(), errorText)) {
    if (errorText[0] == '\0' || std::memchr(errorText, '\0', sizeof errorText) == nullptr) {
      std::abort();
    }
    return 0;
  }
  if (errorText[0] != '\0') std::abort();

  // Generated code that the assembler refuses is a compiler fault, except
  // for a program too large for memory.
  char asmError[kErrorTextSize];
  if (!AssembleFile(m, out.c_str(), (fuzz::Work() + "/out.deck").c_str(), asmError) &&
      std::strstr(asmError, "Memory size exceeded") == nullptr) {
    std::fprintf(stderr, "out.a does not assemble: %s\n", asmError);
    std::abort();
  }
  fuzz::CheckMachine(m);
  m.log.Take();
  return 0;
}
