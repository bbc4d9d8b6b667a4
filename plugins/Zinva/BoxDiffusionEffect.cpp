// Box diffusion: the frame is cut into square blocks of "Size" pixels, and every block, row by
// row, swaps places with the block at a small random offset, so the picture crumbles into
// jittered tiles.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ColourRuns.h"
#include "CpuFeatures.h"
#include "EffectBase.h"
#include "ParameterScaling.h"
#include "PluginDescriptor.h"

#ifdef GLITCH_X86_VECTORS
#include <immintrin.h>
#endif

namespace ff {
namespace {

constexpr int32_t kMaximumOffset = 5;  // columns a block moves at most either way
constexpr int32_t kMaximumDrop = 5;    // rows a block moves down at most

// A memmove for the short rows of a block, inline in 16-byte pieces: a library call for every row
// would cost more than the copy. Each direction reads every piece before a store can reach it.
inline void MoveRow(uint8_t* to, const uint8_t* from, std::size_t count) {
  constexpr std::size_t kPiece = 16;
  if (count < kPiece) {
    std::memmove(to, from, count);
    return;
  }
  uint8_t piece[kPiece];
  if (to <= from) {
    uint8_t last[kPiece];
    std::memcpy(last, from + count - kPiece, kPiece);
    for (std::size_t i = 0; i + kPiece < count; i += kPiece) {
      std::memcpy(piece, from + i, kPiece);
      std::memcpy(to + i, piece, kPiece);
    }
    std::memcpy(to + count - kPiece, last, kPiece);
  } else {
    uint8_t first[kPiece];
    std::memcpy(first, from, kPiece);
    for (std::size_t end = count; end > kPiece; end -= kPiece) {
      std::memcpy(piece, from + end - kPiece, kPiece);
      std::memcpy(to + end - kPiece, piece, kPiece);
    }
    std::memcpy(to, first, kPiece);
  }
}

// Up to five pixels (15 bytes) held in two overlapping words rather than in memory: storing them
// to a buffer and reading them back at other offsets stalls, and a byte loop or a library call
// costs as much as the row's move.
class FewPixels {
 public:
  FewPixels(const uint8_t* from, int32_t pixels) : count(static_cast<std::size_t>(pixels) * 3) {
    if (count >= 8) {
      Load<uint64_t>(from);
    } else if (count >= 4) {
      Load<uint32_t>(from);
    } else if (count == 3) {
      Load<uint16_t>(from);
    }
  }

  void StoreTo(uint8_t* to) const {
    if (count >= 8) {
      Store<uint64_t>(to);
    } else if (count >= 4) {
      Store<uint32_t>(to);
    } else if (count == 3) {
      Store<uint16_t>(to);
    }
  }

 private:
  template <typename Word>
  void Load(const uint8_t* from) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    head = word;
    std::memcpy(&word, from + count - sizeof word, sizeof word);
    tail = word;
  }

  template <typename Word>
  void Store(uint8_t* to) const {
    const auto first = static_cast<Word>(head), last = static_cast<Word>(tail);
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + count - sizeof last, &last, sizeof last);
  }

  std::size_t count;
  uint64_t head = 0, tail = 0;
};

// The row operations of a block swap on packed pixels: inline, since a call for every row would
// cost more than the row's move. MoveIn works on `rows` rows from the top, `rowBytes` apart.
struct PackedRows {
  static void Exchange(uint8_t* origin, uint8_t* displaced, int32_t size) {
    std::swap_ranges(origin, origin + std::ptrdiff_t{size} * kColourBytes, displaced);
  }

  static void MoveIn(uint8_t* origin, uint8_t* displaced, std::ptrdiff_t rowBytes, int32_t rows,
                     int32_t size, int32_t keptFrom, int32_t kept) {
    for (int32_t r = 0; r < rows; ++r, origin += rowBytes, displaced += rowBytes) {
      const FewPixels keptPixels(origin + keptFrom * kColourBytes, kept);
      MoveRow(origin, displaced, static_cast<std::size_t>(size) * kColourBytes);
      keptPixels.StoreTo(displaced + keptFrom * kColourBytes);
    }
  }
};

