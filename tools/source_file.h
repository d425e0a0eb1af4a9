// A program's source file as the editor reads and writes it, and where an
// error message of the compiler or the assembler points in it.
#pragma once

#include <cstdint>
#include <string>

// Saves `text` as `path`: written beside it and renamed into place when
// whole, so a failure leaves the file as it was; an existing file keeps its
// permissions, and a symbolic link keeps pointing where it did (the file it
// names is replaced). False with the reason, naming the file, in *error.
bool SaveSourceText(const std::string& path, const std::string& text, std::string* error);

// Reads a whole source file; false with the reason, naming the file.
bool ReadSourceText(const std::string& path, std::string* text, std::string* error);

// What tells a change on disk: the file's modification time (nanoseconds)
// and size; all 0 when the file can't be looked at.
struct SourceStamp {
  int64_t modified = 0;
  int64_t size = 0;
  bool operator==(const SourceStamp&) const = default;
};
SourceStamp StampOf(const std::string& path);

// Splits an error in the tools' form "PATH:LINE: message", after an
// optional "Compile Error: " or "Assembly Error: ". False when it names no
// line (a file that can't be opened).
bool SplitSourceError(const std::string& error, std::string* path, int* line, std::string* message);
