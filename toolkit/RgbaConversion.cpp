#include "RgbaConversion.h"

#include "CpuFeatures.h"

#ifdef GLITCH_X86_VECTORS
#include <immintrin.h>
#endif

namespace ff {

namespace {

void RgbFromRgbaPlain(const uint8_t* rgba, uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    rgb[0] = rgba[0];
    rgb[1] = rgba[1];
    rgb[2] = rgba[2];
  }
}

void RgbaFromRgbPlain(const uint8_t* rgb, const uint8_t* alphaSource, uint8_t* rgba,
                      std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, rgb += 3, alphaSource += 4, rgba += 4) {
    const uint8_t alpha = alphaSource[3];
    rgba[0] = rgb[0];
    rgba[1] = rgb[1];
    rgba[2] = rgb[2];
    rgba[3] = alpha;
  }
}

#ifdef GLITCH_X86_VECTORS
__attribute__((target("ssse3"))) inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

__attribute__((target("ssse3"))) inline void Store(uint8_t* bytes, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// 16 pixels a step: each register of four RGBA pixels gives 12 bytes, and the four results are
// laid end to end into three registers.
__attribute__((target("ssse3"))) std::size_t RgbFromRgbaBlocks(const uint8_t* rgba, uint8_t* rgb,
                                                               std::size_t pixels) {
  const __m128i dropAlpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const uint8_t* in = rgba + pixel * 4;
    const __m128i a = _mm_shuffle_epi8(Load(in), dropAlpha);
    const __m128i b = _mm_shuffle_epi8(Load(in + 16), dropAlpha);
    const __m128i c = _mm_shuffle_epi8(Load(in + 32), dropAlpha);
    const __m128i d = _mm_shuffle_epi8(Load(in + 48), dropAlpha);
    uint8_t* out = rgb + pixel * 3;
    Store(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    Store(out + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    Store(out + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return pixel;
}

// 16 pixels a step: each group of four pixels' 12 colour bytes is spread over a register with a
// gap after every third byte, and the gaps take the alpha bytes of the source. All of a block's
// alpha is read before any of it is written, so the source may be the destination.
__attribute__((target("ssse3"))) std::size_t RgbaFromRgbBlocks(const uint8_t* rgb,
                                                               const uint8_t* alphaSource,
                                                               uint8_t* rgba, std::size_t pixels) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const uint8_t* in = rgb + pixel * 3;
    const __m128i first = Load(in);
    const __m128i second = Load(in + 16);
    const __m128i third = Load(in + 32);
    const uint8_t* alphaIn = alphaSource + pixel * 4;
    const __m128i alpha0 = _mm_and_si128(Load(alphaIn), alphaBytes);
    const __m128i alpha1 = _mm_and_si128(Load(alphaIn + 16), alphaBytes);
    const __m128i alpha2 = _mm_and_si128(Load(alphaIn + 32), alphaBytes);
    const __m128i alpha3 = _mm_and_si128(Load(alphaIn + 48), alphaBytes);
    uint8_t* out = rgba + pixel * 4;
    Store(out, _mm_or_si128(_mm_shuffle_epi8(first, spread), alpha0));
    Store(out + 16,
          _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(second, first, 12), spread), alpha1));
    Store(out + 32,
          _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(third, second, 8), spread), alpha2));
    Store(out + 48, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(third, 4), spread), alpha3));
  }
  return pixel;
}
#endif

}  // namespace

void RgbFromRgba(const uint8_t* rgba, uint8_t* rgb, std::size_t pixels) {
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasSsse3()) done = RgbFromRgbaBlocks(rgba, rgb, pixels);
#endif
  RgbFromRgbaPlain(rgba + done * 4, rgb + done * 3, pixels - done);
}

void RgbaFromRgb(const uint8_t* rgb, const uint8_t* alphaSource, uint8_t* rgba,
                 std::size_t pixels) {
  std::size_t done = 0;
#ifdef GLITCH_X86_VECTORS
  if (HasSsse3()) done = RgbaFromRgbBlocks(rgb, alphaSource, rgba, pixels);
#endif
  RgbaFromRgbPlain(rgb + done * 3, alphaSource + done * 4, rgba + done * 4, pixels - done);
}

}  // namespace ff