#ifdef GLITCH_X86_VECTORS
// The colour bytes of the first `pixels` (at most 16) of sixteen four-byte pixels.
inline __mmask64 ColourBytesOf(int32_t pixels) {
  constexpr uint64_t kColours = 0x7777777777777777u;
  return pixels >= 16 ? kColours : kColours & ((uint64_t{1} << (4 * pixels)) - 1);
}

// The rows' moves on four-byte pixels with AVX-512 byte masks, the kept pixels held in a register:
// one call a block, and the rows' colour bytes alone are read and written.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void MoveInMasked(
    uint8_t* origin, uint8_t* displaced, std::ptrdiff_t rowBytes, int32_t rows, int32_t size,
    int32_t keptFrom, int32_t kept) {
  const auto keptBytes = static_cast<__mmask32>(ColourBytesOf(kept));
  // Sixteen pixels a step, in the direction that reads each before the move can write it.
  const int32_t blocks = (size + 15) / 16;
  const bool forward = origin <= displaced;
  const __mmask64 lastBytes = ColourBytesOf(size - (blocks - 1) * 16);
  for (int32_t r = 0; r < rows; ++r, origin += rowBytes, displaced += rowBytes) {
    const __m256i keptColours =
        _mm256_maskz_loadu_epi8(keptBytes, origin + keptFrom * kPaddedPixelBytes);
    for (int32_t step = 0; step < blocks; ++step) {
      const int32_t block = forward ? step : blocks - 1 - step;
      const __mmask64 bytes = block == blocks - 1 ? lastBytes : ColourBytesOf(16);
      _mm512_mask_storeu_epi8(origin + block * 64, bytes,
                              _mm512_maskz_loadu_epi8(bytes, displaced + block * 64));
    }
    _mm256_mask_storeu_epi8(displaced + keptFrom * kPaddedPixelBytes, keptBytes, keptColours);
  }
}
#endif

// The same on four-byte pixels, through their colour bytes alone.
struct PaddedRows {
  static constexpr int32_t kPixelBytes = kPaddedPixelBytes;

  static void Exchange(uint8_t* origin, uint8_t* displaced, int32_t size) {
    SwapColours(origin, displaced, static_cast<std::size_t>(size), kPixelBytes);
  }

  static void MoveIn(uint8_t* origin, uint8_t* displaced, std::ptrdiff_t rowBytes, int32_t rows,
                     int32_t size, int32_t keptFrom, int32_t kept) {
    for (int32_t r = 0; r < rows; ++r, origin += rowBytes, displaced += rowBytes) {
      uint8_t keptColours[kMaximumOffset * kColourBytes];
      for (int32_t i = 0; i < kept; ++i) {
        std::memcpy(keptColours + i * kColourBytes, origin + (keptFrom + i) * kPixelBytes,
                    kColourBytes);
      }
      MoveColours(origin, displaced, static_cast<std::size_t>(size), kPixelBytes);
      for (int32_t i = 0; i < kept; ++i) {
        std::memcpy(displaced + (keptFrom + i) * kPixelBytes, keptColours + i * kColourBytes,
                    kColourBytes);
      }
    }
  }
};

#ifdef GLITCH_X86_VECTORS
// The same with AVX-512 byte masks.
struct MaskedRows {
  static void Exchange(uint8_t* origin, uint8_t* displaced, int32_t size) {
    PaddedRows::Exchange(origin, displaced, size);
  }

  static void MoveIn(uint8_t* origin, uint8_t* displaced, std::ptrdiff_t rowBytes, int32_t rows,
                     int32_t size, int32_t keptFrom, int32_t kept) {
    MoveInMasked(origin, displaced, rowBytes, rows, size, keptFrom, kept);
  }
};
#endif

