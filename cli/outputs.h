// dravik-cli's outputs: the log's destination, the printed lines on
// standard output, what did not reach them, and the run's results (--state,
// --memory).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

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

  // --log FILE (- is standard error): the file is opened, never emptied
  // yet and nothing written to it: the log text waits until ReleaseLog,
  // which a command calls once it knows every file it reads (an assembly's
  // `incl` files) and has checked the log against them. False with *error
  // when the file can't be opened (the log stays on standard error).
  bool OpenLog(const std::string& path, std::string* error);
  // The log file emptied and the waiting text written to it.
  void ReleaseLog(LogSink& log);
  // Moves the pending log text to its destination (none while the log
  // file waits); a write it refuses is counted as lost in the log.
  void FlushLog(LogSink& log);
  // A preparation failure: the log flushed (to standard error when the
  // log file still waits: it is left as it was), the message on standard
  // error; returns the exit status for it.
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

  // An output of the run that did not reach its file whole (the trace,
  // --state, --memory): "FILE (reason)", reported with the rest.
  void NoteLostFile(const std::string& what);
  // What did not reach its file, one line each, on standard error; true
  // when anything was lost.
  bool ReportLost(Machine& machine);
  // True once anything was lost (any thread may ask).
  bool AnyLost(Machine& machine);

 private:
  std::mutex logMutex_;
  FILE* log_ = stderr;
  // The name of the log's destination, for the message about lost output.
  std::string logName_ = "standard error";
  // Printed lines that did not reach standard output (a full disk, a pipe
  // whose reader has gone).
  std::atomic<uint64_t> printedLinesLost_{0};
  std::atomic<bool> outputBroken_{false};
  // The --log file waiting for ReleaseLog, or null.
  FILE* waitingLog_ = nullptr;
  std::string waitingLogName_;
  std::mutex lostMutex_;
  std::vector<std::string> lostFiles_;
  std::atomic<bool> anyLostFile_{false};
};

// Opens an output file of the tool (the guard has passed it) for writing:
// never blocking (a FIFO with no reader, or one nobody reads, is refused:
// it could hold the tool for ever), a regular file or a character device
// (/dev/null) only, emptied when `empty` and it is a regular file.
// Close-on-exec. Null with *error ("PATH (reason)") when it can't.
FILE* OpenOutputFile(const std::string& path, bool empty, std::string* error);
// Why an output written only at the end (--state, --memory) could not be
// written then: "" when it looks writable, else "PATH (reason)". Asked
// before the run, so that a whole run is not spent for nothing.
std::string OutputUnfit(const std::string& path);

// The run's results: the registers and indicators as JSON, the memory one
// cell a line in octal, into `path` (- for standard output). "" when the
// file was written whole, else "PATH (reason)".
std::string WriteState(Machine& m, const std::string& path);
std::string WriteMemory(Machine& m, const std::string& path);
// A text (asm's --listing) into `path` (- for standard output), the same
// way: "" when it was written whole, else "PATH (reason)".
std::string WriteTextResult(const std::string& text, const std::string& path);

// One line: the texts of the tools may end in a line end of their own.
std::string OneLine(const std::string& text);
