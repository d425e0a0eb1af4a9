// Lamp glow counters (see core/glow.h for the layout).
#include "core/glow.h"

namespace {

// Bursts between two samples at most: a run that nobody reads for a long
// while samples ever more rarely, and its counts stay meaningful.
constexpr uint32_t kMaxStride = 1u << 24;

void Halve(LampGlow& glow) {
  for (auto& planes : glow.planes) {
    for (int k = 0; k + 1 < kGlowPlanes; ++k) planes[k] = planes[k + 1];
    planes[kGlowPlanes - 1] = 0;
  }
  glow.samples >>= 1;
  if (glow.stride < kMaxStride) glow.stride <<= 1;
}

}  // namespace

void GlowAdd(LampGlow& glow, const uint64_t (&lamps)[kGlowWords]) {
  if (glow.samples == kGlowMaxSamples) Halve(glow);
  for (int w = 0; w < kGlowWords; ++w) {
    uint64_t* planes = glow.planes[w];
    uint64_t carry = lamps[w];
    for (int k = 0; carry != 0 && k < kGlowPlanes; ++k) {
      const uint64_t next = planes[k] & carry;
      planes[k] ^= carry;
      carry = next;
    }
  }
  ++glow.samples;
}

uint32_t GlowCount(const LampGlow& glow, int word, int bit) {
  uint32_t count = 0;
  for (int k = 0; k < kGlowPlanes; ++k) {
    count |= static_cast<uint32_t>((glow.planes[word][k] >> bit) & 1) << k;
  }
  return count;
}

void GlowReset(LampGlow& glow) { glow = LampGlow{}; }
