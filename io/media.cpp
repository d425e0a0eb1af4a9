// The media folder, the tape mount table and the picture check.
//
//   unit number        file in the media folder
//   1..4  (create)     /scratch-N.tape, created or truncated and mounted
//   1..4  (no create)  none: unit N's tape is unmounted
//   128..131           /drum-N.drum        (N = address - 127)
//   256..259           the mounted tape's own path, anywhere on disk
//   1024               /card-punch.deck
//   2048               /card-reader.deck
//   512 and others     none
//
// The folder is $XDG_DATA_HOME/701/io-components, or
// ~/.local/share/701/io-components, the home folder taken from the user's
// account when HOME is unset; with no home at all, the root folder.
#include "io/media.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "io/units.h"

std::array<std::string, 4> tapePaths;

namespace {

std::atomic<FatalHook> fatalHook{nullptr};

std::string DataFolder() {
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

// mkdir -p with mode 0777 (less the umask); true when the folder exists.
bool MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string MediaFolder() {
  std::string data = DataFolder();
  while (!data.empty() && data.back() == '/') data.pop_back();
  return data + "/701/io-components";
}

std::string MediaPath(unsigned unit, bool create, const std::string& given) {
  const std::string folder = MediaFolder();
  if (!MakeFolders(folder)) FatalError("Can't create folder: " + folder);
  MachineAccess access;  // tapePaths is shared with the components window

  if (unit >= 1 && unit <= 4) {
    std::string& mounted = tapePaths[unit - 1];
    if (!create) {
      mounted.clear();
      return "";
    }
    std::string path = folder + "/scratch-" + std::to_string(unit) + ".tape";
    // The unit's old medium comes off first: its stream may still hold
    // words, which closing it after the truncation would write into the
    // new, empty tape.
    UnmountTape(tapes[unit - 1]);
    // A failure here shows at the tape's next selection.
    if (FILE* file = std::fopen(path.c_str(), "wbe")) std::fclose(file);
    mounted = path;
    return path;
  }
  if (unit >= kDrumBase && unit < kDrumBase + 4) {
    return folder + "/drum-" + std::to_string(unit - (kDrumBase - 1)) + ".drum";
  }
  if (unit >= kTapeBase && unit < kTapeBase + 4) {
    std::string& mounted = tapePaths[unit - kTapeBase];
    if (create) mounted = given;
    return mounted;
  }
  if (unit == kPunchAddress) return folder + "/card-punch.deck";
  if (unit == kReaderAddress) return folder + "/card-reader.deck";
  return "";
}

std::string ImageFilePath(const std::string& name, const std::string& folder) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  if (::access(path.c_str(), R_OK) != 0) FatalError("Can't access image file " + path);
  return path;
}

void SetFatalHook(FatalHook hook) { fatalHook = hook; }

void FatalError(const std::string& message) {
  if (FatalHook hook = fatalHook) hook(message);
  else std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}
