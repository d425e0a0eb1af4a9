// The pending log text, the diagnostic channels and the memory dump.
//
// The pending text is a plain growable C buffer: it starts at 2000 bytes,
// grows by the message plus 2000 when a message does not fit, and is only
// emptied (never freed) by a flush. Before each append it is cut to its last
// 1000 lines, so a GUI thread that is busy for a long time cannot make it
// grow without bound.
#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/cpu.h"
#include "core/machine.h"

namespace {

std::mutex logMutex;
char* pending = nullptr;      // zero-terminated; nullptr = no storage yet
size_t pendingLength = 0;
size_t pendingCapacity = 0;
size_t pendingNewlines = 0;   // newline characters in the pending text

std::atomic<LogFlushHook> flushHook{nullptr};
std::atomic<FILE*> debugSink{stdout};
std::atomic<FILE*> traceSink{stderr};

size_t CountNewlines(const char* text, size_t length) {
  size_t n = 0;
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', length - (p - text)))); ++p) {
    ++n;
  }
  return n;
}

// Keeps the last kLogLineLimit lines: everything up to and including the
// 1001st newline from the end goes.
void CutToLineLimit() {
  if (pendingNewlines <= kLogLineLimit) return;
  size_t seen = 0;
  for (size_t i = pendingLength; i-- > 0;) {
    if (pending[i] == '\n' && ++seen == kLogLineLimit + 1) {
      const size_t keep = pendingLength - (i + 1);
      std::memmove(pending, pending + i + 1, keep + 1);
      pendingLength = keep;
      pendingNewlines = kLogLineLimit;
      return;
    }
  }
}

void WriteTo(FILE* sink, const char* format, va_list args) {
  if (!sink) return;
  std::vfprintf(sink, format, args);
  std::fflush(sink);
}

}  // namespace

void LogPrint(const char* format, ...) {
  if (format == nullptr) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (pending) {
      pending[0] = '\0';
      pendingLength = 0;
      pendingNewlines = 0;
    }
    return;
  }

  char message[kLogMessageMax + 1];
  va_list args;
  va_start(args, format);
  int formatted = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (formatted < 0) return;
  const size_t length = std::strlen(message);

  bool requestFlush = false;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    if (!pending) {
      pending = static_cast<char*>(std::malloc(kLogFirstAllocation));
      if (!pending) {
        DebugPrint("\n*** can't allocate log buffer\n\n");
        return;
      }
      pendingCapacity = kLogFirstAllocation;
      pending[0] = '\0';
      pendingLength = 0;
      pendingNewlines = 0;
    }
    CutToLineLimit();
    if (pendingLength + length + 1 > pendingCapacity) {
      const size_t capacity = pendingLength + length + 1 + kLogGrowth;
      char* grown = static_cast<char*>(std::realloc(pending, capacity));
      if (!grown) {
        std::free(pending);
        pending = nullptr;
        pendingLength = pendingCapacity = pendingNewlines = 0;
        DebugPrint("\n*** can't allocate log buffer\n\n");
        return;
      }
      pending = grown;
      pendingCapacity = capacity;
    }
    std::memcpy(pending + pendingLength, message, length + 1);
    pendingLength += length;
    pendingNewlines += CountNewlines(message, length);
    requestFlush = pendingLength > kLogFlushThreshold;
  }
  if (requestFlush) {
    if (LogFlushHook hook = flushHook.load()) hook();
  }
}

void DebugPrint(const char* format, ...) {
  FILE* sink = debugSink.load(std::memory_order_relaxed);
  if (!sink) return;
  va_list args;
  va_start(args, format);
  WriteTo(sink, format, args);
  va_end(args);
}

void TracePrint(const char* format, ...) {
  FILE* sink = traceSink.load(std::memory_order_relaxed);
  if (!sink) return;
  va_list args;
  va_start(args, format);
  WriteTo(sink, format, args);
  va_end(args);
}

void SetDebugSink(FILE* sink) { debugSink.store(sink); }
void SetTraceSink(FILE* sink) { traceSink.store(sink); }
void SetLogFlushHook(LogFlushHook hook) { flushHook.store(hook); }

std::string TakePendingLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  if (!pending) return std::string();
  std::string text(pending, pendingLength);
  pending[0] = '\0';
  pendingLength = 0;
  pendingNewlines = 0;
  return text;
}

size_t PendingLogCapacity() {
  std::lock_guard<std::mutex> lock(logMutex);
  return pendingCapacity;
}

std::string PeekPendingLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  return pending ? std::string(pending, pendingLength) : std::string();
}

std::string InstructionView(unsigned location, uint32_t hword) {
  char view[100];
  std::snprintf(view, sizeof view, "%4u: %c %-8s %-4u", location, HwordSign(hword) ? '-' : '+',
                InstructionName(hword), HwordAddress(hword));
  return view;
}

void DumpMemory() {
  uint32_t cells[kMemorySize];
  {
    MachineAccess access;
    std::memcpy(cells, Machine.memory, sizeof cells);
  }
  unsigned last = 0;
  for (unsigned i = 0; i < kMemorySize; ++i) {
    // Runs of cells equal to the last one printed collapse into one marker.
    if (i > 0 && cells[i] == cells[last]) continue;
    if (i > 0 && last != i - 1) LogPrint("   ... same as above ...\n");
    LogPrint("%4u: %6ld 0%06lo  %s\n", i, static_cast<long>(cells[i]),
             static_cast<unsigned long>(cells[i]), InstructionView(i, cells[i]).c_str());
    last = i;
  }
  if (last != kMemorySize - 1) LogPrint("   ... rest same as above ...\n");
}
