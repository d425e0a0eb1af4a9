// The message log and the diagnostic channels.
//
// LogPrint is the operator's channel: any thread appends formatted text to
// the pending log; the GUI (or the headless tool) takes it out with
// TakePendingLog and shows it. DebugPrint and TracePrint are silent
// channels for diagnostic details: on the desktop they go to standard output
// and standard error; the headless tool drops them unless asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// printf-style; a null format discards the pending text.
void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Diagnostic details (DIV digit lines, units' progress lines, ...).
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The debugger channel: the assembler's label listing.
void TracePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where DebugPrint and TracePrint write; nullptr drops the text.
// Defaults: DebugPrint to stdout, TracePrint to stderr.
void SetDebugSink(FILE* sink);
void SetTraceSink(FILE* sink);

// Takes the whole pending text out, leaving it empty (one step under the log
// lock). The first half of FlushLog; the caller shows the text.
std::string TakePendingLog();

// Called (outside the log lock) after an append leaves more than 1000
// characters pending. The GUI posts its flush event from it. Must be safe
// to call from the worker thread. nullptr: nothing is requested.
using LogFlushHook = void (*)();
void SetLogFlushHook(LogFlushHook hook);

// Introspection of the pending text, for tests.
size_t PendingLogCapacity();
std::string PeekPendingLog();

// Limits of the pending text.
constexpr size_t kLogFirstAllocation = 2000;
constexpr size_t kLogGrowth = 2000;
constexpr size_t kLogLineLimit = 1000;
constexpr size_t kLogFlushThreshold = 1000;
constexpr size_t kLogMessageMax = 1023;

// The memory dump of "Dump Electrostatic Memory": every cell, runs of equal
// cells collapsed. The caller refreshes the panel afterwards.
void DumpMemory();

// "%4u: %c %-8s %-4u" for a cell at a location; shared by the STOP line
// and the memory dump.
std::string InstructionView(unsigned location, uint32_t hword);
