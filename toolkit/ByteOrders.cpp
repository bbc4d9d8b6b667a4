/*
 * Rewrites the three colour bytes of each pixel in place by one of six orders, where output byte k
 * takes input byte kByteOrders[order][k], and composes two orders into one. The composition table
 * is built at compile time by trying every order against every pair of orders. ReorderPixels
 * rejects orders outside 0 to 5, the keep order and empty runs. It sends pixels of any width other
 * than the packed one to ArrangeColours with no shifts. Packed pixels go through a 16-byte shuffle
 * on processors with SSSE3, and one by one for the pixels short of a 16-pixel block or on other
 * processors.
 */
#include "ByteOrders.h"

#include <cstring>

#include "ColourRuns.h"
#include "CpuFeatures.h"
#include "RectOps.h"

#ifdef GLITCH_16_BYTE_VECTORS
#include <tmmintrin.h>
#endif

namespace ff {

namespace {

// orders[a][b]: the one order that does what order a and then order b do.
struct ThenOrderTable {
  int32_t orders[6][6];
};

constexpr ThenOrderTable MakeThenOrders() {
  ThenOrderTable table{};
  for (int32_t a = 0; a < 6; ++a) {
    for (int32_t b = 0; b < 6; ++b) {
      for (int32_t candidate = 0; candidate < 6; ++candidate) {
        bool same = true;
        for (int32_t k = 0; k < 3; ++k) {
          same = same && kByteOrders[a][kByteOrders[b][k]] == kByteOrders[candidate][k];
        }
        // Order a then order b gives output byte k = input byte a[b[k]]. Order 0 reverses the
        // bytes, so 0 then 0 gives {0, 1, 2}, the keep order 5. An entry with no match stays 0
        // from table{}.
        if (same) table.orders[a][b] = candidate;
      }
    }
  }
  return table;
}

constexpr ThenOrderTable kThenOrders = MakeThenOrders();

void ReorderPixelsOneByOne(uint8_t* pixel, int64_t count, const uint8_t* order) {
  for (int64_t i = 0; i < count; ++i, pixel += 3) {
    // The pixel is copied first, so in-place writes cannot change what later bytes read.
    const uint8_t before[3] = {pixel[0], pixel[1], pixel[2]};
    pixel[0] = before[order[0]];
    pixel[1] = before[order[1]];
    pixel[2] = before[order[2]];
  }
}

#ifdef GLITCH_16_BYTE_VECTORS

// 16 pixels fill three 16-byte vectors exactly. A pixel may straddle two vectors, so each output
// vector gathers its bytes from its own vector and its neighbours, one shuffle each.
struct ShuffleMasks {
  // masks[k][s]: the bytes output vector k takes from input vector k - 1 + s.
  uint8_t masks[3][3][16];
};

ShuffleMasks MasksFor(const uint8_t* order) {
  ShuffleMasks result;
  std::memset(&result, 0x80, sizeof result);  // a set high bit makes the shuffle write zero
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t j = 0; j < 16; ++j) {
      const int32_t output = 16 * k + j;
      // The output byte's pixel starts at output - output % 3, and its source byte is order[output
      // % 3] within that pixel. With order {2, 1, 0}, output 15 (k 0, j 15) reads input 17, which
      // is byte 1 of vector 1, so it goes into masks[0][2].
      const int32_t input = output - output % 3 + order[output % 3];
      const int32_t vector = input / 16;
      // vector - k + 1 is always 0, 1 or 2, since input and output lie in the same pixel and are
      // at most two bytes apart.
      result.masks[k][vector - k + 1][j] = static_cast<uint8_t>(input % 16);
    }
  }
  return result;
}

GLITCH_SSSE3 void ReorderPixelsShuffled(uint8_t* pixels, int64_t count, const uint8_t* order) {
  const ShuffleMasks table = MasksFor(order);
  __m128i mask[3][3];
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t s = 0; s < 3; ++s) {
      mask[k][s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.masks[k][s]));
    }
  }
  const int64_t blocks = count / 16;
  for (int64_t b = 0; b < blocks; ++b) {
    __m128i* block = reinterpret_cast<__m128i*>(pixels + b * 48);
    // All three vectors are loaded before any store, so the block is rewritten in place.
    const __m128i v0 = _mm_loadu_si128(block);
    const __m128i v1 = _mm_loadu_si128(block + 1);
    const __m128i v2 = _mm_loadu_si128(block + 2);
    // Output vector 0 has no left neighbour and vector 2 no right one, so those shuffles are left
    // out; a mask that selects nothing from a vector is all 0x80 and adds only zeros to the OR.
    const __m128i out0 =
        _mm_or_si128(_mm_shuffle_epi8(v0, mask[0][1]), _mm_shuffle_epi8(v1, mask[0][2]));
    const __m128i out1 = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(v0, mask[1][0]), _mm_shuffle_epi8(v1, mask[1][1])),
        _mm_shuffle_epi8(v2, mask[1][2]));
    const __m128i out2 =
        _mm_or_si128(_mm_shuffle_epi8(v1, mask[2][0]), _mm_shuffle_epi8(v2, mask[2][1]));
    _mm_storeu_si128(block, out0);
    _mm_storeu_si128(block + 1, out1);
    _mm_storeu_si128(block + 2, out2);
  }
  // The last count % 16 pixels.
  ReorderPixelsOneByOne(pixels + blocks * 48, count - blocks * 16, order);
}

#endif

}  // namespace

int32_t ThenReorder(int32_t order, int32_t next) {
  // `order` indexes the table directly, so it must be 0 to 5.
  return next < 0 || next > 5 ? order : kThenOrders.orders[order][next];
}

void ReorderPixels(uint8_t* pixels, int64_t count, int32_t order, int32_t pixelBytes) {
  // Order 5 keeps every byte, and with no pixels there is nothing to do.
  if (order < 0 || order > 5 || order == kKeepOrder || count <= 0) return;
  if (pixelBytes != kColourBytes) {
    // Zero shifts copy each chosen byte unchanged, so the arrangement only reorders.
    const ByteArrangement arrangement = {
        {kByteOrders[order][0], kByteOrders[order][1], kByteOrders[order][2]}, {0, 0, 0}};
    ArrangeColours(pixels, pixels, static_cast<std::size_t>(count), arrangement, pixelBytes);
    return;
  }
#ifdef GLITCH_16_BYTE_VECTORS
  // SSSE3 is checked at run time, so a build with the vector path still runs on processors without
  // it.
  if (HasSsse3()) return ReorderPixelsShuffled(pixels, count, kByteOrders[order]);
#endif
  ReorderPixelsOneByOne(pixels, count, kByteOrders[order]);
}

}  // namespace ff
