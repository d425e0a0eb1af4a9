// File helpers the unit families share. OpenUnitFile also opens every file
// the tools and the console read (sources, decks, maps, a file from the
// desktop), which are held to the same rules as media: one open that never
// blocks and takes regular files only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Moves `file` to byte 8 x `wordIndex`. False (errno set) when the offset
// cannot be represented or the seek fails.
bool SeekToWord(FILE* file, uint64_t wordIndex);

// The error number OpenUnitFile sets for a file that is neither a folder
// nor a regular file (a FIFO, a device, a socket); SystemErrorText names it.
constexpr int kNotRegularFile = 10000;
// The error number of a tape file another process has locked.
constexpr int kInUse = 10001;

// fopen ("rb", "r+b" or "wb") of media, which must be regular files: a
// folder fails with EISDIR, a FIFO or a device with kNotRegularFile, and
// opening never blocks (a FIFO without a writer would hold the machine in
// open() for ever, /dev/zero would feed a tape without end). A symbolic
// link to a regular file is fine. "wb" truncates only a regular file.
// Close-on-exec.
FILE* OpenUnitFile(const std::string& path, const char* mode);
