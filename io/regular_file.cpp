// Opening a regular file for reading without blocking.
#include "io/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFileDescriptor(const std::string& path, std::string* reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  std::string why;
  struct stat info;
  if (fd < 0) {
    why = std::strerror(errno);
  } else if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else {
    // Reads of a regular file never wait; the flag goes all the same, so
    // the stream behaves as any other.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  if (reason) *reason = why;
  return -1;
}

FILE* OpenRegularFile(const std::string& path, std::string* reason) {
  const int fd = OpenRegularFileDescriptor(path, reason);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "r");
  if (!file) {
    if (reason) *reason = std::strerror(errno);
    ::close(fd);
  }
  return file;
}
