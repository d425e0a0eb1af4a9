// How much of the GUI thread the log window may take.
//
// A busy run (a trace, a program logging in a loop) can hand the log more
// text than the window can take in: a text view's append costs far more
// than the worker's line, and more again on a loaded machine. Unbounded,
// the GUI thread would do nothing but append, and the operator's MANUAL,
// RESET or a menu would wait behind it. So a flush shows the worker's lines
// for at most kLogFlushSliceNs and drops the rest with a line that counts
// them (the last kLogTailLines lines, where a STOP line stands, are always
// shown); and a paced flush (one the worker asked for, or the refresh
// tick's) waits after the last flush kLogRestFactor times as long as that
// one took. The log thus takes at most a fifth of the GUI thread, whatever
// it receives; the worker meanwhile drops its trace lines with a count, as
// it does when the window is slow for any reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

constexpr int64_t kLogFlushSliceNs = 40'000'000;   // 40 ms
constexpr int64_t kLogRestFactor = 4;
constexpr size_t kLogPieceLines = 100;
constexpr size_t kLogTailLines = 8;

// The monotonic clock (CLOCK_MONOTONIC) in nanoseconds.
int64_t MonotonicNs();

class LogFlushBudget {
 public:
  using Clock = std::function<int64_t()>;
  using ShowFn = std::function<void(const std::string&)>;
  explicit LogFlushBudget(Clock clock = MonotonicNs) : clock_(std::move(clock)) {}

  // Nanoseconds a paced flush must still wait; 0 when it may run now.
  int64_t Wait() const;
  // Shows `text` through `show`: its first `wholeLength` characters (the
  // GUI thread's own text: a dump, a listing) whole, then the rest in
  // pieces of whole lines while the slice lasts. Past the slice, what is
  // left but the last kLogTailLines lines is dropped, with the line
  // "*** N lines of the log dropped here (no time to show them)" in its
  // place. Returns the number
  // of lines dropped. The time it took sets the rest before the next
  // paced flush.
  size_t Show(const std::string& text, size_t wholeLength, const ShowFn& show);

 private:
  Clock clock_;
  int64_t restUntil_ = std::numeric_limits<int64_t>::min();
};
