// The pacer's arithmetic against a clock the test moves by hand: the debt
// that instructions faster than their charge build up, the sleep that pays
// it, and a slow host that builds up nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "core/run.h"

namespace {

constexpr int64_t kUs = 1000;   // ns
constexpr int64_t kMs = 1000000;

// Time stands still until the test moves it or the pacer sleeps; a sleep
// lasts what was asked plus `overshoot`, as a host's timer does.
class FakeClock : public PaceClock {
 public:
  uint64_t Now() override { return now; }
  void Sleep(int64_t ns) override {
    sleeps.push_back(ns);
    now += static_cast<uint64_t>(ns + overshoot);
  }
  void Advance(int64_t ns) { now += static_cast<uint64_t>(ns); }

  uint64_t now = 5 * kMs;   // any start
  int64_t overshoot = 0;
  std::vector<int64_t> sleeps;
};

// A burst as the paced run loop has it: 16 instructions of 50 µs.
constexpr uint64_t kBurstUs = 16 * kInstructionTimeUs;

TEST(Pacer, OwesSleepOnceTheDebtReachesTheResolution) {
  FakeClock clock;
  Pacer pacer(clock, 1 * kMs);
  pacer.Start();
  clock.Advance(100 * kUs);  // 800 µs charged in 100 µs of host time
  EXPECT_EQ(pacer.Account(kBurstUs), 0);  // 700 µs owed: below the resolution, carried
  EXPECT_EQ(pacer.Balance(), -700 * kUs);
  clock.Advance(100 * kUs);
  EXPECT_EQ(pacer.Account(kBurstUs), 1400 * kUs);  // the whole debt, carried part included
  EXPECT_EQ(pacer.LastReading(), clock.now);

  pacer.Sleep(1400 * kUs);
  EXPECT_EQ(clock.sleeps, std::vector<int64_t>{1400 * kUs});
  EXPECT_EQ(pacer.Balance(), 0);
  EXPECT_EQ(pacer.LastReading(), clock.now);  // the sleep is not counted again as host time
  EXPECT_EQ(pacer.Account(0), 0);
  EXPECT_EQ(pacer.Balance(), 0);
}

TEST(Pacer, BooksWhatWasReallySleptSoAnOvershootShortensTheNextSleep) {
  FakeClock clock;
  clock.overshoot = 300 * kUs;
  Pacer pacer(clock, 1 * kMs);
  pacer.Start();
  clock.Advance(100 * kUs);
  pacer.Account(kBurstUs);
  clock.Advance(100 * kUs);
  pacer.Sleep(pacer.Account(kBurstUs));  // asked 1400 µs, slept 1700 µs
  EXPECT_EQ(pacer.Balance(), 300 * kUs);

  clock.Advance(100 * kUs);
  EXPECT_EQ(pacer.Account(kBurstUs), 0);  // the credit pays for most of this burst
  EXPECT_EQ(pacer.Balance(), -400 * kUs);
  clock.Advance(100 * kUs);
  EXPECT_EQ(pacer.Account(kBurstUs), 1100 * kUs);  // not 1400: 300 µs already slept
}

TEST(Pacer, SlowHostAccruesNoDebtAndNoCredit) {
  FakeClock clock;
  Pacer pacer(clock, 1 * kMs);
  pacer.Start();
  for (int i = 0; i < 100; ++i) {
    clock.Advance(2 * kMs);  // 800 µs charged, 2 ms taken
    EXPECT_EQ(pacer.Account(kBurstUs), 0);
  }
  EXPECT_EQ(pacer.Balance(), 0);
  // Time lost to a slow stretch is not won back by running fast later.
  EXPECT_EQ(pacer.Account(kBurstUs), 0);
  EXPECT_EQ(pacer.Balance(), -800 * kUs);
  EXPECT_TRUE(clock.sleeps.empty());
}

// 20,000 instructions of 50 µs that cost the host nothing: the wall time
// the pacer makes of them is their charge, whatever the timer's overshoot.
TEST(Pacer, WallTimeFollowsChargedTimeOverTwentyThousandInstructions) {
  for (int64_t overshoot : {int64_t{0}, 60 * kUs, 900 * kUs, 3 * kMs}) {
    SCOPED_TRACE(overshoot);
    FakeClock clock;
    clock.overshoot = overshoot;
    Pacer pacer(clock, kDefaultSleepResolutionNs);
    pacer.Start();
    const uint64_t start = clock.now;
    uint64_t charged = 0;
    for (int instructions = 0; instructions < 20000; instructions += 16) {
      charged += kBurstUs;
      if (const int64_t owed = pacer.Account(kBurstUs); owed > 0) pacer.Sleep(owed);
    }
    const double wall = static_cast<double>(clock.now - start);
    const double ratio = wall / (static_cast<double>(charged) * kUs);
    EXPECT_NEAR(ratio, 1.0, 0.005) << "wall " << wall << " ns";
    EXPECT_FALSE(clock.sleeps.empty());
  }
}

}  // namespace
