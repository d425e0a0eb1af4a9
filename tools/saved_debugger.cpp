// The debugger's sections of a saved machine.
#include "tools/saved_debugger.h"

#include <cstdio>
#include <sstream>

#include "core/debug.h"
#include "core/machine.h"

namespace {

std::string OctalAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", address & kAddressMask);
  return text;
}

bool AddressText(const std::string& text, uint32_t* address) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("01234567") != std::string::npos) return false;
  *address = static_cast<uint32_t>(std::stoul(text, nullptr, 8));
  return true;
}

}  // namespace

std::vector<SavedSection> DebuggerSections(Machine& m, const SourceMap* map) {
  std::vector<SavedSection> sections;
  if (map != nullptr) sections.push_back({kSourceMapSection, SourceMapText(*map)});
  std::string points;
  for (uint32_t address : Breakpoints(m)) points += "break " + OctalAddress(address) + "\n";
  for (uint32_t address : Watchpoints(m)) points += "watch " + OctalAddress(address) + "\n";
  {
    MachineAccess access(m);
    for (const auto& [cell, from] : m.debug.pendingWatches) {
      points += "watch " + OctalAddress(cell) + " from " + OctalAddress(from) + "\n";
    }
  }
  sections.push_back({kDebugPointsSection, points});
  return sections;
}

void TakeDebuggerSections(Machine& m, const std::vector<SavedSection>& sections, std::shared_ptr<SourceMap>* map,
                          std::string* warning) {
  warning->clear();
  map->reset();
  ClearBreakpoints(m);
  for (const SavedSection& section : sections) {
    if (section.name == kSourceMapSection) {
      auto read = std::make_shared<SourceMap>();
      std::string error;
      if (ReadSourceMapText(section.text, "the saved source map", read.get(), &error)) {
        *map = std::move(read);
      } else if (warning->empty()) {
        *warning = "The saved machine's source map is left out: " + error;
      }
    } else if (section.name == kDebugPointsSection) {
      std::istringstream lines(section.text);
      std::string line;
      int number = 0;
      while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind, cell, fromWord, from;
        words >> kind >> cell >> fromWord >> from;
        uint32_t address = 0, start = 0;
        std::string rest;
        const bool good = AddressText(cell, &address) && !(words >> rest) &&
                          ((kind == "break" && fromWord.empty()) ||
                           (kind == "watch" && (fromWord.empty() || (fromWord == "from" && AddressText(from, &start)))));
        if (!good) {
          if (warning->empty()) {
            *warning = "The saved machine's breakpoints are left out from line " + std::to_string(number) + ": \"" +
                       line + "\"";
          }
          break;
        }
        if (kind == "break") SetBreakpoint(m, address);
        else if (fromWord.empty()) SetWatchpoint(m, address);
        else SetWatchpointFrom(m, address, start);
      }
    }
  }
}
