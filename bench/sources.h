// Sources for the benchmarks of the editor and its colouring.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// A 4000-line source: the shipped example `example` repeated.
inline std::string Lines4000(const char* example) {
  std::ifstream in(std::string(DRAVIK_SOURCE_DIR "/examples/") + example);
  const std::string one((std::istreambuf_iterator<char>(in)), {});
  std::string text;
  int lines = 0;
  while (lines < 4000) {
    for (char c : one) {
      text += c;
      if (c == '\n' && ++lines == 4000) break;
    }
  }
  return text;
}
