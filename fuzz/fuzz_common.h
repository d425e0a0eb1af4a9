// What every fuzz target shares: a private media folder and working folder
// for the whole process, silent diagnostic channels, and a machine and unit
// records returned to their program-start state before each input.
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
#include "io/media.h"
#include "io/units.h"

namespace fuzz {

// The process's scratch folder: XDG_DATA_HOME points into it, so the media
// folder is <root>/701/io-components, and the targets write their source
// files and decks under <root>/work. Made once; removed at exit.
inline const std::string& Root() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& root = *new std::string([] {
    char pattern[] = "/tmp/dravik-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string made = pattern;
    setenv("XDG_DATA_HOME", made.c_str(), 1);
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

// Once per process: nothing on standard output or error but the fuzzer's.
inline void Silence() {
  Root();
  SetDebugSink(nullptr);
  SetTraceSink(nullptr);
  SetLogFlushHook(nullptr);
  SetPrintedLineHook(nullptr);
  SetCardCounterHook(nullptr);
  SetPaced(false);
}

// Before each input: units closed and forgotten (tapePaths too), the media
// folder emptied, the machine at power on, the log empty.
inline void ResetWorld() {
  CloseAllUnits();
  std::error_code ignored;
  std::filesystem::remove_all(Media(), ignored);
  std::filesystem::create_directories(Media(), ignored);
  {
    MachineAccess access;
    Machine = MachineState{};
    Machine.power = true;
  }
  SetInstructionLimit(0);
  TakePendingLog();
}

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
inline void CheckMachine() {
  MachineAccess access;
  bool ok = Machine.ic < kMemorySize && Machine.ac.sign <= 1 && Machine.mq.sign <= 1 &&
            Machine.mr.sign <= 1 && Machine.ac.magnitude <= kAcMagnitudeMask &&
            Machine.mq.magnitude <= kMagnitudeMask && Machine.mr.magnitude <= kMagnitudeMask;
  for (uint32_t cell : Machine.memory) ok = ok && cell <= kHwordMask;
  if (!ok) {
    std::fprintf(stderr, "machine invariant broken: ic %u ac %u/%llo mq %u/%llo mr %u/%llo\n",
                 Machine.ic, Machine.ac.sign, (unsigned long long)Machine.ac.magnitude,
                 Machine.mq.sign, (unsigned long long)Machine.mq.magnitude, Machine.mr.sign,
                 (unsigned long long)Machine.mr.magnitude);
    std::abort();
  }
}

// Runs the machine from its ic on this thread, as the worker would, for at
// most `limit` instructions.
inline void RunBounded(uint64_t limit) {
  SetInstructionLimit(limit);
  if (!ClaimWorker()) std::abort();
  RunMachine();
  SetInstructionLimit(0);
  TakePendingLog();
}

}  // namespace fuzz
