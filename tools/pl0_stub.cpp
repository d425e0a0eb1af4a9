// Placeholder until the PL/0 compiler lands.
#include <cstdio>

#include "tools/pl0.h"

bool pl0_compile(const char*, char* errorText) {
  std::snprintf(errorText, 512, "PL/0 compiler not available in this build");
  return false;
}
