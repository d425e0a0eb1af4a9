// A machine saved at a stop and restored into a new one goes on exactly as
// START after the same stop would have: a table of programs (cards, printer,
// punch, tapes, drums) stopped after K instructions. Each row runs three
// ways, each in a media folder of its own:
//   one go      the program to its STOP;
//   stop/START  K instructions, then START in the same machine;
//   saved       K instructions, the machine saved and thrown away, a new
//               machine restored from the file, then START.
// Saved and stop/START give the same printed lines, media files, registers,
// memory and instruction count as the one go at every K, inside a record
// too. Then the refusals: a table of
// damaged files, each leaving the machine exactly as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/panel.h"
#include "core/run.h"
#include "io/saved_machine.h"
#include "io/units.h"
#include "io_fixture.h"
#include "run_outcome.h"
#include "tools/assembler.h"

namespace iotest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Punches two cards of 24 words and a third of 10: the end of the run
// punches the partial card with its missing rows blank.
const char kPunchSource[] =
    "        incl self-load.a\n"
    "start   radd firstp\n"
    "        store ptr\n"
    "card    write 1024\n"
    "        radd count\n"
    "        store left\n"
    "wword   radd ptr\n"
    "        storea wcopy\n"
    "wcopy   -copy 0\n"
    "        radd ptr\n"
    "        add twoh\n"
    "        store ptr\n"
    "        sub endp\n"
    "        trzero done\n"
    "        radd left\n"
    "        sub oneh\n"
    "        store left\n"
    "        trzero card\n"
    "        tr wword\n"
    "done    stop done\n"
    "count   hword 24\n"
    "oneh    hword 1\n"
    "twoh    hword 2\n"
    "left    hword 0\n"
    "ptr     hword 0\n"
    "firstp  hword words\n"
    "endp    hword wordsend\n"
    "words   res 116\n"
    "wordsend hword 0\n";

struct Program {
  const char* name;
  std::string source;        // a file
  std::vector<int> scratch;  // scratch tapes mounted
};

class SavedMachine : public ::testing::Test {
 protected:
  SavedMachine() : root_(MakeTestFolder("dravik-saved")) {}
  ~SavedMachine() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  std::string Folder(const std::string& name) const { return root_ + "/" + name; }

  // The operator's preparation: power, tapes, the deck in the reader, RESET
  // AND CLEAR, LOAD.
  void Prepare(Station& s, const Program& program) {
    ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
    PanelPowerOn(s.m);
    for (int tape : program.scratch) ASSERT_FALSE(s.units.MountScratch(tape).empty());
    AsmResult assembled =
        AssembleSource(program.source, AsmOptions{std::string(DRAVIK_SOURCE_DIR) + "/runtime"});
    ASSERT_TRUE(assembled.ok) << assembled.error;
    std::string error;
    ASSERT_TRUE(WriteAssembledDeck(assembled, s.units.ReaderDeckPath(), &error)) << error;
    s.units.ResetCardReader();
    ResetAndClear(s.m);
    ASSERT_TRUE(PanelLoadPrepare(s.m));
  }


  std::string root_;
};

