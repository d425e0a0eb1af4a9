// One console per desktop: `dravik FILE` while a console runs on the same
// media folder hands FILE to it and ends; the running console opens it as
// its menu item would and comes to the front.
//
// The running console listens on a local socket,
// $XDG_RUNTIME_DIR/dravik/console-HASH.sock (HASH: of the media folder, so
// consoles on other media folders run side by side), in a folder only its
// user may enter, the socket itself only its user may use; a connection
// from another user is refused. A hand-off is one message:
//
//   DRAVIK-OPEN 1\n  then each file's absolute path and \n  then END\n
//
// answered "OK\n" once taken. Anything else (another header, a relative
// path, a control character, too many or too long paths, no END) is
// refused whole and answered "REFUSED: reason\n". No wxWidgets here.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

constexpr size_t kHandOffMostFiles = 64;
constexpr size_t kHandOffLongestPath = 4096;

// The socket's path for a media folder; "" (with the reason) when
// XDG_RUNTIME_DIR is unset, not absolute or not a folder of the user's
// only, or the path is too long for a socket.
std::string HandOffSocketPath(const std::string& mediaFolder, std::string* why);

std::string FormatHandOff(const std::vector<std::string>& files);
// A whole message; false with the reason when any part of it is not valid.
bool ParseHandOff(const std::string& message, std::vector<std::string>* files, std::string* why);

// The second console's side: true when a console listening at `socketPath`
// took `files` (none: it only comes to the front).
bool HandFilesToRunningConsole(const std::string& socketPath, const std::vector<std::string>& files);

// The running console's side: a thread waiting for hand-offs. `onFiles`
// runs on that thread with each valid message's files.
class HandOffListener {
 public:
  HandOffListener() = default;
  ~HandOffListener();
  HandOffListener(const HandOffListener&) = delete;
  HandOffListener& operator=(const HandOffListener&) = delete;
  // Makes the folder (mode 0700) and the socket (mode 0600) and starts
  // listening; false with the reason (another console listens there, the
  // folder is not the user's only, ...).
  bool Start(const std::string& socketPath, std::function<void(const std::vector<std::string>&)> onFiles,
             std::string* why);
  // Stops listening and removes the socket.
  void Stop();

 private:
  void Serve();
  int fd_ = -1;
  std::string path_;
  std::function<void(const std::vector<std::string>&)> onFiles_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};
