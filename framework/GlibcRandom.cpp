#include "GlibcRandom.h"

namespace ff {

namespace {

constexpr std::size_t kLongLag = 31;
constexpr std::size_t kShortLag = 3;
constexpr int kDiscarded = 310;

// 16807 * value mod (2^31 - 1), by Schrage's method as glibc computes it, on the signed word.
int32_t ParkMillerStep(int32_t value) {
  const int32_t high = value / 127773;
  const int32_t low = value % 127773;
  int32_t next = 16807 * low - 2836 * high;
  if (next < 0) next += 2147483647;
  return next;
}

}  // namespace

void GlibcRandom::Seed(uint32_t seed) {
  if (seed == 0) seed = 1;
  // The seed, then each word the one before stepped once; the three words after the 31 repeat
  // the first three, and from there on each word is the sum of those kShortLag and kLongLag back.
  auto word = static_cast<int32_t>(seed);
  ring[0] = seed;
  for (std::size_t i = 1; i < kLongLag; ++i) {
    word = ParkMillerStep(word);
    ring[i] = static_cast<uint32_t>(word);
  }
  for (std::size_t i = kLongLag; i < kWords; ++i) ring[i] = ring[i - kLongLag];
  newest = kWords - 1;
  for (int i = 0; i < kDiscarded; ++i) Next();
}

int32_t GlibcRandom::Next() {
  const std::size_t place = (newest + 1) % kWords;
  const uint32_t word =
      ring[(place + kWords - kLongLag) % kWords] + ring[(place + kWords - kShortLag) % kWords];
  ring[place] = word;
  newest = place;
  return static_cast<int32_t>(word >> 1);
}

}  // namespace ff
