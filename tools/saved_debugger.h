// The debugger's part of a saved machine: the program's source map and the
// breakpoints and watchpoints as they were asked, kept as sections of the
// saved machine's file (io/saved_machine.h), so that opening the machine
// gives the debugger back.
//
//   "sourceMap"    the map's own text (tools/source_map.h), with the
//                  sources' names and lines
//   "debugPoints"  the points as asked, one a line ("break gcd.pl0:18",
//                  "watch t": tools/debug_names.h)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/saved_machine.h"
#include "tools/debug_names.h"
#include "tools/source_map.h"

constexpr char kSourceMapSection[] = "sourceMap";
constexpr char kDebugPointsSection[] = "debugPoints";

// The sections for a machine whose program has `map` (nullptr: none) and
// whose debugger has `points`.
std::vector<SavedSection> DebuggerSections(const SourceMap* map, const DebugPoints& points);

// What a restored machine's sections hold: its map (nullptr: none) and its
// points as asked. A section that can't be read is left out, `warning`
// saying why ("" when all was read).
struct SavedDebugger {
  std::shared_ptr<SourceMap> map;
  std::vector<DebugRequest> requests;
  std::string warning;
};
SavedDebugger ReadDebuggerSections(const std::vector<SavedSection>& sections);
