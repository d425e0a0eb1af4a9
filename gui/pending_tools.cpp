// Stand-ins for the program-preparation tools while their sources are not
// in the tree yet, so that the console links. Each compiles to nothing as
// soon as the real source file exists.
#include <cstdio>
#include <string>

#if !__has_include("tools/assembler.cpp")
#include "tools/assembler.h"
bool AssembleFile(const char*, const char*, char* errorText) {
  std::snprintf(errorText, kErrorTextSize, "Assembler not available in this build");
  return false;
}
#endif

#if !__has_include("tools/decks.cpp")
#include "tools/decks.h"
ConvertResult ConvertTextFileToDeck(const std::string&, const std::string&) {
  ConvertResult result;
  result.error = "Deck conversion not available in this build";
  return result;
}
void DumpDeckToLog(const std::string&) {}
#endif
