// Writing a tool's output without ever replacing one of its inputs.
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool operator==(const FileId& a, const FileId& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool FileIdOf(const std::string& path, FileId* id) {
  // stat follows symbolic links, so a link yields the identity of the file it names.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *id = FileId{info.st_dev, info.st_ino};
  return true;
}

// False also when either path can't be looked at, so false alone doesn't prove two different
// files.
bool SameFile(const std::string& a, const std::string& b) {
  FileId x, y;
  return FileIdOf(a, &x) && FileIdOf(b, &y) && x == y;
}

FILE* OpenOutput(const std::string& path, const std::vector<FileId>& inputs,
                 OutputRefusal* refusal) {
  *refusal = OutputRefusal::kCantOpen;
  // No O_TRUNC here: the path may name an input, whose contents must survive until the comparison
  // below.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  auto refuse = [fd, refusal](OutputRefusal why) -> FILE* {
    // close may change errno, and callers build their message from it.
    const int error = errno;
    close(fd);
    errno = error;
    *refusal = why;
    return nullptr;
  };
  struct stat info;
  if (fstat(fd, &info) != 0) return refuse(OutputRefusal::kCantOpen);
  // Taken from the open descriptor, so the file compared is the very one ftruncate would empty,
  // even if the path is renamed meanwhile.
  const FileId self{info.st_dev, info.st_ino};
  for (const FileId& input : inputs) {
    if (input == self) return refuse(OutputRefusal::kIsAnInput);
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) return refuse(OutputRefusal::kCantEmpty);
  FILE* file = fdopen(fd, "wb");
  if (!file) return refuse(OutputRefusal::kCantOpen);
  *refusal = OutputRefusal::kNone;
  return file;
}
