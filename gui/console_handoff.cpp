// One console per desktop: the hand-off of files to the running console.
#include "gui/console_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Passes file names from a second console to the one already running, over a Unix stream socket.
// The sending side connects, writes one formatted message and waits for the answer. The listening
// side runs a thread that accepts a connection, checks who the peer is, reads and parses the
// message, calls the callback and then answers. Both sides derive the socket's path from the same
// media folder, which is how they meet.
constexpr const char* kHeader = "DRAVIK-OPEN 1\n";
constexpr const char* kEnd = "END\n";
// The longest valid message is the 14-byte header, 64 lines of 4096 bytes and a newline, and the
// 4-byte end: 14 + 262208 + 4 = 262226. The 16 and the 8 round the fixed parts up, which gives
// 262232.
constexpr size_t kLongestMessage = 16 + kHandOffMostFiles * (kHandOffLongestPath + 1) + 8;
// A client that connects and says nothing is given up after this.
constexpr int kReadTimeoutMs = 5000;

std::string Hex64(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The folder for the sockets: the user's own, nobody else's to enter.
bool PrivateFolder(const std::string& folder, bool make, std::string* why) {
  if (make && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "can't make " + folder + ": " + std::strerror(errno);
    return false;
  }
  // lstat looks at the name itself, so a symbolic link fails the directory test below even when it
  // points to a private folder.
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    *why = folder + ": " + std::strerror(errno);
    return false;
  }
  // A permission bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700 &
  // 077 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    *why = folder + " is not a folder of this user's only";
    return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // send may take just part of the text, so the loop goes on from `done`. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer ends its message (END\n), closes, or sends too much.
std::string ReadMessage(int fd) {
  std::string message;
  char buffer[4096];
  // The last piece may carry the text past the limit; ParseHandOff then sees the excess and
  // refuses the message as too long.
  while (message.size() <= kLongestMessage) {
    pollfd p{fd, POLLIN, 0};
    // The time starts anew for each piece, so it limits the silence between pieces, not the whole
    // message.
    const int ready = poll(&p, 1, kReadTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<size_t>(n));
    // The end mark can arrive split over two reads, so the test is on the collected text and not
    // on the latest piece.
    if (message.size() >= 4 && message.compare(message.size() - 4, 4, kEnd) == 0) break;
  }
  return message;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path the longest path is 107
  // bytes.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string HandOffSocketPath(const std::string& mediaFolder, std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    *why = "XDG_RUNTIME_DIR is not set to an absolute folder";
    return "";
  }
  if (!PrivateFolder(runtime, false, why)) return "";
  // FNV-1a of the media folder: one socket per media folder.
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : mediaFolder) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // This adds 37 bytes to the runtime folder (16 of text, 16 hex digits, 5 of suffix), so
  // /run/user/1000 gives 51. The dravik folder need not exist yet; Start makes it.
  const std::string path = std::string(runtime) + "/dravik/console-" + Hex64(hash) + ".sock";
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    *why = "the socket's path is too long: " + path;
    return "";
  }
  return path;
}

std::string FormatHandOff(const std::vector<std::string>& files) {
  std::string message = kHeader;
  for (const std::string& file : files) message += file + "\n";
  return message + kEnd;
}

bool ParseHandOff(const std::string& message, std::vector<std::string>* files, std::string* why) {
  files->clear();
  const size_t header = std::strlen(kHeader);
  if (message.compare(0, header, kHeader) != 0) {
    *why = "not a hand-off of files";
    return false;
  }
  if (message.size() > kLongestMessage) {
    *why = "too long";
    return false;
  }
  size_t at = header;
  // Paths are gathered aside and moved to `files` at the very end, so a refusal halfway leaves
  // `files` empty.
  std::vector<std::string> taken;
  while (true) {
    // With header, "/a\n" and "END\n", `at` goes from 14 to 17 to 21, which is the message's size,
    // so nothing follows the end.
    const size_t end = message.find('\n', at);
    if (end == std::string::npos) {
      *why = "cut short";
      return false;
    }
    const std::string line = message.substr(at, end - at);
    at = end + 1;
    // This must come before the test for an absolute path, which END would fail. A file called END
    // is not mistaken for it, since its line starts with a slash.
    if (line == "END") break;
    if (line.empty() || line[0] != '/') {
      *why = "not an absolute path: " + line.substr(0, 200);
      return false;
    }
    if (line.size() > kHandOffLongestPath) {
      *why = "a path longer than " + std::to_string(kHandOffLongestPath) + " bytes";
      return false;
    }
    for (unsigned char c : line) {
      // The unsigned type matters: bytes of UTF-8 names from 0x80 up would be negative in a signed
      // char and be taken for control characters.
      if (c < 0x20 || c == 0x7f) {
        *why = "a control character in a path";
        return false;
      }
    }
    if (taken.size() == kHandOffMostFiles) {
      *why = "more than " + std::to_string(kHandOffMostFiles) + " files";
      return false;
    }
    taken.push_back(line);
  }
  if (at != message.size()) {
    *why = "more after END";
    return false;
  }
  *files = std::move(taken);
  return true;
}

