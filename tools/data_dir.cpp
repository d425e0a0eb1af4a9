// The shipped files' folders: see data_dir.h for the order of the lookup.
#include "tools/data_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// An absolute, tidy form ("bin/../share" becomes "share"); a path that
// cannot be made absolute is kept as given.
fs::path Tidy(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

DataFolders FromFolder(const fs::path& folder) {
  DataFolders folders;
  std::string base = Tidy(folder).string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  folders.pictures = base;
  folders.runtime = base + "/runtime";
  folders.examples = base + "/examples";
  folders.found = true;
  return folders;
}

}  // namespace

DataFolders FindDataFolders(const DataLookup& lookup) {
  DataFolders folders;
  if (lookup.dataDir && lookup.dataDir[0]) {
    // Named by the user: taken even when it is not there, so that every
    // message about a missing file names the folder the user gave.
    folders = FromFolder(lookup.dataDir);
  } else {
    std::string searched;
    if (!lookup.executable.empty()) {
      const fs::path bin = fs::path(lookup.executable).parent_path();
      for (const fs::path& candidate : {bin / "share/dravik", bin / "../share/dravik"}) {
        const fs::path tidy = Tidy(candidate);
        if (IsFolder(tidy)) {
          folders = FromFolder(tidy);
          break;
        }
        searched += (searched.empty() ? "" : ", ") + tidy.string();
      }
    }
    if (!folders.found) {
      folders.searched = "DRAVIK_DATA_DIR (unset)";
      if (!searched.empty()) folders.searched += ", " + searched;
    }
  }
  if (lookup.library && lookup.library[0]) folders.runtime = lookup.library;
  return folders;
}

DataFolders FindDataFolders() {
  DataLookup lookup;
  lookup.dataDir = std::getenv("DRAVIK_DATA_DIR");
  lookup.library = std::getenv("DRAVIK_LIBRARY");
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) lookup.executable = self.string();
  return FindDataFolders(lookup);
}
