/*
 * Tints pixel runs in place, through SSSE3 or AVX2 shuffles where the processor has them and byte
 * by byte otherwise. The constructor works out, once, both the 48-byte group masks for three-byte
 * pixels and one four-byte pixel's shuffle, add and subtract words. Apply then picks a path on
 * each call from the pixel size and the cached processor tests, and each path walks `rows` runs
 * that lie `rowStride` bytes apart. A saturating add followed by a saturating subtract, with one
 * of the two zero in each byte, clamps as AddClamped does.
 */
#include "PixelTint.h"

#include <algorithm>
#include <cstring>

#include "CpuFeatures.h"

#ifdef GLITCH_16_BYTE_VECTORS
#include <immintrin.h>
#endif

namespace ff {

namespace {

// A vector lane whose mask byte has its top bit set is zeroed by the shuffle.
constexpr uint8_t kNoLane = 0x80;

#ifdef GLITCH_16_BYTE_VECTORS

struct LoadedMasks {
  __m128i shuffle[3][3], add[3], subtract[3];
};

struct Group {
  __m128i vectors[3];
};

// For each lane exactly one of shuffle[v][u] names a source lane and the others hold kNoLane, so
// OR-ing the shuffled vectors builds the lane from whichever vector holds its source byte. A
// source byte lies in its own pixel, at most two bytes away, so vectors two apart never meet.
GLITCH_SSSE3 inline Group TintedGroup(const uint8_t* bytes, const LoadedMasks& masks) {
  const __m128i* vectors = reinterpret_cast<const __m128i*>(bytes);
  const __m128i source[3] = {_mm_loadu_si128(vectors), _mm_loadu_si128(vectors + 1),
                             _mm_loadu_si128(vectors + 2)};
  Group tinted;
  for (int v = 0; v < 3; ++v) {
    __m128i out = _mm_shuffle_epi8(source[v], masks.shuffle[v][v]);
    if (v > 0) out = _mm_or_si128(out, _mm_shuffle_epi8(source[v - 1], masks.shuffle[v][v - 1]));
    if (v < 2) out = _mm_or_si128(out, _mm_shuffle_epi8(source[v + 1], masks.shuffle[v][v + 1]));
    tinted.vectors[v] = _mm_subs_epu8(_mm_adds_epu8(out, masks.add[v]), masks.subtract[v]);
  }
  return tinted;
}

GLITCH_SSSE3 inline void StoreGroup(uint8_t* bytes, const Group& group) {
  __m128i* vectors = reinterpret_cast<__m128i*>(bytes);
  for (int v = 0; v < 3; ++v) _mm_storeu_si128(vectors + v, group.vectors[v]);
}

GLITCH_SSSE3 void ApplyToRunSsse3(uint8_t* pixels, std::size_t count, const LoadedMasks& masks) {
  if (count < PixelTint::kGroupPixels) {
    // Too few pixels for a group: they go through a group of their own, so nothing past them is
    // touched.
    alignas(16) uint8_t group[PixelTint::kGroupBytes] = {};
    std::memcpy(group, pixels, count * 3);
    StoreGroup(group, TintedGroup(group, masks));
    std::memcpy(pixels, group, count * 3);
    return;
  }
  // The last sixteen pixels may overlap the whole groups before them. Rewritten from the
  // untouched pixels before any group is stored, they store the same bytes again where they
  // overlap.
  const std::size_t lastGroup = (count - PixelTint::kGroupPixels) * 3;
  // Example: 20 pixels give lastGroup 12; the loop stores bytes 0 to 47, then the last group
  // stores bytes 12 to 59. lastGroup is a multiple of 3, so that group starts on a pixel, as the
  // masks need.
  const Group last = TintedGroup(pixels + lastGroup, masks);
  for (std::size_t byte = 0; byte < lastGroup; byte += PixelTint::kGroupBytes) {
    StoreGroup(pixels + byte, TintedGroup(pixels + byte, masks));
  }
  StoreGroup(pixels + lastGroup, last);
}

GLITCH_SSSE3 void ApplySsse3(uint8_t* pixels, std::size_t count, std::size_t rows,
                             std::ptrdiff_t rowStride, const PixelTint::GroupMasks& stored) {
  LoadedMasks masks;
  for (int v = 0; v < 3; ++v) {
    for (int u = 0; u < 3; ++u) {
      masks.shuffle[v][u] = _mm_load_si128(reinterpret_cast<const __m128i*>(stored.shuffle[v][u]));
    }
    masks.add[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(stored.add[v]));
    masks.subtract[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(stored.subtract[v]));
  }
  for (std::size_t row = 0; row < rows; ++row, pixels += rowStride) {
    ApplyToRunSsse3(pixels, count, masks);
  }
}

struct PaddedMasks {
  __m128i order, added, subtracted;
};

// One pixel's indices 0 to 3 are repeated and raised by 4, 8 and 12 in the later copies, so each
// pixel reads only its own four bytes: order {2, 1, 0} gives 2, 1, 0, 3, then 6, 5, 4, 7.
GLITCH_SSSE3 inline PaddedMasks PaddedMasksOf(uint32_t shuffle, uint32_t add, uint32_t subtract) {
  return {_mm_add_epi8(_mm_set1_epi32(static_cast<int>(shuffle)),
                       _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C)),
          _mm_set1_epi32(static_cast<int>(add)), _mm_set1_epi32(static_cast<int>(subtract))};
}

GLITCH_SSSE3 inline __m128i Tinted(__m128i pixels, const PaddedMasks& masks) {
  return _mm_subs_epu8(_mm_adds_epu8(_mm_shuffle_epi8(pixels, masks.order), masks.added),
                       masks.subtracted);
}

// Four-byte pixels, four a step and in place: the shuffle keeps each pixel's last byte where it
// is and adds or subtracts nothing there.
GLITCH_SSSE3 void ApplyPaddedSsse3(uint8_t* pixels, std::size_t count, const PaddedMasks& masks) {
  std::size_t done = 0;
  for (; done + 4 <= count; done += 4) {
    auto* block = reinterpret_cast<__m128i*>(pixels + done * kPaddedPixelBytes);
    _mm_storeu_si128(block, Tinted(_mm_loadu_si128(block), masks));
  }
  // The pixels left over one at a time: the box sides are narrow, so these are many.
  for (; done < count; ++done) {
    uint8_t* pixel = pixels + done * kPaddedPixelBytes;
    int32_t word;
    std::memcpy(&word, pixel, sizeof word);
    word = _mm_cvtsi128_si32(Tinted(_mm_cvtsi32_si128(word), masks));
    std::memcpy(pixel, &word, sizeof word);
  }
}

#ifdef GLITCH_X86_VECTORS
// As ApplyPaddedSsse3, eight pixels a step.
__attribute__((target("avx2"))) void ApplyPaddedAvx2(uint8_t* pixels, std::size_t count,
                                                     const PaddedMasks& masks) {
  // The 256-bit shuffle works inside each 128-bit half, so the four-pixel masks repeated in both
  // halves serve eight pixels.
  const __m256i order = _mm256_broadcastsi128_si256(masks.order);
  const __m256i added = _mm256_broadcastsi128_si256(masks.added);
  const __m256i subtracted = _mm256_broadcastsi128_si256(masks.subtracted);
  std::size_t done = 0;
  for (; done + 8 <= count; done += 8) {
    auto* block = reinterpret_cast<__m256i*>(pixels + done * kPaddedPixelBytes);
    const __m256i tinted = _mm256_shuffle_epi8(_mm256_loadu_si256(block), order);
    _mm256_storeu_si256(block, _mm256_subs_epu8(_mm256_adds_epu8(tinted, added), subtracted));
  }
  ApplyPaddedSsse3(pixels + done * kPaddedPixelBytes, count - done, masks);
}
#endif

#endif

}  // namespace

