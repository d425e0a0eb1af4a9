// The media folder, the tape mount operations and the picture check.
#include "io/media.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/unit_transfer.h"
#include "io/units.h"

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;  // relative values are ignored
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share";
  // No HOME (a service, a scrubbed environment): the account's own home, so
  // the media stay where the user finds them otherwise.
  if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr &&
                                                    account->pw_dir[0] != '\0') {
    return std::string(account->pw_dir) + "/.local/share";
  }
  return "";  // nothing to name: the root folder stands in
}

std::string DefaultMediaFolder() {
  std::string data = UserDataFolder();
  while (!data.empty() && data.back() == '/') data.pop_back();
  return data + "/701/io-components";
}

bool MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// --- the units' side ---------------------------------------------------------------

void Units::SetMediaFolder(std::string folder) {
  MachineAccess access(machine_);
  CloseAll();
  if (claimFd_ >= 0) ::close(claimFd_);
  claimFd_ = -1;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  mediaFolder_ = std::move(folder);
}

bool Units::ClaimMediaFolder(const std::string& program, std::string* error) {
  if (claimFd_ >= 0) return true;
  if (!MakeFolders(mediaFolder_)) {
    *error = "Can't create folder: " + mediaFolder_;
    return false;
  }
  const std::string path = mediaFolder_ + "/in-use.lock";
  // Non-blocking and close-on-exec: a FIFO in its place can't hold the
  // start, and a program the console starts inherits no claim.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int reason = fd < 0 ? errno : kNotRegularFile;
    if (fd >= 0) ::close(fd);
    *error = "Can't lock the media folder: " + path + " (" + SystemErrorText(reason) + ")";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    char holder[256] = {};
    const ssize_t got = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    std::string who = got > 0 ? std::string(holder, static_cast<size_t>(got)) : std::string();
    while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
    if (reason != EWOULDBLOCK) {
      *error = "Can't lock the media folder: " + path + " (" + SystemErrorText(reason) + ")";
    } else {
      *error = "The media folder " + mediaFolder_ + " is in use by " +
               (who.empty() ? std::string("another program") : who);
    }
    return false;
  }
  const std::string holder = program + " (pid " + std::to_string(::getpid()) + ")\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
    // The lock holds all the same; only the other process's message is
    // the poorer for it.
  }
  claimFd_ = fd;
  return true;
}

bool Units::EnsureMediaFolder() {
  if (MakeFolders(mediaFolder_)) return true;
  const std::string message = "Can't create folder: " + mediaFolder_;
  log_.Print("%s\n", message.c_str());
  if (onMediaFolderError) onMediaFolderError(message);
  return false;
}

std::string Units::DrumPath(int drum) const {
  return mediaFolder_ + "/drum-" + std::to_string(drum) + ".drum";
}

std::string Units::ScratchTapePath(int tape) const {
  return mediaFolder_ + "/scratch-" + std::to_string(tape) + ".tape";
}

std::string Units::MountScratch(int tape, std::string* error) {
  if (tape < 1 || tape > kTapeUnits) return "";
  if (!EnsureMediaFolder()) return "";   // reported by EnsureMediaFolder
  MachineAccess access(machine_);
  const std::string path = ScratchTapePath(tape);
  // The unit's old medium comes off first: its stream may still hold words,
  // which closing it after the truncation would write into the new, empty
  // tape.
  UnmountTape(tapes[tape - 1]);
  // A FIFO or a device in the scratch file's place is refused, not opened.
  FILE* file = OpenUnitFile(path, "wb");
  if (file == nullptr || std::fclose(file) != 0) {
    // The unit keeps what it had mounted.
    const int code = errno;
    if (error) *error = "Can't create scratch tape " + path + ": " + SystemErrorText(code);
    return "";
  }
  tapePaths_[tape - 1] = path;
  return path;
}

void Units::MountSaved(int tape, const std::string& path) {
  if (tape < 1 || tape > kTapeUnits) return;
  MachineAccess access(machine_);
  UnmountTape(tapes[tape - 1]);
  tapePaths_[tape - 1] = path;
}

void Units::Unmount(int tape) {
  if (tape < 1 || tape > kTapeUnits) return;
  MachineAccess access(machine_);
  UnmountTape(tapes[tape - 1]);
  tapePaths_[tape - 1].clear();
}

void Units::SetMountedPath(int tape, std::string path) {
  if (tape < 1 || tape > kTapeUnits) return;
  tapePaths_[tape - 1] = std::move(path);
}

std::string Units::MountedPath(int tape) {
  if (tape < 1 || tape > kTapeUnits) return "";
  MachineAccess access(machine_);
  return tapePaths_[tape - 1];
}

// --- pictures ------------------------------------------------------------------------

std::string ImageFilePath(const std::string& name, const std::string& folder, std::string* error) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  if (::access(path.c_str(), R_OK) == 0) return path;
  if (error) *error = "Can't access image file " + path;
  return "";
}
