// The assembler listing.
#include "tools/listing.h"

#include <cstdarg>
#include <cstdio>

#include "core/machine.h"

namespace {

// Output past 255 characters is cut off, so source text, which can be long, is appended to the
// listing directly and doesn't pass through here.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// "name:line" of a file of the map; "" for none.
std::string LineName(const SourceMap& map, int file, int line) {
  // File indexes and line numbers that name nothing give "", which the caller still pads to 16
  // columns so that the later columns stay aligned.
  if (file < 0 || file >= static_cast<int>(map.files.size()) || line <= 0) return "";
  return map.files[file].name + ":" + std::to_string(line);
}

// Tabs and carriage returns become blanks, one for one, so neither can disturb the columns; a line
// the map has no text for gives "".
std::string TextOf(const SourceMap& map, int file, int line) {
  const auto found = map.texts.find({file, line});
  if (found == map.texts.end()) return "";
  std::string text = found->second;
  for (char& c : text) {
    if (c == '\t') c = ' ';
    if (c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::string AssemblyListing(const std::string& source, const AsmResult& assembled, const SourceMap& map) {
  const bool pl0 = map.pl0File >= 0;
  std::string text = "Listing of " + source + "\n";
  text += pl0 ? "DEC   OCT  WORD     LINE             PL/0 LINE        SOURCE\n"
              : "DEC   OCT  WORD     LINE             SOURCE\n";
  int lastFile = -1, lastLine = 0;
  bool lastLiteral = false;
  for (unsigned address = 0; address < assembled.used && address < assembled.image.size(); ++address) {
    const uint32_t hword = assembled.image[address];
    // The address appears twice, in decimal and in octal: half-word 10 starts "0010  0012".
    text += Printf("%04u  %04o %c%02o %04o  ", address, address, HwordSign(hword) ? '-' : '+',
                   HwordOp(hword), HwordAddress(hword));
    // A half-word past the end of the map gets a default entry; the const reference keeps that
    // temporary alive for the whole iteration.
    const SourceMapHword& from =
        address < map.hwords.size() ? map.hwords[address] : SourceMapHword{};
    const std::string where = LineName(map, from.file, from.line);
    text += Printf("%-16s ", where.c_str());
    if (pl0) {
      const std::string pl0Where = from.pl0Line > 0 ? LineName(map, map.pl0File, from.pl0Line) : "";
      text += Printf("%-16s ", pl0Where.c_str());
    }
    // The source text once for a run of half-words of one line.
    const bool sameLine = from.file == lastFile && from.line == lastLine && from.literal == lastLiteral;
    // Each literal is marked, but the text of its line follows only on the first of a run.
    if (from.literal) {
      text += "(literal)";
      if (!sameLine) text += " " + TextOf(map, from.file, from.line);
    } else if (!sameLine) {
      text += TextOf(map, from.file, from.line);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The newline goes on after the trimming, which therefore stops at the previous line's newline
    // at the latest.
    text += "\n";
    // Only the half-word just before is remembered: a line that comes back after another shows its
    // text again.
    lastFile = from.file;
    lastLine = from.line;
    lastLiteral = from.literal;
  }
  text += Printf("\n%u half-words: %u of statements, %u of the literal pool\n", assembled.used,
                 assembled.statementHwords, assembled.used - assembled.statementHwords);
  text += "\nLabels\n";
  text += Printf("%-40s  DEC   OCT\n", "NAME");
  for (const AsmLabel& label : assembled.symbols) {
    text += Printf("%-40s %04u  %04o\n", label.name.c_str(), label.address, label.address);
  }
  return text;
}

std::string ListSource(const std::string& source, const std::string& libraryFolder, std::string* error,
                       const std::string& pl0Source) {
  const AsmResult assembled = AssembleSource(source, AsmOptions{libraryFolder});
  if (!assembled.ok) {
    *error = assembled.error;
    return "";
  }
  error->clear();
  // The map is a temporary that lasts until the call returns, which is enough because the listing
  // is returned by value.
  return AssemblyListing(source, assembled, *BuildSourceMap(assembled, pl0Source));
}
