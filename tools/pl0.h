// The PL/0 compiler: PL/0 source to 701 assembler source (out.a beside it).
#pragma once

// Compiles sourcePath; errorText (512 bytes, the caller's) is made empty at
// the start and holds the first error on failure. True when it stays empty.
bool pl0_compile(const char* sourcePath, char* errorText);
