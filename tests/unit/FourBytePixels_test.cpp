// Every frame operation of the toolkit on four-byte pixels does to the colours what it does on
// packed pixels, and leaves the fourth bytes as they were: twin frames with the same colours, the
// packed one as the reference, under random rectangles (reaching out of the frame too), modes and
// rows of up to 1200 pixels, past the staged and vector blocks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ByteOrders.h"
#include "ColumnPlan.h"
#include "MappedPixels.h"
#include "PixelTint.h"
#include "RectOps.h"

namespace ff {
namespace {

// Draws from rand(), which these tests script.
ff::RandomSource processRand{ff::Construction{}};

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::size_t count, std::mt19937& generator) {
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

struct TwinFrames {
  TwinFrames(int32_t width, int32_t height, std::mt19937& generator)
      : width(width),
        height(height),
        packed(RandomBytes(static_cast<std::size_t>(width) * height * 3, generator)),
        padded(RandomBytes(static_cast<std::size_t>(width) * height * 4, generator)),
        paddedBefore() {
    for (std::size_t i = 0; i < packed.size() / 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) padded[i * 4 + k] = packed[i * 3 + k];
    }
    paddedBefore = padded;
  }

  Frame Packed() { return {packed.data(), width, height}; }
  Frame Padded() { return {padded.data(), width, height, kPaddedPixelBytes}; }

  // The padded frame's colours are the packed frame's, its fourth bytes as they were.
  void ExpectTwins() const {
    Bytes expected = paddedBefore;
    for (std::size_t i = 0; i < packed.size() / 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) expected[i * 4 + k] = packed[i * 3 + k];
    }
    ASSERT_EQ(padded, expected);
  }

  int32_t width, height;
  Bytes packed, padded, paddedBefore;
};

TEST(FourBytePixels, EveryToolkitOperationMatchesThePackedFrame) {
  std::mt19937 generator(41);
  const auto below = [&generator](int32_t bound) {
    return static_cast<int32_t>(generator() % static_cast<uint32_t>(bound));
  };
  for (int trial = 0; trial < 1500; ++trial) {
    const int32_t width = 1 + (below(4) == 0 ? below(1200) : below(70));
    const int32_t height = 1 + below(6);
    TwinFrames frames(width, height, generator);
    const int32_t x = below(width + 10) - 5, y = below(height + 4) - 2;
    const int32_t w = below(width + 8), h = below(height + 3);
    const auto mode = static_cast<uint32_t>(below(21));
    const int operation = trial % 10;
    SCOPED_TRACE(testing::Message() << "operation " << operation << " on " << width << " x "
                                    << height << ", rectangle " << x << ", " << y << ", " << w
                                    << " x " << h << ", mode " << mode);
    const Bytes buffer = RandomBytes(static_cast<std::size_t>(w) * h * 3 + 1, generator);
    switch (operation) {
      case 0: {
        Bytes fromPacked(buffer.size()), fromPadded(buffer.size());
        CopyRectOut(fromPacked.data(), frames.Packed(), x, y, w, h);
        CopyRectOut(fromPadded.data(), frames.Padded(), x, y, w, h);
        EXPECT_EQ(fromPadded, fromPacked);
        break;
      }
      case 1:
        CopyRectIn(frames.Packed(), buffer.data(), x, y, w, h);
        CopyRectIn(frames.Padded(), buffer.data(), x, y, w, h);
        break;
      case 2:
        WriteRectMapped(frames.Packed(), buffer.data(), x, y, w, h, mode);
        WriteRectMapped(frames.Padded(), buffer.data(), x, y, w, h, mode);
        break;
      case 3:
        WriteRectMappedBlank(frames.Packed(), buffer.data(), x, y, w, h, mode);
        WriteRectMappedBlank(frames.Padded(), buffer.data(), x, y, w, h, mode);
        break;
      case 4: {
        // Overlapping moves of every kind: sideways within the rows, up and down.
        const int32_t fromX = x + below(7) - 3, fromY = y + below(3) - 1;
        Bytes rowBuffer(static_cast<std::size_t>(w) * 3 + 1);
        MoveRectMapped(frames.Packed(), rowBuffer.data(), fromX, fromY, x, y, w, h, mode);
        MoveRectMapped(frames.Padded(), rowBuffer.data(), fromX, fromY, x, y, w, h, mode);
        break;
      }
      case 5:
        MapRectInPlace(frames.Packed(), x, y, w, h, mode);
        MapRectInPlace(frames.Padded(), x, y, w, h, mode);
        break;
      case 6: {
        // Halving codes 8 and 9 draw random numbers: the twins would draw different ones.
        const int32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11};
        const int32_t permutation = below(7), code = codes[below(10)];
        WriteRectPermuted(frames.Packed(), buffer.data(), x, y, w, h, permutation, code,
                          processRand);
        WriteRectPermuted(frames.Padded(), buffer.data(), x, y, w, h, permutation, code,
                          processRand);
        break;
      }
      case 7: {
        const int32_t order = below(7), first = below(height);
        const int64_t count = int64_t{height - first} * width;
        ReorderPixels(frames.Packed().Row(first), count, order);
        ReorderPixels(frames.Padded().Row(first), count, order, kPaddedPixelBytes);
        break;
      }
      case 8: {
        const int32_t offsets[3] = {below(601) - 300, below(601) - 300, below(601) - 300};
        const PixelTint tint(kByteOrders[below(6)], offsets);
        const ClippedRect clip = ClipRect(frames.Packed(), x, y, w, h);
        if (clip.Empty()) break;
        tint.Apply(frames.Packed().PixelAt(clip.x, clip.y), static_cast<std::size_t>(clip.width),
                   static_cast<std::size_t>(clip.height), frames.Packed().RowBytes());
        tint.Apply(frames.Padded().PixelAt(clip.x, clip.y), static_cast<std::size_t>(clip.width),
                   static_cast<std::size_t>(clip.height), frames.Padded().RowBytes(),
                   kPaddedPixelBytes);
        break;
      }
      case 9: {
        // Strip operations drawn in place on the packed frame, and on the padded one in place
        // or from a frame of its own.
        ColumnPlan plan(width, 2);
        ASSERT_TRUE(plan);
        for (int step = 0; step < 4; ++step) {
          const int32_t strip = below(2), at = below(width + 6) - 3, stripWidth = below(width + 1);
          if (below(2) == 0) {
            plan.CopyStripOut(strip, at, stripWidth);
          } else {
            plan.WriteStripMapped(strip, at, stripWidth, static_cast<uint32_t>(below(20)));
          }
        }
        plan.Apply(frames.Packed(), frames.Packed());
        if (below(2) == 0) {
          plan.Apply(frames.Padded(), frames.Padded());
        } else {
          Bytes incoming = frames.padded;
          const Frame incomingFrame{incoming.data(), width, height, kPaddedPixelBytes};
          frames.padded = RandomBytes(frames.padded.size(), generator);
          plan.Apply(incomingFrame, frames.Padded());
          frames.paddedBefore = incoming;
        }
        break;
      }
    }
    frames.ExpectTwins();
  }
}

}  // namespace
}  // namespace ff