TEST_F(SavedMachine, ResumesAsStartAfterTheSameStopWould) {
  std::ofstream(Folder("punch.a")) << kPunchSource;
  const std::string examples = std::string(DRAVIK_SOURCE_DIR) + "/examples/";
  const Program squares{"squares (cards, printer)", examples + "squares.a", {}};
  const Program drum{"drum (drum, printer)", examples + "drum.a", {}};
  const Program tape{"tape-backwards (tape, printer)", examples + "tape-backwards.a", {1}};
  const Program punch{"punch (cards, punch)", Folder("punch.a"), {}};
  struct Row {
    const Program* program;
    uint64_t k;
    bool betweenRecords;   // the stop left no card, record or line half made
  };
  // betweenRecords false: the stop falls while a card is half read (the
  // loader's cards), a line half sent, a card half punched or a tape record
  // half written.
  const Row rows[] = {
      {&squares, 100, false},   // loading the deck
      {&squares, 1672, true},
      {&squares, 2458, false},  // in a printed line
      {&squares, 12283, true},
      {&squares, 23287, false},
      {&drum, 2224, true},
      {&drum, 2696, false},
      {&drum, 5056, true},
      {&drum, 6826, false},
      {&tape, 1500, false},     // writing the tape records
      {&tape, 3025, true},
      {&tape, 3220, false},
      {&tape, 7315, true},
      {&tape, 10630, false},
      {&punch, 1400, false},
      {&punch, 1530, false},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program->name) + " stopped after " + std::to_string(row.k));
    const std::string base = Folder("k" + std::to_string(row.k) + "-" + row.program->name);
    Outcome oneGo, stopStart, saved;
    {
      Station s(base + "/one-go");
      Prepare(s, *row.program);
      RunStation(s, 0);
      oneGo = TakeOutcome(s);
    }
    {
      Station s(base + "/stop-start");
      Prepare(s, *row.program);
      RunStation(s, row.k);
      ASSERT_TRUE(InstructionLimitReached(s.m)) << "the program ends before " << row.k;
      RunStation(s, 0);
      stopStart = TakeOutcome(s);
    }
    // Saved, thrown away, and opened in a new machine: on the same media
    // folder, and on a fresh one of another name while the old one is
    // still there with every file in it rewritten.
    auto savedAndOpened = [&](const std::string& way, const std::string& openIn, bool spoilOld) {
      const std::string file = base + "/" + way + ".dravik";
      const std::string saveIn = base + "/" + way;
      std::vector<std::string> printedBefore;
      Outcome outcome;
      {
        auto first = std::make_unique<Station>(saveIn);
        Prepare(*first, *row.program);
        RunStation(*first, row.k);
        const SavedMachineResult result = SaveMachine(first->m, file);
        EXPECT_TRUE(result.ok) << result.error;
        printedBefore = first->printed;
      }
      if (spoilOld) {
        for (const auto& entry : fs::directory_iterator(saveIn)) {
          std::ofstream(entry.path(), std::ios::trunc) << "rewritten since";
        }
      }
      Station second(openIn);
      const SavedMachineResult result = RestoreMachine(second.m, file);
      EXPECT_TRUE(result.ok) << result.error;
      if (!result.ok) return outcome;
      RunStation(second, 0);
      return TakeOutcome(second, printedBefore);
    };
    saved = savedAndOpened("saved", base + "/saved", false);
    EXPECT_EQ(saved, stopStart);
    EXPECT_EQ(savedAndOpened("moved", base + "/médias ailleurs", true), stopStart) << "opened elsewhere";
    // The limit is a debugger's stop: inside a record too, nothing changes.
    EXPECT_EQ(saved, oneGo);
  }
}

// Stopped inside a record: a half-read card, a tape record being written
// and a half-gathered printed line in MANUAL mode (no run has ended, so the
// line is still pending). The restored units take the next word where the
// saving ones would have.
TEST_F(SavedMachine, KeepsARecordHalfMadeByTheSteps) {
  const std::string tapeFile = Folder("own.tape");
  std::ofstream(tapeFile) << "";
  Station first(Folder("media"));
  ASSERT_TRUE(MakeFolders(first.units.MediaFolder()));
  PutWords(first.units.ReaderDeckPath(), {11, 12, 13});
  PanelPowerOn(first.m);
  first.units.MountSaved(2, tapeFile);
  PanelSetManualMode(first.m, true);
  PanelSetSenseSwitch(first.m, "3", true);
  PanelSetEntrySwitch(first.m, false, "S", true);
  // Program: two words to tape 2, one card word read, three printer words.
  const std::vector<uint32_t> program = {
      (OP_WRITE << 12) | 257, (1u << 17) | (OP_COPY << 12) | 100,
      (1u << 17) | (OP_COPY << 12) | 102, (OP_READ << 12) | 2048,
      (1u << 17) | (OP_COPY << 12) | 104, (OP_WRITE << 12) | 512,
      (1u << 17) | (OP_COPY << 12) | 100, (1u << 17) | (OP_COPY << 12) | 102,
      (OP_WRITE << 12) | 257, (1u << 17) | (OP_COPY << 12) | 104,
  };
  {
    MachineAccess access(first.m);
    for (size_t i = 0; i < program.size(); ++i) first.m.memory[i] = program[i];
    first.m.memory[100] = 0777;
    first.m.memory[101] = 1;
    first.m.memory[102] = 0400000;
    first.m.memory[103] = 2;
    first.m.ic = 0;
  }
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(PanelMultipleStep(first.m));  // up to the printer's words
  ASSERT_TRUE(PanelHalfStep(first.m));                                   // the next WRITE read
  ASSERT_EQ(first.units.printer.wordCount, 2u);

  const std::string file = Folder("steps.dravik");
  ASSERT_TRUE(SaveMachine(first.m, file).ok);
  Station second(Folder("media"));
  const SavedMachineResult restored = RestoreMachine(second.m, file);
  ASSERT_TRUE(restored.ok) << restored.error;

  for (Station* s : {&first, &second}) {
    SCOPED_TRACE(s == &first ? "the saving machine" : "the restored machine");
    EXPECT_EQ(s->units.printer.wordCount, 2u);
    EXPECT_EQ(s->units.cardReader.position, 1u);
    EXPECT_EQ(s->units.MountedPath(2), tapeFile);
    EXPECT_EQ(s->units.selectedUnit, &s->units.printer);
    EXPECT_TRUE(s->m.manualMode);
    EXPECT_TRUE(s->m.senseSwitches[2]);
    EXPECT_TRUE(s->m.instructionEntry[0]);
    EXPECT_EQ(s->m.debug.halfStep, HalfStepPhase::kInstructionRead);
    // The half step's second press: WRITE 257 goes on with tape 2's
    // record; one more word to it; then the end of a run prints the
    // printer's line (its missing rows blank) and closes the record.
    ASSERT_TRUE(PanelHalfStep(s->m));
    ASSERT_TRUE(PanelMultipleStep(s->m));
    MachineAccess access(s->m);
    s->units.EndOfRun();
  }
  EXPECT_EQ(first.printed, second.printed);
  ASSERT_EQ(first.printed.size(), 1u);
  first.units.CloseAll();
  const auto tapeWords = GetWords(tapeFile);
  EXPECT_EQ(tapeWords.size(), 4u);   // two words, the second run's word, a gap
}

