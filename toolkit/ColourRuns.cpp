#include "ColourRuns.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CpuFeatures.h"

#ifdef GLITCH_16_BYTE_VECTORS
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

uint8_t Shifted(uint8_t byte, uint8_t shift) {
  return static_cast<uint8_t>(shift >= 8 ? 0 : byte >> shift);
}

void ArrangePlain(uint8_t* to, const uint8_t* from, const uint8_t* lastBytes, std::size_t first,
                  std::size_t end, const ByteArrangement& a, std::size_t pixelBytes) {
  for (std::size_t i = first; i < end; ++i) {
    const uint8_t* source = from + i * pixelBytes;
    const uint8_t colour[3] = {source[0], source[1], source[2]};
    uint8_t* target = to + i * pixelBytes;
    for (int k = 0; k < 3; ++k) target[k] = Shifted(colour[a.source[k]], a.shift[k]);
    if (pixelBytes == kPadded) target[3] = lastBytes[i * pixelBytes + 3];
  }
}

#ifdef GLITCH_16_BYTE_VECTORS
GLITCH_SSSE3 inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

GLITCH_SSSE3 inline void Store(uint8_t* bytes, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// 16 pixels a step: each register of four pixels gives 12 colour bytes, laid end to end into
// three registers. Answers the pixel after the last one done.
GLITCH_SSSE3 std::size_t ReadBlocks(uint8_t* packed, const uint8_t* run, std::size_t pixels) {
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
GLITCH_SSSE3 std::size_t WriteBlocks(uint8_t* run, const uint8_t* packed, std::size_t pixels) {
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

// One four-byte pixel as a word, whose low three bytes are its colour on these processors. The
// pixels left over after the vector blocks go one word at a time: masked vector stores, the other
// way to finish a run without touching memory past it, are slow on some of these processors.
inline uint32_t LoadWord(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline void StoreWord(uint8_t* bytes, uint32_t word) {
  std::memcpy(bytes, &word, sizeof word);
}

constexpr uint32_t kColourWord = 0x00FFFFFF;

inline uint32_t WithColourOf(uint32_t pixel, uint32_t colour) {
  return (pixel & ~kColourWord) | (colour & kColourWord);
}

// The colours of up to seven pixels, each read before it is written, in the direction of the
// move.
void MoveWords(uint8_t* to, const uint8_t* from, std::size_t pixels, bool forward) {
  for (std::size_t step = 0; step < pixels; ++step) {
    const std::size_t i = (forward ? step : pixels - 1 - step) * kPadded;
    StoreWord(to + i, WithColourOf(LoadWord(to + i), LoadWord(from + i)));
  }
}

// The colours of `colours` over the last bytes of `pixels`.
GLITCH_SSSE3 inline __m128i WithColoursOf(__m128i pixels, __m128i colours) {
  const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
  return _mm_or_si128(_mm_and_si128(colours, colourBytes), _mm_andnot_si128(colourBytes, pixels));
}

// Four pixels a step, each block read whole before it is written, all in the direction of the
// move: forward from the first pixel when the target lies before the source, else backward from
// the last, the pixels short of a block at the far end.
GLITCH_SSSE3 void MoveBlocks(uint8_t* to, const uint8_t* from, std::size_t pixels) {
  if (to <= from) {
    std::size_t pixel = 0;
    for (; pixel + 4 <= pixels; pixel += 4) {
      uint8_t* target = to + pixel * kPadded;
      Store(target, WithColoursOf(Load(target), Load(from + pixel * kPadded)));
    }
    MoveWords(to + pixel * kPadded, from + pixel * kPadded, pixels - pixel, true);
    return;
  }
  std::size_t end = pixels;
  for (; end >= 4; end -= 4) {
    uint8_t* target = to + (end - 4) * kPadded;
    Store(target, WithColoursOf(Load(target), Load(from + (end - 4) * kPadded)));
  }
  MoveWords(to, from, end, false);
}

void SwapWords(uint8_t* first, uint8_t* second, std::size_t begin, std::size_t end) {
  for (std::size_t pixel = begin; pixel < end; ++pixel) {
    uint8_t* a = first + pixel * kPadded;
    uint8_t* b = second + pixel * kPadded;
    const uint32_t aWord = LoadWord(a), bWord = LoadWord(b);
    StoreWord(a, WithColourOf(aWord, bWord));
    StoreWord(b, WithColourOf(bWord, aWord));
  }
}

// Four pixels a step.
GLITCH_SSSE3 void SwapBlocks(uint8_t* first, uint8_t* second, std::size_t pixels) {
  std::size_t pixel = 0;
  for (; pixel + 4 <= pixels; pixel += 4) {
    uint8_t* a = first + pixel * kPadded;
    uint8_t* b = second + pixel * kPadded;
    const __m128i aBytes = Load(a), bBytes = Load(b);
    Store(a, WithColoursOf(aBytes, bBytes));
    Store(b, WithColoursOf(bBytes, aBytes));
  }
  SwapWords(first, second, pixel, pixels);
}

// An arrangement as a byte shuffle of eight four-byte pixels: each colour byte takes its source
// byte, or 0 (a shuffle index with its high bit set) for a shift of 8 or more, and is then halved
// where its shift is 1; the last byte stays. Usable for shifts of 0, 1 and 8 or more.
struct PaddedArrangement {
  bool usable;
  bool halves;
  uint32_t order;   // the shuffle of one pixel
  uint32_t halved;  // 0xFF where a byte is halved
};

PaddedArrangement PaddedArrangementOf(const ByteArrangement& a) {
  PaddedArrangement masks{true, false, uint32_t{3} << 24, 0};
  for (int k = 0; k < 3; ++k) {
    const uint8_t shift = a.shift[k];
    masks.usable = masks.usable && (shift <= 1 || shift >= 8);
    masks.order |= uint32_t{shift >= 8 ? uint8_t{0x80} : a.source[k]} << (8 * k);
    if (shift == 1) {
      masks.halved |= uint32_t{0xFF} << (8 * k);
      masks.halves = true;
    }
  }
  return masks;
}

// The shuffle of four pixels, each pixel's indices counting from the start of the register.
GLITCH_SSSE3 inline __m128i ShuffleOf4(const PaddedArrangement& masks) {
  return _mm_add_epi8(_mm_set1_epi32(static_cast<int>(masks.order)),
                      _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C));
}

// Four pixels through the arrangement, their last bytes where they were.
GLITCH_SSSE3 inline __m128i Arranged4(__m128i source, bool halves, __m128i order, __m128i halved) {
  const __m128i colours = _mm_shuffle_epi8(source, order);
  if (!halves) return colours;
  const __m128i halfColours = _mm_and_si128(_mm_srli_epi16(colours, 1), _mm_set1_epi8(0x7F));
  return _mm_or_si128(_mm_andnot_si128(halved, colours), _mm_and_si128(halved, halfColours));
}

// As ArrangeWide, four pixels a step.
GLITCH_SSSE3 void ArrangeBlocks(uint8_t* to, const uint8_t* from, const uint8_t* lastBytes,
                                std::size_t pixels, const PaddedArrangement& masks,
                                const ByteArrangement& arrangement) {
  const __m128i order = ShuffleOf4(masks);
  const __m128i halved = _mm_set1_epi32(static_cast<int>(masks.halved));
  const bool inPlace = to == from && lastBytes == to;
  const bool halves = masks.halves;  // read once: the stores below might alias the masks
  std::size_t pixel = 0;
  for (; pixel + 4 <= pixels; pixel += 4) {
    const __m128i arranged = Arranged4(Load(from + pixel * kPadded), halves, order, halved);
    Store(to + pixel * kPadded,
          inPlace ? arranged : WithColoursOf(Load(lastBytes + pixel * kPadded), arranged));
  }
  ArrangePlain(to, from, lastBytes, pixel, pixels, arrangement, kPadded);
}
#endif

#ifdef GLITCH_X86_VECTORS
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
      Store32(out + 32 * k,
              _mm256_blendv_epi8(Load32(out + 32 * k), _mm256_shuffle_epi8(colours[k], spread),
                                 colourBytes));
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
  const std::size_t rest = pixels - blocks * 8;
  if (!forward) MoveWords(to + blocks * 32, from + blocks * 32, rest, forward);
  for (std::size_t step = 0; step < blocks; ++step) {
    const std::size_t block = forward ? step : blocks - 1 - step;
    uint8_t* target = to + block * 32;
    Store32(target, _mm256_blendv_epi8(Load32(target), Load32(from + block * 32), colourBytes));
  }
  if (forward) MoveWords(to + blocks * 32, from + blocks * 32, rest, forward);
}

// The colour bytes of the first `pixels` of sixteen, as a 512-bit byte mask.
inline __mmask64 WideColourMask(std::size_t pixels) {
  constexpr uint64_t kColours = 0x7777777777777777u;
  return pixels >= 16 ? kColours : kColours & ((uint64_t{1} << (4 * pixels)) - 1);
}

// As MoveWide, sixteen pixels a step with AVX-512 byte masks, which store the colour bytes alone
// (see ArrangeMasked).
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void MoveMasked(uint8_t* to,
                                                                          const uint8_t* from,
                                                                          std::size_t pixels) {
  const std::size_t blocks = (pixels + 15) / 16;
  const bool forward = to <= from;
  for (std::size_t step = 0; step < blocks; ++step) {
    const std::size_t block = forward ? step : blocks - 1 - step;
    const __mmask64 bytes = WideColourMask(pixels - block * 16);
    _mm512_mask_storeu_epi8(to + block * 64, bytes,
                            _mm512_maskz_loadu_epi8(bytes, from + block * 64));
  }
}

// As SwapWide, sixteen pixels a step with AVX-512 byte masks.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void SwapMasked(uint8_t* first,
                                                                          uint8_t* second,
                                                                          std::size_t pixels) {
  for (std::size_t pixel = 0; pixel < pixels; pixel += 16) {
    const __mmask64 bytes = WideColourMask(pixels - pixel);
    uint8_t* a = first + pixel * kPadded;
    uint8_t* b = second + pixel * kPadded;
    const __m512i aBytes = _mm512_maskz_loadu_epi8(bytes, a);
    const __m512i bBytes = _mm512_maskz_loadu_epi8(bytes, b);
    _mm512_mask_storeu_epi8(a, bytes, bBytes);
    _mm512_mask_storeu_epi8(b, bytes, aBytes);
  }
}

__attribute__((target("avx2"))) void SwapWide(uint8_t* first, uint8_t* second, std::size_t pixels) {
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  std::size_t pixel = 0;
  for (; pixel + 8 <= pixels; pixel += 8) {
    uint8_t* a = first + pixel * kPadded;
    uint8_t* b = second + pixel * kPadded;
    const __m256i aBytes = Load32(a), bBytes = Load32(b);
    Store32(a, _mm256_blendv_epi8(aBytes, bBytes, colourBytes));
    Store32(b, _mm256_blendv_epi8(bBytes, aBytes, colourBytes));
  }
  SwapWords(first, second, pixel, pixels);
}

// Each pixel's shuffle indices count from the start of its 16-byte lane.
__attribute__((target("avx2"))) inline __m256i ShuffleOf(const PaddedArrangement& masks) {
  return _mm256_add_epi8(_mm256_set1_epi32(static_cast<int>(masks.order)),
                         _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                           0x08080808, 0x0C0C0C0C));
}

