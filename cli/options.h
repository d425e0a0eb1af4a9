// dravik-cli's command line: the exit statuses, the usage text, the
// options, and the checks made on the files named before anything is
// written.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pl0.h"
#include <utility>
#include <vector>

#include "tools/output_file.h"

// Exit statuses (see the usage text).
constexpr int kExitStopped = 0;
constexpr int kExitCheck = 1;
constexpr int kExitPrepare = 2;
constexpr int kExitLimit = 3;
constexpr int kExitDebugStop = 4;
constexpr int kExitLost = 5;
constexpr int kExitErrorStop = 6;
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
  std::string printerPdfPath;   // --printer-pdf: the run's paper as PDF
  uint64_t history = 0;
  // Addresses or names; names are resolved with the program's source map.
  std::vector<std::string> breaks;
  std::vector<std::string> watches;
  bool symbols = false;
  std::string mapPath;   // --map: the source map's file (run, asm)
  std::string listingPath;   // --listing: the assembler listing's file (asm; - standard output)
  std::string library;   // the run-time library folder for `incl`
  // Where out.a goes when it can't go beside its PL/0 source (a folder
  // that can't be written, the shipped examples): Pl0OutputPlaceFor.
  std::string pl0Folder;
  std::vector<std::string> neverWritten;   // the shipped examples
};

// The out.a of PL/0 `source` and, when it is not beside the source, the
// log's note saying where it went.
Pl0OutputPlace Pl0PlaceOf(const RunOptions& options, const std::string& source);

// Parses argv[first..]; the options common to every command (--log,
// --debug, --media) are accepted everywhere, the run options only for run.
// The other arguments are the operands. False with *error on a bad option.
bool ParseOptions(int argc, char** argv, int first, bool runOptions, RunOptions* options,
                  std::vector<std::string>* operands, std::string* error);

// --- the output guard ----------------------------------------------------
//
// Every file a command writes is checked, before anything is written,
// against every file it reads or keeps (its operands, the tapes, the media
// in the media folder) and against every other file it writes; `-` (a
// standard stream) is never a file. Files are compared by device and inode
// where they exist, else by resolved path (the real path of the folder
// plus the name), so two spellings of one new file meet too.
//
// The outputs that options name are one list, kOutputOptions in
// options.cpp: an option that writes a file joins the guard with one line
// there, {"--name", &RunOptions::member}. Outputs a command makes without
// an option (the compiler's out.a, a scratch tape, asm's and punch's DECK)
// are added in CommandOutputs. The saved machine of --resume is an input,
// but --save-machine may name it: it is replaced only by a whole new file.

// One file in the guard: what it is ("--log", "the compiled program",
// "tape 2") and its path.
struct NamedFile {
  std::string what;
  std::string path;
};

// The files `command` writes, and the files it reads or keeps.
std::vector<NamedFile> CommandOutputs(const RunOptions& options, const std::string& command,
                                      const std::vector<std::string>& operands,
                                      const std::string& media);
std::vector<NamedFile> CommandInputs(const RunOptions& options, const std::string& command,
                                     const std::vector<std::string>& operands,
                                     const std::string& media);

// "" or the message naming the two files that meet. Also refuses an output
// in a media folder another process holds (naming the holder).
std::string CheckOutputs(const RunOptions& options, const std::string& command,
                         const std::vector<std::string>& operands, const std::string& media);
// After an assembly has listed the files it read (the `incl` files, the
// run-time library): "" or the message naming the output that is one.
std::string CheckOutputsAgainstSources(const RunOptions& options, const std::string& command,
                                       const std::vector<std::string>& operands,
                                       const std::string& media, const std::vector<FileId>& sources);

// A regular file that can be looked at.
bool RegularFile(const std::string& path);
// Why a file the tool must read is unfit: "" when it is a regular file.
std::string Unreadable(const std::string& path);
bool EndsWith(const std::string& text, const char* suffix);
