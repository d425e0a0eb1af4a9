// The log window's share of the GUI thread, with a clock the test moves:
// each piece shown "takes" a set time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/log_budget.h"

namespace {

std::string Lines(const char* prefix, int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

struct FakeClock {
  int64_t now = 1'000'000'000;
};

// Shows through a window that costs `perLineNs` for every line appended.
struct SlowWindow {
  FakeClock& clock;
  int64_t perLineNs;
  std::string shown;
  std::vector<std::string> pieces;
  void operator()(const std::string& piece) {
    pieces.push_back(piece);
    shown += piece;
    clock.now += perLineNs * static_cast<int64_t>(std::count(piece.begin(), piece.end(), '\n'));
  }
};

TEST(LogFlushBudget, ShowsTheWorkersLinesWhileTheSliceLastsAndCountsTheRest) {
  const struct {
    const char* name;
    int64_t perLineNs;
    int wholeLines;
    size_t dropped;       // of the worker's 1001 lines
    int shownBeforeMark;  // worker's lines shown before the mark
  } cases[] = {
      // A quick window shows everything, in pieces of whole lines.
      {"quick", 1'000, 300, 0, 0},
      // 1 ms a line: the slice (40 ms) ends after the first piece of 100
      // lines; of the rest all but the last 8 are dropped.
      {"slow", 1'000'000, 5, 1001 - 100 - kLogTailLines, 100},
      // The GUI thread's own text spent the slice: the worker's lines go
      // but their tail.
      {"own text past the slice", 1'000'000, 300, 1001 - kLogTailLines, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    LogFlushBudget budget([&clock] { return clock.now; });
    SlowWindow window{clock, c.perLineNs, {}, {}};
    const std::string whole = Lines("dump ", 0, c.wholeLines);
    const std::string worker = Lines("trace ", 0, 1000) + "Stopped\n";
    const size_t dropped = budget.Show(whole + worker, whole.size(), std::ref(window));
    EXPECT_EQ(dropped, c.dropped);
    // The GUI thread's own text is shown whole, whatever it costs, and the
    // end of the worker's text (its STOP line) always shows.
    EXPECT_EQ(window.pieces.front(), whole);
    EXPECT_TRUE(window.shown.ends_with(Lines("trace ", 993, 1000) + "Stopped\n"))
        << window.shown.substr(window.shown.size() - 200);
    if (c.dropped == 0) {
      EXPECT_EQ(window.shown, whole + worker);
    } else {
      const std::string mark = "*** " + std::to_string(c.dropped) + " lines of the log dropped here (no time to show them)\n";
      EXPECT_EQ(window.shown, whole + Lines("trace ", 0, c.shownBeforeMark) + mark +
                                  Lines("trace ", 993, 1000) + "Stopped\n");
    }
    for (size_t i = 1; i < window.pieces.size(); ++i) {
      EXPECT_TRUE(window.pieces[i].ends_with("\n"));
      EXPECT_LE(std::count(window.pieces[i].begin(), window.pieces[i].end(), '\n'),
                static_cast<long>(kLogPieceLines));
    }
  }
}

// After a flush, a paced one waits four times as long as it took: the log
// takes at most a fifth of the thread. A quiet log never waits.
TEST(LogFlushBudget, APacedFlushRestsInProportionToTheLastOne) {
  FakeClock clock;
  LogFlushBudget budget([&clock] { return clock.now; });
  EXPECT_EQ(budget.Wait(), 0);
  SlowWindow window{clock, 1'000'000, {}, {}};
  budget.Show(Lines("trace ", 0, 30), 0, std::ref(window));   // 30 ms
  EXPECT_EQ(budget.Wait(), 4 * 30'000'000);
  clock.now += 100'000'000;
  EXPECT_EQ(budget.Wait(), 20'000'000);
  clock.now += 20'000'000;
  EXPECT_EQ(budget.Wait(), 0);
  // An empty flush costs nothing and asks for no rest.
  budget.Show("", 0, std::ref(window));
  EXPECT_EQ(budget.Wait(), 0);
  // A text without its last newline still keeps its tail.
  window.shown.clear();
  budget.Show("a\nb", 0, std::ref(window));
  EXPECT_EQ(window.shown, "a\nb");
}

}  // namespace
