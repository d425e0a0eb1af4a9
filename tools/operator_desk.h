// The operator's desk: every act of the operator on the media, one call
// each, for both front ends (the console's components window and menus,
// dravik-cli). Each call takes machine access itself, so during a run it
// lands between two instructions, and returns a DeskResult; the front end
// only chooses the files and shows the result.
//
// One set of guarantees for all of them:
//   - a medium is never left half written: what is copied or assembled onto
//     it goes to a new file beside it, which is renamed into place when
//     whole (ReplaceMedium); on any failure the medium is as it was;
//   - what is copied must be a regular file, and so must a medium that is
//     replaced (a FIFO or a device in its place is refused, never opened);
//   - a file copied onto itself is left as it is;
//   - a failure's message names the file and the reason.
// The acts that rewrite the reader's or the punch's file (load, assemble,
// compile-assemble-load, convert) are refused while a program runs: those
// files are the running program's media.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "tools/source_map.h"
#include "tools/output_file.h"

struct DeskResult {
  bool ok = false;
  // On failure, the message for the operator: names the file and the reason.
  std::string error;
  // Load, assemble and convert: the cards now in the reader's deck or the
  // punch. Mount Scratch: the tape's path.
  int cards = 0;
  std::string path;
  // Load, assemble: the source map of the program now in the reader (a
  // loaded deck's DECK.map when made for it), or none.
  std::shared_ptr<SourceMap> sourceMap;
  // Assemble, compile-assemble-load: every file the assembly read (its
  // `incl` files, the run-time library), so that a front end can check its
  // own outputs against them.
  std::vector<FileId> sources;
  // Compile: the text written to out.a. The assembly that follows takes
  // this text, not what out.a holds by then (another compilation beside it
  // may have written it again).
  std::string compiledText;
};

// --- the card reader --------------------------------------------------------------
// Load Binary Deck: `deck` copied into the reader; the reader starts at its
// first card, memory is reset and cleared ("Card reader loaded from DECK
// (N cards)"; an assembly names its source). A
// DECK.map beside it that does not fit it is ignored with a log line.
DeskResult LoadReaderDeck(Machine& m, const std::string& deck);
// Assemble and Load Deck: `source` assembled (its `incl` files found beside
// it or in `libraryFolder`), the deck into the reader as above. The error
// begins "Assembly Error: ".
// `pl0Source`: the PL/0 program source is the out.a of (for its map);
// `sourceText`: the source's text, assembled instead of its file's
// (AsmOptions::sourceText).
DeskResult AssembleIntoReader(Machine& m, const std::string& source,
                              const std::string& libraryFolder, const std::string& pl0Source = "",
                              const std::string* sourceText = nullptr);
// Where a compilation may put its out.a (Pl0OutputPlaceFor): the per-user
// folder ("" : always beside the source) and the folders never written
// into (the shipped examples).
struct Pl0Folders {
  std::string user;
  std::vector<std::string> neverWritten;
};
// Compile, Assemble and Load PL/0: `source` compiled into out.a beside it,
// or in folders.user when its folder can't be written or is the shipped
// examples (a log line says so: "out.a for SOURCE is PATH (why)");
// "Compiled SOURCE to OUT.A"; then the text just compiled assembled into
// the reader as out.a (never read back: two compilations at once each
// load their own program). `path` is out.a's path. The error begins "Compile Error: " or "Assembly Error: ".
DeskResult CompileAssembleLoad(Machine& m, const std::string& source,
                               const std::string& libraryFolder, const Pl0Folders& folders = {});
// The compilation alone (Compile PL/0...): out.a placed as above, the
// note logged; `path` is out.a's path. The error begins "Compile Error: ".
DeskResult CompileToOutA(Machine& m, const std::string& source, const Pl0Folders& folders = {});
// The keypunch page's query for the reader's first card: "?q=%5C" and 288
// lower-case hex digits, two 6-bit bytes per column ("" when the deck can't
// be opened; an empty or short deck gives blank columns).
std::string CardImageQuery(const std::string& deckPath);

// --- the card punch --------------------------------------------------------------
// The punch is a stacker: the cards a run punches join those already in it
// and stay until Save Deck takes them or Empty Punch throws them away.
// Since Save Deck empties the punch, every card in it is unsaved.
//
// Save Deck: the punch's cards copied to `target`, then the punch emptied
// ("Card deck saved to TARGET (N cards)"); `cards` is the cards saved.
DeskResult SavePunchDeck(Machine& m, const std::string& target);
// Convert to Binary: the octal half-words of `text` punched as a new deck
// that replaces the punch's cards ("Card punch emptied (N cards
// discarded)" when it held any); `cards` is the cards punched. A text
// that can't be converted leaves the punch as it was.
DeskResult ConvertTextToPunch(Machine& m, const std::string& text);
// Empty Punch: the punch's cards thrown away ("Card punch emptied (N
// cards discarded)"); `cards` is the cards discarded.
DeskResult EmptyCardPunch(Machine& m);
// The cards in the punch: what Empty Punch and Convert to Binary would
// discard, for the front end's question.
int PunchedCards(Machine& m);