// Eight pixels through the arrangement, their last bytes where they were.
__attribute__((target("avx2"))) inline __m256i Arranged(__m256i source, bool halves, __m256i order,
                                                        __m256i halved) {
  const __m256i colours = _mm256_shuffle_epi8(source, order);
  if (!halves) return colours;
  const __m256i halfColours =
      _mm256_and_si256(_mm256_srli_epi16(colours, 1), _mm256_set1_epi8(0x7F));
  return _mm256_blendv_epi8(colours, halfColours, halved);
}

// In place the shuffle keeps every last byte, so a block is stored whole; into another run the
// colour bytes are blended into the bytes the target has.
__attribute__((target("avx2"))) void ArrangeWide(uint8_t* to, const uint8_t* from,
                                                 const uint8_t* lastBytes, std::size_t pixels,
                                                 const PaddedArrangement& masks,
                                                 const ByteArrangement& arrangement) {
  const __m256i order = ShuffleOf(masks);
  const __m256i halved = _mm256_set1_epi32(static_cast<int>(masks.halved));
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  const bool inPlace = to == from && lastBytes == to;
  const bool halves = masks.halves;  // read once: the stores below might alias the masks
  std::size_t pixel = 0;
  for (; pixel + 8 <= pixels; pixel += 8) {
    const __m256i arranged = Arranged(Load32(from + pixel * kPadded), halves, order, halved);
    Store32(to + pixel * kPadded, inPlace ? arranged
                                          : _mm256_blendv_epi8(Load32(lastBytes + pixel * kPadded),
                                                               arranged, colourBytes));
  }
  ArrangePlain(to, from, lastBytes, pixel, pixels, arrangement, kPadded);
}

