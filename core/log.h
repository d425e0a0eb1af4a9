// The message log and the diagnostic channels of one machine.
//
// Print is the operator's channel: any thread appends formatted text to the
// pending log; the GUI (or the headless tool) takes it out with Take and
// shows it. Debug and Trace are silent channels for diagnostic details
// (DIV digit lines, the units' progress lines, the assembler's labels):
// they write to a stream only when one is set, which the entry points do
// when asked (--debug, DRAVIK_DEBUG=1).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Limits of the pending text.
constexpr size_t kLogFirstAllocation = 2000;
constexpr size_t kLogGrowth = 2000;
constexpr size_t kLogLineLimit = 1000;
constexpr size_t kLogFlushThreshold = 1000;
constexpr size_t kLogMessageMax = 1023;

class LogSink {
 public:
  LogSink() = default;
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // printf-style; a null format discards the pending text.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends text as it is (no formatting, no length limit per call).
  void Append(const std::string& text);
  void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Where Debug and Trace write; nullptr (the default) drops the text.
  void SetDebugSink(FILE* sink) { debugSink_.store(sink); }
  void SetTraceSink(FILE* sink) { traceSink_.store(sink); }
  bool DebugEnabled() const { return debugSink_.load(std::memory_order_relaxed) != nullptr; }

  // Takes the whole pending text out, leaving it empty (one step under the
  // log lock). The caller shows the text.
  std::string Take();
  // As Take, and *wholeLength the length of the text at its start that
  // the showing thread appended (or that stood before such text): what the
  // shower keeps whole, while the rest came from other threads.
  std::string Take(size_t* wholeLength);

  // Called (outside the log lock) after an append leaves more than 1000
  // characters pending, and after every append of the showing thread: the
  // GUI posts its flush event from it. Must be safe
  // to call from the worker thread. Set it before any run starts.
  void SetFlushHook(std::function<void()> hook) { flushHook_ = std::move(hook); }

  // The thread that shows the log (the GUI thread). Text it appends is
  // kept whole: the cut to the last kLogLineLimit lines applies only to
  // text from other threads (a running worker), whose output the showing
  // thread may not keep up with. A cut leaves one line saying how many
  // lines it dropped. Unset (the default), every thread's text is cut.
  void SetShowingThread(std::thread::id id) { showingThread_.store(id); }

  // Log text that did not reach its destination: whoever writes the taken
  // text out (the headless tool's log file or standard error) reports a
  // failed write here, and reads the count at the end. Text the pending
  // buffer had no memory for counts here too.
  void NoteLost() { lost_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }

  // Introspection of the pending text, for tests.
  size_t Capacity();
  std::string Peek();

 private:
  void Add(const char* message, size_t length);
  bool Reserve(size_t length);
  void CutToLineLimit();
  void Clear();

  std::mutex mutex_;
  char* pending_ = nullptr;      // zero-terminated; nullptr = no storage yet
  size_t length_ = 0;
  size_t capacity_ = 0;
  // The pending text is the shown thread's text (never cut), then the
  // cut mark (when a cut happened since), then other threads' text.
  size_t wholeEnd_ = 0;          // end of the text that is never cut
  size_t markLength_ = 0;        // the cut mark right after it, or 0
  size_t droppedLines_ = 0;      // lines the mark reports
  size_t newlines_ = 0;          // newline characters after the mark
  std::atomic<std::thread::id> showingThread_{};
  std::function<void()> flushHook_;
  std::atomic<FILE*> debugSink_{nullptr};
  std::atomic<FILE*> traceSink_{nullptr};
  std::atomic<uint64_t> lost_{0};
};
