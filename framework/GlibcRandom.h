// The C library's rand() as GNU libc computes it, for builds whose own C library draws another
// sequence (the WebAssembly build): with it, the same seed gives every build the same pictures.
// It is glibc's default generator, an additive lagged-Fibonacci one over 34 words of state:
// r[i] = r[i-3] + r[i-31] (modulo 2^32), seeded through 16807 * r mod (2^31 - 1), with the first
// 310 outputs thrown away; each draw is the new word shifted right by one.
#pragma once

#include <array>
#include <cstdint>

namespace ff {

class GlibcRandom {
 public:
  static constexpr int32_t kLargest = 2147483647;  // glibc's RAND_MAX

  explicit GlibcRandom(uint32_t seed = 1) { Seed(seed); }
  // As srand(seed): a seed of 0 starts the same sequence as 1.
  void Seed(uint32_t seed) {
    if (seed == 0) seed = 1;
    // The seed, then each word the one before stepped once; the three words after the 31 repeat
    // the first three, and from there on each word is the sum of those kShortLag and kLongLag
    // back.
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
  // As rand(): 0 to kLargest. Inline: effects draw up to hundreds of thousands a frame.
  int32_t Next() {
    newest = newest + 1 == kWords ? 0 : newest + 1;
    const uint32_t word = ring[Back(kLongLag)] + ring[Back(kShortLag)];
    ring[newest] = word;
    return static_cast<int32_t>(word >> 1);
  }

 private:
  // The last 34 words drawn: enough to reach back 31.
  static constexpr std::size_t kWords = 34;
  static constexpr std::size_t kLongLag = 31;
  static constexpr std::size_t kShortLag = 3;
  static constexpr int kDiscarded = 310;

  // 16807 * value mod (2^31 - 1), by Schrage's method as glibc computes it, on the signed word.
  static int32_t ParkMillerStep(int32_t value) {
    const int32_t high = value / 127773;
    const int32_t low = value % 127773;
    int32_t next = 16807 * low - 2836 * high;
    if (next < 0) next += 2147483647;
    return next;
  }

  // The place of the word `lag` draws before the one being made.
  std::size_t Back(std::size_t lag) const {
    return newest >= lag ? newest - lag : newest + kWords - lag;
  }

  std::array<uint32_t, kWords> ring{};
  std::size_t newest = 0;
};

}  // namespace ff
