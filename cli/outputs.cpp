// dravik-cli's output channels and the run's result files.
#include "cli/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/options.h"
#include "core/debug.h"
#include "core/run.h"
#include "io/units.h"

// The variable reason carries the outcome through the checks: 0 is good so far, a positive value
// is an errno, and -1 stands for "not a regular file", which has no errno of its own. Each later
// check runs only while reason is 0, so the first trouble is the one reported.
FILE* OpenOutputFile(const std::string& path, bool empty, std::string* error) {
  // There is no O_TRUNC: the file keeps its text until its type is known. O_NONBLOCK makes a FIFO
  // without a reader fail with ENXIO instead of waiting in open().
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat info;
  int reason = 0;
  if (fd < 0) reason = errno;
  else if (fstat(fd, &info) != 0) reason = errno;
  else if (S_ISDIR(info.st_mode)) reason = EISDIR;
  if (fd < 0 && reason == ENXIO) reason = -1;   // a FIFO with no reader
  // A FIFO that does have a reader opens without trouble and is turned away here, as are block
  // devices.
  if (reason == 0 && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) reason = -1;
  if (reason == 0 && empty && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) reason = errno;
  FILE* file = nullptr;
  if (reason == 0) {
    // Only the open had to be non-blocking. Left set, the flag could make a slow terminal refuse
    // writes with EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The "w" of fdopen does not truncate, so a file opened with empty false keeps its text. From
    // here on fclose also closes fd.
    file = fdopen(fd, "w");
    if (!file) reason = errno;
  }
  if (!file) {
    if (fd >= 0) close(fd);
    *error = path + " (" + (reason == -1 ? std::string("not a regular file") : std::strerror(reason)) + ")";
  }
  return file;
}

// Looks without opening or creating anything, so an existing result file is untouched if the run
// is refused later.
std::string OutputUnfit(const std::string& path) {
  if (path == "-") return "";
  struct stat info;
  int reason = 0;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) reason = EISDIR;
    else if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) reason = -1;
    else if (access(path.c_str(), W_OK) != 0) reason = errno;
  } else if (errno != ENOENT) {
    reason = errno;
  } else {
    const size_t slash = path.find_last_of('/');
    // A path that doesn't exist yet is judged by its folder: "out.json" gives ".", "/out.json"
    // gives "/", and "a/b/out.json" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK) != 0) reason = errno;
  }
  if (reason == 0) return "";
  return path + " (" + (reason == -1 ? std::string("not a regular file") : std::strerror(reason)) + ")";
}

bool Outputs::OpenLog(const std::string& path, std::string* error) {
  if (path == "-") return true;   // standard error, as without --log
  std::string why;
  // Opened with empty false: a command that fails before ReleaseLog leaves the previous log
  // intact.
  FILE* file = OpenOutputFile(path, false, &why);
  if (!file) {
    *error = "Can't open log file " + why;
    return false;
  }
  std::lock_guard<std::mutex> lock(logMutex_);
  waitingLog_ = file;
  waitingLogName_ = path;
  return true;
}

void Outputs::ReleaseLog(LogSink& log) {
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (!waitingLog_) return;
    struct stat info;
    // A character device has nothing to truncate. A failed truncation is counted as lost text, but
    // the file still becomes the log.
    if (fstat(fileno(waitingLog_), &info) == 0 && S_ISREG(info.st_mode) &&
        ftruncate(fileno(waitingLog_), 0) != 0) {
      log.NoteLost();
    }
    log_ = waitingLog_;
    logName_ = waitingLogName_;
    waitingLog_ = nullptr;
  }
  // FlushLog takes logMutex_ itself and the mutex is not recursive, so the block above must have
  // let go of it first.
  FlushLog(log);
}

void Outputs::FlushLog(LogSink& log) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (waitingLog_) return;   // the text waits for its file
  // Taking and writing happen under one lock, so texts taken by two threads reach the destination
  // in the order they were taken.
  std::string text = log.Take();
  if (!text.empty()) {
    const bool written = std::fwrite(text.data(), 1, text.size(), log_) == text.size();
    // The flush comes first in the condition so that it also runs after a short write. Either
    // failure counts once for the whole text.
    if (std::fflush(log_) != 0 || !written) {
      std::clearerr(log_);
      log.NoteLost();
    }
  }
}

