// The debugger's part of a saved machine: the program's source map and the
// breakpoints and watchpoints, kept as sections of the saved machine's file
// (io/saved_machine.h), so that opening the machine gives the debugger back.
//
//   "sourceMap"    the map's own text (tools/source_map.h), with the
//                  sources' names and lines
//   "debugPoints"  one line each: "break 0144", "watch 0200", and
//                  "watch 0200 from 0100" for a watch that takes effect when
//                  the run first reaches 0100 (octal addresses)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/saved_machine.h"
#include "tools/source_map.h"

class Machine;

constexpr char kSourceMapSection[] = "sourceMap";
constexpr char kDebugPointsSection[] = "debugPoints";

// The sections for `machine` whose program has `map` (nullptr: none).
std::vector<SavedSection> DebuggerSections(Machine& machine, const SourceMap* map);

// After a restore: `machine`'s breakpoints and watchpoints become the
// saved ones (none when the file had none), and *map the saved map
// (nullptr when it had none). A section that can't be read is left out,
// with *warning saying why ("" when all was read).
void TakeDebuggerSections(Machine& machine, const std::vector<SavedSection>& sections,
                          std::shared_ptr<SourceMap>* map, std::string* warning);
