// Where the machine stopped, as the console's log and dravik-cli's say it
// after a step or a run's stop:
//
//   Stopped at 222  $3+101 gcd.pl0:20  y := t
//
// the address of the instruction that runs next (decimal, as the other stop
// lines give it), the nearest label and the source line, and the text of
// that line, each part only when the program's source map knows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Machine;
class SourceMap;

// The line, without its line end; `map` may be null.
std::string StopPlaceText(uint32_t address, const SourceMap* map);

// Makes the machine log that line wherever it stops (SetStopReport in
// core/debug.h), with the names of `map` (null: the address alone). A new
// program's map replaces the old one by calling it again.
void ReportStopPlaces(Machine& m, std::shared_ptr<const SourceMap> map);
