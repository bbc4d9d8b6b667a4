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
  void Seed(uint32_t seed);
  // As rand(): 0 to kLargest.
  int32_t Next();

 private:
  // The last 34 words drawn: enough to reach back 31.
  static constexpr std::size_t kWords = 34;
  std::array<uint32_t, kWords> ring{};
  std::size_t newest = 0;
};

}  // namespace ff
