// A debugger's stop inside a transfer changes nothing the program can see.
//
// A table: every kind of debugger's stop (breakpoint, watchpoint, run stop,
// the instruction limit, a pause) placed in the middle of a record of every
// kind of transfer (a card half read, a line half sent, a card half punched,
// a tape record half written, half read forward and backward, a drum
// transfer), then carried on three ways: START in the same machine; the
// machine saved, thrown away and opened in a new one; the same opened in a
// copy of the media folder elsewhere. Each must leave what the run in one go
// leaves: the printed lines, every medium byte for byte, the registers, the
// memory and the instruction count. Each program ends with work half made
// (a half line, a half card, an open record) for the end of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "io/saved_machine.h"
#include "io/unit_word.h"
#include "io/units.h"
#include "io_fixture.h"
#include "run_outcome.h"
#include "tools/assembler.h"

namespace iotest {
namespace {

namespace fs = std::filesystem;

// R records of W words between the buffer and one unit, the loop's `word`
// reached once per word and its counter `wleft` changed once per word;
// then `tail` (a selection and a few unrolled COPYs, left half made), then
// STOP.
struct Transfer {
  const char* name;
  std::string head;     // before the loop
  std::string select;   // each record's selection
  int records, words;
  std::string tail;     // after the loop
  bool reading;         // into memory (else the buffer is filled first)
  int savedTape;        // 0, or the unit a saved tape file is mounted on
};

std::string Copies(const char* select, int count, bool deselect) {
  std::string text = std::string("        ") + select + "\n";
  for (int i = 0; i < count; ++i) text += "        -copy tl" + std::to_string(i) + "\n";
  // Another unit selected: the half-made work stays ready for the run's end.
  if (deselect) text += "        write 2048\n";
  return text;
}

// The tail's words: tl0 to tl19, a full word each.
std::string TailCells() {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "tl" + std::to_string(i) + (i < 10 ? "     " : "    ") + "res 2\n";
  return text;
}

std::string Source(const Transfer& t) {
  return t.head +
         "start   radd nrec\n"
         "        store rleft\n"
         "rec     " + t.select + "\n"
         "        radd nword\n"
         "        store wleft\n"
         "word    radd ptr\n"
         "        storea cp\n"
         "cp      -copy 0\n"
         "        radd ptr\n"
         "        add two\n"
         "        store ptr\n"
         "        radd wleft\n"
         "        sub one\n"
         "        store wleft\n"
         "        trzero endrec\n"
         "        tr word\n"
         "endrec  radd rleft\n"
         "        sub one\n"
         "        store rleft\n"
         "        trzero done\n"
         "        tr rec\n"
         "done    radd one\n" +
         t.tail +
         "        stop 0\n"
         "nrec    hword " + std::to_string(t.records) + "\n"
         "nword   hword " + std::to_string(t.words) + "\n"
         "rleft   hword 0\n"
         "wleft   hword 0\n"
         "one     hword 1\n"
         "two     hword 2\n"
         "spare   res 2\n"
         "ptr     hword buf\n" +
         TailCells() +
         "buf     res " + std::to_string(2 * t.records * t.words) + "\n";
}

// Three records of 20 words and the end of the file, as WRITE EF leaves
// them: a gap between two records, the end-of-file gap after the last.
std::vector<uint64_t> TapeRecords() {
  std::vector<uint64_t> words;
  for (int r = 0; r < 3; ++r) {
    if (r > 0) words.push_back(EOR_GAP);
    for (int w = 0; w < 20; ++w) words.push_back(Word(01000 * (r + 1) + w, 0777000 + w));
  }
  words.push_back(EOF_GAP);
  return words;
}

std::vector<uint64_t> Deck(int cards) {
  std::vector<uint64_t> words;
  for (int i = 0; i < cards * kDeckWordsPerCard; ++i) words.push_back(Word(i * 7 + 1, 0123456 ^ i));
  return words;
}

const Transfer kTransfers[] = {
    {"reader mid-card", "", "read 2048", 3, 24, "", true, 0},
    {"printer mid-line", "", "write 512", 2, 24, Copies("write 512", 10, true), false, 0},
    {"punch mid-card", "", "write 1024", 2, 24, Copies("write 1024", 10, true), false, 0},
    {"tape written mid-record", "", "write 256", 3, 20, Copies("write 256", 5, false), false, 0},
    {"tape read forward mid-record", "", "read 256", 3, 12, "", true, 1},
    // Forward to the end of the file first: then READB reads the records
    // last word first.
    {"tape read backward mid-record",
     "        tr fwd\n"
     "fwd     read 256\n"
     "fc      -copy spare\n"
     "        tr fc\n"
     "        tr start\n"
     "        tr fwd\n",
     "readb 256", 2, 12, "", true, 1},
    {"drum", "", "write 128\n        setdr 10", 2, 20,
     Copies("read 128\n        setdr 20", 6, false), false, 0},
};

enum class Kind { kBreakpoint, kWatchpoint, kRunStop, kLimit, kPause };
const char* const kKindNames[] = {"breakpoint", "watchpoint", "run stop", "limit", "pause"};
enum class Continuation { kStart, kSavedNewMachine, kSavedOtherFolder };
const char* const kContinuationNames[] = {"START", "saved, new machine", "saved, other media folder"};

class DebuggerStop : public ::testing::Test {
 protected:
  DebuggerStop() : root_(MakeTestFolder("dravik-stop")) {}
  ~DebuggerStop() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Power, media, the program in memory; the buffer to write filled.
  void Prepare(Station& s, const Transfer& t, const std::string& base) {
    ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
    PanelPowerOn(s.m);
    PutWords(s.units.ReaderDeckPath(), Deck(4));
    s.units.ResetCardReader();
    if (t.savedTape != 0) {
      const std::string tape = base + "/saved.tape";
      PutWords(tape, TapeRecords());
      s.units.MountSaved(t.savedTape, tape);
    } else {
      ASSERT_FALSE(s.units.MountScratch(1).empty());
    }
    const std::string source = base + "/program.a";
    std::ofstream(source) << Source(t);
    const AsmResult assembled = AssembleSource(source, AsmOptions{});
    ASSERT_TRUE(assembled.ok) << assembled.error;
    // The program's own labels, without their file's prefix.
    for (const AsmLabel& label : assembled.symbols) {
      labels_[label.name.substr(label.name.find(':') + 1)] = label.address;
    }
    MachineAccess access(s.m);
    std::copy(assembled.image.begin(), assembled.image.end(), s.m.memory);
    if (!t.reading) {
      for (int i = 0; i < 2 * t.records * t.words; ++i) s.m.memory[labels_["buf"] + i] = (i * 0421 + 3) & kHwordMask;
    }
    for (int i = 0; i < 40; ++i) s.m.memory[labels_["tl0"] + i] = (0707070 - i) & kHwordMask;
    s.m.ic = 0;
  }


