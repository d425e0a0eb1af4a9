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
//     "version": 1,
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
//                  "modifiedSeconds": 1765820400, "modifiedNanoseconds": 123456789 } ],
//     "memory": { "0000": "000000 000000 000000 000000 000000 000000 000000 000000", ... }
//   }
//
// A unit: "unit" (its name, for the reader of the file), "path" (its
// medium, "" for none yet), "open" and "offset" (its
// file and the byte its stream stands at), "ready", "reading", "backward",
// "wordCount", "unitAddress", "position", "gapWritten", "direction"
// ("none", "reading", "writing"), "everSelected", and "record": the 24
// words of the card or line being gathered, in octal, the packed unit word
// form (sign in bit 35). A tape adds "mount" ("none", "scratch", "saved")
// and "mountPath".
//
// Media are named by their paths. Those inside the saving machine's media
// folder are taken, on restoring, from the restoring machine's media
// folder, so a media folder that has moved (or dravik-cli's --media) still
// serves. Every medium a unit has open or a tape has mounted is recorded
// with its size and modification time; restoring refuses one that is
// missing or has changed since.
//
// Values in octal carry their digits as a string: JSON has no octal.
#pragma once

#include <string>

class Machine;

// The saved machine's format version: a file of another version is refused.
constexpr int kSavedMachineVersion = 1;
// The file name extension the console offers and the desktop knows.
constexpr const char kSavedMachineExtension[] = ".dravik";

struct SavedMachineResult {
  bool ok = false;
  std::string error;   // on failure: one line naming the file and the reason
};

// Writes `machine` (which has units: io/units.h) to `path`: into a new file
// beside it, which then takes its place, so that the old file stays whole
// until the new one is. Refused while a run is in progress, and when `path`
// is one of the machine's media. The tapes' buffered words are put into
// their files first, so the media recorded are the media as they stand.
SavedMachineResult SaveMachine(Machine& machine, const std::string& path);

// Reads `path` and, when the whole of it is sound and every medium it names
// is as it was saved, makes `machine` that machine: the units' files are
// closed and the saved ones opened where they stood. Otherwise the machine
// is left exactly as it was and the result says why. Refused while a run
// is in progress. The media folder stays the machine's own.
SavedMachineResult RestoreMachine(Machine& machine, const std::string& path);