// --- the tapes (unit 1..4) -----------------------------------------------------------
// Mount Scratch: scratch-N.tape made empty and mounted; `path` is its path.
// Words it held that Save Scratch had not saved are logged as discarded
// ("Scratch tape on unit N emptied (W words of PATH discarded)").
DeskResult MountScratchTape(Machine& m, int unit);
// The words Mount Scratch on `unit` would discard (Units::UnsavedScratchWords),
// for the front end's question.
uint64_t UnsavedScratchWords(Machine& m, int unit);
// Save Scratch: the scratch tape on `unit`, with every word written so far,
// copied to `target`; the tape then comes off ("Scratch tape saved to
// TARGET (unit N, W words)").
DeskResult SaveScratchTape(Machine& m, int unit, const std::string& target);
// Mount Saved: a tape file of the user's (a regular file) mounted as it is.
DeskResult MountSavedTape(Machine& m, int unit, const std::string& path);

// --- the guarantees, for the acts above and their tests -------------------------------
// Writes a medium anew: `write` fills a new file beside `target` (its path
// given), which is then renamed into place; the target keeps its
// permissions. A target that is a symbolic link: with `throughLink` (a
// file the user chose to save into) the file it names is replaced; without
// (a new medium in the media folder: the reader's deck) the link itself
// is, and the kept file it names is left alone. A target that exists and
// is not a regular file is refused. On any failure the target is as it was
// and *reason says why.
bool ReplaceMedium(const std::string& target,
                   const std::function<bool(const std::string& temporary, std::string* reason)>& write,
                   std::string* reason, bool throughLink = true);
// Copies a regular file onto a medium through ReplaceMedium; a file copied
// onto itself (the same device and inode) is left as it is.
bool CopyMedium(const std::string& from, const std::string& to, std::string* reason,
                bool throughLink = true);
// "Can't copy FROM to TO: REASON".
std::string CopyFailureMessage(const std::string& from, const std::string& to,
                               const std::string& reason);

// --- the printer's paper ---------------------------------------------------------------
// Save Paper As...: the paper's lines (Units::paper) written to `target`
// through ReplaceMedium, as text or PDF by its name (PaperFormatOf) ("Paper
// saved to TARGET (N lines)"); `cards` is the lines written. The paper
// stays on the printer. A target that is one of the units' media is refused.
DeskResult SavePaperAs(Machine& m, const std::string& target);
// Change Paper: new paper on the printer; the old lines go (the log keeps
// every printed line).
DeskResult ChangePrinterPaper(Machine& m);
// The lines on the printer's paper.
size_t PaperLines(Machine& m);

// --- the reader again, the tapes' and the drums' own buttons -----------------------------
// Run Again's first half: the reader's deck back at its first card, as it
// was when it was loaded; memory is left alone (LOAD reads the program
// anew). Refused while a program runs and when the reader has no deck.
DeskResult RewindReaderDeck(Machine& m);
// Rewind: the tape on `unit` back at its load point (its file closed, the
// buffered words written; the next selection opens it at its start).
// "Tape unit N rewound". Refused while a program runs.
DeskResult RewindTapeUnit(Machine& m, int unit);
// Unmount: the tape comes off `unit` ("Tape unit N unmounted (PATH)");
// its file stays (a scratch tape's words too, until Mount Scratch).
// Refused while a program runs.
DeskResult UnmountTapeUnit(Machine& m, int unit);
// The words of drum `drum` (1..4) in address order, the word at drum
// address 2k as word k; `cards` is unused. False with the reason when the
// file can't be read. An absent drum file is a drum never written: no words.
bool ReadDrumWords(Machine& m, int drum, std::vector<uint64_t>* words, std::string* error);
// Clear Drum: the drum's file emptied, so every word reads as the end of
// the drum (W words discarded are logged: "Drum N cleared (W words
// discarded)"); `cards` is the words discarded.
DeskResult ClearDrum(Machine& m, int drum);
// Load Drum From...: a drum file of the user's (a regular file) copied onto
// the drum through ReplaceMedium ("Drum N loaded from FILE (W words)").
DeskResult LoadDrumFrom(Machine& m, int drum, const std::string& file);
// Save Drum As...: the drum's file copied to `target` ("Drum N saved to
// TARGET (W words)").
DeskResult SaveDrumAs(Machine& m, int drum, const std::string& target);
// The words a drum holds (what Clear Drum and Load Drum From would discard).
uint64_t DrumWords(Machine& m, int drum);
