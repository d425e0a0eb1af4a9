// The operator's desk: the acts on media, one implementation for the
// console and dravik-cli.
#include "tools/operator_desk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/run.h"
#include "io/unit_transfer.h"
#include "io/unit_word.h"
#include "io/units.h"
#include "io/whole_file.h"
#include "tools/assembler.h"
#include "tools/decks.h"
#include "tools/output_file.h"
#include "tools/paper_file.h"
#include "tools/pl0.h"

namespace {

// The refusal of an act that rewrites the running program's media.
bool RefusedWhileRunning(Machine& m, const char* act, DeskResult* result) {
  if (!WorkerActive(m)) return false;
  result->error = std::string("Can't ") + act + " while the machine is running";
  return true;
}

// Copies a regular file's bytes into `to` (which exists), flushed to disk.
bool CopyBytes(const std::string& from, const std::string& to, std::string* reason) {
  struct stat info;
  if (::stat(from.c_str(), &info) != 0) {
    *reason = SystemErrorText(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = "not a regular file";
    return false;
  }
  FILE* in = OpenUnitFile(from, "rb");
  if (!in) {
    *reason = SystemErrorText(errno);
    return false;
  }
  FILE* out = std::fopen(to.c_str(), "wbe");
  if (!out) {
    *reason = SystemErrorText(errno);
    std::fclose(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    ok = std::fwrite(buffer, 1, n, out) == n;
  }
  int error = errno;
  if (ok && std::ferror(in)) ok = false;
  if (ok && (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0)) {
    ok = false;
    error = errno;
  }
  std::fclose(in);
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) *reason = SystemErrorText(error == 0 ? EIO : error);
  return ok;
}

// The media folder, made when missing; the units have logged a failure.
bool MediaFolderReady(Units& units, DeskResult* result) {
  if (units.EnsureMediaFolder()) return true;
  result->error = "Can't create folder: " + units.MediaFolder();
  return false;
}

const char* Plural(uint64_t n) { return n == 1 ? "" : "s"; }

// A new deck is in the reader: it starts at its first card, and the program
// reaches memory only through the cards. `from` is the deck copied in or
// the source assembled.
void ReaderLoaded(Machine& m, Units& units, const std::string& from, DeskResult* result) {
  units.ResetCardReader();
  ResetAndClear(m);
  units.readerDeckSource = from;
  result->ok = true;
  result->cards = units.ReaderDeckCardCount();
  m.log.Print("Card reader loaded from %s (%d card%s)\n", from.c_str(), result->cards,
              Plural(static_cast<uint64_t>(result->cards)));
}

// The line of an act that threw the punch's cards away.
void LogPunchDiscarded(Machine& m, int cards) {
  if (cards > 0) m.log.Print("Card punch emptied (%d card%s discarded)\n", cards, Plural(cards));
}

}  // namespace

// --- the guarantees ------------------------------------------------------------------

bool ReplaceMedium(const std::string& target,
                   const std::function<bool(const std::string& temporary, std::string* reason)>& write,
                   std::string* reason, bool throughLink) {
  // io's whole-file replacement: beside, renamed into place, the mode kept;
  // through a link, when asked, the file it names is the one replaced.
  const std::string why = ReplaceFileWith(
      target,
      [&write](const std::string& temporary) -> std::string {
        std::string failed;
        if (write(temporary, &failed)) return "";
        return failed.empty() ? "write failed" : failed;
      },
      throughLink);
  if (why.empty()) return true;
  *reason = why == "it is a folder" ? "not a regular file" : why;
  return false;
}

// Copying a file onto itself would empty it: that case copies nothing.
bool CopyMedium(const std::string& from, const std::string& to, std::string* reason,
                bool throughLink) {
  if (SameFile(from, to)) return true;
  struct stat info;
  if (::stat(from.c_str(), &info) != 0) {
    *reason = SystemErrorText(errno);
    return false;
  }
  return ReplaceMedium(
      to, [&](const std::string& temporary, std::string* why) { return CopyBytes(from, temporary, why); },
      reason, throughLink);
}

std::string CopyFailureMessage(const std::string& from, const std::string& to,
                               const std::string& reason) {
  return "Can't copy " + from + " to " + to + ": " + reason;
}

// --- the card reader --------------------------------------------------------------

DeskResult LoadReaderDeck(Machine& m, const std::string& deck) {
  DeskResult result;
  if (RefusedWhileRunning(m, "load the card reader", &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  if (!MediaFolderReady(units, &result)) return result;
  const std::string reader = units.ReaderDeckPath();
  std::string reason;
  // A link in the reader's place is replaced, its kept deck left alone.
  if (!CopyMedium(deck, reader, &reason, false)) {
    m.log.Print("Error: failed to copy file\n");
    result.error = CopyFailureMessage(deck, reader, reason);
    return result;
  }
  ReaderLoaded(m, units, deck, &result);
  std::string warning;
  result.sourceMap = LoadDeckSourceMap(deck, &warning);
  if (!warning.empty()) m.log.Print("*** %s\n", warning.c_str());
  return result;
}

DeskResult AssembleIntoReader(Machine& m, const std::string& source,
                              const std::string& libraryFolder, const std::string& pl0Source,
                              const std::string* sourceText) {
  DeskResult result;
  if (RefusedWhileRunning(m, "assemble into the card reader", &result)) return result;
  const AsmResult assembled = AssembleSource(source, AsmOptions{libraryFolder, sourceText});
  m.log.Trace("%s", assembled.labels.c_str());
  m.log.Debug("%s", assembled.diagnostics.c_str());
  result.sources = assembled.sources;
  if (!assembled.ok) {
    result.error = "Assembly Error: " + assembled.error;
    return result;
  }
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  if (!MediaFolderReady(units, &result)) {
    result.error = "Assembly Error: " + result.error;
    return result;
  }
  // The deck is written beside the reader's and takes its place only when
  // whole: a failure leaves the reader's deck as it was. A source is never
  // replaced by its deck.
  const std::string reader = units.ReaderDeckPath();
  if (AssemblyRead(assembled, reader)) {
    result.error = "Assembly Error: Assembler can't write the deck over its source [path = " +
                   reader + "]";
    return result;
  }
  std::string reason;
  if (!ReplaceMedium(
          reader,
          [&](const std::string& temporary, std::string* why) {
            return WriteAssembledDeck(assembled, temporary, why);
          },
          &reason, false)) {   // a link in the reader's place is replaced, its kept deck left alone
    result.error = "Assembly Error: Can't write the card reader's deck " + reader + ": " + reason;
    return result;
  }
  ReaderLoaded(m, units, source, &result);
  if (!pl0Source.empty()) units.readerDeckSource = pl0Source;
  result.sourceMap = BuildSourceMap(assembled, pl0Source, sourceText);
  return result;
}

DeskResult CompileToOutA(Machine& m, const std::string& source, const Pl0Folders& folders) {
  DeskResult result;
  const Pl0OutputPlace place = Pl0OutputPlaceFor(source, folders.user, folders.neverWritten);
  // An out.a kept away from its source names the source by its absolute
  // path, so that its map (and a later assembly of it) finds that source.
  std::string nameInHeader;
  if (!place.note.empty()) {
    std::error_code ignored;
    nameInHeader = std::filesystem::absolute(source, ignored).lexically_normal().string();
  }
  const Pl0Result compiled = CompilePl0(source, nameInHeader);
  std::string error = compiled.error;
  if (!compiled.ok) {
    result.error = "Compile Error: " + error;
    return result;
  }
  if (!place.note.empty()) m.log.Print("%s\n", place.note.c_str());
  if (!WritePl0OutputAt(place.path, source, compiled.text, &error)) {
    result.error = "Compile Error: " + error;
    return result;
  }
  result.ok = true;
  result.path = place.path;
  result.compiledText = compiled.text;
  return result;
}

DeskResult CompileAssembleLoad(Machine& m, const std::string& source,
                               const std::string& libraryFolder, const Pl0Folders& folders) {
  DeskResult result;
  if (RefusedWhileRunning(m, "assemble into the card reader", &result)) return result;
  const DeskResult compiled = CompileToOutA(m, source, folders);
  if (!compiled.ok) return compiled;
  const std::string& outA = compiled.path;
  m.log.Print("Compiled %s to %s\n", source.c_str(), outA.c_str());
  result = AssembleIntoReader(m, outA, libraryFolder, source, &compiled.compiledText);
  result.path = outA;
  return result;
}

std::string CardImageQuery(const std::string& deckPath) {
  FILE* deck = OpenUnitFile(deckPath, "rb");
  if (!deck) return "";
  // The first card; a short deck leaves its missing words blank.
  uint64_t card[kDeckWordsPerCard] = {};
  for (uint64_t& word : card) {
    if (ReadUnitWord(deck, word) != 8) break;
  }
  std::fclose(deck);
  std::string text = "?q=%5C";
  for (int column = 1; column <= 72; ++column) {
    const uint32_t code = CardColumnCode(card, column);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02x%02x", code >> 6, code & 0x3f);
    text += digits;
  }
  return text;
}

// --- the card punch --------------------------------------------------------------

DeskResult SavePunchDeck(Machine& m, const std::string& target) {
  DeskResult result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  // The saved deck is exactly the punch file: a new file renamed over the
  // target, so no old card stays behind it.
  const std::string punch = units.PunchDeckPath();
  std::string reason;
  if (!CopyMedium(punch, target, &reason)) {
    m.log.Print("Error: failed to copy file\n");
    result.error = CopyFailureMessage(punch, target, reason);
    return result;
  }
  const int cards = units.PunchCardCount();
  m.log.Print("Card deck saved to %s (%d card%s)\n", target.c_str(), cards, Plural(cards));
  result.cards = cards;
  // The cards have left the punch: its file starts again empty. Saved onto
  // itself, the deck stays where it is.
  if (!SameFile(punch, target) && !units.EmptyPunch(&result.error)) return result;
  result.ok = true;
  return result;
}

DeskResult ConvertTextToPunch(Machine& m, const std::string& text) {
  DeskResult result;
  if (RefusedWhileRunning(m, "punch a converted deck", &result)) return result;
  Units& units = UnitsOf(m);
  ConvertResult converted;
  int discarded = 0;
  {
    MachineAccess access(m);
    if (!MediaFolderReady(units, &result)) return result;
    // The new deck is written beside the punch's file and takes its place
    // only when whole: a text that can't be converted leaves the punch's
    // cards as they were.
    discarded = units.PunchCardCount();
    std::string reason;
    const bool replaced = ReplaceMedium(
        units.PunchDeckPath(),
        [&](const std::string& temporary, std::string* why) {
          converted = ConvertTextFileToDeck(text, temporary);
          // A message names the punch's file, not the new one beside it.
          for (size_t at; (at = converted.error.find(temporary)) != std::string::npos;) {
            converted.error.replace(at, temporary.size(), units.PunchDeckPath());
          }
          if (!converted.ok) *why = converted.error;
          return converted.ok;
        },
        &reason);
    if (!replaced && converted.ok) {
      converted.ok = false;
      converted.error = "Can't write the card punch's deck " + units.PunchDeckPath() + ": " + reason;
    }
    // The punch lets go of its old file; its counter shows the new deck's
    // cards.
    if (converted.ok) units.ResetCardPunch();
  }
  if (converted.ok) LogPunchDiscarded(m, discarded);
  // The words themselves are for the diagnostic channel; the log says
  // what the punch now holds.
  m.log.Debug("%s", converted.log.c_str());
  m.log.Debug("%s", converted.diagnostics.c_str());
  if (converted.ok) {
    m.log.Print("Card punch: %d card%s from %s\n", converted.cards, Plural(converted.cards), text.c_str());
  }
  result.ok = converted.ok;
  result.error = converted.error;
  result.cards = converted.cards;
  return result;
}

DeskResult EmptyCardPunch(Machine& m) {
  DeskResult result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  const int cards = units.PunchCardCount();
  if (!units.EmptyPunch(&result.error)) return result;
  LogPunchDiscarded(m, cards);
  result.ok = true;
  result.cards = cards;
  return result;
}

int PunchedCards(Machine& m) { return UnitsOf(m).PunchCardCount(); }

uint64_t UnsavedScratchWords(Machine& m, int unit) { return UnitsOf(m).UnsavedScratchWords(unit); }

// --- the tapes -----------------------------------------------------------------------

DeskResult MountScratchTape(Machine& m, int unit) {
  DeskResult result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  if (unit < 1 || unit > kTapeUnits) {
    result.error = "No tape unit " + std::to_string(unit);
    return result;
  }
  if (!MediaFolderReady(units, &result)) return result;
  const uint64_t discarded = units.UnsavedScratchWords(unit);
  result.path = units.MountScratch(unit, &result.error);
  result.ok = !result.path.empty();
  if (result.ok && discarded > 0) {
    m.log.Print("Scratch tape on unit %d emptied (%llu word%s of %s discarded)\n", unit,
                static_cast<unsigned long long>(discarded), Plural(discarded), result.path.c_str());
  }
  return result;
}

DeskResult SaveScratchTape(Machine& m, int unit, const std::string& target) {
  DeskResult result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  const std::string mounted = units.MountedPath(unit);
  if (mounted.empty() || mounted != units.ScratchTapePath(unit)) {
    result.error = "Mounted tape is not a scratch tape";
    return result;
  }
  // Words a run wrote may still sit in the tape's buffer: the copy gets them.
  units.FlushTapeWords();
  std::string reason;
  if (!CopyMedium(mounted, target, &reason)) {
    m.log.Print("Error: failed to copy file\n");
    result.error = CopyFailureMessage(mounted, target, reason);
    return result;
  }
  units.NoteScratchSaved(unit);
  struct stat info;
  const uint64_t words = ::stat(mounted.c_str(), &info) == 0 ? (static_cast<uint64_t>(info.st_size) + 7) / 8 : 0;
  m.log.Print("Scratch tape saved to %s (unit %d, %llu word%s)\n", target.c_str(), unit,
              static_cast<unsigned long long>(words), Plural(words));
  units.Unmount(unit);
  result.ok = true;
  return result;
}

DeskResult MountSavedTape(Machine& m, int unit, const std::string& path) {
  DeskResult result;
  if (unit < 1 || unit > kTapeUnits) {
    result.error = "No tape unit " + std::to_string(unit);
    return result;
  }
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string why = ::stat(path.c_str(), &info) != 0 ? SystemErrorText(errno)
                                                              : "not a regular file";
    result.error = "Can't mount tape " + path + ": " + why;
    return result;
  }
  UnitsOf(m).MountSaved(unit, path);
  result.ok = true;
  result.path = path;
  return result;
}

// --- the printer's paper ---------------------------------------------------------------

namespace {

// "" or the unit whose medium `path` is: a file the paper must never
// replace.
std::string MediumAt(Units& units, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> media = {
      {"the card reader's deck", units.ReaderDeckPath()}, {"the card punch's deck", units.PunchDeckPath()}};
  for (int drum = 1; drum <= kDrumUnits; ++drum) media.push_back({"drum " + std::to_string(drum), units.DrumPath(drum)});
  for (int tape = 1; tape <= kTapeUnits; ++tape) {
    media.push_back({"tape " + std::to_string(tape), units.MountedPath(tape)});
    media.push_back({"tape " + std::to_string(tape), units.ScratchTapePath(tape)});
  }
  for (const auto& [what, medium] : media) {
    if (!medium.empty() && (medium == path || SameFile(medium, path))) return what;
  }
  return "";
}

}  // namespace

DeskResult SavePaperAs(Machine& m, const std::string& target) {
  DeskResult result;
  Units& units = UnitsOf(m);
  PrinterPaper paper;
  {
    MachineAccess access(m);
    if (std::string unit = MediumAt(units, target); !unit.empty()) {
      result.error = "Can't save the paper to " + target + ": it is " + unit;
      return result;
    }
    // A copy, so that a run goes on printing while the file is written.
    paper = units.paper;
  }
  const PaperFormat format = PaperFormatOf(target);
  std::string reason;
  const bool saved = ReplaceMedium(
      target,
      [&](const std::string& temporary, std::string* why) {
        FILE* file = std::fopen(temporary.c_str(), "we");
        if (!file) {
          *why = SystemErrorText(errno);
          return false;
        }
        *why = WritePaper(paper, file, format);
        if (std::fclose(file) != 0 && why->empty()) *why = SystemErrorText(errno);
        return why->empty();
      },
      &reason);
  if (!saved) {
    result.error = "Can't save the paper to " + target + ": " + reason;
    return result;
  }
  const size_t lines = paper.Lines();
  m.log.Print("Paper saved to %s (%zu line%s)\n", target.c_str(), lines, Plural(lines));
  result.ok = true;
  result.cards = static_cast<int>(lines);
  result.path = target;
  return result;
}

DeskResult ChangePrinterPaper(Machine& m) {
  DeskResult result;
  MachineAccess access(m);
  UnitsOf(m).paper.Change();
  result.ok = true;
  return result;
}

size_t PaperLines(Machine& m) {
  MachineAccess access(m);
  return UnitsOf(m).paper.Lines();
}

// --- the reader again, the tapes' and the drums' own buttons -----------------------------

DeskResult RewindReaderDeck(Machine& m) {
  DeskResult result;
  if (RefusedWhileRunning(m, "rewind the card reader's deck", &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  struct stat info;
  if (::stat(units.ReaderDeckPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
    result.error = "The card reader has no deck to run again";
    return result;
  }
  units.ResetCardReader();
  result.ok = true;
  result.cards = units.ReaderDeckCardCount();
  m.log.Print("Card reader: deck back at its first card (%d card%s)\n", result.cards, Plural(result.cards));
  return result;
}

namespace {

bool TapeUnitFits(int unit, DeskResult* result) {
  if (unit >= 1 && unit <= kTapeUnits) return true;
  result->error = "No tape unit " + std::to_string(unit);
  return false;
}

bool DrumFits(int drum, DeskResult* result) {
  if (drum >= 1 && drum <= kDrumUnits) return true;
  result->error = "No drum " + std::to_string(drum);
  return false;
}

// The words in a drum file of `bytes` bytes: one every 16 bytes.
uint64_t DrumFileWords(uint64_t bytes) { return (bytes + 15) / 16; }

// The drum's file closed, so that the next selection opens the new one
// (an open stream would go on writing the file replaced).
void CloseDrumFile(Units& units, int drum) {
  IOComponent& record = units.drums[drum - 1];
  if (units.selectedUnit == &record) units.selectedUnit = nullptr;
  units.UnmountTape(record);   // closes the unit's file, whatever the unit
}

uint64_t FileWords(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return DrumFileWords(static_cast<uint64_t>(info.st_size));
}

}  // namespace

DeskResult RewindTapeUnit(Machine& m, int unit) {
  DeskResult result;
  if (!TapeUnitFits(unit, &result)) return result;
  if (RefusedWhileRunning(m, "rewind a tape", &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  if (units.MountedPath(unit).empty()) {
    result.error = "No tape is mounted on unit " + std::to_string(unit);
    return result;
  }
  IOComponent& tape = units.tapes[unit - 1];
  if (units.selectedUnit == &tape) units.selectedUnit = nullptr;
  units.UnmountTape(tape);
  m.log.Print("Tape unit %d rewound\n", unit);
  result.ok = true;
  result.path = units.MountedPath(unit);
  return result;
}

DeskResult UnmountTapeUnit(Machine& m, int unit) {
  DeskResult result;
  if (!TapeUnitFits(unit, &result)) return result;
  if (RefusedWhileRunning(m, "unmount a tape", &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  result.path = units.MountedPath(unit);
  if (result.path.empty()) {
    result.error = "No tape is mounted on unit " + std::to_string(unit);
    return result;
  }
  if (units.selectedUnit == &units.tapes[unit - 1]) units.selectedUnit = nullptr;
  units.Unmount(unit);
  m.log.Print("Tape unit %d unmounted (%s)\n", unit, result.path.c_str());
  result.ok = true;
  return result;
}

bool ReadDrumWords(Machine& m, int drum, std::vector<uint64_t>* words, std::string* error) {
  words->clear();
  if (drum < 1 || drum > kDrumUnits) {
    *error = "No drum " + std::to_string(drum);
    return false;
  }
  MachineAccess access(m);
  const std::string path = UnitsOf(m).DrumPath(drum);
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) {
    if (errno == ENOENT) return true;
    *error = "Can't read " + path + ": " + SystemErrorText(errno);
    return false;
  }
  struct stat info;
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    *error = "Can't read " + path + ": not a regular file";
    return false;
  }
  unsigned char bytes[16];
  for (;;) {
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    if (got < 8) break;
    words->push_back(DecodeUnitWord(bytes));
    if (got < sizeof bytes) break;
  }
  std::fclose(file);
  return true;
}

uint64_t DrumWords(Machine& m, int drum) {
  if (drum < 1 || drum > kDrumUnits) return 0;
  MachineAccess access(m);
  return FileWords(UnitsOf(m).DrumPath(drum));
}

DeskResult ClearDrum(Machine& m, int drum) {
  DeskResult result;
  if (!DrumFits(drum, &result)) return result;
  if (RefusedWhileRunning(m, "clear a drum", &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  if (!MediaFolderReady(units, &result)) return result;
  const std::string path = units.DrumPath(drum);
  const uint64_t words = FileWords(path);
  CloseDrumFile(units, drum);
  std::string reason;
  if (!ReplaceMedium(path, [](const std::string&, std::string*) { return true; }, &reason, false)) {
    result.error = "Can't clear drum " + std::to_string(drum) + " (" + path + "): " + reason;
    return result;
  }
  m.log.Print("Drum %d cleared (%llu word%s discarded)\n", drum, static_cast<unsigned long long>(words),
              Plural(words));
  result.ok = true;
  result.cards = static_cast<int>(words);
  return result;
}

DeskResult LoadDrumFrom(Machine& m, int drum, const std::string& file) {
  DeskResult result;
  if (!DrumFits(drum, &result)) return result;
  if (RefusedWhileRunning(m, "load a drum", &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  if (!MediaFolderReady(units, &result)) return result;
  const std::string path = units.DrumPath(drum);
  CloseDrumFile(units, drum);
  std::string reason;
  if (!CopyMedium(file, path, &reason, false)) {
    result.error = CopyFailureMessage(file, path, reason);
    return result;
  }
  const uint64_t words = FileWords(path);
  m.log.Print("Drum %d loaded from %s (%llu word%s)\n", drum, file.c_str(),
              static_cast<unsigned long long>(words), Plural(words));
  result.ok = true;
  result.cards = static_cast<int>(words);
  return result;
}

DeskResult SaveDrumAs(Machine& m, int drum, const std::string& target) {
  DeskResult result;
  if (!DrumFits(drum, &result)) return result;
  Units& units = UnitsOf(m);
  MachineAccess access(m);
  const std::string path = units.DrumPath(drum);
  if (std::string unit = MediumAt(units, target); !unit.empty()) {
    result.error = "Can't save drum " + std::to_string(drum) + " to " + target + ": it is " + unit;
    return result;
  }
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    result.error = "Drum " + std::to_string(drum) + " has never been written (" + path + ")";
    return result;
  }
  std::string reason;
  if (!CopyMedium(path, target, &reason)) {
    result.error = CopyFailureMessage(path, target, reason);
    return result;
  }
  const uint64_t words = FileWords(target);
  m.log.Print("Drum %d saved to %s (%llu word%s)\n", drum, target.c_str(), static_cast<unsigned long long>(words),
              Plural(words));
  result.ok = true;
  result.cards = static_cast<int>(words);
  return result;
}
