// The colour-run operations against the plain per-pixel rule, for packed and four-byte pixels, on
// runs of every length around the vector blocks, at every byte misalignment, and (for moves)
// between runs that overlap by any amount either way.
#include "ColourRuns.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ff {
namespace {

// Fills each byte with the low eight bits of one draw. Every test seeds its own generator, so runs
// repeat exactly. Each buffer depends on how many draws came before it, so adding a call changes
// every later buffer.
std::vector<uint8_t> RandomBytes(std::size_t count, std::mt19937& generator) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Pixel i's colour byte k written as the rule says, the rest of `frame` as it was.
void PutColour(std::vector<uint8_t>& frame, std::size_t at, int32_t pixelBytes, std::size_t i,
               const uint8_t* colour) {
  // Only bytes 0 to 2 of the pixel are written. With four-byte pixels the fourth byte keeps what
  // `frame` held, so every expectation built with this function requires the fourth bytes to stay
  // untouched. For example, pixel 2 of a four-byte run at 1 takes bytes 9, 10 and 11.
  for (std::size_t k = 0; k < 3; ++k) frame[at + i * pixelBytes + k] = colour[k];
}

// The tests compare whole vectors, so a write past the end of a run shows up as a mismatch in
// these bytes.
constexpr std::size_t kSlack = 64;  // bytes after each run, which must stay untouched

TEST(ColourRuns, ReadAndWriteMatchThePerPixelRule) {
  std::mt19937 generator(17);
  // Runs of 0 to 70 pixels cover the empty run and the lengths on both sides of each block size.
  // Offsets 0 to 3 start the run at every misalignment.
  for (int32_t pixelBytes : {3, 4}) {
    for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(testing::Message()
                     << pixelBytes << "-byte pixels, " << pixels << " pixels at offset " << offset);
        // For example, four-byte pixels, 5 pixels and offset 2 give 2 + 20 + 64 = 86 bytes.
        const std::vector<uint8_t> frame =
            RandomBytes(offset + pixels * pixelBytes + kSlack, generator);
        // The destination is random rather than zeroed, so a byte the read forgets to write will
        // almost surely differ from what is expected.
        std::vector<uint8_t> packed = RandomBytes(offset + pixels * 3 + kSlack, generator);
        std::vector<uint8_t> expectedPacked = packed;
        for (std::size_t i = 0; i < pixels; ++i) {
          for (std::size_t k = 0; k < 3; ++k) {
            expectedPacked[offset + i * 3 + k] = frame[offset + i * pixelBytes + k];
          }
        }
        // The destination comes first, then the source.
        ReadColours(packed.data() + offset, frame.data() + offset, pixels, pixelBytes);
        EXPECT_EQ(packed, expectedPacked);

        // The slack keeps any read past the run inside this buffer.
        const std::vector<uint8_t> colours = RandomBytes(pixels * 3 + kSlack, generator);
        std::vector<uint8_t> written = frame;
        std::vector<uint8_t> expectedWritten = frame;
        for (std::size_t i = 0; i < pixels; ++i) {
          PutColour(expectedWritten, offset, pixelBytes, i, &colours[i * 3]);
        }
        // The expectation was built with PutColour, so the fourth bytes of four-byte pixels must
        // come through unchanged.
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
        SCOPED_TRACE(testing::Message()
                     << pixelBytes << "-byte pixels, " << pixels << " pixels moved by " << shift);
        // A fresh random offset from 0 to 3 for each case, instead of a nested loop, keeps the
        // case count down.
        const std::size_t offset = static_cast<std::size_t>(generator() % 4);
        const std::vector<uint8_t> frame =
            RandomBytes(offset + (pixels + 2 * kRoom) * pixelBytes + kSlack, generator);
        // The source starts kRoom pixels in, so shifts from -12 to 12 stay inside the buffer. With
        // 3-byte pixels, a shift of -12 puts `to` at `offset`.
        const std::size_t from = offset + kRoom * pixelBytes;
        // A negative product wraps when cast to size_t, but adding it to `from` still gives the
        // right index by modular arithmetic.
        const std::size_t to = from + static_cast<std::size_t>(shift * pixelBytes);
        std::vector<uint8_t> expected = frame;
        // Colours are read from the untouched `frame`, never from `expected`. This models reading
        // every source pixel before writing any, which MoveColours must match whichever way the
        // runs overlap.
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
      // The first run starts at an odd byte. The second starts 6 bytes after the first one ends,
      // so the two runs never overlap.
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

// Every shift the column plan composes (0, 1, 2 and 8 for black) in every byte order, in place,
// into another run, and with the last bytes from a third.
TEST(ColourRuns, ArrangeMatchesThePerPixelRule) {
  std::mt19937 generator(37);
  // Zero is listed twice, so an unshifted byte is drawn 2 times in 5. A shift of 8 stands for
  // black, as the expectation below shows.
  const uint8_t shifts[] = {0, 0, 1, 2, 8};
  for (int trial = 0; trial < 600; ++trial) {
    const int32_t pixelBytes = trial % 3 == 0 ? 3 : 4;
    const std::size_t pixels = generator() % 70;
    ByteArrangement arrangement{};
    for (int k = 0; k < 3; ++k) {
      arrangement.source[k] = kByteOrders[trial % 6][k];
      arrangement.shift[k] = shifts[generator() % std::size(shifts)];
    }
    // Pixel size follows trial % 3 and placement follows trial / 3 % 3, so every 9 trials cover
    // each pair. For example, trial 5 has four-byte pixels, placement 1 and order 5.
    const int placement = trial / 3 % 3;  // in place, into another run, last bytes from a third
    SCOPED_TRACE(testing::Message()
                 << pixelBytes << "-byte pixels, " << pixels << " pixels, placement " << placement
                 << ", order " << trial % 6);
    const std::size_t bytes = pixels * pixelBytes + kSlack;
    const std::vector<uint8_t> source = RandomBytes(bytes, generator);
    const std::vector<uint8_t> third = RandomBytes(bytes, generator);
    std::vector<uint8_t> target = placement == 0 ? source : RandomBytes(bytes, generator);
    std::vector<uint8_t> expected = target;
    for (std::size_t i = 0; i < pixels; ++i) {
      const uint8_t* colour = &source[i * pixelBytes];
      for (int k = 0; k < 3; ++k) {
        const uint8_t shift = arrangement.shift[k];
        // A shift of 8 or more gives 0. Otherwise the byte the arrangement picks is shifted right,
        // so 200 with shift 2 gives 50.
        expected[i * pixelBytes + k] =
            static_cast<uint8_t>(shift >= 8 ? 0 : colour[arrangement.source[k]] >> shift);
      }
      // Only placement 2 with four-byte pixels takes its fourth bytes from `third`. Every other
      // case keeps the target's own fourth bytes.
      if (placement == 2 && pixelBytes == 4) expected[i * 4 + 3] = third[i * 4 + 3];
    }
    // In place, the target is both destination and source. The third run is passed only for
    // placement 2.
    ArrangeColours(target.data(), placement == 0 ? target.data() : source.data(), pixels,
                   arrangement, pixelBytes, placement == 2 ? third.data() : nullptr);
    EXPECT_EQ(target, expected);
  }
}

}  // namespace
}  // namespace ff
