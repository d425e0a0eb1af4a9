// A fresh machine with its units and their own media folder per test,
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
#include <utility>
#include <tuple>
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

// A data word with left half `left` (bits 18..35) and right half `right`.
constexpr uint64_t Word(uint32_t left, uint32_t right) {
  return (uint64_t{left & kHwordMask} << 18) | (right & kHwordMask);
}

inline bool RunningAsRoot() { return geteuid() == 0; }

// A folder of its own under /tmp for one test.
inline std::string MakeTestFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return "/nonexistent";
  }
  return pattern;
}

// A medium's words, 8 bytes each as every medium keeps them.
inline void PutWords(const std::string& path, const std::vector<uint64_t>& words) {
  std::string bytes;
  for (uint64_t w : words) {
    unsigned char b[8];
    EncodeUnitWord(w, b);
    bytes.append(reinterpret_cast<char*>(b), 8);
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::vector<uint64_t> GetWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<uint64_t> words;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    words.push_back(DecodeUnitWord(reinterpret_cast<const unsigned char*>(bytes.data() + i)));
  }
  return words;
}

class IoTest : public ::testing::Test {
 protected:
  IoTest()
      : root_(MakeTestFolder("dravik-io")), units(AttachUnits(m, root_ + "/701/io-components")) {}

  void SetUp() override {
    m.power = true;
    SetPaced(m, false);
    debug_ = std::tmpfile();
    ASSERT_NE(debug_, nullptr);
    m.log.SetDebugSink(debug_);
    units.onPrintedLine = [this](const std::string& line) { printedLines.push_back(line); };
    units.onCardCount = [this](uint32_t unit, int cards, int deckCards) {
      counterReports.emplace_back(unit, cards, deckCards);
    };
  }

  void TearDown() override {
    units.CloseAll();
    m.log.SetDebugSink(nullptr);
    if (debug_ != nullptr) std::fclose(debug_);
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
    m.ic = 101;
    ExecuteInputOutput(m, op, sign, address);
    return (m.ic - 101) & kAddressMask;
  }
  uint32_t Copy(uint32_t address, bool fullWord = true) {
    return Io(OP_COPY, address, fullWord ? 1 : 0);
  }
  uint64_t FullWordAt(uint32_t address) const {
    return (uint64_t{m.memory[address & ~1u]} << 18) | m.memory[address | 1u];
  }
  void PutFullWord(uint32_t address, uint64_t word) {
    m.memory[address] = static_cast<uint32_t>(word >> 18) & kHwordMask;
    m.memory[address + 1] = static_cast<uint32_t>(word) & kHwordMask;
  }

  // Runs a program placed at location 0 on a worker thread until it stops;
  // the run ends with the units' end-of-run flushes.
  void RunProgram(const std::vector<uint32_t>& program) {
    for (size_t i = 0; i < program.size(); ++i) m.memory[i] = program[i];
    m.ic = 0;
    m.stopped = false;
    ASSERT_TRUE(RunToStop(m));
  }

  static void WriteWords(const std::string& path, const std::vector<uint64_t>& words) { PutWords(path, words); }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint64_t> ReadWords(const std::string& path) { return GetWords(path); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // The diagnostic lines written since the last call.
  std::string TakeDebug() {
    std::fflush(debug_);
    std::string text;
    std::rewind(debug_);
    for (int c; (c = std::fgetc(debug_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(debug_);
    debug_ = std::tmpfile();
    m.log.SetDebugSink(debug_);
    return text;
  }

  std::string root_;
  Machine m;
  Units& units;
  FILE* debug_ = nullptr;
  // What the units handed over: printed lines, card counter reports.
  std::vector<std::string> printedLines;
  std::vector<std::tuple<uint32_t, int, int>> counterReports;  // unit, cards, deck
};

}  // namespace iotest
