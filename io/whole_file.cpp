// Whole files: a new file beside, renamed into place; a read with a limit.
#include "io/whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/units.h"

namespace {

// The file a path names at the end of its symbolic links; the path itself
// when it is no link (or a dangling one: then the link's target is made).
std::string FileNamed(const std::string& path) {
  std::string at = path;
  // The bound ends a cycle of links, which would otherwise loop forever; after 40 hops the path
  // reached so far is returned.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
    // Some file systems, such as /proc, report a link size of 0, so PATH_MAX stands in. readlink
    // adds no terminating NUL, hence the resize to n below.
    std::string target(static_cast<size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0) return at;
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the folder holding the link, not the working directory:
    // /a/b/link naming ../c becomes /a/b/../c.
    if (target[0] != '/') {
      const size_t slash = at.rfind('/');
      target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
    at = target;
  }
  return at;
}

}  // namespace

std::string SizeText(size_t bytes) {
  // A unit is used only when it divides the size exactly, so nothing is rounded: 4194304 gives "4
  // MB", 1572864 gives "1536 KB", 1536 gives "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string ReplaceFileWith(const std::string& path,
                            const std::function<std::string(const std::string& temporary)>& write,
                            bool throughLink) {
  const std::string real = throughLink ? FileNamed(path) : path;
  struct stat info;
  const bool existed = ::stat(real.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) return "it is a folder";
  if (existed && !S_ISREG(info.st_mode)) return "not a regular file";
  // A new name beside the target, so that the rename stays on its file
  // system; made with O_EXCL, so nothing else's file is ever written.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The process id keeps two processes apart; the attempt number steps past files already there.
    // Only EEXIST is worth another try.
    temporary = real + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return SystemErrorText(errno);
  std::string why;
  // The umask has already cut the mode given to open, so the old bits are set explicitly, and
  // before any content is written.
  if (existed && ::fchmod(fd, info.st_mode & 07777) != 0) why = SystemErrorText(errno);
  ::close(fd);
  if (why.empty()) why = write(temporary);
  // The rename swaps the files in one step. Any earlier failure skips it, leaving the old file
  // untouched and only the temporary to remove.
  if (why.empty() && ::rename(temporary.c_str(), real.c_str()) != 0) why = SystemErrorText(errno);
  if (!why.empty()) ::unlink(temporary.c_str());
  return why;
}

std::string WriteWholeFile(const std::string& path, const std::string& text) {
  return ReplaceFileWith(path, [&text](const std::string& temporary) -> std::string {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return SystemErrorText(errno);
    int error = 0;
    // write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
    // with 6 left. Empty text skips the loop.
    for (size_t written = 0; error == 0 && written < text.size();) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      else written += static_cast<size_t>(n);
    }
    // This must succeed before the caller renames; otherwise a crash could leave the target's name
    // on incomplete content.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // close can report a delayed write error; an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error == 0 ? "" : SystemErrorText(error);
  });
}

std::string WholeFileTargetProblem(const std::string& path) {
  const std::string real = FileNamed(path);
  struct stat info;
  if (::stat(real.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    return "";
  }
  const size_t slash = real.rfind('/');
  // The temporary file is created in this folder: "deck" gives ".", "/deck" gives "/", "/a/deck"
  // gives "/a".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
  if (::stat(folder.c_str(), &info) != 0) return "the folder " + folder + " is missing";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  return "";
}

std::string ReadWholeFile(const std::string& path, size_t limit, std::string* text, int* errorNumber) {
  if (errorNumber != nullptr) *errorNumber = 0;
  text->clear();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errorNumber != nullptr) *errorNumber = errno;
    return SystemErrorText(errno);
  }
  std::string why;
  struct stat info;
  // Checking the open descriptor, not the path, ensures the file examined is the one read.
  if (::fstat(fd, &info) != 0) why = SystemErrorText(errno);
  else if (S_ISDIR(info.st_mode)) why = "it is a folder";
  else if (!S_ISREG(info.st_mode)) why = "not a regular file";
  else if (static_cast<uint64_t>(info.st_size) > limit) why = "larger than " + SizeText(limit);
  if (why.empty()) text->reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (why.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = SystemErrorText(errno);
    if (n <= 0) break;
    // Tested before appending, so the text never exceeds the limit; a file of exactly limit bytes
    // is accepted.
    if (text->size() + static_cast<size_t>(n) > limit) {
      why = "larger than " + SizeText(limit);   // it grew while read
      break;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!why.empty()) {
    text->clear();
    text->shrink_to_fit();
  }
  return why;
}