// Swaps the block at (x, y) with the one at (toX, toY), toY >= y, with the outcome of saving both
// and writing the displaced one back last: the origin takes the displaced block, and the displaced
// block's place shows the saved origin block wherever the origin does not cover it.
//
// Done row by row from the top, origin row r and displaced row r together. Displaced row r is read
// before anything writes it: its part inside the origin is origin row r + dy, written later. When
// it lies below the origin the two rows simply exchange; when it shares a frame row with the
// origin, only the few origin pixels whose partners lie beside the origin are kept aside (at most
// five, the largest horizontal offset) before the displaced row moves in.
template <class Rows>
void SwapBlocks(const Frame& frame, int32_t x, int32_t y, int32_t toX, int32_t toY, int32_t size) {
  const int32_t dx = toX - x;
  const int32_t dy = toY - y;
  // Origin pixels [keptFrom, keptFrom + kept) go to the displaced row's part beside the origin.
  const int32_t kept = std::min(std::abs(dx), size);
  const int32_t keptFrom = dx > 0 ? size - kept : 0;
  // The rows whose displaced row still shares the origin's rows move first, top down; the rest
  // exchange.
  const int32_t movedRows = std::max(size - dy, 0);
  Rows::MoveIn(frame.PixelAt(x, y), frame.PixelAt(toX, toY), frame.RowBytes(), movedRows, size,
               keptFrom, kept);
  for (int32_t r = movedRows; r < size; ++r) {
    Rows::Exchange(frame.PixelAt(x, y + r), frame.PixelAt(toX, toY + r), size);
  }
}

using BlockSwap = void (*)(const Frame&, int32_t, int32_t, int32_t, int32_t, int32_t);

// Chosen once a frame: the row operations run for every row of every block.
BlockSwap BlockSwapFor(const Frame& frame) {
  if (frame.Packed()) return SwapBlocks<PackedRows>;
#ifdef GLITCH_X86_VECTORS
  if (HasAvx512Bytes()) return SwapBlocks<MaskedRows>;
#endif
  return SwapBlocks<PaddedRows>;
}

class BoxDiffusionEffect : public EffectBase {
 public:
  BoxDiffusionEffect() {
    AddFloatParameter(0, "Size", 0.32f, sizeParam, "Block size, 100 pixels per 1.0",
                      Slider("Block size"));
  }

 protected:
  void ParameterChanged(uint32_t) override {
    blockSize = AtLeast(LowByte(ScaleParameter(sizeParam, 100)), 1);
  }

  FFResult Render(const Frame& frame) override {
    Diffuse(frame, [](int32_t) {});
    return FF_SUCCESS;
  }

  // The blocks go down the frame a row of blocks at a time and reach at most kMaximumDrop rows
  // below their own: the incoming rows come over just ahead of them, so that the blocks work on
  // rows the copy has just brought into the cache.
  FFResult RenderCopy(const Frame& incoming, const Frame& frame) override {
    int32_t copiedRows = 0;
    const auto copyRowsAbove = [&](int32_t end) {
      end = std::min(end, frame.height);
      if (end <= copiedRows) return;
      CopyBytes(
          frame.Row(copiedRows), incoming.Row(copiedRows),
          static_cast<std::size_t>(end - copiedRows) * static_cast<std::size_t>(frame.RowBytes()));
      copiedRows = end;
    };
    Diffuse(frame, copyRowsAbove);
    copyRowsAbove(frame.height);
    return FF_SUCCESS;
  }

 private:
  // Calls beforeBlockRow(end) before each row of blocks touches any frame row before `end`.
  template <class BeforeBlockRow>
  void Diffuse(const Frame& frame, BeforeBlockRow beforeBlockRow) {
    const int32_t size = blockSize;
    // Without a whole block in the frame these are negative, but then there is no block either.
    const int32_t lastX = frame.width - size;
    const int32_t lastY = frame.height - size;
    const BlockSwap swapBlocks = BlockSwapFor(frame);
    for (int32_t y = 0; y + size <= frame.height; y += size) {
      beforeBlockRow(y + size + kMaximumDrop);
      for (int32_t x = 0; x + size <= frame.width; x += size) {
        const int32_t toX =
            std::clamp(x + Draw() % (2 * kMaximumOffset + 1) - kMaximumOffset, 0, lastX);
        const int32_t toY = std::clamp(y + Draw() % (kMaximumDrop + 1), 0, lastY);
        swapBlocks(frame, x, y, toX, toY, size);
      }
    }
  }

  float sizeParam;
  int32_t blockSize = 31;
};

const EffectRegistration<BoxDiffusionEffect> registration(
    "zNvA", "Zinva", "box diffusion",
    {"Swaps every block of the picture with a nearby block, so the picture crumbles into jittered "
     "tiles.",
     "blocks diffusion tiles",
     {{"Bold", "Size=0.1"},
      {"Showcase", "Size=0.1"},
      {"Showcase", "Size=0.6"},
      {"Heaviest", "Size=0"}}});

}  // namespace
}  // namespace ff