// A damaged file, another version, a medium missing or changed: refused
// with the file's name and the reason, the machine as it was.
TEST_F(SavedMachine, RefusesADamagedFileAndLeavesTheMachineAsItWas) {
  Station s(Folder("media"));
  ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
  const std::string tapeFile = Folder("data.tape");
  PanelPowerOn(s.m);
  const std::string good = Folder("good.dravik");
  // The machine saved with tape 1's file open, and the file's text.
  auto saveGood = [&] {
    PutWords(tapeFile, {1, 2, 3});
    s.units.MountSaved(1, tapeFile);
    s.units.SelectForReading(256, false);
    {
      MachineAccess access(s.m);
      s.m.memory[7] = 0123456;
      s.m.ic = 42;
    }
    EXPECT_TRUE(SaveMachine(s.m, good).ok);
    std::ifstream in(good);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto replacedAfter = [](std::string text, const std::string& anchor, const std::string& from,
                          const std::string& to) {
    const size_t at = text.find(from, text.find(anchor));
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  auto replaced = [&](const std::string& text, const std::string& from, const std::string& to) {
    return replacedAfter(text, "", from, to);
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> content;   // the file's text, from a good one
    std::function<void()> before;                             // what happens to the media
    std::string reason;
  };
  const auto same = [](const std::string& text) { return text; };
  const Case cases[] = {
      {"truncated", [](const std::string& t) { return t.substr(0, t.size() / 2); }, {},
       "damaged or cut short"},
      {"empty", [](const std::string&) { return std::string(); }, {}, "damaged or cut short"},
      {"not JSON", [](const std::string&) { return std::string("card-reader.deck\n"); }, {},
       "damaged or cut short"},
      {"another format",
       [&](const std::string& t) { return replaced(t, "dravik-saved-machine", "something-else"); }, {},
       "not a saved machine"},
      {"another version",
       [&](const std::string& t) { return replaced(t, "\"version\": 2", "\"version\": 3"); }, {},
       "format version 3; this Dravik reads versions 1 and 2"},
      {"a register out of range",
       [&](const std::string& t) { return replaced(t, "\"ic\": \"0052\"", "\"ic\": \"10000\""); },
       {}, "registers.ic"},
      {"a memory row short", [&](const std::string& t) { return replaced(t, "000000 123456", "123456"); },
       {}, "memory.0000"},
      {"a field missing", [&](const std::string& t) { return replaced(t, "\"overflow\": false,", ""); },
       {}, "indicators.overflow: missing"},
      {"an unknown unit selected",
       [&](const std::string& t) {
         return replaced(t, "\"selected\": \"tape 1\"", "\"selected\": \"tape 9\"");
       },
       {}, "units.selected"},
      {"the tape missing", same, [&] { fs::rename(tapeFile, tapeFile + ".away"); },
       "the medium " + tapeFile + " is missing"},
      {"the tape changed", same, [&] { PutWords(tapeFile, {1, 2, 3, 4}); },
       "the medium " + tapeFile + " has changed since the save"},
      {"the tape rewritten at its size and time", same,
       [&] {
         struct stat before;
         ASSERT_EQ(::stat(tapeFile.c_str(), &before), 0);
         PutWords(tapeFile, {1, 2, 7});
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, tapeFile.c_str(), times, 0), 0);
       },
       "the medium " + tapeFile + " has changed since the save (its content differs"},
      {"an offset past the medium's end",
       [&](const std::string& t) { return replacedAfter(t, "\"unit\": \"tape 1\"", "\"offset\": 0,", "\"offset\": 25,"); },
       {}, "units.tape 1.offset: 25 is beyond the end of " + tapeFile + " (24 bytes)"},
      {"the mounted tape missing at the save",
       [&](const std::string& t) { return replacedAfter(t, "\"media\": [", "\"exists\": true", "\"exists\": false"); },
       {}, "the medium " + tapeFile + " was missing at the save"},
      {"a unit naming a file not its own",
       [&](const std::string& t) {
         return replacedAfter(t, "\"unit\": \"punch\"", "\"path\": \"\"", "\"path\": \"/tmp/elsewhere.deck\"");
       },
       {}, "units.punch.path: /tmp/elsewhere.deck is not the unit's medium"},
      {"a carried medium outside the media folder",
       [&](const std::string& t) {
         return replaced(t, "\"name\": \"card-punch.deck\"", "\"name\": \"../card-punch.deck\"");
       },
       {}, "carried: \"../card-punch.deck\" is not a medium of the media folder"},
  };
  const std::string bad = Folder("bad.dravik");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = saveGood();
    std::ofstream(bad, std::ios::trunc) << c.content(text);
    if (c.before) c.before();
    {
      MachineAccess access(s.m);
      s.m.memory[7] = 0654321;
      s.m.ic = 99;
    }
    FILE* const openTape = s.units.tapes[0].file;
    const SavedMachineResult result = RestoreMachine(s.m, bad);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(bad));
    EXPECT_THAT(result.error, HasSubstr(c.reason));
    EXPECT_EQ(s.m.memory[7], 0654321u);
    EXPECT_EQ(s.m.ic, 99u);
    EXPECT_EQ(s.units.tapes[0].file, openTape);
    EXPECT_EQ(s.units.selectedUnit, &s.units.tapes[0]);
    if (fs::exists(tapeFile + ".away")) fs::rename(tapeFile + ".away", tapeFile);
  }
}

