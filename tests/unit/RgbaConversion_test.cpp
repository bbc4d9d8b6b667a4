// The conversions between RGBA and 24-bit frames against the plain per-pixel rule, on runs of
// every length around the 16-pixel blocks, at every byte misalignment, between two buffers and
// in place.
#include "RgbaConversion.h"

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

TEST(RgbaConversion, MatchesThePerPixelRuleOnEveryLengthAlignmentAndInPlace) {
  std::mt19937 generator(17);
  constexpr std::size_t kSlack = 64;  // bytes after each run, which must stay untouched
  for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << pixels << " pixels at offset " << offset << (inPlace ? " in place" : ""));
        const std::vector<uint8_t> rgba = RandomBytes(offset + pixels * 4 + kSlack, generator);
        std::vector<uint8_t> expectedRgb(pixels * 3), expectedAlpha(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
          for (std::size_t c = 0; c < 3; ++c) expectedRgb[i * 3 + c] = rgba[offset + i * 4 + c];
          expectedAlpha[i] = rgba[offset + i * 4 + 3];
        }

        std::vector<uint8_t> working = inPlace ? rgba : RandomBytes(rgba.size(), generator);
        const std::vector<uint8_t> untouched = working;
        std::vector<uint8_t> alpha = RandomBytes(pixels + kSlack, generator);
        const std::vector<uint8_t> alphaSlack(alpha.begin() + static_cast<std::ptrdiff_t>(pixels),
                                              alpha.end());
        const uint8_t* source = inPlace ? working.data() + offset : rgba.data() + offset;
        SplitRgba(source, working.data() + offset, alpha.data(), pixels);
        EXPECT_TRUE(std::equal(expectedRgb.begin(), expectedRgb.end(), working.begin() + offset));
        EXPECT_TRUE(std::equal(expectedAlpha.begin(), expectedAlpha.end(), alpha.begin()));
        EXPECT_TRUE(std::equal(alphaSlack.begin(), alphaSlack.end(),
                               alpha.begin() + static_cast<std::ptrdiff_t>(pixels)));
        if (!inPlace) {
          EXPECT_TRUE(std::equal(
              working.begin() + static_cast<std::ptrdiff_t>(offset + pixels * 3), working.end(),
              untouched.begin() + static_cast<std::ptrdiff_t>(offset + pixels * 3)));
        }

        // Back again, from the packed frame where the split left it: the RGBA frame as it was,
        // and nothing after it touched.
        std::vector<uint8_t> merged = inPlace ? working : untouched;
        const uint8_t* packed = inPlace ? merged.data() + offset : working.data() + offset;
        MergeRgba(packed, alpha.data(), merged.data() + offset, pixels);
        std::vector<uint8_t> expectedMerged = inPlace ? working : untouched;
        std::copy(rgba.begin() + static_cast<std::ptrdiff_t>(offset),
                  rgba.begin() + static_cast<std::ptrdiff_t>(offset + pixels * 4),
                  expectedMerged.begin() + static_cast<std::ptrdiff_t>(offset));
        EXPECT_EQ(merged, expectedMerged);
      }
    }
  }
}

}  // namespace
}  // namespace ff
