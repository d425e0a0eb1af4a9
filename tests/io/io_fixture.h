// A fresh media folder, fresh unit records and a fresh machine per test,
// with the log, the diagnostic lines, printed lines and card counters caught.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/media.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace iotest {

using ::testing::HasSubstr;
using ::testing::StartsWith;

inline std::vector<std::string> printedLines;
inline std::vector<std::pair<uint32_t, int>> counterReports;

inline void CatchLine(const std::string& line) { printedLines.push_back(line); }
inline void CatchCounter(uint32_t unit, int cards) { counterReports.emplace_back(unit, cards); }

// A data word with left half `left` (bits 18..35) and right half `right`.
constexpr uint64_t Word(uint32_t left, uint32_t right) {
  return (uint64_t{left & kHwordMask} << 18) | (right & kHwordMask);
}

inline bool RunningAsRoot() { return geteuid() == 0; }

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-io-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    CloseAllUnits();
    Machine = MachineState{};
    Machine.power = true;
    SetPaced(false);
    debug_ = std::tmpfile();
    ASSERT_NE(debug_, nullptr);
    SetDebugSink(debug_);
    TakePendingLog();
    printedLines.clear();
    counterReports.clear();
    SetPrintedLineHook(&CatchLine);
    SetCardCounterHook(&CatchCounter);
  }

  void TearDown() override {
    CloseAllUnits();
    SetPrintedLineHook(nullptr);
    SetCardCounterHook(nullptr);
    SetDebugSink(nullptr);
    std::fclose(debug_);
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Folder() const { return root_ + "/701/io-components"; }
  std::string Media(const std::string& name) const { return Folder() + "/" + name; }
  std::string Scratch(const std::string& name) const { return root_ + "/" + name; }

  // One input-output instruction as the instruction cycle runs it, with IC
  // already past it; returns the number of instructions skipped.
  uint32_t Io(Operation op, uint32_t address, uint32_t sign = 0) {
    Machine.ic = 101;
    kHandlers[op](sign, address);
    return (Machine.ic - 101) & kAddressMask;
  }
  uint32_t Copy(uint32_t address, bool fullWord = true) {
    return Io(OP_COPY, address, fullWord ? 1 : 0);
  }
  uint64_t FullWordAt(uint32_t address) const {
    return (uint64_t{Machine.memory[address & ~1u]} << 18) | Machine.memory[address | 1u];
  }
  void PutFullWord(uint32_t address, uint64_t word) {
    Machine.memory[address] = static_cast<uint32_t>(word >> 18) & kHwordMask;
    Machine.memory[address + 1] = static_cast<uint32_t>(word) & kHwordMask;
  }

  // Runs a program placed at location 0 on a worker thread until it stops;
  // the run ends with the units' end-of-run flushes.
  void RunProgram(const std::vector<uint32_t>& program) {
    for (size_t i = 0; i < program.size(); ++i) Machine.memory[i] = program[i];
    Machine.ic = 0;
    Machine.stopped = false;
    ASSERT_TRUE(RunToStop());
  }

  static void WriteWords(const std::string& path, const std::vector<uint64_t>& words) {
    std::string bytes;
    for (uint64_t w : words) {
      unsigned char b[8];
      EncodeUnitWord(w, b);
      bytes.append(reinterpret_cast<char*>(b), 8);
    }
    WriteBytes(path, bytes);
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint64_t> ReadWords(const std::string& path) {
    std::string bytes = ReadBytes(path);
    std::vector<uint64_t> words;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      words.push_back(DecodeUnitWord(reinterpret_cast<const unsigned char*>(bytes.data() + i)));
    }
    return words;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // The diagnostic lines written since the last call.
  std::string TakeDebug() {
    std::fflush(debug_);
    std::string text;
    std::rewind(debug_);
    for (int c; (c = std::fgetc(debug_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(debug_);
    debug_ = std::tmpfile();
    SetDebugSink(debug_);
    return text;
  }

  std::string root_;
  FILE* debug_ = nullptr;
};

}  // namespace iotest
