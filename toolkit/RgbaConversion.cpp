#include "RgbaConversion.h"

#include "CpuFeatures.h"

#ifdef GLITCH_X86_VECTORS
#include <immintrin.h>
#endif

namespace ff {

namespace {

// In place the packed frame trails the RGBA frame, so the split runs forward and the merge
// backward, each reading a pixel whole before writing it.
void SplitRgbaPlain(const uint8_t* rgba, uint8_t* rgb, uint8_t* alpha, std::size_t first,
                    std::size_t end) {
  for (std::size_t i = first; i < end; ++i) {
    const uint8_t pixel[4] = {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
    rgb[i * 3] = pixel[0];
    rgb[i * 3 + 1] = pixel[1];
    rgb[i * 3 + 2] = pixel[2];
    alpha[i] = pixel[3];
  }
}

void MergeRgbaPlain(const uint8_t* rgb, const uint8_t* alpha, uint8_t* rgba, std::size_t first,
                    std::size_t end) {
  for (std::size_t i = end; i-- > first;) {
    const uint8_t pixel[4] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], alpha[i]};
    rgba[i * 4] = pixel[0];
    rgba[i * 4 + 1] = pixel[1];
    rgba[i * 4 + 2] = pixel[2];
    rgba[i * 4 + 3] = pixel[3];
  }
}

#ifdef GLITCH_X86_VECTORS
__attribute__((target("ssse3"))) inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

__attribute__((target("ssse3"))) inline void Store(uint8_t* bytes, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// A byte shuffle that takes the alpha bytes of four RGBA pixels to bytes 4k to 4k + 3.
__attribute__((target("ssse3"))) inline __m128i AlphaToGroup(int k) {
  alignas(16) int8_t mask[16];
  for (int i = 0; i < 16; ++i) mask[i] = static_cast<int8_t>(i / 4 == k ? i % 4 * 4 + 3 : -1);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// The inverse: bytes 4k to 4k + 3 of an alpha register to the alpha places of four pixels.
__attribute__((target("ssse3"))) inline __m128i GroupToAlpha(int k) {
  alignas(16) int8_t mask[16];
  for (int i = 0; i < 16; ++i) mask[i] = static_cast<int8_t>(i % 4 == 3 ? 4 * k + i / 4 : -1);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// 16 pixels a step from the first pixel on: each register of four RGBA pixels gives 12 colour
// bytes, laid end to end into three registers, and 4 alpha bytes, gathered into one. Answers the
// pixel after the last one done.
__attribute__((target("ssse3"))) std::size_t SplitRgbaBlocks(const uint8_t* rgba, uint8_t* rgb,
                                                             uint8_t* alpha, std::size_t pixels) {
  const __m128i colour = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i alphas[4] = {AlphaToGroup(0), AlphaToGroup(1), AlphaToGroup(2), AlphaToGroup(3)};
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const uint8_t* in = rgba + pixel * 4;
    const __m128i p0 = Load(in), p1 = Load(in + 16), p2 = Load(in + 32), p3 = Load(in + 48);
    const __m128i a = _mm_shuffle_epi8(p0, colour);
    const __m128i b = _mm_shuffle_epi8(p1, colour);
    const __m128i c = _mm_shuffle_epi8(p2, colour);
    const __m128i d = _mm_shuffle_epi8(p3, colour);
    uint8_t* out = rgb + pixel * 3;
    Store(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    Store(out + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    Store(out + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    Store(alpha + pixel,
          _mm_or_si128(
              _mm_or_si128(_mm_shuffle_epi8(p0, alphas[0]), _mm_shuffle_epi8(p1, alphas[1])),
              _mm_or_si128(_mm_shuffle_epi8(p2, alphas[2]), _mm_shuffle_epi8(p3, alphas[3]))));
  }
  return pixel;
}

// The blocks of 16 pixels below `blocks` x 16, from the last one down: each group of four pixels'
// 12 colour bytes is spread over a register with a gap after every third byte, and the gaps take
// that group's alpha bytes.
__attribute__((target("ssse3"))) void MergeRgbaBlocks(const uint8_t* rgb, const uint8_t* alpha,
                                                      uint8_t* rgba, std::size_t blocks) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alphas[4] = {GroupToAlpha(0), GroupToAlpha(1), GroupToAlpha(2), GroupToAlpha(3)};
  for (std::size_t block = blocks; block-- > 0;) {
    const std::size_t pixel = block * 16;
    const uint8_t* in = rgb + pixel * 3;
    const __m128i first = Load(in);
    const __m128i second = Load(in + 16);
    const __m128i third = Load(in + 32);
    const __m128i alphaBytes = Load(alpha + pixel);
    uint8_t* out = rgba + pixel * 4;
    Store(out,
          _mm_or_si128(_mm_shuffle_epi8(first, spread), _mm_shuffle_epi8(alphaBytes, alphas[0])));
    Store(out + 16, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(second, first, 12), spread),
                                 _mm_shuffle_epi8(alphaBytes, alphas[1])));
    Store(out + 32, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(third, second, 8), spread),
                                 _mm_shuffle_epi8(alphaBytes, alphas[2])));
    Store(out + 48, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(third, 4), spread),
                                 _mm_shuffle_epi8(alphaBytes, alphas[3])));
  }
}
__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

