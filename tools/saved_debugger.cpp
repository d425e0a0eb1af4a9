// The debugger's sections of a saved machine.
#include "tools/saved_debugger.h"

#include "core/machine.h"

// Turns the debugger's state into named text sections and back again. The points section is
// written even when no points are set, the map section only when there is a map. The reader goes
// by section name and passes over names it doesn't know.
std::vector<SavedSection> DebuggerSections(const SourceMap* map, const DebugPoints& points) {
  std::vector<SavedSection> sections;
  if (map != nullptr) sections.push_back({kSourceMapSection, SourceMapText(*map)});
  sections.push_back({kDebugPointsSection, SerializeBreakpoints(points.Requests())});
  return sections;
}

SavedDebugger ReadDebuggerSections(const std::vector<SavedSection>& sections) {
  SavedDebugger saved;
  for (const SavedSection& section : sections) {
    std::string error;
    if (section.name == kSourceMapSection) {
      auto map = std::make_shared<SourceMap>();
      if (ReadSourceMapText(section.text, "the saved source map", map.get(), &error)) {
        saved.map = std::move(map);
      } else if (saved.warning.empty()) {
        saved.warning = "The saved machine's source map is left out: " + error;
      }
    } else if (section.name == kDebugPointsSection) {
      // The parse stands first in the condition so that the points are read even when the map has
      // already left a warning; the first warning is kept.
      if (!ParseBreakpoints(section.text, &saved.requests, &error) && saved.warning.empty()) {
        saved.warning = "The saved machine's breakpoints are left out: " + error;
      }
    }
  }
  return saved;
}
