// The one line that says where the machine stopped.
#include "tools/stop_place.h"

#include "core/debug.h"
#include "core/machine.h"
#include "tools/source_map.h"

std::string StopPlaceText(uint32_t address, const SourceMap* map) {
  std::string line = "Stopped at " + std::to_string(address & kAddressMask);
  if (map == nullptr) return line;
  if (const std::string names = map->Describe(address); !names.empty()) line += "  " + names;
  // The text as written, without the indentation of its source.
  const std::string text = map->LineText(address);
  const size_t begin = text.find_first_not_of(" \t");
  if (begin != std::string::npos) {
    line += "  " + text.substr(begin, text.find_last_not_of(" \t\r") + 1 - begin);
  }
  return line;
}

void ReportStopPlaces(Machine& m, std::shared_ptr<const SourceMap> map) {
  SetStopReport(m, [map = std::move(map)](Machine& machine, uint32_t address) {
    machine.log.Print("%s\n", StopPlaceText(address, map.get()).c_str());
  });
}
