// Lamp glow: how much of the panel's refresh period each lamp was lit.
//
// On the real panel a register's lamps flicker and glow with the bits that
// pass through it. The worker samples the lamps at the end of its bursts
// and counts, for every lamp, the samples in which it was lit; the panel
// reads the counts on its tick (a share of the samples) and starts them
// afresh.
//
// The lamps are sampled as four 64-bit words:
//
//   word 0  ACCUMULATOR   sign << 37 | 37-bit magnitude (Q, P, 1..35)
//   word 1  MQ            sign << 37 | 35-bit magnitude
//   word 2  MEMORY REG.   sign << 37 | 35-bit magnitude
//   word 3  control       63      36 35 34 33  30 29      12 11       0
//                        +----------+--+--+------+----------+----------+
//                        |  zero    |OV|IO|sense |    ir    |    ic    |
//                        +----------+--+--+------+----------+----------+
//           sense lights as the panel's value (light 1 × 8 ... light 4),
//           IO the INPUT OUTPUT lamp, OV the OVERFLOW lamp.
//
// The counters are bit-sliced: plane k of a word holds bit k of the counts
// of its 64 lamps, so a sample is added to 64 lamps at once, a carry
// rippling up the planes and stopping as soon as no lamp carries:
//
//   carry = lamps;  for each plane k:  c = plane[k] & carry;
//                                      plane[k] ^= carry;  carry = c;
//
// Eight planes count up to 255 samples, some 20 ms of a paced run. When a
// period has more (a long one, a fast run) every count is halved (each
// plane takes the next one's bits) and from then on only every second
// burst is sampled, so old and new samples still weigh alike; an unpaced
// run thus samples a few thousand of its bursts a period and no more.
#pragma once

#include <cstdint>

constexpr int kGlowWords = 4;
constexpr int kGlowPlanes = 8;
constexpr uint32_t kGlowMaxSamples = (1u << kGlowPlanes) - 1;

enum GlowWord { kGlowAccumulator = 0, kGlowMQ = 1, kGlowMR = 2, kGlowControl = 3 };
// Where the control word's lamps start.
constexpr int kGlowIcBit = 0;
constexpr int kGlowIrBit = 12;
constexpr int kGlowSenseBit = 30;
constexpr int kGlowIoBit = 34;
constexpr int kGlowOverflowBit = 35;

// Brightness levels drawn: 0 dark, kLampLevels - 1 lit throughout, and
// between them a lamp lit for part of the period.
constexpr int kLampLevels = 5;

struct LampGlow {
  uint64_t planes[kGlowWords][kGlowPlanes] = {};
  uint32_t samples = 0;     // samples in the counts
  uint32_t stride = 1;      // bursts per sample
  uint32_t countdown = 1;   // bursts until the next sample
};

// Adds one sample of the lamps.
void GlowAdd(LampGlow& glow, const uint64_t (&lamps)[kGlowWords]);
// The samples in which lamp `bit` of `word` was lit.
uint32_t GlowCount(const LampGlow& glow, int word, int bit);
// A new period: no samples, every burst sampled.
void GlowReset(LampGlow& glow);

// The level of a lamp lit in `count` of `samples`: 0 only when never lit,
// kLampLevels - 1 only when lit in every sample.
inline int LampLevel(uint32_t count, uint32_t samples) {
  if (count == 0 || samples == 0) return 0;
  if (count >= samples) return kLampLevels - 1;
  return 1 + static_cast<int>(uint64_t{count} * (kLampLevels - 2) / samples);
}
