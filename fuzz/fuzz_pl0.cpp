// The PL/0 compiler, and the assembler over what it wrote: the input is a
// PL/0 source; a program that compiles must also assemble, unless it is
// too large for memory or declares one variable twice in a block (the
// compiler leaves that to the assembler's duplicate label).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "tools/assembler.h"
#include "tools/pl0.h"

namespace {

// True when `error` is the assembler's duplicate label and the compiled
// text declares that label's variable word twice.
bool IsDuplicateVariable(const std::string& error, const std::string& text) {
  // "FILE:LINE: Duplicate label: FILE:LABEL (first at FILE:LINE)"
  const std::string prefix = "Duplicate label: ";
  const size_t at = error.find(prefix);
  if (at == std::string::npos) return false;
  std::string label = error.substr(at + prefix.size());
  label.erase(std::min(label.find(' '), label.size()));
  if (const size_t colon = label.find(':'); colon != std::string::npos) label.erase(0, colon + 1);
  // A variable's line: its label, a tab, "word" and a comment.
  const std::string line = "\n" + label + "\tword";
  const std::string lines = "\n" + text;
  const size_t first = lines.find(line);
  return first != std::string::npos && lines.find(line, first + 1) != std::string::npos;
}

}  // namespace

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

  const Pl0Result compiled = CompilePl0(source);
  if (compiled.error.size() >= static_cast<size_t>(kPl0ErrorTextSize)) std::abort();
  if (!compiled.ok) {
    if (compiled.error.empty()) std::abort();
    return 0;
  }
  std::string error;
  if (!WritePl0Output(source, compiled.text, &error)) {
    std::fprintf(stderr, "out.a not written: %s\n", error.c_str());
    std::abort();
  }

  // Generated code that the assembler refuses is a compiler fault, except
  // for a program too large for memory or a variable declared twice.
  const AsmResult assembled = AssembleSource(out, AsmOptions{AsmDefaultLibraryFolder()});
  error = assembled.error;
  if ((!assembled.ok || !WriteAssembledDeck(assembled, fuzz::Work() + "/out.deck", &error)) &&
      error.find("Memory size exceeded") == std::string::npos &&
      !IsDuplicateVariable(error, compiled.text)) {
    std::fprintf(stderr, "out.a does not assemble: %s\n", error.c_str());
    std::abort();
  }
  fuzz::CheckMachine(m);
  m.log.Take();
  return 0;
}