  // Stops the run in the middle of the second record, by `kind`; `limit`
  // is where the instruction limit falls for that.
  void StopMidRecord(Station& s, const Transfer& t, Kind kind, uint64_t limit) {
    const uint32_t word = labels_["word"];
    const int hits = t.words + t.words / 2;   // `word` reached, and `wleft` changed, once a word
    switch (kind) {
      case Kind::kBreakpoint:
        SetBreakpoint(s.m, word);
        for (int i = 0; i < hits; ++i) RunStation(s);
        ClearBreakpoints(s.m);
        break;
      case Kind::kWatchpoint:
        SetWatchpoint(s.m, labels_["wleft"]);
        for (int i = 0; i < hits; ++i) RunStation(s);
        ClearBreakpoints(s.m);
        break;
      case Kind::kRunStop:
        for (int i = 0; i < hits; ++i) {
          SetRunStops(s.m, {word});
          RunStation(s);
          ASSERT_EQ(LastDebugStop(s.m), DebugStop::kRunStop);
        }
        break;
      case Kind::kLimit:
        RunStation(s, limit);
        ASSERT_TRUE(InstructionLimitReached(s.m));
        break;
      case Kind::kPause: {
        // A pause asked for as a run begins (a client's pause that comes
        // at a debugger's stop) stops it before its first instruction.
        RunStation(s, limit);
        const uint64_t before = InstructionsExecuted(s.m);
        SetInstructionLimit(s.m, 0);
        ASSERT_TRUE(ClaimWorker(s.m));
        PauseMachine(s.m);
        std::thread worker([&s] { RunMachine(s.m); });
        worker.join();
        ASSERT_EQ(LastDebugStop(s.m), DebugStop::kPause);
        ASSERT_EQ(InstructionsExecuted(s.m), before);
        break;
      }
    }
    ASSERT_TRUE(EndedAtDebuggerStop(s.m));
    MachineAccess access(s.m);
    const int left = static_cast<int>(s.m.memory[labels_["wleft"]]);
    ASSERT_TRUE(left > 0 && left < t.words && s.m.memory[labels_["rleft"]] == static_cast<uint32_t>(t.records - 1))
        << "not in the middle of the second record: " << left << " words left";
  }

  std::string root_;
  std::map<std::string, uint32_t> labels_;
};

// Copies a media folder with its files' times, as a move to another
// computer keeps them.
void CopyFolder(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.path().filename() == "in-use.lock") continue;
    const fs::path target = fs::path(to) / entry.path().filename();
    fs::copy_file(entry.path(), target);
    fs::last_write_time(target, fs::last_write_time(entry.path()));
  }
}

