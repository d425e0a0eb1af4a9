// dravik-cli's command line: the exit statuses, the usage text, the
// options, and the checks made on the files named before anything is
// written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Exit statuses (see the usage text).
constexpr int kExitStopped = 0;
constexpr int kExitCheck = 1;
constexpr int kExitPrepare = 2;
constexpr int kExitLimit = 3;
constexpr int kExitDebugStop = 4;
constexpr int kExitLost = 5;
constexpr int kExitInterrupted = 130;

extern const char kUsage[];

// The options of every command; those of `run` only apply to it.
struct RunOptions {
  std::string program;
  std::string media;
  bool direct = false;
  bool paced = false;
  bool debug = false;
  uint64_t maxInstructions = 0;
  std::string logPath;
  std::string statePath;
  std::string memoryPath;
  std::string saveMachinePath;   // --save-machine: the machine after the run
  std::string resumePath;        // --resume: the run starts from this saved machine
  std::vector<std::pair<int, std::string>> tapes;
  std::vector<int> scratch;
  std::vector<int> sense;
  int load = 0;
  std::string tracePath;
  uint64_t history = 0;
  std::vector<uint32_t> breaks;
  std::vector<uint32_t> watches;
  std::string library;   // the run-time library folder for `incl`
};

// Parses argv[first..]; the options common to every command (--log,
// --debug, --media) are accepted everywhere, the run options only for run.
// The other arguments are the operands. False with *error on a bad option.
bool ParseOptions(int argc, char** argv, int first, bool runOptions, RunOptions* options,
                  std::vector<std::string>* operands, std::string* error);

// The files a command reads or keeps (its program, the compiler's out.a,
// the tapes, the media in `media`) must not be named as one of its outputs
// (--log, --state, --memory, --save-machine), nor two outputs as one file:
// "" or the message. The saved machine of --resume is an input, but
// --save-machine may name it: it is replaced only by a whole new file.
std::string CheckOutputs(const RunOptions& options, const std::string& command,
                         const std::vector<std::string>& operands, const std::string& media);

// A regular file that can be looked at.
bool RegularFile(const std::string& path);
// Why a file the tool must read is unfit: "" when it is a regular file.
std::string Unreadable(const std::string& path);
bool EndsWith(const std::string& text, const char* suffix);