// With AVX-512 byte masks, the pixels after the last whole block included. When the last bytes
// stay, only the colour bytes are stored and the target is not read, so no load waits on stores
// into it that have not yet reached the cache; otherwise whole pixels are stored, their last
// bytes from `lastBytes`.
__attribute__((target("avx2,avx512bw,avx512vl"))) void ArrangeMasked(
    uint8_t* to, const uint8_t* from, const uint8_t* lastBytes, std::size_t pixels,
    const PaddedArrangement& masks) {
  const __m256i order = ShuffleOf(masks);
  const __m256i halved = _mm256_set1_epi32(static_cast<int>(masks.halved));
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  const bool halves = masks.halves;  // read once: the stores below might alias the masks
  const bool lastBytesStay = lastBytes == to;
  for (std::size_t pixel = 0; pixel < pixels; pixel += 8) {
    const std::size_t count = std::min<std::size_t>(pixels - pixel, 8);
    const __mmask32 pixelBytes = count == 8 ? 0xFFFFFFFFu : (1u << (4 * count)) - 1;
    const __m256i arranged = Arranged(_mm256_maskz_loadu_epi8(pixelBytes, from + pixel * kPadded),
                                      halves, order, halved);
    if (lastBytesStay) {
      _mm256_mask_storeu_epi8(to + pixel * kPadded, pixelBytes & 0x77777777u, arranged);
    } else {
      const __m256i kept = _mm256_maskz_loadu_epi8(pixelBytes, lastBytes + pixel * kPadded);
      _mm256_mask_storeu_epi8(to + pixel * kPadded, pixelBytes,
                              _mm256_blendv_epi8(kept, arranged, colourBytes));
    }
  }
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
  if (HasAvx2()) done = ReadWideBlocks(packed, run, pixels);
#endif
#ifdef GLITCH_16_BYTE_VECTORS
  if (HasSsse3()) done += ReadBlocks(packed + done * 3, run + done * kPadded, pixels - done);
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
  if (HasAvx2()) done = WriteWideBlocks(run, packed, pixels);
#endif
#ifdef GLITCH_16_BYTE_VECTORS
  if (HasSsse3()) done += WriteBlocks(run + done * kPadded, packed + done * 3, pixels - done);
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
  if (HasAvx512Bytes()) return MoveMasked(to, from, pixels);
  if (HasAvx2()) return MoveWide(to, from, pixels);
#endif
#ifdef GLITCH_16_BYTE_VECTORS
  if (HasSsse3()) return MoveBlocks(to, from, pixels);
#endif
  MovePlain(to, from, 0, pixels);
}