TEST_F(DebuggerStop, MidTransferStopsCarryOnAsTheRunInOneGo) {
  for (const Transfer& t : kTransfers) {
    SCOPED_TRACE(t.name);
    const std::string base = root_ + "/" + std::to_string(&t - kTransfers);
    fs::create_directories(base);
    Outcome oneGo;
    uint64_t limit = 0;
    {
      Station s(base + "/one-go");
      Prepare(s, t, base);
      // Where the limit falls: the breakpoint's place, and two instructions on.
      SetBreakpoint(s.m, labels_["word"]);
      for (int i = 0; i < t.words + t.words / 2; ++i) RunStation(s);
      limit = InstructionsExecuted(s.m) + 2;
      ClearBreakpoints(s.m);
      RunStation(s);
      ASSERT_FALSE(EndedAtDebuggerStop(s.m));
      oneGo = TakeOutcome(s);
    }
    for (int k = 0; k < 5; ++k) {
      for (int c = 0; c < 3; ++c) {
        const Kind kind = static_cast<Kind>(k);
        const Continuation how = static_cast<Continuation>(c);
        SCOPED_TRACE(std::string(kKindNames[k]) + ", then " + kContinuationNames[c]);
        const std::string folder = base + "/" + std::to_string(k) + std::to_string(c);
        Outcome outcome;
        if (how == Continuation::kStart) {
          Station s(folder + "/media");
          Prepare(s, t, folder);
          StopMidRecord(s, t, kind, limit);
          RunStation(s);
          outcome = TakeOutcome(s);
        } else {
          const std::string file = folder + "/machine.dravik";
          std::vector<std::string> printedBefore;
          {
            auto first = std::make_unique<Station>(folder + "/media");
            Prepare(*first, t, folder);
            StopMidRecord(*first, t, kind, limit);
            const SavedMachineResult saved = SaveMachine(first->m, file);
            ASSERT_TRUE(saved.ok) << saved.error;
            printedBefore = first->printed;
          }
          std::string media = folder + "/media";
          if (how == Continuation::kSavedOtherFolder) {
            media = folder + "/elsewhere/media";
            CopyFolder(folder + "/media", media);
            fs::remove_all(folder + "/media");
          }
          Station second(media);
          const SavedMachineResult restored = RestoreMachine(second.m, file);
          ASSERT_TRUE(restored.ok) << restored.error;
          RunStation(second);
          outcome = TakeOutcome(second, printedBefore);
        }
        EXPECT_EQ(outcome, oneGo);
      }
    }
  }
}

// The end of the machine's work finishes what a debugger's stop left half
// made, once: RESET and LOAD (the operator's new work) print the half line
// as the run's end would have; after that, and after a run the machine
// ended itself, nothing more comes.
TEST_F(DebuggerStop, ResetAndLoadFinishTheHalfMadeWorkOnce) {
  const Transfer& printer = kTransfers[1];
  for (const char* act : {"RESET", "LOAD"}) {
    SCOPED_TRACE(act);
    const std::string base = root_ + "/" + act;
    fs::create_directories(base);
    Station s(base + "/media");
    Prepare(s, printer, base);
    RunStation(s);
    ASSERT_EQ(s.printed.size(), 3u);   // two lines and the half line, at the run's end
    ASSERT_TRUE(PanelReset(s.m));
    EXPECT_EQ(s.printed.size(), 3u);
    s.printed.clear();

    Prepare(s, printer, base);
    // Two words into the half line: done, WRITE 512, COPY, COPY.
    SetRunStops(s.m, {labels_["done"] + 4});
    RunStation(s);
    ASSERT_TRUE(EndedAtDebuggerStop(s.m));
    ASSERT_EQ(s.units.printer.wordCount, 2u);
    ASSERT_EQ(s.printed.size(), 2u);
    if (std::string(act) == "RESET") {
      ASSERT_TRUE(PanelReset(s.m));
    } else {
      ASSERT_TRUE(PanelLoadPrepare(s.m));
    }
    ASSERT_EQ(s.printed.size(), 3u);
    EXPECT_EQ(s.units.printer.wordCount, 0u);
    EXPECT_NE(s.printed[2], std::string(72, ' '));
    FinishUnitWork(s.m);
    EXPECT_EQ(s.printed.size(), 3u);
  }
}

// RESET after a debugger's stop ends the run the stop left as the
// machine's own stop ends one: the selected unit leaves ready.
TEST_F(DebuggerStop, ResetAfterADebuggerStopTakesTheSelectedUnitOutOfReady) {
  const std::string base = root_ + "/reset";
  fs::create_directories(base);
  Station s(base + "/media");
  Prepare(s, kTransfers[0], base);
  SetRunStops(s.m, {labels_["cp"]});   // the reader selected, its card begun
  RunStation(s);
  ASSERT_TRUE(EndedAtDebuggerStop(s.m));
  ASSERT_NE(s.units.selectedUnit, nullptr);
  ASSERT_TRUE(s.units.selectedUnit->ready);
  ASSERT_TRUE(PanelReset(s.m));
  EXPECT_FALSE(s.units.selectedUnit->ready);
}

}  // namespace
}  // namespace iotest