bool HandFilesToRunningConsole(const std::string& socketPath, const std::vector<std::string>& files) {
  sockaddr_un address;
  if (!FillAddress(socketPath, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = false;
  // With no listener the connect fails and the result is false, on which OnInit goes on to start a
  // console of its own.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      WriteAll(fd, FormatHandOff(files))) {
    char reply[256];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kReadTimeoutMs) > 0) {
      const ssize_t n = recv(fd, reply, sizeof reply - 1, 0);
      taken = n >= 3 && std::memcmp(reply, "OK\n", 3) == 0;
    }
  }
  close(fd);
  return taken;
}

HandOffListener::~HandOffListener() { Stop(); }

bool HandOffListener::Start(const std::string& socketPath,
                            std::function<void(const std::vector<std::string>&)> onFiles, std::string* why) {
  const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
  if (!PrivateFolder(folder, true, why)) return false;
  sockaddr_un address;
  if (!FillAddress(socketPath, &address)) {
    *why = "the socket's path is too long: " + socketPath;
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("can't make a socket: ") + std::strerror(errno);
    return false;
  }
  // A socket left by a console that ended without removing it answers no
  // one: it goes. One that answers is another console's.
  struct stat st {};
  if (lstat(socketPath.c_str(), &st) == 0) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answered =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (answered) {
      close(fd);
      *why = "another console listens at " + socketPath;
      return false;
    }
    // Something other than a socket at this path is left alone and the start fails.
    if (!S_ISSOCK(st.st_mode) || unlink(socketPath.c_str()) != 0) {
      close(fd);
      *why = socketPath + " is in the way";
      return false;
    }
  }
  // The mask makes bind create the socket file with mode 0600 from the start. It belongs to the
  // whole process, so it is put back at once.
  const mode_t old = umask(0177);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || chmod(socketPath.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    *why = "can't listen at " + socketPath + ": " + std::strerror(errno);
    close(fd);
    if (bound) unlink(socketPath.c_str());
    return false;
  }
  // The members are set before the thread starts, because Serve reads them without a lock.
  fd_ = fd;
  path_ = socketPath;
  onFiles_ = std::move(onFiles);
  stopping_ = false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void HandOffListener::Serve() {
  while (!stopping_) {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;   // the listening socket was shut down
    }
    // Only this user's programs may hand files over.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
      WriteAll(client, "REFUSED: another user\n");
      close(client);
      continue;
    }
    const std::string message = ReadMessage(client);
    std::vector<std::string> files;
    std::string why;
    if (ParseHandOff(message, &files, &why)) {
      // The answer follows the callback, so a slow callback keeps the sender waiting, and the
      // sender gives up after 5 seconds. An empty list is passed on too.
      if (onFiles_) onFiles_(files);
      WriteAll(client, "OK\n");
    } else {
      WriteAll(client, "REFUSED: " + why + "\n");
    }
    close(client);
  }
}

void HandOffListener::Stop() {
  // A listener that did not start, or was stopped before, has nothing to undo; this lets OnExit
  // and the destructor both call Stop.
  if (fd_ < 0) return;
  stopping_ = true;
  // The shutdown wakes a thread blocked in accept4. The descriptor is closed after the join, so
  // Serve can't use a number that has been given to something else.
  shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
}
