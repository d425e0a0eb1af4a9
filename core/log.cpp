// The pending log text and the diagnostic channels.
//
// The pending text is a plain growable C buffer: it starts at 2000 bytes,
// grows by the message plus 2000 when a message does not fit, and is only
// emptied (never freed) by a flush. Before each append from a thread other
// than the one that shows the log, the text such threads appended is cut to
// its last 1000 lines, so a worker cannot make it grow without bound while
// the GUI thread is busy; the showing thread's own text (a memory dump, a
// deck listing) is never cut.
#include "core/log.h"

#include <algorithm>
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

void LogSink::Clear() {
  if (pending_) pending_[0] = '\0';
  length_ = 0;
  wholeEnd_ = 0;
  markLength_ = 0;
  droppedLines_ = 0;
  newlines_ = 0;
}

// Room for `length` more characters and the terminating zero: the first
// allocation, or growth by the need plus kLogGrowth. False (and the pending
// text gone) when memory runs out.
bool LogSink::Reserve(size_t length) {
  if (!pending_) {
    pending_ = static_cast<char*>(std::malloc(std::max(kLogFirstAllocation, length + 1)));
    if (!pending_) {
      Debug("\n*** can't allocate log buffer\n\n");
      return false;
    }
    capacity_ = std::max(kLogFirstAllocation, length + 1);
    Clear();
  }
  if (length_ + length + 1 > capacity_) {
    const size_t capacity = length_ + length + 1 + kLogGrowth;
    char* grown = static_cast<char*>(std::realloc(pending_, capacity));
    if (!grown) {
      std::free(pending_);
      pending_ = nullptr;
      capacity_ = 0;
      length_ = wholeEnd_ = markLength_ = droppedLines_ = newlines_ = 0;
      Debug("\n*** can't allocate log buffer\n\n");
      return false;
    }
    pending_ = grown;
    capacity_ = capacity;
  }
  return true;
}

// Keeps the last kLogLineLimit lines of the text after the mark: everything
// there up to and including the 1001st newline from the end goes, and the
// mark (one line, made anew) counts every line dropped since the last
// flush.
void LogSink::CutToLineLimit() {
  if (newlines_ <= kLogLineLimit) return;
  size_t seen = 0;
  size_t cutEnd = length_;
  for (size_t i = length_; i-- > wholeEnd_ + markLength_;) {
    if (pending_[i] == '\n' && ++seen == kLogLineLimit + 1) {
      cutEnd = i + 1;
      break;
    }
  }
  if (cutEnd == length_) return;
  droppedLines_ += newlines_ - kLogLineLimit;
  char mark[96];
  const int n = std::snprintf(mark, sizeof mark, "*** %zu line%s of the log dropped here\n",
                              droppedLines_, droppedLines_ == 1 ? "" : "s");
  const size_t markLength = n > 0 ? static_cast<size_t>(n) : 0;
  const size_t keep = length_ - cutEnd;
  // The new mark may be longer than what it replaces.
  const size_t removed = cutEnd - wholeEnd_;
  if (markLength > removed && !Reserve(markLength - removed)) return;
  std::memmove(pending_ + wholeEnd_ + markLength, pending_ + cutEnd, keep + 1);
  std::memcpy(pending_ + wholeEnd_, mark, markLength);
  markLength_ = markLength;
  length_ = wholeEnd_ + markLength + keep;
  newlines_ = kLogLineLimit;
}

void LogSink::Add(const char* message, size_t length) {
  bool requestFlush = false;
  const bool whole = std::this_thread::get_id() == showingThread_.load();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Text there is no memory for never reaches its destination: lost
    // output, counted as a failed write would be.
    if (!Reserve(0)) {
      lost_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (!whole) CutToLineLimit();
    if (!Reserve(length)) {
      lost_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::memcpy(pending_ + length_, message, length);
    length_ += length;
    pending_[length_] = '\0';
    if (whole) {
      // What stands before this text is shown with it, whole.
      wholeEnd_ = length_;
      markLength_ = 0;
      droppedLines_ = 0;
      newlines_ = 0;
    } else {
      newlines_ += CountNewlines(message, length);
    }
    // The showing thread's text is shown soon even when the operation
    // that logged it shows nothing else (a LOAD that reads no word).
    requestFlush = length_ > kLogFlushThreshold || whole;
  }
  if (requestFlush && flushHook_) flushHook_();
}

void LogSink::Print(const char* format, ...) {
  if (format == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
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
  size_t wholeLength = 0;
  return Take(&wholeLength);
}

std::string LogSink::Take(size_t* wholeLength) {
  std::lock_guard<std::mutex> lock(mutex_);
  *wholeLength = 0;
  if (!pending_) return std::string();
  std::string text(pending_, length_);
  *wholeLength = wholeEnd_;
  Clear();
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
