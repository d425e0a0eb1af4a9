// Two machines in one process: each runs its own program on its own worker
// thread with its own media folder, at the same time, and neither sees the
// other's memory, registers, log, units or files. This suite also runs
// under ThreadSanitizer, which reports any state the two still share.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

// One 701 with its units in a folder of its own.
struct Installation {
  explicit Installation(const char* name)
      : folder(MakeFolder(name)), units(AttachUnits(m, folder + "/media")) {
    m.power = true;
    SetPaced(m, false);
    units.onPrintedLine = [this](const std::string& line) { printed.push_back(line); };
  }
  ~Installation() {
    units.CloseAll();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static std::string MakeFolder(const char* name) {
    std::string pattern = std::string("/tmp/dravik-") + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
  }
  std::string Media(const std::string& file) const { return folder + "/media/" + file; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/media")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A counting loop of `passes` rounds on the half-word counter in 200, then
  // `tail` from location 6 on.
  void Load(uint32_t passes, const std::vector<uint32_t>& tail) {
    const uint32_t loop[] = {
        Instr(0, OP_RADD, 200), Instr(0, OP_ADD, 201),   Instr(0, OP_STORE, 200),
        Instr(0, OP_SUB, 202),  Instr(0, OP_TRZERO, 6), Instr(0, OP_TR, 0),
    };
    uint32_t at = 0;
    for (uint32_t h : loop) m.memory[at++] = h;
    for (uint32_t h : tail) m.memory[at++] = h;
    m.memory[200] = 0;
    m.memory[201] = 1;
    m.memory[202] = passes;
    m.ic = 0;
  }

  std::string folder;
  Machine m;
  Units& units;
  std::vector<std::string> printed;   // touched by the worker only while it runs
};

std::vector<uint64_t> FileWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint64_t> words;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    words.push_back(DecodeUnitWord(reinterpret_cast<const unsigned char*>(bytes.data() + i)));
  }
  return words;
}

uint64_t FullWord(const Machine& m, uint32_t even) {
  return (uint64_t{m.memory[even]} << 18) | m.memory[even + 1];
}

TEST(TwoMachines, RunSideBySideWithoutTouchingEachOther) {
  // The punch: 100,000 rounds, then one card of the 24 words at 100 to 147.
  Installation punch("punch");
  std::vector<uint32_t> punchTail = {Instr(0, OP_WRITE, kPunchAddress)};
  for (uint32_t k = 0; k < 24; ++k) {
    punchTail.push_back(Instr(1, OP_COPY, 100 + 2 * k));
    punch.m.memory[100 + 2 * k] = 01000 + k;
    punch.m.memory[101 + 2 * k] = 02000 + k;
  }
  punchTail.push_back(Instr(0, OP_STOP, 4000));
  punch.Load(100000, punchTail);

  // The other: 90,000 rounds, three words on scratch tape 1 and an end of
  // file, then a printed line with a 9 in columns 1 and 37.
  Installation other("tape");
  const std::string scratch = other.units.MountScratch(1);
  std::vector<uint32_t> otherTail = {
      Instr(0, OP_WRITE, kTapeBase),   Instr(1, OP_COPY, 100),
      Instr(1, OP_COPY, 102),          Instr(1, OP_COPY, 104),
      Instr(0, OP_WRITEEF, kTapeBase), Instr(0, OP_WRITE, kPrinterAddress),
      Instr(1, OP_COPY, 110),          Instr(1, OP_COPY, 110),
  };
  for (int k = 0; k < 22; ++k) otherTail.push_back(Instr(1, OP_COPY, 112));
  otherTail.push_back(Instr(0, OP_STOP, 3000));
  other.Load(90000, otherTail);
  for (uint32_t k = 0; k < 6; ++k) other.m.memory[100 + k] = 0700 + k;
  other.m.memory[110] = 0400000;

  ASSERT_TRUE(ClaimWorker(punch.m));
  ASSERT_TRUE(ClaimWorker(other.m));
  // Both workers start together, so the two runs overlap.
  std::latch gate(2);
  std::thread first([&] {
    gate.arrive_and_wait();
    RunMachine(punch.m);
  });
  std::thread second([&] {
    gate.arrive_and_wait();
    RunMachine(other.m);
  });
  first.join();
  second.join();

  // Each program ran to its own STOP, its counter at its own limit.
  EXPECT_EQ(punch.m.ic, 4000u);
  EXPECT_EQ(other.m.ic, 3000u);
  EXPECT_EQ(punch.m.memory[200], 100000u);
  EXPECT_EQ(other.m.memory[200], 90000u);
  // Six instructions a round, the last round five, then the tail.
  EXPECT_EQ(InstructionsExecuted(punch.m), 6u * 99999 + 5 + punchTail.size());
  EXPECT_EQ(InstructionsExecuted(other.m), 6u * 89999 + 5 + otherTail.size());
  EXPECT_FALSE(punch.m.copyCheck || other.m.copyCheck);

  // The punch's card, in its folder only.
  const std::vector<uint64_t> card = FileWords(punch.Media("card-punch.deck"));
  ASSERT_EQ(card.size(), 24u);
  for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(card[k], FullWord(punch.m, 100 + 2 * k)) << k;
  EXPECT_EQ(punch.Files(), std::vector<std::string>{"card-punch.deck"});
  EXPECT_TRUE(punch.printed.empty());
  EXPECT_EQ(punch.units.PunchCardCount(), 1);

  // The other's tape and line, in its folder only.
  EXPECT_EQ(FileWords(scratch), (std::vector<uint64_t>{FullWord(other.m, 100),
                                                        FullWord(other.m, 102),
                                                        FullWord(other.m, 104), EOF_GAP}));
  EXPECT_EQ(other.Files(), std::vector<std::string>{"scratch-1.tape"});
  EXPECT_EQ(other.printed,
            std::vector<std::string>{"9" + std::string(35, ' ') + "9" + std::string(35, ' ')});
  EXPECT_EQ(other.units.PunchCardCount(), 0);

  // Each log tells its own run and names only its own files.
  const std::string punchLog = punch.m.log.Take();
  const std::string otherLog = other.m.log.Take();
  EXPECT_EQ(punchLog.rfind("Started\nWriting to " + punch.Media("card-punch.deck") + "\n", 0), 0u)
      << punchLog;
  EXPECT_EQ(otherLog.rfind("Started\nWriting to " + scratch + "\n", 0), 0u) << otherLog;
  EXPECT_NE(punchLog.find("4000\t[mr:"), std::string::npos) << punchLog;
  EXPECT_NE(otherLog.find("3000\t[mr:"), std::string::npos) << otherLog;
  EXPECT_EQ(punchLog.find(other.folder), std::string::npos);
  EXPECT_EQ(otherLog.find(punch.folder), std::string::npos);
}

}  // namespace