__attribute__((target("avx2"))) inline void Store32(uint8_t* bytes, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
}

// 32 pixels a step with AVX2, as SplitRgbaBlocks: each register of eight pixels gives 24 colour
// bytes, gathered to its low end and stored overlapping the previous register's spare end; the
// last one is stored in two pieces so that nothing past the block is written.
__attribute__((target("avx2"))) std::size_t SplitRgbaWideBlocks(const uint8_t* rgba, uint8_t* rgb,
                                                                uint8_t* alpha,
                                                                std::size_t pixels) {
  const __m256i colour = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i alphas[4] = {
      _mm256_broadcastsi128_si256(AlphaToGroup(0)), _mm256_broadcastsi128_si256(AlphaToGroup(1)),
      _mm256_broadcastsi128_si256(AlphaToGroup(2)), _mm256_broadcastsi128_si256(AlphaToGroup(3))};
  // The alpha groups come out as pixels 0-3, 8-11, 16-19, 24-27 in the low lane and 4-7, 12-15,
  // 20-23, 28-31 in the high one.
  const __m256i alphaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t pixel = 0;
  for (; pixel + 32 <= pixels; pixel += 32) {
    const uint8_t* in = rgba + pixel * 4;
    const __m256i p0 = Load32(in), p1 = Load32(in + 32), p2 = Load32(in + 64), p3 = Load32(in + 96);
    const __m256i c0 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p0, colour), gather);
    const __m256i c1 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p1, colour), gather);
    const __m256i c2 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p2, colour), gather);
    const __m256i c3 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p3, colour), gather);
    const __m256i a = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(p0, alphas[0]), _mm256_shuffle_epi8(p1, alphas[1])),
        _mm256_or_si256(_mm256_shuffle_epi8(p2, alphas[2]), _mm256_shuffle_epi8(p3, alphas[3])));
    uint8_t* out = rgb + pixel * 3;
    Store32(out, c0);
    Store32(out + 24, c1);
    Store32(out + 48, c2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 72), _mm256_castsi256_si128(c3));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 88), _mm256_extracti128_si256(c3, 1));
    Store32(alpha + pixel, _mm256_permutevar8x32_epi32(a, alphaOrder));
  }
  return pixel;
}

// The blocks of 32 pixels below `blocks` x 32, from the last one down, with AVX2, as
// MergeRgbaBlocks: each register of eight pixels takes 24 colour bytes, the last from a load
// that ends with the block, so that nothing past the block is read.
__attribute__((target("avx2"))) void MergeRgbaWideBlocks(const uint8_t* rgb, const uint8_t* alpha,
                                                         uint8_t* rgba, std::size_t blocks) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i lastHalves = _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0);
  const __m256i alphaPlaces = _mm256_broadcastsi128_si256(GroupToAlpha(0));
  for (std::size_t block = blocks; block-- > 0;) {
    const std::size_t pixel = block * 32;
    const uint8_t* in = rgb + pixel * 3;
    const __m256i colours[4] = {_mm256_permutevar8x32_epi32(Load32(in), halves),
                                _mm256_permutevar8x32_epi32(Load32(in + 24), halves),
                                _mm256_permutevar8x32_epi32(Load32(in + 48), halves),
                                _mm256_permutevar8x32_epi32(Load32(in + 64), lastHalves)};
    const __m256i alphaBytes = Load32(alpha + pixel);
    uint8_t* out = rgba + pixel * 4;
    for (int k = 0; k < 4; ++k) {
      const __m256i groups = _mm256_permutevar8x32_epi32(
          alphaBytes, _mm256_setr_epi32(2 * k, 2 * k, 2 * k, 2 * k, 2 * k + 1, 2 * k + 1, 2 * k + 1,
                                        2 * k + 1));
      Store32(out + 32 * k, _mm256_or_si256(_mm256_shuffle_epi8(colours[k], spread),
                                            _mm256_shuffle_epi8(groups, alphaPlaces)));
    }
  }
}
#endif

}  // namespace

void SplitRgba(const uint8_t* rgba, uint8_t* rgb, uint8_t* alpha, std::size_t pixels) {
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) {
    done = SplitRgbaWideBlocks(rgba, rgb, alpha, pixels);
  } else if (HasSsse3()) {
    done = SplitRgbaBlocks(rgba, rgb, alpha, pixels);
  }
#endif
  SplitRgbaPlain(rgba, rgb, alpha, done, pixels);
}

void MergeRgba(const uint8_t* rgb, const uint8_t* alpha, uint8_t* rgba, std::size_t pixels) {
#ifdef GLITCH_X86_VECTORS
  if (HasAvx2()) {
    const std::size_t blocks = pixels / 32;
    MergeRgbaPlain(rgb, alpha, rgba, blocks * 32, pixels);
    MergeRgbaWideBlocks(rgb, alpha, rgba, blocks);
    return;
  }
  if (HasSsse3()) {
    const std::size_t blocks = pixels / 16;
    MergeRgbaPlain(rgb, alpha, rgba, blocks * 16, pixels);
    MergeRgbaBlocks(rgb, alpha, rgba, blocks);
    return;
  }
#endif
  MergeRgbaPlain(rgb, alpha, rgba, 0, pixels);
}

}  // namespace ff
