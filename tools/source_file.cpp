// Source files for the editor.
#include "tools/source_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/operator_desk.h"

// Saves and loads whole source files byte for byte, stamps them by modification time and size, and
// splits an error text into path, line and message. Saving gives ReplaceMedium a callback that
// writes the text to the temporary path it is handed and reports the reason on failure.
bool SaveSourceText(const std::string& path, const std::string& text, std::string* error) {
  std::string reason;
  const bool saved = ReplaceMedium(
      path,
      [&text](const std::string& temporary, std::string* why) {
        FILE* out = std::fopen(temporary.c_str(), "wbe");
        if (!out) {
          *why = std::strerror(errno);
          return false;
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        // Taken before fclose, which may change errno.
        const int writeError = errno;
        // fclose writes out what is still buffered, so a full disk may show only here. It stands
        // first so that the file is closed after a short write too.
        if (std::fclose(out) != 0 || !written) {
          *why = std::strerror(written ? errno : writeError);
          return false;
        }
        return true;
      },
      &reason, true);
  if (!saved) *error = "Can't save " + path + ": " + reason;
  return saved;
}

bool ReadSourceText(const std::string& path, std::string* text, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "Can't open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Checked before fopen, which would wait on a named pipe until a writer came.
  if (!S_ISREG(info.st_mode)) {
    *error = "Can't open " + path + ": not a regular file";
    return false;
  }
  FILE* in = std::fopen(path.c_str(), "rbe");
  if (!in) {
    *error = "Can't open " + path + ": " + std::strerror(errno);
    return false;
  }
  text->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text->append(buffer, n);
  // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before fclose.
  const bool failed = std::ferror(in);
  std::fclose(in);
  if (failed) {
    *error = "Can't read " + path;
    return false;
  }
  return true;
}

SourceStamp StampOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<int64_t>(info.st_size)};
}

bool SplitSourceError(const std::string& error, std::string* path, int* line, std::string* message) {
  std::string text = error;
  for (const char* prefix : {"Compile Error: ", "Assembly Error: "}) {
    if (text.rfind(prefix, 0) == 0) text = text.substr(std::strlen(prefix));
  }
  // The first ":DIGITS: " after a non-empty path.
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
    size_t p = colon + 1;
    int value = 0;
    // The bound keeps value within an int: it ends at 99999999 at most. A longer number leaves a
    // digit at p, so the ": " test below fails.
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && value < 10000000) {
      value = value * 10 + (text[p] - '0');
      ++p;
    }
    // In "a:b.pl0:12: bad" the first colon has no digits after it, so the search goes on; the
    // second gives "a:b.pl0", 12 and "bad".
    if (colon > 0 && p > colon + 1 && p + 1 < text.size() + 1 && text.compare(p, 2, ": ") == 0) {
      *path = text.substr(0, colon);
      *line = value;
      *message = text.substr(p + 2);
      while (!message->empty() && (message->back() == '\n' || message->back() == '\r')) message->pop_back();
      return true;
    }
  }
  // The three outputs are left as they were.
  return false;
}
