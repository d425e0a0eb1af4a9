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

#include <functional>
#include <string>

#include "core/machine.h"

struct DeskResult {
  bool ok = false;
  // On failure, the message for the operator: names the file and the reason.
  std::string error;
  // Load, assemble and convert: the cards now in the reader's deck or the
  // punch. Mount Scratch: the tape's path.
  int cards = 0;
  std::string path;
};

// --- the card reader --------------------------------------------------------------
// Load Binary Deck: `deck` copied into the reader; the reader starts at its
// first card, memory is reset and cleared ("Card reader loaded").
DeskResult LoadReaderDeck(Machine& m, const std::string& deck);
// Assemble and Load Deck: `source` assembled (its `incl` files found beside
// it or in `libraryFolder`), the deck into the reader as above. The error
// begins "Assembly Error: ".
DeskResult AssembleIntoReader(Machine& m, const std::string& source,
                              const std::string& libraryFolder);
// Compile, Assemble and Load PL/0: `source` compiled into out.a beside it
// ("Compiled SOURCE to OUT.A"), then out.a assembled into the reader. The
// error begins "Compile Error: " or "Assembly Error: ".
DeskResult CompileAssembleLoad(Machine& m, const std::string& source,
                               const std::string& libraryFolder);
// The keypunch page's query for the reader's first card: "?q=%5C" and 288
// lower-case hex digits, two 6-bit bytes per column ("" when the deck can't
// be opened; an empty or short deck gives blank columns).
std::string CardImageQuery(const std::string& deckPath);

// --- the card punch --------------------------------------------------------------
// Save Deck: the punch's cards copied to `target`, then the punch emptied
// ("Card deck saved").
DeskResult SavePunchDeck(Machine& m, const std::string& target);
// Convert to Binary: the octal half-words of `text` punched as a new deck
// (the punch's old cards go); `cards` is the cards punched.
DeskResult ConvertTextToPunch(Machine& m, const std::string& text);

// --- the tapes (unit 1..4) -----------------------------------------------------------
// Mount Scratch: scratch-N.tape made empty and mounted; `path` is its path.
DeskResult MountScratchTape(Machine& m, int unit);
// Save Scratch: the scratch tape on `unit`, with every word written so far,
// copied to `target`; the tape then comes off ("Scratch tape saved").
DeskResult SaveScratchTape(Machine& m, int unit, const std::string& target);
// Mount Saved: a tape file of the user's (a regular file) mounted as it is.
DeskResult MountSavedTape(Machine& m, int unit, const std::string& path);

// --- the guarantees, for the acts above and their tests -------------------------------
// Writes a medium anew: `write` fills a new file beside `target` (its path
// given), which is then renamed into place; the target keeps its
// permissions, and through a symbolic link the file it names is replaced.
// A target that exists and is not a regular file is refused. On any failure
// the target is as it was and *reason says why.
bool ReplaceMedium(const std::string& target,
                   const std::function<bool(const std::string& temporary, std::string* reason)>& write,
                   std::string* reason);
// Copies a regular file onto a medium through ReplaceMedium; a file copied
// onto itself (the same device and inode) is left as it is.
bool CopyMedium(const std::string& from, const std::string& to, std::string* reason);
// "Can't copy FROM to TO: REASON".
std::string CopyFailureMessage(const std::string& from, const std::string& to,
                               const std::string& reason);
