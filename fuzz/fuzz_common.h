// What every fuzz target shares: a private media folder and working folder
// for the whole process, and a new machine with its units for each input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/units.h"

namespace fuzz {

// The process's scratch folder: the media folder is <root>/701/io-components,
// and the targets write their source files and decks under <root>/work.
// Made once; removed at exit.
inline const std::string& Root() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& root = *new std::string([] {
    char pattern[] = "/tmp/dravik-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string made = pattern;
    std::filesystem::create_directories(made + "/work");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Root(), ignored);
    });
    return made;
  }());
  return root;
}

inline std::string Work() { return Root() + "/work"; }
inline std::string Media() { return Root() + "/701/io-components"; }

// Once per process: the scratch folder. A machine's diagnostic channels
// are silent unless given a stream, so nothing reaches standard output or
// error but the fuzzer's.
inline void Prepare() { Root(); }

// One input's world: the media folder emptied, a new machine at power on,
// unpaced, with its units in that folder. Going out of scope closes every
// unit file.
struct World {
  World() : units(AttachUnits(m, EmptyMedia())) {
    m.power = true;
    SetPaced(m, false);
  }
  static std::string EmptyMedia() {
    std::error_code ignored;
    std::filesystem::remove_all(Media(), ignored);
    std::filesystem::create_directories(Media(), ignored);
    return Media();
  }

  Machine m;
  Units& units;
};

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

inline void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

// The machine's invariants, whatever a program or an operation did: a
// violation aborts, which the fuzzer reports as a crash.
inline void CheckMachine(Machine& m) {
  MachineAccess access(m);
  bool ok = m.ic < kMemorySize && m.ac.sign <= 1 && m.mq.sign <= 1 &&
            m.mr.sign <= 1 && m.ac.magnitude <= kAcMagnitudeMask &&
            m.mq.magnitude <= kMagnitudeMask && m.mr.magnitude <= kMagnitudeMask;
  for (uint32_t cell : m.memory) ok = ok && cell <= kHwordMask;
  if (!ok) {
    std::fprintf(stderr, "machine invariant broken: ic %u ac %u/%llo mq %u/%llo mr %u/%llo\n",
                 m.ic, m.ac.sign, (unsigned long long)m.ac.magnitude,
                 m.mq.sign, (unsigned long long)m.mq.magnitude, m.mr.sign,
                 (unsigned long long)m.mr.magnitude);
    std::abort();
  }
}

// Runs the machine from its ic on this thread, as the worker would, for at
// most `limit` instructions.
inline void RunBounded(Machine& m, uint64_t limit) {
  SetInstructionLimit(m, limit);
  if (!ClaimWorker(m)) std::abort();
  RunMachine(m);
  SetInstructionLimit(m, 0);
  m.log.Take();
}

}  // namespace fuzz
