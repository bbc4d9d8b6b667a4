/*
 * Copies a buffer in 128-byte blocks, each moved as four unaligned 32-byte AVX2 loads followed by
 * four stores, when the processor has AVX2 and GLITCH_VECTORS does not cap it lower. Whatever the
 * blocks leave over, or the whole buffer without AVX2, goes to memcpy.
 */
#include "ByteCopy.h"

#include <cstring>

#include "CpuFeatures.h"

#ifdef GLITCH_X86_VECTORS
#include <immintrin.h>
#endif

namespace ff {

namespace {

#ifdef GLITCH_X86_VECTORS
__attribute__((target("avx2"))) std::size_t CopyWideBlocks(uint8_t* to, const uint8_t* from,
                                                           std::size_t bytes) {
  std::size_t done = 0;
  // Only whole blocks are copied here: for 300 bytes, two blocks cover 256 and the caller's memcpy
  // copies the last 44.
  for (; done + 128 <= bytes; done += 128) {
    const auto* source = reinterpret_cast<const __m256i*>(from + done);
    auto* target = reinterpret_cast<__m256i*>(to + done);
    const __m256i a = _mm256_loadu_si256(source), b = _mm256_loadu_si256(source + 1),
                  c = _mm256_loadu_si256(source + 2), d = _mm256_loadu_si256(source + 3);
    _mm256_storeu_si256(target, a);
    _mm256_storeu_si256(target + 1, b);
    _mm256_storeu_si256(target + 2, c);
    _mm256_storeu_si256(target + 3, d);
  }
  return done;
}
#endif

}  // namespace

void CopyBytes(uint8_t* to, const uint8_t* from, std::size_t bytes) {
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) done = CopyWideBlocks(to, from, bytes);
#endif
  if (done < bytes) std::memcpy(to + done, from + done, bytes - done);
}

}  // namespace ff