// Example: a 200 and b 100 give 255; a 10 and b -20 give 0. Negating in 64 bits keeps a b of
// INT32_MIN from overflowing.
int32_t AddClamped(int32_t a, int32_t b) {
  if (b > 0 && a > 255 - b) return 255;
  if (b < 0 && a < -int64_t{b}) return 0;
  return a + b;
}

// Since 48 bytes hold exactly 16 pixels, byte % 3 is a byte's place in its pixel. Example: vector
// 1, lane 0 is byte 16, place 1, pixel start 15; with order[1] = 2 it takes byte 17, which is lane
// 1 of source vector 1.
PixelTint::PixelTint(const uint8_t (&order)[3], const int32_t (&offsets)[3])
    : order{order[0], order[1], order[2]}, offsets{offsets[0], offsets[1], offsets[2]}, masks{} {
  for (int v = 0; v < 3; ++v) {
    for (int lane = 0; lane < 16; ++lane) {
      const int byte = 16 * v + lane;
      const int position = byte % 3;
      const int source = byte - position + order[position];
      for (int u = 0; u < 3; ++u) {
        masks.shuffle[v][u][lane] = source / 16 == u ? static_cast<uint8_t>(source % 16) : kNoLane;
      }
      // Saturating at 255 either way gives the same clamp for offsets beyond a byte's range.
      const int32_t offset = offsets[position];
      masks.add[v][lane] = static_cast<uint8_t>(std::clamp(offset, 0, 255));
      masks.subtract[v][lane] =
          static_cast<uint8_t>(offset < 0 ? std::min<int64_t>(-int64_t{offset}, 255) : 0);
    }
  }
  // Byte 3 of the padded shuffle points at itself, and paddedAdd and paddedSubtract keep byte 3 at
  // zero, so a pixel's fourth byte passes through unchanged. Lane k of vector 0 is place k, so it
  // holds the add and subtract for offsets[k].
  paddedShuffle = uint32_t{3} << 24;
  for (int k = 0; k < 3; ++k) {
    paddedShuffle |= uint32_t{order[k]} << (8 * k);
    paddedAdd |= uint32_t{masks.add[0][k]} << (8 * k);
    paddedSubtract |= uint32_t{masks.subtract[0][k]} << (8 * k);
  }
}

