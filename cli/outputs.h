// dravik-cli's outputs: the log's destination, the printed lines on
// standard output, what did not reach them, and the run's results (--state,
// --memory).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/machine.h"

// The tool's output channels, one object for the process: the log text goes
// to standard error, --log FILE or (for a listing) standard output; printed
// lines go to standard output. Any thread may flush the log or print a line.
class Outputs {
 public:
  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // --log FILE: the log goes there from now on. False with *error when the
  // file can't be opened (the log stays on standard error).
  bool OpenLog(const std::string& path, std::string* error);
  // Moves the pending log text to its destination; a write it refuses is
  // counted as lost in the log.
  void FlushLog(LogSink& log);
  // `text` appended to the log and flushed to standard output (dump's
  // listing is that command's output), then the log goes back where it was.
  void ListOnStandardOutput(LogSink& log, const std::string& text);
  // A preparation failure: the log flushed, the message on standard error;
  // returns the exit status for it.
  int Failure(LogSink& log, const std::string& message);

  // One printed line, its trailing blanks dropped. A standard output that
  // refuses it ends the run as SIGTERM does: the machine stops between two
  // instructions, the units are flushed and the state is written; the exit
  // status is then 5.
  void PrintLine(Machine& machine, const std::string& line72);
  // Standard output flushed; a refusal counts as a lost printed line.
  void FlushStandardOutput();
  // The log file closed (after the last flush); a failure is lost log text.
  void CloseLog(LogSink& log);

  // What did not reach its file, one line each, on standard error; true
  // when anything was lost.
  bool ReportLost(Machine& machine);

 private:
  std::mutex logMutex_;
  FILE* log_ = stderr;
  // The name of the log's destination, for the message about lost output.
  std::string logName_ = "standard error";
  // Printed lines that did not reach standard output (a full disk, a pipe
  // whose reader has gone).
  std::atomic<uint64_t> printedLinesLost_{0};
  std::atomic<bool> outputBroken_{false};
};

// The run's results: the registers and indicators as JSON, the memory one
// cell a line in octal. False when the file can't be written whole.
bool WriteState(Machine& m, const std::string& path);
bool WriteMemory(Machine& m, const std::string& path);

// One line: the texts of the tools may end in a line end of their own.
std::string OneLine(const std::string& text);
