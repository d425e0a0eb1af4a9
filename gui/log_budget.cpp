// The log window's share of the GUI thread.
#include "gui/log_budget.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t LogFlushBudget::Wait() const {
  if (restUntil_ == std::numeric_limits<int64_t>::min()) return 0;
  return std::max<int64_t>(0, restUntil_ - clock_());
}

namespace {

// Where the last `lines` lines of text[from, end) begin (a last line
// without its newline counts as a line).
size_t TailStart(const std::string& text, size_t from, size_t lines) {
  size_t end = text.size();
  if (end > from && text[end - 1] == '\n') --end;
  size_t seen = 0;
  for (size_t i = end; i-- > from;) {
    if (text[i] == '\n' && ++seen == lines) return i + 1;
  }
  return from;
}

// The end of the piece of up to `lines` lines that starts at `from`.
size_t PieceEnd(const std::string& text, size_t from, size_t limit, size_t lines) {
  size_t at = from;
  for (size_t n = 0; n < lines && at < limit; ++n) {
    const size_t newline = text.find('\n', at);
    at = newline == std::string::npos ? text.size() : newline + 1;
  }
  return std::min(at, limit);
}

}  // namespace

size_t LogFlushBudget::Show(const std::string& text, size_t wholeLength, const ShowFn& show) {
  const int64_t start = clock_();
  wholeLength = std::min(wholeLength, text.size());
  if (wholeLength > 0) show(text.substr(0, wholeLength));
  const size_t tail = TailStart(text, wholeLength, kLogTailLines);
  size_t dropped = 0;
  size_t at = wholeLength;
  while (at < text.size()) {
    if (at < tail && clock_() - start >= kLogFlushSliceNs) {
      dropped = static_cast<size_t>(std::count(text.begin() + static_cast<long>(at),
                                               text.begin() + static_cast<long>(tail), '\n'));
      char mark[96];
      std::snprintf(mark, sizeof mark, "*** %zu line%s of the log dropped here (no time to show them)\n", dropped,
                    dropped == 1 ? "" : "s");
      show(mark);
      at = tail;
      continue;
    }
    const size_t end = PieceEnd(text, at, at < tail ? tail : text.size(), kLogPieceLines);
    show(text.substr(at, end - at));
    at = end;
  }
  const int64_t finish = clock_();
  restUntil_ = finish + (finish - start) * kLogRestFactor;
  return dropped;
}