void PixelTint::Apply(uint8_t* pixels, std::size_t count, std::size_t rows,
                      std::ptrdiff_t rowStride, int32_t pixelBytes) const {
  if (count == 0) return;
  // Every other pixel size takes the paths that step by kPaddedPixelBytes, or, without SSSE3, the
  // portable loop stepping by pixelBytes.
  if (pixelBytes != kColourBytes) {
#ifdef GLITCH_16_BYTE_VECTORS
    if (HasSsse3()) {
      const PaddedMasks padded = PaddedMasksOf(paddedShuffle, paddedAdd, paddedSubtract);
      for (std::size_t row = 0; row < rows; ++row, pixels += rowStride) {
#ifdef GLITCH_X86_VECTORS
        if (HasAvx2()) {
          ApplyPaddedAvx2(pixels, count, padded);
          continue;
        }
#endif
        ApplyPaddedSsse3(pixels, count, padded);
      }
      return;
    }
#endif
    ApplyPortable(pixels, count, rows, rowStride, pixelBytes);
    return;
  }
#ifdef GLITCH_16_BYTE_VECTORS
  if (HasSsse3()) {
    ApplySsse3(pixels, count, rows, rowStride, masks);
    return;
  }
#endif
  ApplyPortable(pixels, count, rows, rowStride);
}

void PixelTint::ApplyPortable(uint8_t* pixels, std::size_t count, std::size_t rows,
                              std::ptrdiff_t rowStride, int32_t pixelBytes) const {
  for (std::size_t row = 0; row < rows; ++row, pixels += rowStride) {
    uint8_t* pixel = pixels;
    for (std::size_t i = 0; i < count; ++i, pixel += pixelBytes) {
      // The bytes are copied first because order may read a byte that an earlier k has already
      // rewritten: with order {2, 1, 0}, pixel[2] would otherwise take the new pixel[0].
      const uint8_t source[3] = {pixel[0], pixel[1], pixel[2]};
      for (int k = 0; k < 3; ++k) {
        pixel[k] = static_cast<uint8_t>(AddClamped(source[order[k]], offsets[k]));
      }
    }
  }
}

}  // namespace ff
