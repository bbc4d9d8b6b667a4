// The conversions between RGBA and 24-bit frames against the plain per-pixel rule, on runs of
// every length around the 16-pixel blocks and at every byte misalignment.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "RgbaConversion.h"

namespace ff {
namespace {

std::vector<uint8_t> RandomBytes(std::size_t count, std::mt19937& generator) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

TEST(RgbaConversion, MatchesThePerPixelRuleOnEveryLengthAndAlignment) {
  std::mt19937 generator(17);
  constexpr std::size_t kSlack = 64;  // bytes after each run, which must stay untouched
  for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels at offset " << offset);
      const std::vector<uint8_t> rgba = RandomBytes(offset + pixels * 4 + kSlack, generator);
      const std::vector<uint8_t> rgb = RandomBytes(offset + pixels * 3 + kSlack, generator);

      std::vector<uint8_t> packed = RandomBytes(rgb.size(), generator);
      std::vector<uint8_t> expectedPacked = packed;
      for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
          expectedPacked[offset + i * 3 + c] = rgba[offset + i * 4 + c];
        }
      }
      RgbFromRgba(rgba.data() + offset, packed.data() + offset, pixels);
      EXPECT_EQ(packed, expectedPacked);

      std::vector<uint8_t> merged = RandomBytes(rgba.size(), generator);
      std::vector<uint8_t> expectedMerged = merged;
      for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
          expectedMerged[offset + i * 4 + c] = rgb[offset + i * 3 + c];
        }
        expectedMerged[offset + i * 4 + 3] = rgba[offset + i * 4 + 3];
      }
      RgbaFromRgb(rgb.data() + offset, rgba.data() + offset, merged.data() + offset, pixels);
      EXPECT_EQ(merged, expectedMerged);

      // The alpha source may be the frame being written, as when a host updates in place.
      std::vector<uint8_t> inPlace = rgba;
      RgbaFromRgb(rgb.data() + offset, inPlace.data() + offset, inPlace.data() + offset, pixels);
      for (std::size_t i = 0; i < pixels * 4; ++i) {
        expectedMerged[offset + i] = i % 4 == 3 ? rgba[offset + i] : expectedMerged[offset + i];
      }
      EXPECT_TRUE(std::equal(inPlace.begin() + static_cast<std::ptrdiff_t>(offset),
                             inPlace.begin() + static_cast<std::ptrdiff_t>(offset + pixels * 4),
                             expectedMerged.begin() + static_cast<std::ptrdiff_t>(offset)));
    }
  }
}

}  // namespace
}  // namespace ff
