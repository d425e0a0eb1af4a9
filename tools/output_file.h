// Writing a tool's output without ever replacing one of its inputs.
//
// The assembler's deck, Convert to Binary's deck and the PL/0 compiler's
// out.a are opened without truncating, compared by device and inode with
// the files the tool read (so that the same file under another name, a hard
// link or a symbolic link, is caught), and emptied only then.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// A file's identity: its device and inode.
struct FileId {
  dev_t device;
  ino_t inode;
};
bool operator==(const FileId& a, const FileId& b);

// The identity of the file at `path`; false when it can't be looked at.
bool FileIdOf(const std::string& path, FileId* id);
// The same file under two names (both must exist).
bool SameFile(const std::string& a, const std::string& b);

// Why OpenOutput gave no stream; errno holds the system's reason for the
// first, second and fourth.
enum class OutputRefusal { kNone, kCantOpen, kIsAnInput, kCantEmpty };

// Opens `path` for writing (created when missing), refusing it when it is
// one of `inputs`, and empties it (a regular file; anything else is left
// as it is). Null with *refusal set when it can't.
FILE* OpenOutput(const std::string& path, const std::vector<FileId>& inputs,
                 OutputRefusal* refusal);