void SwapColours(uint8_t* first, uint8_t* second, std::size_t pixels, int32_t pixelBytes) {
  if (pixelBytes == kColourBytes) {
    std::swap_ranges(first, first + pixels * 3, second);
    return;
  }
#ifdef GLITCH_X86_VECTORS
  if (HasAvx512Bytes()) return SwapMasked(first, second, pixels);
  if (HasAvx2()) return SwapWide(first, second, pixels);
#endif
#ifdef GLITCH_16_BYTE_VECTORS
  if (HasSsse3()) return SwapBlocks(first, second, pixels);
#endif
  SwapPlain(first, second, 0, pixels);
}

void ArrangeColours(uint8_t* to, const uint8_t* from, std::size_t pixels,
                    const ByteArrangement& arrangement, int32_t pixelBytes,
                    const uint8_t* lastBytes) {
  if (lastBytes == nullptr) lastBytes = to;
#ifdef GLITCH_16_BYTE_VECTORS
  if (pixelBytes != kColourBytes && HasSsse3()) {
    const PaddedArrangement masks = PaddedArrangementOf(arrangement);
#ifdef GLITCH_X86_VECTORS
    // In place the shuffle keeps the last bytes, and whole stores beat masked ones.
    const bool inPlace = to == from && lastBytes == to;
    if (masks.usable && !inPlace && HasAvx512Bytes()) {
      return ArrangeMasked(to, from, lastBytes, pixels, masks);
    }
    if (masks.usable && HasAvx2()) {
      return ArrangeWide(to, from, lastBytes, pixels, masks, arrangement);
    }
#endif
    if (masks.usable) return ArrangeBlocks(to, from, lastBytes, pixels, masks, arrangement);
  }
#endif
  ArrangePlain(to, from, lastBytes, 0, pixels, arrangement, static_cast<std::size_t>(pixelBytes));
}

}  // namespace ff
