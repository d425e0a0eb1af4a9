// The operator's debugger words: what a breakpoint or a watchpoint is
// asked on, and what that names in the program now in the machine.
//
// The words are one of
//   ADDRESS     decimal (100), or octal with a leading 0 (0144); 0 to 4095
//   FILE:LINE   a source line (gcd.pl0:18): the first hword made from it
//   NAME        a label (as written, or qualified "file.a:name") or, for a
//               watchpoint, a variable of a PL/0 program's main block
// ParseDebugWords tells them apart without a program; ResolveDebugPoint
// asks the program's source map what they name.
//
// A point set by name belongs to its words: when another program with a
// map comes in, the words are resolved again in it ("Breakpoint gcd.pl0:18
// set at 135") or the point is dropped with the reason. A point set by
// address belongs to the program it was set on and is cleared with it.
//
// The watch-from rule: a program that starts through the run-time
// library's loader (self-load.a on its first card) has its memory filled
// by that loader, so no watchpoint holds for the loader's instructions
// (DebugState::loaderEnd): every watch, by address, label or variable,
// holds from the hand-over, the first instruction after the loader, and
// again so at every LOAD.
//
// DebugPoints is the list one front end keeps (the console, dravik-cli, a
// debugger client's session): the points as asked and as resolved, put
// into the machine's debugger (core/debug.h) whole after every change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"
#include "tools/source_map.h"

enum class DebugPointKind { kBreakpoint, kWatchpoint };

enum class DebugWordsKind {
  kAddress,      // a number
  kSourceLine,   // FILE:LINE
  kName,         // a label or a variable
};

// The words as typed, trimmed, and their form.
struct DebugWords {
  std::string text;
  DebugWordsKind kind = DebugWordsKind::kAddress;
  uint32_t address = 0;   // kAddress
};

// What the words are; false with the reason, which names them ("an address
// from 0 to 4095 (07777), not 4096").
bool ParseDebugWords(const std::string& text, DebugWords* words, std::string* error);

// Where the run-time library's loader hands over to the program: the first
// hword after self-load.a's, when the program begins with it; -1 when it
// does not (or there is no map).
int LoaderHandOver(const SourceMap* map);

// What the words name in a program.
struct DebugPlace {
  std::vector<uint32_t> addresses;   // a breakpoint's one; a watch's one or two (a full word)
  bool variable = false;             // a PL/0 variable (shown with its value)
};

// Resolves the words in the program of `map` (null: a program without
// one, where only addresses name anything). False with the reason.
bool ResolveDebugPoint(DebugPointKind kind, const DebugWords& words, const SourceMap* map,
                       DebugPlace* place, std::string* error);

// A point as asked, and where it is in the program now in the machine.
struct DebugPoint {
  DebugPointKind kind = DebugPointKind::kBreakpoint;
  DebugWords words;
  DebugPlace place;
  std::string program;   // the program it was resolved in ("gcd.pl0"), "" without a map
};

// The points as asked, for the saved machine: one a line, "break WORDS" or
// "watch WORDS", in the order they were set. ParseBreakpoints takes that
// text back (false with "line N: reason").
struct DebugRequest {
  DebugPointKind kind = DebugPointKind::kBreakpoint;
  std::string words;
};
std::string SerializeBreakpoints(const std::vector<DebugRequest>& requests);
bool ParseBreakpoints(const std::string& text, std::vector<DebugRequest>* requests,
                      std::string* error);

class DebugPoints {
 public:
  // Sets a point on the words, resolved in the program now in the machine
  // (its map, or none). False with the reason, nothing changed.
  bool Add(Machine& m, DebugPointKind kind, const std::string& text, std::string* error);
  // Break at... and Watch...: as Add, but words naming a place already
  // watched or broken at clear the points there instead. *set: which.
  bool Toggle(Machine& m, DebugPointKind kind, const std::string& text, bool* set,
              std::string* error);
  // A breakpoint at an address (the memory window's margin) on or off.
  bool ToggleAddress(Machine& m, uint32_t address);
  // The point Points()[index] goes (a debugger client's list replaced);
  // false when there is none there.
  bool Remove(Machine& m, size_t index);
  // Every point goes.
  void Clear(Machine& m);

  // Another program is in the machine (assembled or loaded into the card
  // reader, or a saved machine opened), with its map or none; `program`
  // names it when it has no map. Points by name are resolved again in it,
  // points by address cleared; one log line for each.
  void ProgramLoaded(Machine& m, std::shared_ptr<const SourceMap> map, const std::string& program);
  // The map the points are resolved in.
  std::shared_ptr<const SourceMap> Map() const { return map_; }

  // "Breakpoints: 100 gcd.pl0:18 (gcd.pl0, at 135)\nWatchpoints: t (gcd.pl0,
  // from the program's start)\n": what was asked, where, and a variable's
  // value in decimal once its watch holds.
  std::string ListText(Machine& m) const;
  void LogList(Machine& m) const;

  const std::vector<DebugPoint>& Points() const { return points_; }
  std::vector<DebugRequest> Requests() const;
  // Points set again from requests (a saved machine's), resolved in the
  // program now in the machine; the ones that can't be are dropped with a
  // log line.
  void Restore(Machine& m, const std::vector<DebugRequest>& requests);

 private:
  // The machine's breakpoints and watchpoints made those of the list.
  void Install(Machine& m) const;
  std::string ProgramName() const;

  std::vector<DebugPoint> points_;
  std::shared_ptr<const SourceMap> map_;
  std::string program_;   // the program's name without a map
};
