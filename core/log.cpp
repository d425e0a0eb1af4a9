// The pending log text and the diagnostic channels.
//
// The pending text is a plain growable C buffer: it starts at 2000 bytes,
// grows by the message plus 2000 when a message does not fit, and is only
// emptied (never freed) by a flush. Before each append it is cut to its last
// 1000 lines, so a GUI thread that is busy for a long time cannot make it
// grow without bound.
#include "core/log.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

size_t CountNewlines(const char* text, size_t length) {
  size_t n = 0;
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', length - (p - text)))); ++p) {
    ++n;
  }
  return n;
}

void WriteTo(FILE* sink, const char* format, va_list args) {
  if (!sink) return;
  std::vfprintf(sink, format, args);
  std::fflush(sink);
}

}  // namespace

LogSink::~LogSink() { std::free(pending_); }

// Keeps the last kLogLineLimit lines: everything up to and including the
// 1001st newline from the end goes.
void LogSink::CutToLineLimit() {
  if (newlines_ <= kLogLineLimit) return;
  size_t seen = 0;
  for (size_t i = length_; i-- > 0;) {
    if (pending_[i] == '\n' && ++seen == kLogLineLimit + 1) {
      const size_t keep = length_ - (i + 1);
      std::memmove(pending_, pending_ + i + 1, keep + 1);
      length_ = keep;
      newlines_ = kLogLineLimit;
      return;
    }
  }
}

void LogSink::Add(const char* message, size_t length) {
  bool requestFlush = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) {
      pending_ = static_cast<char*>(std::malloc(kLogFirstAllocation));
      if (!pending_) {
        Debug("\n*** can't allocate log buffer\n\n");
        return;
      }
      capacity_ = kLogFirstAllocation;
      pending_[0] = '\0';
      length_ = 0;
      newlines_ = 0;
    }
    CutToLineLimit();
    if (length_ + length + 1 > capacity_) {
      const size_t capacity = length_ + length + 1 + kLogGrowth;
      char* grown = static_cast<char*>(std::realloc(pending_, capacity));
      if (!grown) {
        std::free(pending_);
        pending_ = nullptr;
        length_ = capacity_ = newlines_ = 0;
        Debug("\n*** can't allocate log buffer\n\n");
        return;
      }
      pending_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(pending_ + length_, message, length);
    length_ += length;
    pending_[length_] = '\0';
    newlines_ += CountNewlines(message, length);
    requestFlush = length_ > kLogFlushThreshold;
  }
  if (requestFlush && flushHook_) flushHook_();
}

void LogSink::Print(const char* format, ...) {
  if (format == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) {
      pending_[0] = '\0';
      length_ = 0;
      newlines_ = 0;
    }
    return;
  }
  char message[kLogMessageMax + 1];
  va_list args;
  va_start(args, format);
  const int formatted = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (formatted < 0) return;
  Add(message, std::strlen(message));
}

void LogSink::Append(const std::string& text) {
  if (!text.empty()) Add(text.data(), text.size());
}

void LogSink::Debug(const char* format, ...) {
  FILE* sink = debugSink_.load(std::memory_order_relaxed);
  if (!sink) return;
  va_list args;
  va_start(args, format);
  WriteTo(sink, format, args);
  va_end(args);
}

void LogSink::Trace(const char* format, ...) {
  FILE* sink = traceSink_.load(std::memory_order_relaxed);
  if (!sink) return;
  va_list args;
  va_start(args, format);
  WriteTo(sink, format, args);
  va_end(args);
}

std::string LogSink::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_) return std::string();
  std::string text(pending_, length_);
  pending_[0] = '\0';
  length_ = 0;
  newlines_ = 0;
  return text;
}

size_t LogSink::Capacity() {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

std::string LogSink::Peek() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_ ? std::string(pending_, length_) : std::string();
}
