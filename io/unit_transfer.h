// File helpers the unit families share. Not for use outside io/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Moves `file` to byte 8 x `wordIndex`. False (errno set) when the offset
// cannot be represented or the seek fails.
bool SeekToWord(FILE* file, uint64_t wordIndex);

// fopen that refuses folders (errno EISDIR), so a misnamed medium fails at
// its selection instead of at every transfer. Close-on-exec.
FILE* OpenUnitFile(const std::string& path, const char* mode);
