#include "ColourRuns.h"

#include <cstring>
#include <utility>

#include "CpuFeatures.h"

#ifdef GLITCH_X86_VECTORS
#include <immintrin.h>
#endif

namespace ff {

namespace {

constexpr std::size_t kPadded = 4;

void ReadPlain(uint8_t* packed, const uint8_t* run, std::size_t first, std::size_t end) {
  for (std::size_t i = first; i < end; ++i) std::memcpy(packed + i * 3, run + i * kPadded, 3);
}

void WritePlain(uint8_t* run, const uint8_t* packed, std::size_t first, std::size_t end) {
  for (std::size_t i = first; i < end; ++i) std::memcpy(run + i * kPadded, packed + i * 3, 3);
}

// Pixel by pixel, each read whole before it is written: forward when the target lies before the
// source, backward otherwise, so that overlapping runs work.
void MovePlain(uint8_t* to, const uint8_t* from, std::size_t first, std::size_t end) {
  uint8_t colour[3];
  if (to <= from) {
    for (std::size_t i = first; i < end; ++i) {
      std::memcpy(colour, from + i * kPadded, 3);
      std::memcpy(to + i * kPadded, colour, 3);
    }
  } else {
    for (std::size_t i = end; i-- > first;) {
      std::memcpy(colour, from + i * kPadded, 3);
      std::memcpy(to + i * kPadded, colour, 3);
    }
  }
}

void SwapPlain(uint8_t* first, uint8_t* second, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    std::swap_ranges(first + i * kPadded, first + i * kPadded + 3, second + i * kPadded);
  }
}

#ifdef GLITCH_X86_VECTORS
__attribute__((target("ssse3"))) inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

__attribute__((target("ssse3"))) inline void Store(uint8_t* bytes, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// 16 pixels a step: each register of four pixels gives 12 colour bytes, laid end to end into
// three registers. Answers the pixel after the last one done.
__attribute__((target("ssse3"))) std::size_t ReadBlocks(uint8_t* packed, const uint8_t* run,
                                                        std::size_t pixels) {
  const __m128i colour = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const uint8_t* in = run + pixel * kPadded;
    const __m128i a = _mm_shuffle_epi8(Load(in), colour);
    const __m128i b = _mm_shuffle_epi8(Load(in + 16), colour);
    const __m128i c = _mm_shuffle_epi8(Load(in + 32), colour);
    const __m128i d = _mm_shuffle_epi8(Load(in + 48), colour);
    uint8_t* out = packed + pixel * 3;
    Store(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    Store(out + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    Store(out + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return pixel;
}

// 16 pixels a step: each group of four pixels' 12 colour bytes is spread over a register with a
// gap after every third byte, and the gaps take the bytes the run has there.
__attribute__((target("ssse3"))) std::size_t WriteBlocks(uint8_t* run, const uint8_t* packed,
                                                         std::size_t pixels) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i lastBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const uint8_t* in = packed + pixel * 3;
    const __m128i first = Load(in);
    const __m128i second = Load(in + 16);
    const __m128i third = Load(in + 32);
    const __m128i groups[4] = {first, _mm_alignr_epi8(second, first, 12),
                               _mm_alignr_epi8(third, second, 8), _mm_srli_si128(third, 4)};
    uint8_t* out = run + pixel * kPadded;
    for (int k = 0; k < 4; ++k) {
      Store(out + 16 * k, _mm_or_si128(_mm_shuffle_epi8(groups[k], spread),
                                       _mm_and_si128(Load(out + 16 * k), lastBytes)));
    }
  }
  return pixel;
}

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

__attribute__((target("avx2"))) inline void Store32(uint8_t* bytes, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
}

// 32 pixels a step, as ReadBlocks: each register of eight pixels gives 24 colour bytes, gathered
// to its low end and stored overlapping the previous register's spare end; the last one is
// stored in two pieces so that nothing past the block is written.
__attribute__((target("avx2"))) std::size_t ReadWideBlocks(uint8_t* packed, const uint8_t* run,
                                                           std::size_t pixels) {
  const __m256i colour = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t pixel = 0;
  for (; pixel + 32 <= pixels; pixel += 32) {
    const uint8_t* in = run + pixel * kPadded;
    __m256i c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Load32(in + 32 * k), colour), gather);
    }
    uint8_t* out = packed + pixel * 3;
    Store32(out, c[0]);
    Store32(out + 24, c[1]);
    Store32(out + 48, c[2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 72), _mm256_castsi256_si128(c[3]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 88), _mm256_extracti128_si256(c[3], 1));
  }
  return pixel;
}

