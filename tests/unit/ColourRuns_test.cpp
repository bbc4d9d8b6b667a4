// The colour-run operations against the plain per-pixel rule, for packed and four-byte pixels, on
// runs of every length around the vector blocks, at every byte misalignment, and (for moves)
// between runs that overlap by any amount either way.
#include "ColourRuns.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ff {
namespace {

std::vector<uint8_t> RandomBytes(std::size_t count, std::mt19937& generator) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Pixel i's colour byte k written as the rule says, the rest of `frame` as it was.
void PutColour(std::vector<uint8_t>& frame, std::size_t at, int32_t pixelBytes, std::size_t i,
               const uint8_t* colour) {
  for (std::size_t k = 0; k < 3; ++k) frame[at + i * pixelBytes + k] = colour[k];
}

constexpr std::size_t kSlack = 64;  // bytes after each run, which must stay untouched

TEST(ColourRuns, ReadAndWriteMatchThePerPixelRule) {
  std::mt19937 generator(17);
  for (int32_t pixelBytes : {3, 4}) {
    for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(testing::Message() << pixelBytes << "-byte pixels, " << pixels
                                        << " pixels at offset " << offset);
        const std::vector<uint8_t> frame =
            RandomBytes(offset + pixels * pixelBytes + kSlack, generator);
        std::vector<uint8_t> packed = RandomBytes(offset + pixels * 3 + kSlack, generator);
        std::vector<uint8_t> expectedPacked = packed;
        for (std::size_t i = 0; i < pixels; ++i) {
          for (std::size_t k = 0; k < 3; ++k) {
            expectedPacked[offset + i * 3 + k] = frame[offset + i * pixelBytes + k];
          }
        }
        ReadColours(packed.data() + offset, frame.data() + offset, pixels, pixelBytes);
        EXPECT_EQ(packed, expectedPacked);

        const std::vector<uint8_t> colours = RandomBytes(pixels * 3 + kSlack, generator);
        std::vector<uint8_t> written = frame;
        std::vector<uint8_t> expectedWritten = frame;
        for (std::size_t i = 0; i < pixels; ++i) {
          PutColour(expectedWritten, offset, pixelBytes, i, &colours[i * 3]);
        }
        WriteColours(written.data() + offset, colours.data(), pixels, pixelBytes);
        EXPECT_EQ(written, expectedWritten);
      }
    }
  }
}

TEST(ColourRuns, MoveMatchesReadingEverythingFirstWhateverTheOverlap) {
  std::mt19937 generator(23);
  constexpr std::size_t kRoom = 12;  // pixels of room either side of the runs
  for (int32_t pixelBytes : {3, 4}) {
    for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
      for (int32_t shift = -static_cast<int32_t>(kRoom); shift <= static_cast<int32_t>(kRoom);
           ++shift) {
        SCOPED_TRACE(testing::Message() << pixelBytes << "-byte pixels, " << pixels
                                        << " pixels moved by " << shift);
        const std::size_t offset = static_cast<std::size_t>(generator() % 4);
        const std::vector<uint8_t> frame =
            RandomBytes(offset + (pixels + 2 * kRoom) * pixelBytes + kSlack, generator);
        const std::size_t from = offset + kRoom * pixelBytes;
        const std::size_t to = from + static_cast<std::size_t>(shift * pixelBytes);
        std::vector<uint8_t> expected = frame;
        for (std::size_t i = 0; i < pixels; ++i) {
          PutColour(expected, to, pixelBytes, i, &frame[from + i * pixelBytes]);
        }
        std::vector<uint8_t> moved = frame;
        MoveColours(moved.data() + to, moved.data() + from, pixels, pixelBytes);
        EXPECT_EQ(moved, expected);
      }
    }
  }
}

TEST(ColourRuns, SwapExchangesColoursOnly) {
  std::mt19937 generator(29);
  for (int32_t pixelBytes : {3, 4}) {
    for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
      SCOPED_TRACE(testing::Message() << pixelBytes << "-byte pixels, " << pixels << " pixels");
      const std::size_t bytes = pixels * pixelBytes;
      const std::vector<uint8_t> frame = RandomBytes(2 * bytes + 7 + kSlack, generator);
      const std::size_t first = 1, second = bytes + 7;
      std::vector<uint8_t> expected = frame;
      for (std::size_t i = 0; i < pixels; ++i) {
        PutColour(expected, first, pixelBytes, i, &frame[second + i * pixelBytes]);
        PutColour(expected, second, pixelBytes, i, &frame[first + i * pixelBytes]);
      }
      std::vector<uint8_t> swapped = frame;
      SwapColours(swapped.data() + first, swapped.data() + second, pixels, pixelBytes);
      EXPECT_EQ(swapped, expected);
    }
  }
}

TEST(ColourRuns, RewriteHandsOverEveryPixelOnceInOrderAcrossStagedParts) {
  std::mt19937 generator(31);
  for (int32_t pixelBytes : {3, 4}) {
    for (std::size_t pixels : {std::size_t{0}, std::size_t{1}, kStagedPixels - 1, kStagedPixels,
                               kStagedPixels + 1, 2 * kStagedPixels + 37}) {
      SCOPED_TRACE(testing::Message() << pixelBytes << "-byte pixels, " << pixels << " pixels");
      const std::vector<uint8_t> frame = RandomBytes(pixels * pixelBytes + kSlack, generator);
      std::vector<uint8_t> expected = frame;
      for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* pixel = &frame[i * pixelBytes];
        const uint8_t reversed[3] = {pixel[2], static_cast<uint8_t>(pixel[1] ^ 0x5A), pixel[0]};
        PutColour(expected, 0, pixelBytes, i, reversed);
      }
      std::vector<uint8_t> rewritten = frame;
      std::vector<uint8_t> seen;
      RewriteColours(rewritten.data(), pixels, pixelBytes, [&](uint8_t* run, std::size_t count) {
        EXPECT_GT(count, 0u);
        for (std::size_t i = 0; i < count; ++i) {
          uint8_t* pixel = run + i * 3;
          seen.insert(seen.end(), pixel, pixel + 3);
          std::swap(pixel[0], pixel[2]);
          pixel[1] ^= 0x5A;
        }
      });
      EXPECT_EQ(rewritten, expected);
      std::vector<uint8_t> colours;
      for (std::size_t i = 0; i < pixels; ++i) {
        colours.insert(colours.end(), &frame[i * pixelBytes], &frame[i * pixelBytes] + 3);
      }
      EXPECT_EQ(seen, colours);
    }
  }
}

}  // namespace
}  // namespace ff
