// Opening a file the program reads: a regular file only, and never an open
// that can block. A FIFO's open waits for a writer (for ever, when none
// comes) and a device may be read without end, so a name that is not a
// regular file is refused before anything is read from it.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for reading when it is a regular file: the open does not
// block (O_NONBLOCK, then the kind is checked on the open descriptor, so a
// file swapped in between is caught too), close-on-exec. -1 or null when
// it can't, with *reason (when given) the system's text for why, or "not a
// regular file".
int OpenRegularFileDescriptor(const std::string& path, std::string* reason = nullptr);
FILE* OpenRegularFile(const std::string& path, std::string* reason = nullptr);
