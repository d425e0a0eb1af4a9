// The lamps' glow counters: bit-sliced counts, their halving, the levels.
#include "core/glow.h"

#include <gtest/gtest.h>

namespace {

TEST(Glow, CountsEachLampsSamplesAndHalvesWhenFull) {
  LampGlow glow;
  // Lamp 0 of word 0 in every sample, lamp 63 of word 3 in every third,
  // lamp 5 of word 1 never.
  for (uint32_t n = 0; n < 200; ++n) {
    const uint64_t lamps[kGlowWords] = {1, 0, 0, n % 3 == 0 ? 1ULL << 63 : 0};
    GlowAdd(glow, lamps);
  }
  EXPECT_EQ(glow.samples, 200u);
  EXPECT_EQ(GlowCount(glow, 0, 0), 200u);
  EXPECT_EQ(GlowCount(glow, 3, 63), 67u);
  EXPECT_EQ(GlowCount(glow, 1, 5), 0u);
  EXPECT_EQ(glow.stride, 1u);

  // Up to the most the planes hold, then one more: every count halves and
  // every second burst is sampled from then on.
  for (uint32_t n = 200; n < kGlowMaxSamples; ++n) {
    const uint64_t lamps[kGlowWords] = {1, 0, 0, n % 3 == 0 ? 1ULL << 63 : 0};
    GlowAdd(glow, lamps);
  }
  EXPECT_EQ(GlowCount(glow, 0, 0), kGlowMaxSamples);
  EXPECT_EQ(GlowCount(glow, 3, 63), kGlowMaxSamples / 3);
  const uint64_t lamps[kGlowWords] = {1, 0, 0, 0};
  GlowAdd(glow, lamps);
  EXPECT_EQ(glow.samples, kGlowMaxSamples / 2 + 1);
  EXPECT_EQ(GlowCount(glow, 0, 0), kGlowMaxSamples / 2 + 1);
  EXPECT_EQ(GlowCount(glow, 3, 63), kGlowMaxSamples / 3 / 2);
  EXPECT_EQ(glow.stride, 2u);

  GlowReset(glow);
  EXPECT_EQ(glow.samples, 0u);
  EXPECT_EQ(GlowCount(glow, 0, 0), 0u);
  EXPECT_EQ(glow.stride, 1u);
}

TEST(Glow, LevelsKeepDarkAndFullForNeverAndAlways) {
  const struct {
    uint32_t count, samples;
    int level;
  } cases[] = {
      {0, 0, 0},     {0, 100, 0},   {1, 100, 1},   {33, 100, 1},  {34, 100, 2},
      {66, 100, 2},  {67, 100, 3},  {99, 100, 3},  {100, 100, kLampLevels - 1},
      {1, 1, kLampLevels - 1},      {254, 255, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LampLevel(c.count, c.samples), c.level) << c.count << " of " << c.samples;
  }
}

}  // namespace