// 32 pixels a step, as WriteBlocks: each register of eight pixels takes 24 colour bytes, the last
// from a load that ends with the block, so that nothing past the block is read.
__attribute__((target("avx2"))) std::size_t WriteWideBlocks(uint8_t* run, const uint8_t* packed,
                                                            std::size_t pixels) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i lastHalves = _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0);
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  std::size_t pixel = 0;
  for (; pixel + 32 <= pixels; pixel += 32) {
    const uint8_t* in = packed + pixel * 3;
    const __m256i colours[4] = {_mm256_permutevar8x32_epi32(Load32(in), halves),
                                _mm256_permutevar8x32_epi32(Load32(in + 24), halves),
                                _mm256_permutevar8x32_epi32(Load32(in + 48), halves),
                                _mm256_permutevar8x32_epi32(Load32(in + 64), lastHalves)};
    uint8_t* out = run + pixel * kPadded;
    for (int k = 0; k < 4; ++k) {
      Store32(out + 32 * k, _mm256_blendv_epi8(Load32(out + 32 * k),
                                               _mm256_shuffle_epi8(colours[k], spread), colourBytes));
    }
  }
  return pixel;
}

// Eight pixels a step, each block read whole before it is written; blocks go forward when the
// target lies before the source and backward otherwise, and the pixels left over go first or last
// so that no pixel is written before it is read.
__attribute__((target("avx2"))) void MoveWide(uint8_t* to, const uint8_t* from,
                                              std::size_t pixels) {
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  const std::size_t blocks = pixels / 8;
  const bool forward = to <= from;
  if (!forward) MovePlain(to, from, blocks * 8, pixels);
  for (std::size_t step = 0; step < blocks; ++step) {
    const std::size_t block = forward ? step : blocks - 1 - step;
    uint8_t* target = to + block * 32;
    Store32(target, _mm256_blendv_epi8(Load32(target), Load32(from + block * 32), colourBytes));
  }
  if (forward) MovePlain(to, from, blocks * 8, pixels);
}

__attribute__((target("avx2"))) std::size_t SwapWideBlocks(uint8_t* first, uint8_t* second,
                                                           std::size_t pixels) {
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  std::size_t pixel = 0;
  for (; pixel + 8 <= pixels; pixel += 8) {
    uint8_t* a = first + pixel * kPadded;
    uint8_t* b = second + pixel * kPadded;
    const __m256i aBytes = Load32(a), bBytes = Load32(b);
    Store32(a, _mm256_blendv_epi8(aBytes, bBytes, colourBytes));
    Store32(b, _mm256_blendv_epi8(bBytes, aBytes, colourBytes));
  }
  return pixel;
}
#endif

}  // namespace

void ReadColours(uint8_t* packed, const uint8_t* run, std::size_t pixels, int32_t pixelBytes) {
  if (pixelBytes == kColourBytes) {
    if (pixels > 0) std::memcpy(packed, run, pixels * 3);
    return;
  }
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) {
    done = ReadWideBlocks(packed, run, pixels);
  } else if (HasSsse3()) {
    done = ReadBlocks(packed, run, pixels);
  }
#endif
  ReadPlain(packed, run, done, pixels);
}

void WriteColours(uint8_t* run, const uint8_t* packed, std::size_t pixels, int32_t pixelBytes) {
  if (pixelBytes == kColourBytes) {
    if (pixels > 0) std::memcpy(run, packed, pixels * 3);
    return;
  }
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) {
    done = WriteWideBlocks(run, packed, pixels);
  } else if (HasSsse3()) {
    done = WriteBlocks(run, packed, pixels);
  }
#endif
  WritePlain(run, packed, done, pixels);
}

void MoveColours(uint8_t* to, const uint8_t* from, std::size_t pixels, int32_t pixelBytes) {
  if (pixels == 0 || to == from) return;
  if (pixelBytes == kColourBytes) {
    std::memmove(to, from, pixels * 3);
    return;
  }
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) return MoveWide(to, from, pixels);
#endif
  MovePlain(to, from, 0, pixels);
}

void SwapColours(uint8_t* first, uint8_t* second, std::size_t pixels, int32_t pixelBytes) {
  if (pixelBytes == kColourBytes) {
    std::swap_ranges(first, first + pixels * 3, second);
    return;
  }
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) done = SwapWideBlocks(first, second, pixels);
#endif
  SwapPlain(first, second, done, pixels);
}

}  // namespace ff