// Saving never replaces a medium, and a run in progress is neither saved
// nor replaced.
TEST_F(SavedMachine, RefusesAMediumAsTheFileAndARunningMachine) {
  Station s(Folder("media"));
  ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
  const std::string tapeFile = Folder("data.tape");
  PutWords(tapeFile, {1, 2, 3});
  PanelPowerOn(s.m);
  s.units.MountSaved(1, tapeFile);
  s.units.SelectForReading(256, false);
  const SavedMachineResult onTape = SaveMachine(s.m, tapeFile);
  EXPECT_FALSE(onTape.ok);
  EXPECT_THAT(onTape.error, HasSubstr("it is the medium " + tapeFile));
  EXPECT_EQ(GetWords(tapeFile).size(), 3u);
  // Nor one of the media folder's files not made yet.
  EXPECT_THAT(SaveMachine(s.m, s.units.PunchDeckPath()).error,
              HasSubstr("it is the medium " + s.units.PunchDeckPath()));
  EXPECT_FALSE(fs::exists(s.units.PunchDeckPath()));

  const std::string file = Folder("m.dravik");
  ASSERT_TRUE(SaveMachine(s.m, file).ok);
  ASSERT_TRUE(ClaimWorker(s.m));   // as a running worker holds it
  EXPECT_THAT(SaveMachine(s.m, file).error, HasSubstr("a program is running"));
  EXPECT_THAT(RestoreMachine(s.m, file).error, HasSubstr("a program is running"));
  ReleaseWorker(s.m);
  EXPECT_TRUE(RestoreMachine(s.m, file).ok);
  // Saved again over a file kept private: it stays so.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(SaveMachine(s.m, file).ok);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Nothing is left beside the file.
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".new-")));
  }
}