int Outputs::Failure(LogSink& log, const std::string& message) {
  {
    // The log file was never released: it is left as it was found, and
    // the text goes to standard error.
    std::lock_guard<std::mutex> lock(logMutex_);
    if (waitingLog_) {
      std::fclose(waitingLog_);
      waitingLog_ = nullptr;
    }
  }
  // With the waiting file gone, FlushLog no longer holds the text back. It runs before the
  // message, so on standard error the log comes first and the message last.
  FlushLog(log);
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitPrepare;
}

void Outputs::PrintLine(Machine& machine, const std::string& line72) {
  // "AB   " gives end 1 and so "AB"; a line of blanks gives npos and is printed as an empty line.
  size_t end = line72.find_last_not_of(' ');
  std::string line = end == std::string::npos ? std::string() : line72.substr(0, end + 1);
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && !std::ferror(stdout)) return;
  std::clearerr(stdout);
  printedLinesLost_.fetch_add(1);
  // Every refused line is counted, but exchange lets only the first one ask for the stop.
  if (!outputBroken_.exchange(true)) StopMachine(machine);
}

void Outputs::FlushStandardOutput() {
  // Counts at most one line, and none once PrintLine has met a refusal: how many lines the buffer
  // held is not known here.
  if (std::fflush(stdout) != 0 && !outputBroken_.exchange(true)) printedLinesLost_.fetch_add(1);
}

void Outputs::CloseLog(LogSink& log) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (waitingLog_) {
    std::fclose(waitingLog_);
    waitingLog_ = nullptr;
  }
  // fclose writes out what is still buffered, so its failure means lost text. logName_ is kept, so
  // ReportLost can still name the file.
  if (log_ != stderr && std::fclose(log_) != 0) log.NoteLost();
  log_ = stderr;
}

// The list needs lostMutex_; the atomic flag beside it lets AnyLost answer without that lock.
void Outputs::NoteLostFile(const std::string& what) {
  std::lock_guard<std::mutex> lock(lostMutex_);
  lostFiles_.push_back(what);
  anyLostFile_ = true;
}

// Asks the same four sources that ReportLost prints; a new kind of loss has to be added to both.
bool Outputs::AnyLost(Machine& m) {
  return anyLostFile_ || printedLinesLost_.load() != 0 || m.log.Lost() != 0 ||
         UnitsOf(m).LostOutput() != 0;
}

bool Outputs::ReportLost(Machine& m) {
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(lostMutex_);
    for (const std::string& file : lostFiles_) {
      std::fprintf(stderr, "dravik-cli: output lost: %s\n", file.c_str());
      lost = true;
    }
  }
  Units& units = UnitsOf(m);
  if (const uint64_t n = units.LostOutput(); n != 0) {
    std::string files;
    for (const std::string& file : units.LostFiles()) files += (files.empty() ? "" : ", ") + file;
    std::fprintf(stderr, "dravik-cli: output lost: %llu write%s failed on %s\n",
                 static_cast<unsigned long long>(n), n == 1 ? "" : "s", files.c_str());
    lost = true;
  }
  if (const uint64_t n = printedLinesLost_.load(); n != 0) {
    // The first refusal stops the run: the lines the program would have
    // printed after it were never printed, not lost.
    std::fprintf(stderr,
                 "dravik-cli: output lost: %llu printed line%s did not reach standard output; "
                 "the run was stopped there\n",
                 static_cast<unsigned long long>(n), n == 1 ? "" : "s");
    lost = true;
  }
  if (const uint64_t n = m.log.Lost(); n != 0) {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::fprintf(stderr, "dravik-cli: output lost: log text did not reach %s (%llu failed write%s)\n",
                 logName_.c_str(), static_cast<unsigned long long>(n), n == 1 ? "" : "s");
    lost = true;
  }
  return lost;
}

// --- the run's results ---------------------------------------------------------

