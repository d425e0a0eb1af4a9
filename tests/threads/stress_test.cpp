// Stress: a program that uses every kind of unit runs unpaced while another
// thread works the operator's panel and the components window's operations
// in random order as fast as it can, for a bounded time. After every
// operation the machine's invariants hold and the media files are whole;
// the saved tape, which the program only reads, never changes. Under
// ThreadSanitizer nothing may be reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "io/media.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

constexpr auto kHammerTime = std::chrono::seconds(3);

std::atomic<int> printedLines{0};
std::atomic<int> counterReports{0};
void CountLine(const std::string&) { ++printedLines; }
void CountCards(uint32_t, int, int) { ++counterReports; }

std::string WordBytes(const std::vector<uint64_t>& words) {
  std::string bytes;
  for (uint64_t w : words) {
    unsigned char b[8];
    EncodeUnitWord(w, b);
    bytes.append(reinterpret_cast<char*>(b), 8);
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// -1 when the file does not exist.
long long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// The program: each pass reads a card word, punches, writes a scratch tape
// and a drum, reads the saved tape, prints, and goes round.
//
//   COPY after READ 2048 continues, skips one at the end of the deck and two
//   at the end of a card; after READ 256 it skips one at the end of file and
//   two at the end of a record. Either way the pass goes on.
const std::vector<uint32_t> kProgram = {
    Instr(0, OP_READ, kReaderAddress),   //  0
    Instr(1, OP_COPY, 200),              //  1
    Instr(0, OP_NOOP, 0),                //  2
    Instr(0, OP_NOOP, 0),                //  3
    Instr(0, OP_WRITE, kPunchAddress),   //  4
    Instr(1, OP_COPY, 200),              //  5
    Instr(0, OP_WRITE, kTapeBase + 1),   //  6  tape 2: scratch
    Instr(1, OP_COPY, 200),              //  7
    Instr(0, OP_WRITE, kDrumBase),       //  8  drum 1, always at drum address 0
    Instr(1, OP_COPY, 200),              //  9
    Instr(0, OP_READ, kTapeBase),        // 10  tape 1: the saved tape
    Instr(1, OP_COPY, 202),              // 11
    Instr(0, OP_NOOP, 0),                // 12
    Instr(0, OP_NOOP, 0),                // 13
    Instr(0, OP_WRITE, kPrinterAddress), // 14
    Instr(1, OP_COPY, 200),              // 15
    Instr(0, OP_ADD, 204),               // 16
    Instr(0, OP_STORE, 204),             // 17
    Instr(0, OP_TR, 0),                  // 18
};

// A folder of its own under /tmp.
std::string MakeTestFolder() {
  char pattern[] = "/tmp/dravik-stress-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return "/nonexistent";
  }
  return pattern;
}

class Stress : public ::testing::Test {
 protected:
  Stress() : root_(MakeTestFolder()), units(AttachUnits(m, Media())) {}

  void SetUp() override {
    SetPaced(m, false);
    units.onPrintedLine = CountLine;
    units.onCardCount = CountCards;
    std::filesystem::create_directories(Media());

    std::vector<uint64_t> deck;
    for (uint64_t i = 0; i < 24 * 3; ++i) deck.push_back(i * 0x10101 + 1);
    deckBytes_ = WordBytes(deck);
    WriteBytes(Source("program.deck"), deckBytes_);
    WriteBytes(Media("card-reader.deck"), deckBytes_);
    savedBytes_ = WordBytes({1, 2, 3, EOR_GAP, 4, 5, EOR_GAP, 6, EOF_GAP});
    WriteBytes(Source("saved.tape"), savedBytes_);

    ASSERT_TRUE(PanelPowerOn(m));
    units.MountSaved(1, Source("saved.tape"));
    units.MountScratch(2);
    LoadProgram();
    m.log.Take();
  }

  void TearDown() override {
    StopAndJoin();
    units.CloseAll();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Media(const std::string& name = "") const {
    return root_ + "/701/io-components" + (name.empty() ? "" : "/" + name);
  }
  std::string Source(const std::string& name) const { return root_ + "/" + name; }

  void LoadProgram() {
    MachineAccess access(m);
    for (size_t i = 0; i < kProgram.size(); ++i) m.memory[i] = kProgram[i];
    m.memory[204] = 0;
    m.ic = 0;
  }

  // START as the panel does it: the claim, then the worker.
  void Start() {
    if (worker_.joinable() && !WorkerActive(m)) worker_.join();
    if (worker_.joinable()) return;
    if (PanelStartClaim(m)) worker_ = std::thread([this] { RunMachine(m); });
  }
  void StopAndJoin() {
    StopMachine(m);
    if (worker_.joinable()) worker_.join();
  }

  // A file copy as the components window makes it (Load Binary Deck, Save
  // Deck, Save Scratch), between two instructions.
  bool CopyFile(const std::string& from, const std::string& to) {
    MachineAccess access(m);
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                      error);
  }

  // The invariants, checked with machine access held.
  void CheckInvariants(const char* operation) {
    MachineAccess access(m);
    SCOPED_TRACE(operation);
    ASSERT_LT(m.ic, kMemorySize);
    ASSERT_LE(m.ac.sign, 1u);
    ASSERT_LE(m.mq.sign, 1u);
    ASSERT_LE(m.mr.sign, 1u);
    ASSERT_LE(m.ac.magnitude, kAcMagnitudeMask);
    ASSERT_LE(m.mq.magnitude, kMagnitudeMask);
    ASSERT_LE(m.mr.magnitude, kMagnitudeMask);
    for (uint32_t cell : m.memory) ASSERT_LE(cell, kHwordMask);
    // Cards are punched whole, drum words and tape words are whole.
    const long long punch = FileSize(Media("card-punch.deck"));
    if (punch >= 0) {
      ASSERT_EQ(punch % 192, 0) << "punch file of " << punch << " bytes";
    }
    const long long drum = FileSize(Media("drum-1.drum"));
    if (drum >= 0) {
      ASSERT_EQ(drum % 8, 0) << "drum file of " << drum << " bytes";
    }
    const long long reader = FileSize(Media("card-reader.deck"));
    if (reader >= 0) {
      ASSERT_EQ(reader % 192, 0) << "reader deck of " << reader << " bytes";
    }
  }

  std::string root_;
  Machine m;
  Units& units;
  std::string deckBytes_;
  std::string savedBytes_;
  std::thread worker_;
};

TEST_F(Stress, EveryOperationDuringAnUnpacedRunKeepsTheMachineAndTheMediaWhole) {
  const uint64_t instructionsBefore = InstructionsExecuted(m);
  Start();
  std::mt19937 random(701);
  const auto end = std::chrono::steady_clock::now() + kHammerTime;
  int operations = 0;
  int savedScratch = 0;
  while (std::chrono::steady_clock::now() < end || operations < 200) {
    const int choice = static_cast<int>(random() % 23);
    const char* name = "";
    switch (choice) {
      case 0: name = "reset"; PanelReset(m); break;
      case 1: name = "reset and clear"; {
          MachineAccess access(m);
          PanelResetAndClear(m);
          LoadProgram();
        }
        break;
      case 2: name = "stop"; StopMachine(m); break;
      case 3: name = "start"; Start(); break;
      case 4: name = "load"; {
          PanelSetManualMode(m, false);
          PanelSetLoadSelector(m, static_cast<int>(random() % 3));
          if (PanelLoadPrepare(m)) Start();
        }
        break;
      case 5: name = "power off"; PanelPowerOff(m); break;
      case 6: name = "power on"; {
          if (PanelPowerOn(m)) LoadProgram();
        }
        break;
      case 7: name = "memory display"; {
          PanelSetManualMode(m, true);
          PanelSetEntrySwitch(m, false, std::to_string(1 + random() % 17).c_str(), random() & 1);
          PanelMemoryDisplay(m);
          PanelSetManualMode(m, false);
        }
        break;
      case 8: name = "enter MQ"; {
          PanelSetManualMode(m, true);
          PanelSetEntrySwitch(m, true, random() & 1 ? "S" : "5", random() & 1);
          PanelEnterMQ(m);
          PanelSetManualMode(m, false);
        }
        break;
      case 9: name = "dump memory"; DumpMemory(m); break;
      case 10: name = "flush the log"; m.log.Take(); break;
      case 11: name = "reload the reader"; {
          // Load Binary Deck: the copy, the reader reset and the clear, as
          // one handler between two instructions.
          MachineAccess access(m);
          ASSERT_TRUE(CopyFile(Source("program.deck"), Media("card-reader.deck")));
          m.log.Print("Card reader loaded\n");
          units.ResetCardReader();
          ResetAndClear(m);
          LoadProgram();
        }
        break;
      case 12: name = "save deck"; {
          MachineAccess access(m);
          if (FileSize(Media("card-punch.deck")) >= 0) {
            ASSERT_TRUE(CopyFile(Media("card-punch.deck"), Source("saved.deck")));
            ASSERT_EQ(FileSize(Source("saved.deck")) % 192, 0);
            ASSERT_TRUE(units.EmptyPunch(nullptr));
          }
        }
        break;
      case 13: name = "mount scratch"; {
          MachineAccess access(m);
          // Units 2 to 4; 1 holds the saved tape.
          const int unit = 2 + static_cast<int>(random() % 3);
          units.MountScratch(unit);
          ASSERT_EQ(FileSize(Media("scratch-" + std::to_string(unit) + ".tape")), 0);
        }
        break;
      case 14: name = "save scratch"; {
          MachineAccess access(m);
          const std::string path = units.MountedPath(2);
          if (!path.empty()) {
            const std::string copy = Source("saved-scratch-" + std::to_string(savedScratch++ % 4) +
                                            ".tape");
            units.FlushTapeWords();
            ASSERT_TRUE(CopyFile(path, copy));
            ASSERT_EQ(FileSize(copy) % 8, 0);
            units.Unmount(2);
            // Unmounting wrote nothing the copy lacks.
            ASSERT_EQ(FileSize(copy), FileSize(path));
            ASSERT_TRUE(ReadBytes(copy) == ReadBytes(path));
          }
        }
        break;
      case 15: name = "mount saved"; {
          units.MountSaved(1, Source("saved.tape"));
        }
        break;
      case 16: name = "unmount a tape"; units.UnmountTape(units.tapes[random() % 4]); break;
      case 17: name = "reset the reader"; units.ResetCardReader(); break;
      case 18: name = "empty the punch"; units.EmptyPunch(nullptr); break;
      case 19: name = "lamps"; {
          const PanelSnapshot lamps = ReadPanelSnapshot(m);
          ASSERT_LT(lamps.ic, kMemorySize);
        }
        break;
      case 20: name = "sense switch"; {
          PanelSetSenseSwitch(m, std::to_string(1 + random() % 6).c_str(), random() & 1);
        }
        break;
      case 21: name = "scratch tape back on unit 2"; units.MountScratch(2); break;
      case 22: name = "enter instruction"; {
          // No store or input-output instruction: the saved tape must stay
          // out of the program's reach.
          static const uint32_t kOps[] = {OP_NOOP, OP_RADD, OP_ADD, OP_LLEFT, OP_ROUND,
                                          OP_SENSE, OP_TR, OP_STOP, OP_DIV, OP_MPY};
          const uint32_t value = Instr(random() & 1, kOps[random() % 10], random() % 4096);
          PanelSetManualMode(m, true);
          for (int k = 0; k < 18; ++k) {
            PanelSetEntrySwitch(m, false, k == 0 ? "S" : std::to_string(k).c_str(),
                                (value >> (17 - k)) & 1);
          }
          PanelEnterInstruction(m);
          PanelSetManualMode(m, false);
        }
        break;
    }
    CheckInvariants(name);
    if (HasFatalFailure()) break;
    if (++operations % 64 == 0) {
      ASSERT_TRUE(ReadBytes(Source("saved.tape")) == savedBytes_);
    }
    // Keep a run going most of the time.
    if (random() % 4 == 0) Start();
  }
  StopAndJoin();
  CheckInvariants("end");
  EXPECT_EQ(ReadBytes(Source("saved.tape")), savedBytes_);
  EXPECT_EQ(ReadBytes(Source("program.deck")), deckBytes_);
  EXPECT_GT(InstructionsExecuted(m), 0u);
  m.log.Take();
  RecordProperty("operations", operations);
  RecordProperty("instructions", std::to_string(InstructionsExecuted(m) - instructionsBefore));
  RecordProperty("printed lines", printedLines.load());
}

}  // namespace
