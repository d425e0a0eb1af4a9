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

namespace {


// The holder's name from the folder's in-use.lock, or "another program".
// Opened without following a link and without blocking on a FIFO.
std::string HolderName(const std::string& folder) {
  const int fd = ::open((folder + "/" + kMediaLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  char holder[256] = {};
  ssize_t got = 0;
  struct stat info;
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    got = ::pread(fd, holder, sizeof holder - 1, 0);
  }
  if (fd >= 0) ::close(fd);
  std::string who = got > 0 ? std::string(holder, static_cast<size_t>(got)) : std::string();
  while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
  return who.empty() ? std::string("another program") : who;
}

// Names the holder in the folder's in-use.lock. The name is never followed
// as a link (a link there is replaced by a file of our own, its target left
// alone) and nothing but a regular file is written; the claim holds all the
// same when the name can't be written.
void WriteHolderName(const std::string& folder, const std::string& holder) {
  const std::string path = folder + "/" + kMediaLockName;
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), flags | O_EXCL, 0666);
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) == 0 &&
      ::pwrite(fd, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size())) {
    // written
  }
  ::close(fd);
}

}  // namespace

bool Units::ClaimMediaFolder(const std::string& program, std::string* error) {
  if (claimFd_ >= 0) return true;
  if (!MakeFolders(mediaFolder_)) {
    *error = "Can't create folder: " + mediaFolder_;
    return false;
  }
  // The claim is a lock on the folder itself, whatever name reaches it (a
  // link, "..", a bind mount): removing or replacing in-use.lock can't undo
  // it. Close-on-exec: a program the console starts inherits no claim.
  const int fd = ::open(mediaFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "Can't lock the media folder: " + mediaFolder_ + " (" + SystemErrorText(errno) + ")";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    ::close(fd);
    if (reason != EWOULDBLOCK) {
      *error = "Can't lock the media folder: " + mediaFolder_ + " (" + SystemErrorText(reason) + ")";
    } else {
      *error = "The media folder " + mediaFolder_ + " is in use by " + HolderName(mediaFolder_);
    }
    return false;
  }
  WriteHolderName(mediaFolder_, program + " (pid " + std::to_string(::getpid()) + ")\n");
  claimFd_ = fd;
  return true;
}

std::string MediaFolderHolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  // A shared lock is granted unless a claim holds the folder; it is given
  // back at once.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held ? HolderName(folder) : "";
}

std::string MediaFolderHolderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : file.substr(0, slash);
  return MediaFolderHolder(folder);
}

bool Units::EnsureMediaFolder() {
  if (MakeFolders(mediaFolder_)) return true;
  const std::string message = "Can't create folder: " + mediaFolder_;
  log_.Print("%s\n", message.c_str());
  if (onMediaFolderError) onMediaFolderError(message);
  return false;
}

const char kReaderDeckName[] = "card-reader.deck";
const char kPunchDeckName[] = "card-punch.deck";
const char kMediaLockName[] = "in-use.lock";

std::string DrumFileName(int drum) { return "drum-" + std::to_string(drum) + ".drum"; }
std::string ScratchTapeFileName(int tape) { return "scratch-" + std::to_string(tape) + ".tape"; }

std::vector<std::string> MediaFileNames() {
  std::vector<std::string> names = {kReaderDeckName, kPunchDeckName};
  for (int drum = 1; drum <= kDrumUnits; ++drum) names.push_back(DrumFileName(drum));
  for (int tape = 1; tape <= kTapeUnits; ++tape) names.push_back(ScratchTapeFileName(tape));
  names.push_back(kMediaLockName);
  return names;
}

std::string Units::ReaderDeckPath() const { return mediaFolder_ + "/" + kReaderDeckName; }
std::string Units::PunchDeckPath() const { return mediaFolder_ + "/" + kPunchDeckName; }
std::string Units::DrumPath(int drum) const { return mediaFolder_ + "/" + DrumFileName(drum); }
std::string Units::ScratchTapePath(int tape) const { return mediaFolder_ + "/" + ScratchTapeFileName(tape); }

std::string Units::MountScratch(int tape, std::string* error) {
  if (tape < 1 || tape > kTapeUnits) return "";
  if (!EnsureMediaFolder()) return "";   // reported by EnsureMediaFolder
  MachineAccess access(machine_);
  const std::string path = ScratchTapePath(tape);
  // The unit's old medium comes off first: its stream may still hold words,
  // which closing it after the truncation would write into the new, empty
  // tape.
  UnmountTape(tapes[tape - 1]);
  // A new scratch tape replaces a symbolic link in its place, never the
  // tape the link names (a tape kept elsewhere); a unit writing a linked
  // tape during a run still writes through the link. A FIFO or a device in
  // the scratch file's place is refused, not opened.
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) ::unlink(path.c_str());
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

Units::FileStamp Units::ScratchStamp(int tape) const {
  struct stat info;
  if (::stat(ScratchTapePath(tape).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileStamp{};
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size), static_cast<uint64_t>(info.st_mtim.tv_sec),
                   static_cast<uint64_t>(info.st_mtim.tv_nsec)};
}

uint64_t Units::UnsavedScratchWords(int tape) {
  if (tape < 1 || tape > kTapeUnits) return 0;
  MachineAccess access(machine_);
  // Words still in a stream count: they are the tape's.
  FlushTapeWords();
  const FileStamp now = ScratchStamp(tape);
  if (now.size == 0 || now == savedScratch_[tape - 1]) return 0;
  return (now.size + 7) / 8;   // a short last word counts
}

void Units::NoteScratchSaved(int tape) {
  if (tape < 1 || tape > kTapeUnits) return;
  MachineAccess access(machine_);
  savedScratch_[tape - 1] = ScratchStamp(tape);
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