namespace {

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

namespace {

// The result file for `path` (- is standard output); *close tells whether
// it is the caller's to close.
FILE* OpenResult(const std::string& path, std::string* error, bool* close) {
  *close = path != "-";
  return path == "-" ? stdout : OpenOutputFile(path, true, error);
}

// The first write the stream refused keeps its reason.
void Checked(int written, int* reason) {
  // errno may be 0 after a failed write; EIO then keeps reason from looking like success.
  if (written < 0 && *reason == 0) *reason = errno != 0 ? errno : EIO;
}

// "" when everything written reached the file, else "PATH (reason)". The
// stream's error state is read before the close: a write refused in the
// middle (a full disk that has room again by the close) is lost too.
std::string FinishResult(FILE* out, const std::string& path, bool close, int reason) {
  errno = 0;
  bool ok = reason == 0 && !std::ferror(out);
  if (!ok && reason == 0) reason = EIO;
  // Flush and close are carried out even after an earlier failure, but only the first reason is
  // kept.
  if (std::fflush(out) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (close && std::fclose(out) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  // Standard output stays open for others: PrintLine tests ferror(stdout) and would take an old
  // error for its own.
  if (!close) std::clearerr(out);
  return ok ? "" : (path == "-" ? std::string("standard output") : path) + " (" + std::strerror(reason) + ")";
}

}  // namespace

std::string WriteTextResult(const std::string& text, const std::string& path) {
  std::string error;
  bool close = false;
  FILE* out = OpenResult(path, &error, &close);
  if (!out) return error;
  int reason = 0;
  errno = 0;
  // An empty text writes 0 of 0 bytes and succeeds, leaving an empty file.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() && reason == 0) {
    reason = errno != 0 ? errno : EIO;
  }
  return FinishResult(out, path, close, reason);
}

std::string WriteState(Machine& m, const std::string& path) {
  std::string error;
  bool close = false;
  FILE* out = OpenResult(path, &error, &close);
  if (!out) return error;
  int reason = 0;
  const uint64_t instructions = InstructionsExecuted(m);
  {
    MachineAccess access(m);
    // Each register ends with a comma, as in "ac":{"sign":1,"magnitude":5}, so another member must
    // follow the last one.
    auto reg = [&](const char* name, const Register& r) {
      Checked(std::fprintf(out, "\"%s\":{\"sign\":%u,\"magnitude\":%llu},", name, r.sign,
                   static_cast<unsigned long long>(r.magnitude)), &reason);
    };
    Checked(std::fprintf(out, "{\"ic\":%u,\"ir\":%llu,", m.ic,
                 static_cast<unsigned long long>(m.ir)), &reason);
    reg("ac", m.ac);
    reg("mq", m.mq);
    reg("mr", m.mr);
    // Indexed by the value of lastStop: the names must keep the order of the DebugStop
    // enumerators, and a new enumerator needs a name here.
    static const char* const kDebugStops[] = {"none", "breakpoint", "watchpoint", "runstop", "pause"};
    Checked(std::fprintf(out,
                 "\"overflow\":%s,\"divideCheck\":%s,\"copyCheck\":%s,\"stopped\":%s,"
                 "\"senseLights\":[%s,%s,%s,%s],\"instructions\":%llu,"
                 "\"debugStop\":\"%s\",\"debugAddress\":%u,\"errorStop\":%s}\n",
                 Bool(m.overflow), Bool(m.divideCheck), Bool(m.copyCheck),
                 Bool(m.stopped), Bool(m.senseLights[0]), Bool(m.senseLights[1]),
                 Bool(m.senseLights[2]), Bool(m.senseLights[3]),
                 static_cast<unsigned long long>(instructions),
                 kDebugStops[static_cast<int>(m.debug.lastStop)], m.debug.stopAddress,
                 Bool(ErrorStopReached(m))), &reason);
  }
  return FinishResult(out, path, close, reason);
}

std::string WriteMemory(Machine& m, const std::string& path) {
  std::string error;
  bool close = false;
  FILE* out = OpenResult(path, &error, &close);
  if (!out) return error;
  int reason = 0;
  {
    MachineAccess access(m);
    for (unsigned i = 0; i < kMemorySize; ++i) {
      // Cells go out in address order without their address: the first line is cell 0, and a value
      // of 8 prints as 000010. A refused write doesn't end the loop.
      Checked(std::fprintf(out, "%06o\n", m.memory[i] & kHwordMask), &reason);
    }
  }
  return FinishResult(out, path, close, reason);
}

// Only line ends at the very end go: "bad card\r\n" becomes "bad card", while those inside the
// text stay.
std::string OneLine(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
