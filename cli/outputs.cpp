// dravik-cli's output channels and the run's result files.
#include "cli/outputs.h"

#include <cerrno>
#include <cstring>

#include "cli/options.h"
#include "core/debug.h"
#include "core/run.h"
#include "io/units.h"

// The file is opened before the lock is taken, so a failure leaves log_ and logName_ as they were.
// Both change under one lock, because they must always describe the same destination.
bool Outputs::OpenLog(const std::string& path, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "we");
  if (!file) {
    *error = "Can't open log file " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  std::lock_guard<std::mutex> lock(logMutex_);
  log_ = file;
  logName_ = path;
  return true;
}

// The lock covers both taking the text and writing it, so text taken by two threads reaches the
// stream in the order it was taken.
void Outputs::FlushLog(LogSink& log) {
  std::lock_guard<std::mutex> lock(logMutex_);
  std::string text = log.Take();
  if (!text.empty()) {
    const bool written = std::fwrite(text.data(), 1, text.size(), log_) == text.size();
    // The flush comes first in the test so that it runs even after a short write. A failure of
    // either or both is noted once.
    if (std::fflush(log_) != 0 || !written) {
      std::clearerr(log_);
      log.NoteLost();
    }
  }
}

// The pending text is flushed first, so it still reaches the old destination and not the listing.
void Outputs::ListOnStandardOutput(LogSink& log, const std::string& text) {
  FlushLog(log);
  FILE* saved;
  std::string savedName;
  {
    // This lock ends with its block: FlushLog takes the same mutex, which is not recursive, and
    // would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(logMutex_);
    saved = log_;
    savedName = logName_;
    log_ = stdout;
    logName_ = "standard output";
  }
  log.Append(text);
  FlushLog(log);
  std::lock_guard<std::mutex> lock(logMutex_);
  if (log.Lost() == 0) logName_ = savedName;   // else the listing is what was lost
  log_ = saved;
}

// Flushing first puts the pending log text ahead of the message when both go to standard error.
int Outputs::Failure(LogSink& log, const std::string& message) {
  FlushLog(log);
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitPrepare;
}

void Outputs::PrintLine(Machine& machine, const std::string& line72) {
  // "AB" followed by 70 blanks gives end 1 and prints "AB"; an all-blank line gives npos and
  // prints an empty line.
  size_t end = line72.find_last_not_of(' ');
  std::string line = end == std::string::npos ? std::string() : line72.substr(0, end + 1);
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && !std::ferror(stdout)) return;
  // With the error flag cleared, the next line is judged by its own write.
  std::clearerr(stdout);
  printedLinesLost_.fetch_add(1);
  // Every refused line is counted, but only the first failure stops the machine.
  if (!outputBroken_.exchange(true)) StopMachine(machine);
}

void Outputs::FlushStandardOutput() {
  // Once the output is known to be broken, a failed flush adds nothing to the count.
  if (std::fflush(stdout) != 0 && !outputBroken_.exchange(true)) printedLinesLost_.fetch_add(1);
}

void Outputs::CloseLog(LogSink& log) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (log_ != stderr && std::fclose(log_) != 0) log.NoteLost();
  // Later log text needs an open stream. logName_ keeps the file's name so that ReportLost can
  // still give it.
  log_ = stderr;
}

// The three channels are checked independently, so one loss doesn't hide another.
bool Outputs::ReportLost(Machine& m) {
  bool lost = false;
  Units& units = UnitsOf(m);
  if (const uint64_t n = units.LostOutput(); n != 0) {
    std::string files;
    for (const std::string& file : units.LostFiles()) files += (files.empty() ? "" : ", ") + file;
    std::fprintf(stderr, "dravik-cli: output lost: %llu write%s failed on %s\n",
                 static_cast<unsigned long long>(n), n == 1 ? "" : "s", files.c_str());
    lost = true;
  }
  if (const uint64_t n = printedLinesLost_.load(); n != 0) {
    std::fprintf(stderr, "dravik-cli: output lost: %llu printed line%s did not reach standard output\n",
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

bool WriteState(Machine& m, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  const uint64_t instructions = InstructionsExecuted(m);
  MachineAccess access(m);
  // Each register ends with a comma, so another field must follow it in the object.
  auto reg = [&](const char* name, const Register& r) {
    std::fprintf(out, "\"%s\":{\"sign\":%u,\"magnitude\":%llu},", name, r.sign,
                 static_cast<unsigned long long>(r.magnitude));
  };
  std::fprintf(out, "{\"ic\":%u,\"ir\":%llu,", m.ic,
               static_cast<unsigned long long>(m.ir));
  reg("ac", m.ac);
  reg("mq", m.mq);
  reg("mr", m.mr);
  // Indexed by the value of lastStop: the order must match the enum, and a new kind of stop needs
  // an entry here.
  static const char* const kDebugStops[] = {"none", "breakpoint", "watchpoint"};
  std::fprintf(out,
               "\"overflow\":%s,\"divideCheck\":%s,\"copyCheck\":%s,\"stopped\":%s,"
               "\"senseLights\":[%s,%s,%s,%s],\"instructions\":%llu,"
               "\"debugStop\":\"%s\",\"debugAddress\":%u}\n",
               Bool(m.overflow), Bool(m.divideCheck), Bool(m.copyCheck),
               Bool(m.stopped), Bool(m.senseLights[0]), Bool(m.senseLights[1]),
               Bool(m.senseLights[2]), Bool(m.senseLights[3]),
               static_cast<unsigned long long>(instructions),
               kDebugStops[static_cast<int>(m.debug.lastStop)], m.debug.stopAddress);
  return std::fclose(out) == 0;
}

// No addresses are written: a cell's address is its line's position counted from 0. A masked value
// of 83 is written as 000123.
bool WriteMemory(Machine& m, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  MachineAccess access(m);
  for (unsigned i = 0; i < kMemorySize; ++i) {
    std::fprintf(out, "%06o\n", m.memory[i] & kHwordMask);
  }
  return std::fclose(out) == 0;
}

// Only line ends at the tail are dropped, so "bad\r\n" becomes "bad", while breaks inside the text
// stay.
std::string OneLine(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
