// A machine put away in a file and taken up again.
//
// A saved machine is everything a 701 has between two runs: the memory,
// every register and indicator, the panel's switches, the selected unit
// and every unit's record (its medium, where its file stands, the word
// count and the card or line it is gathering), the card counters, and the
// instructions run so far. Restoring it into a machine whose worker is not
// running and pressing START does what START after the same stop would
// have done in the process that saved it: the same words read and written,
// the same lines printed, the same registers and memory.
//
// A run's pace is not kept: every run starts its pacer afresh, so there is
// no balance left at a stop to carry over.
//
// The file is JSON, pretty-printed, one field a line (memory: eight cells
// a line, keyed by the octal address of the first), so that a person can
// read it and a diff shows what changed:
//
//   {
//     "format": "dravik-saved-machine",
//     "version": 2,
//     "mediaFolder": "/home/ann/.local/share/701/io-components",
//     "panel": { "power": true, "mode": "automatic", "loadSelector": "card",
//                "senseSwitches": [false, ...], "instructionEntry": "000000",
//                "mqEntry": "000000" },
//     "registers": { "ic": "0012", "ir": "012345", "ac": "+0000000000017",
//                    "mq": "-000000000000", "mr": "+000000000000" },
//     "indicators": { "programStop": true, "overflow": false, "copyCheck": false,
//                     "tapeCheck": false, "divideCheck": false, "inputOutput": false,
//                     "senseLights": [false, false, false, false] },
//     "run": { "instructions": 1234, "halfStep": "none", "halfStepLocation": "0000",
//              "debugStop": "none", "debugAddress": "0000", "debugLocation": "0000" },
//     "units": { "selected": "tape 1", "reader": {...}, "punch": {...},
//                "printer": {...}, "tapes": [{...} x 4], "drums": [{...} x 4],
//                "counters": { "readerCards": 3, "readerDeckCards": 9, "punchCards": 0 } },
//     "media": [ { "path": "...", "exists": true, "size": 1920,
//                  "modifiedSeconds": 1765820400, "modifiedNanoseconds": 123456789,
//                  "checksum": "fnv1a64:0123456789abcdef" } ],
//     "memory": { "0000": "000000 000000 000000 000000 000000 000000 000000 000000", ... },
//     "carried": [ { "name": "card-reader.deck", "exists": true, "bytes": "base64..." }, ... ],
//     "sections": { "sourceMap": "...", "debugPoints": "..." }
//   }
//
// A unit: "unit" (its name, for the reader of the file), "path" (its
// medium, "" for none yet), "open" and "offset" (its file and the byte its
// stream stands at), "ready", "reading", "backward", "wordCount",
// "unitAddress", "position", "gapWritten", "direction" ("none", "reading",
// "writing"), "everSelected", "lastTransfer" ("none", "read", "write"),
// and "record": the 24 words of the card or line being gathered, in octal,
// the packed unit word form (sign in bit 35). A tape adds "mount" ("none",
// "scratch", "saved") and "mountPath". Every field of a unit's record is
// there but its open stream, which "open" and "offset" stand for.
//
// The media of the media folder that belong to the machine travel in the
// file ("carried", their bytes in base64): the reader's deck, the punch's
// cards, the four drums and the scratch tapes mounted. Opening the file
// puts them into the opening machine's media folder, wherever it is, as it
// puts memory back. Media from elsewhere (a saved tape) are named by their
// paths, with their size, time and a checksum of their content; opening
// refuses one that is missing or has changed in any of them. Media paths
// inside the saving machine's media folder are taken from the opening
// machine's media folder.
//
// "sections" are texts the layers above io keep with the machine (the
// program's source map, the debugger's breakpoints): io writes and reads
// them back as they are and does not look inside.
//
// Version 1 files (no "carried", no "sections", no checksums, no
// "lastTransfer") still open: their media are then all named by path and
// checked by size and time.
//
// Values in octal carry their digits as a string: JSON has no octal.
#pragma once

#include <string>

class Machine;

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Machine;

// The saved machine's format version written; versions 1 and 2 are read.
constexpr int kSavedMachineVersion = 2;
// The file name extension the console offers and the desktop knows.
constexpr const char kSavedMachineExtension[] = ".dravik";
// A saved machine larger than this is refused (four full scratch tapes
// make some 13 MB).
constexpr size_t kSavedMachineMaxBytes = 256u << 20;

// A named text kept with the machine by a layer above io.
struct SavedSection {
  std::string name;
  std::string text;
};

struct SavedMachineResult {
  bool ok = false;
  std::string error;   // on failure: one line naming the file and the reason
  // Restoring: the file's sections (none from a version 1 file).
  std::vector<SavedSection> sections;
  // Restoring refused because media would be lost: what would go, one
  // line each ("card-punch.deck: 3 punched cards not saved").
  std::vector<std::string> wouldLose;
};

// Writes `machine` (which has units: io/units.h) to `path`, with
// `sections`: into a new file beside it, which then takes its place (see
// io/whole_file.h). Refused while a run is in progress, and when `path` is
// one of the machine's media. The tapes' buffered words are put into their
// files first, so the media recorded are the media as they stand.
SavedMachineResult SaveMachine(Machine& machine, const std::string& path,
                               const std::vector<SavedSection>& sections = {});

// How restoring treats the media it would replace.
struct RestoreChoices {
  // Asked when punched cards or scratch-tape words not saved would be
  // replaced by the saved machine's; true: replace them. Unset: refuse.
  std::function<bool(const std::vector<std::string>& losses)> discard;
};

// Reads `path` and, when the whole of it is sound, every medium it names
// is as it was saved and nothing would be lost unasked, makes `machine`
// that machine: the carried media are written into its media folder, the
// units' files are closed and the saved ones opened where they stood.
// Otherwise the machine and its media are left exactly as they were and
// the result says why. Refused while a run is in progress. The media
// folder stays the machine's own.
SavedMachineResult RestoreMachine(Machine& machine, const std::string& path,
                                  const RestoreChoices& choices = {});

// The media a restore of `path` into a machine whose media folder is
// `mediaFolder` would bring or use: the files it would write there and the
// media it names elsewhere. False, with *error, when the file can't be
// read as a saved machine.
bool SavedMachineMedia(const std::string& path, const std::string& mediaFolder,
                       std::vector<std::string>* media, std::string* error);