// Every field the file has goes round: each unit record's fields, the two
// entry banks (a slip of one word between them shows), the switches, the
// registers, and the sections kept for the layers above.
TEST_F(SavedMachine, EveryFieldComesBackWhereItWas) {
  auto fields = [](Station& s) {
    std::ostringstream out;
    MachineAccess access(s.m);
    for (int k = 0; k < 18; ++k) out << s.m.instructionEntry[k] << s.m.mqEntry[k];
    for (bool sw : s.m.senseSwitches) out << sw;
    for (bool light : s.m.senseLights) out << light;
    out << " " << s.m.loadSelector << s.m.manualMode << s.m.power << " ic " << s.m.ic << " ir " << s.m.ir << " ac "
        << s.m.ac.sign << ":" << s.m.ac.magnitude << " mq " << s.m.mq.sign << ":" << s.m.mq.magnitude << " mr "
        << s.m.mr.sign << ":" << s.m.mr.magnitude << " " << s.m.overflow << s.m.copyCheck << s.m.tapeCheck
        << s.m.divideCheck << s.m.ioIndicator << s.m.stopped << " run " << s.m.run.executedTotal.load() << " "
        << static_cast<int>(s.m.debug.halfStep) << " " << s.m.debug.halfStepLocation << " "
        << static_cast<int>(s.m.debug.lastStop) << " " << s.m.debug.stopAddress << " " << s.m.debug.stopLocation;
    IOComponent* records[] = {&s.units.cardReader, &s.units.cardPunch, &s.units.printer, &s.units.tapes[0],
                              &s.units.tapes[1],   &s.units.tapes[2],  &s.units.tapes[3], &s.units.drums[0],
                              &s.units.drums[1],   &s.units.drums[2],  &s.units.drums[3]};
    for (IOComponent* u : records) {
      out << "\n" << u->ready << u->reading << u->backward << u->gapWritten << u->everSelected << " "
          << u->wordCount << " " << u->unitAddress << " " << u->position << " " << u->path << " "
          << static_cast<int>(u->tapeDirection) << static_cast<int>(u->lastTransfer) << " "
          << (u == s.units.selectedUnit);
      for (uint64_t word : u->cardBuffer) out << " " << word;
    }
    for (unsigned a = 0; a < kMemorySize; ++a) out << (a % 64 ? " " : "\n") << s.m.memory[a];
    for (int tape = 1; tape <= kTapeUnits; ++tape) out << "\nmounted " << s.units.MountedPath(tape);
    out << "\ncards " << s.units.ReaderCardCount() << " " << s.units.ReaderDeckCardCount() << " "
        << s.units.PunchCardCount();
    return out.str();
  };
  Station first(Folder("media"));
  ASSERT_TRUE(MakeFolders(first.units.MediaFolder()));
  {
    MachineAccess access(first.m);
    for (int k = 0; k < 18; ++k) {
      first.m.instructionEntry[k] = (0123456 >> (17 - k)) & 1;
      first.m.mqEntry[k] = (0654321 >> (17 - k)) & 1;
    }
    first.m.senseSwitches[1] = first.m.senseSwitches[4] = true;
    first.m.senseLights[2] = true;
    first.m.loadSelector = 2;
    first.m.power = true;
    first.m.ic = 04321;
    first.m.ir = 0765432;
    first.m.ac = Register{1, kAcMagnitudeMask - 5};
    first.m.mq = Register{0, 0123456701234};
    first.m.mr = Register{1, 0777};
    first.m.overflow = first.m.tapeCheck = first.m.ioIndicator = true;
    first.m.run.executedTotal.store(987654321);
    first.m.debug.halfStep = HalfStepPhase::kExecuted;
    first.m.debug.halfStepLocation = 0777;
    first.m.debug.lastStop = DebugStop::kWatchpoint;
    first.m.debug.stopAddress = 01234;
    first.m.debug.stopLocation = 02345;
    IOComponent* records[] = {&first.units.cardReader, &first.units.cardPunch, &first.units.printer,
                              &first.units.tapes[0],   &first.units.tapes[1],  &first.units.tapes[2],
                              &first.units.tapes[3],   &first.units.drums[0],  &first.units.drums[1],
                              &first.units.drums[2],   &first.units.drums[3]};
    uint32_t n = 1;
    for (IOComponent* u : records) {
      u->ready = n % 2;
      u->reading = n % 3 == 0;
      u->backward = n % 4 == 0;
      u->gapWritten = n % 5 == 0;
      u->everSelected = true;
      u->wordCount = n;
      u->unitAddress = 100 + n;
      u->position = 1000 * n;
      u->path = n == 1 ? first.units.ReaderDeckPath()
                : n == 2 ? first.units.PunchDeckPath()
                : n == 5 ? Folder("own.tape")   // tape 2, mounted below
                : n >= 8 ? first.units.DrumPath(static_cast<int>(n) - 7)
                         : "";
      u->tapeDirection = static_cast<TapeDirection>(n % 3);
      u->lastTransfer = static_cast<TapeTransfer>((n + 1) % 3);
      for (int w = 0; w < kDeckWordsPerCard; ++w) u->cardBuffer[w] = (uint64_t{n} << 30) + static_cast<uint64_t>(w);
      ++n;
    }
    first.units.selectedUnit = &first.units.drums[2];
    for (unsigned a = 0; a < kMemorySize; ++a) first.m.memory[a] = (a * 0421) & kHwordMask;
  }
  PutWords(Folder("own.tape"), {1, 2});
  first.units.SetMountedPath(2, Folder("own.tape"));
  const std::vector<SavedSection> sections = {{"sourceMap", "dravik-map 2\nlabel 4 \"quoted\" é\n"},
                                              {"debugPoints", ""}};
  const std::string file = Folder("fields.dravik");
  const SavedMachineResult saved = SaveMachine(first.m, file, sections);
  ASSERT_TRUE(saved.ok) << saved.error;
  Station second(Folder("media"));
  const SavedMachineResult restored = RestoreMachine(second.m, file);
  ASSERT_TRUE(restored.ok) << restored.error;
  EXPECT_EQ(fields(second), fields(first));
  ASSERT_EQ(restored.sections.size(), 2u);
  EXPECT_EQ(restored.sections[0].name, "sourceMap");
  EXPECT_EQ(restored.sections[0].text, sections[0].text);
  EXPECT_EQ(restored.sections[1].name, "debugPoints");
  {
    MachineAccess access(second.m);
    EXPECT_TRUE(second.m.mqEntry[0]);   // 0654321 and 0123456: S is on in one bank only
    EXPECT_FALSE(second.m.instructionEntry[0]);
  }
}

// What the saved machine's media would replace in the media folder: the
// punch's cards and a scratch tape's words are never replaced unasked;
// a fresh folder, or one that already holds the saved media, is no loss.
TEST_F(SavedMachine, AsksBeforeItsMediaReplaceCardsOrTapeWordsNotSaved) {
  const std::string file = Folder("m.dravik");
  std::string savedPunch;
  {
    Station s(Folder("saved"));
    ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
    PanelPowerOn(s.m);
    ASSERT_FALSE(s.units.MountScratch(2).empty());
    PutWords(s.units.ScratchTapePath(2), {5, 6});
    PutWords(s.units.PunchDeckPath(), std::vector<uint64_t>(24, 3));
    ASSERT_TRUE(SaveMachine(s.m, file).ok);
  }
  std::ifstream in(Folder("saved") + "/card-punch.deck", std::ios::binary);
  savedPunch.assign(std::istreambuf_iterator<char>(in), {});
  struct Case {
    const char* name;
    std::vector<uint64_t> punch, tape;   // the folder's files (none: empty)
    bool answer;                          // the operator's, when asked
    std::vector<std::string> losses;      // what is asked about
    bool opened;
  };
  const std::vector<uint64_t> savedCard(24, 3), otherCards(48, 4);
  std::vector<uint64_t> savedAndMore(25, 3);
  savedAndMore[24] = 9;
  const Case cases[] = {
      {"a fresh folder", {}, {}, false, {}, true},
      {"the saved media already there", savedCard, {5, 6}, false, {}, true},
      {"the saved cards and more punched since", savedAndMore, {}, false,
       {"card-punch.deck: 2 punched cards not saved with Save Deck"}, false},
      {"other cards, kept", otherCards, {}, false, {"card-punch.deck: 2 punched cards not saved with Save Deck"},
       false},
      {"other cards and tape words, discarded", otherCards, {7, 8, 9}, true,
       {"card-punch.deck: 2 punched cards not saved with Save Deck",
        "scratch-2.tape: 3 words of tape 2 not saved with Save Scratch"},
       true},
      {"the saved tape's words and none since", {}, {5}, false, {}, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station s(Folder("open-" + std::to_string(row++)));
    ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
    if (!c.punch.empty()) PutWords(s.units.PunchDeckPath(), c.punch);
    if (!c.tape.empty()) PutWords(s.units.ScratchTapePath(2), c.tape);
    std::vector<std::string> asked;
    RestoreChoices choices;
    choices.discard = [&](const std::vector<std::string>& losses) {
      asked = losses;
      return c.answer;
    };
    const SavedMachineResult result = RestoreMachine(s.m, file, choices);
    EXPECT_EQ(result.ok, c.opened) << result.error;
    EXPECT_EQ(asked, c.losses);
    const auto punch = GetWords(s.units.PunchDeckPath());
    EXPECT_EQ(punch, c.opened ? savedCard : c.punch);
    const std::vector<uint64_t> savedTape = {5, 6};
    EXPECT_EQ(GetWords(s.units.ScratchTapePath(2)), c.opened ? savedTape : c.tape);
    if (!c.opened) {
      // Without anyone to ask: refused, naming what would go.
      const SavedMachineResult unasked = RestoreMachine(s.m, file);
      EXPECT_FALSE(unasked.ok);
      EXPECT_THAT(unasked.error, HasSubstr("it would replace media in " + s.units.MediaFolder()));
      EXPECT_THAT(unasked.error, HasSubstr(c.losses.front()));
    }
  }
}

// A file of the first format (no media carried, no checksums) opens with
// that format's checks: its media by path, by size and time.
TEST_F(SavedMachine, AVersion1FileOpensWithItsChecks) {
  Station s(Folder("media"));
  ASSERT_TRUE(MakeFolders(s.units.MediaFolder()));
  PanelPowerOn(s.m);
  PutWords(s.units.ReaderDeckPath(), {1, 2, 3});
  s.units.SelectForReading(kReaderAddress, false);
  {
    MachineAccess access(s.m);
    s.m.memory[5] = 0555;
  }
  const std::string file = Folder("v2.dravik");
  ASSERT_TRUE(SaveMachine(s.m, file).ok);
  std::ifstream in(file);
  std::string text(std::istreambuf_iterator<char>(in), {});
  // The first format's text: its version, without the later fields.
  text = std::regex_replace(text, std::regex("\"version\": 2"), "\"version\": 1");
  text = std::regex_replace(text, std::regex("\\n *\"lastTransfer\": \"[a-z]*\","), "");
  text = std::regex_replace(text, std::regex(",\\n *\"checksum\": \"[^\"]*\""), "");
  text = text.substr(0, text.find(",\n  \"carried\"")) + "\n}\n";
  struct stat deck;
  ASSERT_EQ(::stat(s.units.ReaderDeckPath().c_str(), &deck), 0);
  text = std::regex_replace(text, std::regex("\"media\": \\[\\s*\\]"),
                            "\"media\": [{\"path\": \"" + s.units.ReaderDeckPath() +
                                "\", \"exists\": true, \"size\": 24, \"modifiedSeconds\": " +
                                std::to_string(deck.st_mtim.tv_sec) + ", \"modifiedNanoseconds\": " +
                                std::to_string(deck.st_mtim.tv_nsec) + "}]");
  const std::string v1 = Folder("v1.dravik");
  std::ofstream(v1) << text;
  Station second(Folder("media"));
  const SavedMachineResult restored = RestoreMachine(second.m, v1);
  ASSERT_TRUE(restored.ok) << restored.error;
  EXPECT_EQ(second.m.memory[5], 0555u);
  EXPECT_NE(second.units.cardReader.file, nullptr);
  // The deck named by path: changed since, it is refused.
  second.units.CloseAll();
  PutWords(s.units.ReaderDeckPath(), {1, 2, 3, 4});
  const SavedMachineResult changed = RestoreMachine(second.m, v1);
  EXPECT_FALSE(changed.ok);
  EXPECT_THAT(changed.error, HasSubstr("card-reader.deck has changed since the save (now 32 bytes, modified 20"));
}

}  // namespace
}  // namespace iotest
