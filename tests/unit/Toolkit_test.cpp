// The frame toolkit: rectangle copies, the mapped and permuted writes, pixel access, RandomStep.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ArrangementTables.h"
#include "Pixel.h"
#include "RandomStep.h"
#include "RectOps.h"
#include "ScriptedRand.h"
#include "TestFrame.h"

namespace ff {
namespace {

// Draws from rand(), which these tests script.
ff::RandomSource processRand{ff::Construction{}};

using Bytes = std::vector<uint8_t>;

// A Frame over the test frame's own bytes and size, so what the functions under test write shows
// up in `frame`.
Frame View(test::TestFrame& frame) {
  return Frame{frame.data(), frame.width, frame.height};
}

// One output byte of a table row: a source byte, halved or not.
struct Term {
  int source;
  bool halved;
};
// Shorthand for table entries: s reads a source byte as it is, h reads it halved.
constexpr Term s0{0, false}, s1{1, false}, s2{2, false}, h0{0, true}, h1{1, true}, h2{2, true};

// Integer division rounds a halved byte down: 255 gives 127, and 1 gives 0.
Bytes Apply(const Term (&row)[3], const Bytes& source) {
  Bytes out(3);
  for (int k = 0; k < 3; ++k) {
    out[k] = static_cast<uint8_t>(source[row[k].source] / (row[k].halved ? 2 : 1));
  }
  return out;
}

// The ChannelMode table, byte 0, byte 1, byte 2 of the written pixel.
const Term kModeTable[18][3] = {
    {s2, s1, s0}, {s2, s0, s1}, {s1, s2, s0}, {s1, s0, s2}, {s0, s2, s1}, {s0, s1, s2},
    {s2, s1, h0}, {s2, s0, h1}, {s1, s2, h0}, {s1, h0, s2}, {s0, h2, s1}, {s0, h1, s2},
    {h2, s1, s0}, {h2, s0, s1}, {h1, s2, s0}, {s1, s0, s2}, {s0, s2, s1}, {s0, s1, s2}};

// Writes the one-pixel buffer `source` over a frame pixel that holds `background`.
Bytes WriteOnePixel(const Bytes& source, const Bytes& background, uint32_t mode, bool blank) {
  test::TestFrame frame(1, 1);
  frame.SetPixel(0, 0, background[0], background[1], background[2]);
  if (blank) {
    WriteRectMappedBlank(View(frame), source.data(), 0, 0, 1, 1, mode);
  } else {
    WriteRectMapped(View(frame), source.data(), 0, 0, 1, 1, mode);
  }
  return frame.PixelBytes(0, 0);
}

// The source bytes are distinct and odd, so a wrong position and a missing or extra halving both
// change the result. The background differs from the source, so a pixel left untouched shows up.
// Modes 15 to 17 repeat rows 3 to 5.
TEST(ChannelModes, EveryModeOfBothWritesFollowsTheTable) {
  const Bytes source{201, 103, 255};
  const Bytes background{7, 8, 9};
  for (uint32_t mode = 0; mode < 18; ++mode) {
    for (bool blank : {false, true}) {
      EXPECT_EQ(WriteOnePixel(source, background, mode, blank), Apply(kModeTable[mode], source))
          << "mode " << mode << (blank ? " (blank write)" : "");
    }
  }
  // Mode 18 is the one past the table where the two writes differ: the plain write leaves the
  // pixel, while the blank write makes it black.
  EXPECT_EQ(WriteOnePixel(source, background, 18, false), background);
  EXPECT_EQ(WriteOnePixel(source, background, 18, true), (Bytes{0, 0, 0}));
  // From 19 up, including the largest uint32_t, both writes leave the background.
  for (uint32_t mode : {19u, 255u, 0xFFFFFFFFu}) {
    EXPECT_EQ(WriteOnePixel(source, background, mode, false), background) << mode;
    EXPECT_EQ(WriteOnePixel(source, background, mode, true), background) << mode;
  }
}

TEST(ChannelModes, WorkedExamples) {
  const Bytes pixel{10, 20, 30};
  EXPECT_EQ(WriteOnePixel(pixel, pixel, 0, false), (Bytes{30, 20, 10}));
  EXPECT_EQ(WriteOnePixel(pixel, pixel, 6, false), (Bytes{30, 20, 5}));
  EXPECT_EQ(WriteOnePixel(pixel, pixel, 9, false), (Bytes{20, 5, 30}));
  EXPECT_EQ(WriteOnePixel(pixel, pixel, 14, false), (Bytes{10, 30, 10}));
  // Mode 12 is {h2, s1, s0}: 1 / 2 gives 0 and 255 / 2 gives 127.
  EXPECT_EQ(WriteOnePixel({255, 0, 1}, pixel, 12, false), (Bytes{0, 0, 255}));
  EXPECT_EQ(WriteOnePixel({1, 0, 255}, pixel, 12, false), (Bytes{127, 0, 1}));
}

// Modes 5 and 17 keep every byte in place. So copying a 6 x 4 rectangle out of (5, 3) in an 11 x 7
// frame and writing it back to the same place changes nothing, though the rectangle reaches both
// the right and the bottom edge.
TEST(RectCopies, CopyOutAndWriteBackUnchangedLeavesTheFrame) {
  test::TestFrame frame = test::TestFrame::Random(11, 7, 1);
  const Bytes before = frame.Contents();
  for (uint32_t mode : {5u, 17u}) {
    // The buffer holds packed three-byte pixels, row after row.
    std::vector<uint8_t> buffer(6 * 4 * 3);
    CopyRectOut(buffer.data(), View(frame), 5, 3, 6, 4);  // touches the right edge
    WriteRectMapped(View(frame), buffer.data(), 5, 3, 6, 4, mode);
    EXPECT_EQ(frame.Contents(), before) << "mode " << mode;
  }
  EXPECT_TRUE(frame.GuardsIntact());
}

TEST(RectCopies, EmptyRectanglesTouchNeitherFrameNorBuffer) {
  test::TestFrame frame = test::TestFrame::Random(4, 4, 2);
  const Bytes before = frame.Contents();
  std::vector<uint8_t> buffer(48, 0xAB);
  // Zero and negative widths and heights, with mode 18 included, whose blank write would otherwise
  // zero the pixels.
  for (const auto& size : {std::pair<int, int>{0, 3}, {3, 0}, {-2, 3}, {3, -1}}) {
    CopyRectOut(buffer.data(), View(frame), 1, 1, size.first, size.second);
    CopyRectIn(View(frame), buffer.data(), 1, 1, size.first, size.second);
    WriteRectMapped(View(frame), buffer.data(), 1, 1, size.first, size.second, 0);
    WriteRectMappedBlank(View(frame), buffer.data(), 1, 1, size.first, size.second, 18);
  }
  EXPECT_EQ(frame.Contents(), before);
  // The 0xAB fill surviving shows that CopyRectOut wrote nothing.
  EXPECT_EQ(buffer, std::vector<uint8_t>(48, 0xAB));
}

// The target, (4, 3) to (6, 4), does not overlap the source, (0, 0) to (2, 1). So the source keeps
// its pixels, and only the target takes them, reversed by mode 0.
TEST(RectCopies, AWriteElsewhereMovesRearrangedPixelsAndKeepsTheSource) {
  test::TestFrame frame = test::TestFrame::Random(8, 6, 3);
  const test::TestFrame original = frame;
  std::vector<uint8_t> buffer(3 * 2 * 3);
  CopyRectOut(buffer.data(), View(frame), 0, 0, 3, 2);
  WriteRectMapped(View(frame), buffer.data(), 4, 3, 3, 2, 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool target = x >= 4 && x < 7 && y >= 3 && y < 5;
      const Bytes expected = target ? Apply(kModeTable[0], original.PixelBytes(x - 4, y - 3))
                                    : original.PixelBytes(x, y);
      EXPECT_EQ(frame.PixelBytes(x, y), expected) << x << "," << y;
    }
  }
}

// CopyRectIn writes bytes in their own order, with no mode. (4, 0) sits just right of the 4 x 2
// target and must stay.
TEST(RectCopies, CopyInIsTheInverseOfCopyOut) {
  test::TestFrame frame = test::TestFrame::Random(9, 5, 4);
  const test::TestFrame original = frame;
  std::vector<uint8_t> buffer(4 * 2 * 3);
  CopyRectOut(buffer.data(), View(frame), 5, 3, 4, 2);
  CopyRectIn(View(frame), buffer.data(), 0, 0, 4, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(frame.PixelBytes(x, y), original.PixelBytes(x + 5, y + 3));
  }
  EXPECT_EQ(frame.PixelBytes(4, 0), original.PixelBytes(4, 0));
}

// Rectangles that reach past the frame are clipped: the part inside is read and written at the
// places the full rectangle gives it, nothing outside is touched.
TEST(RectCopies, RectanglesLeavingTheFrameAreClipped) {
  // Rectangles that overhang each side, span the frame, lie wholly outside it, or sit near the
  // int32_t limits where x + w does not fit in 32 bits.
  const struct {
    int x, y, w, h;
  } rects[] = {{-2, -1, 4, 3}, {5, 4, 4, 4},   {-3, 2, 20, 2},           {2, -10, 2, 30},
               {7, 0, 5, 5},   {-5, -5, 3, 3}, {INT32_MAX - 1, 0, 5, 1}, {0, INT32_MIN, 2, 2}};
  for (const auto& r : rects) {
    test::TestFrame frame = test::TestFrame::Random(7, 6, 5);
    const test::TestFrame original = frame;
    // The buffer has room for the whole rectangle, so clipped pixels keep their full-rectangle
    // positions in it; the parts outside the frame stay zero.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(r.w) * r.h * 3, 0);
    CopyRectOut(buffer.data(), View(frame), r.x, r.y, r.w, r.h);
    WriteRectMapped(View(frame), buffer.data(), r.x, r.y, r.w, r.h, 0);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 7; ++x) {
        // The bounds are compared in 64 bits: at x = INT32_MAX - 1 and w = 5, x + w exceeds
        // INT32_MAX.
        const bool inside = int64_t{x} >= r.x && int64_t{x} < int64_t{r.x} + r.w &&
                            int64_t{y} >= r.y && int64_t{y} < int64_t{r.y} + r.h;
        const Bytes expected =
            inside ? Apply(kModeTable[0], original.PixelBytes(x, y)) : original.PixelBytes(x, y);
        ASSERT_EQ(frame.PixelBytes(x, y), expected) << "rect at " << r.x << "," << r.y;
      }
    }
    EXPECT_TRUE(frame.GuardsIntact());
  }
}

// A rectangle moved within the frame through a mode: every pixel of the target where both it and
// its source lie inside the frame takes the source pixel as it was before the move (through the
// mode), however the two overlap; nothing else changes.
TEST(RectCopies, AMoveWithinTheFrameEqualsCopyingOutFirst) {
  std::mt19937 generator(31);
  for (int run = 0; run < 3000; ++run) {
    const int width = 1 + static_cast<int>(generator() % 40);
    const int height = 1 + static_cast<int>(generator() % 12);
    // Coordinates run from -4 to side + 3: for a width of 10, the draw gives 0 to 17, minus 4, so
    // -4 to 13, and rectangles start both before and past the frame.
    const auto coordinate = [&generator](int side) {
      return static_cast<int32_t>(generator() % static_cast<uint32_t>(side + 8)) - 4;
    };
    const int32_t fromX = coordinate(width), fromY = coordinate(height);
    // Most targets near the source, so that the two overlap in every way.
    const bool near = generator() % 4 != 0;
    // Three runs in four put the target within 4 columns and 2 rows of the source.
    const int32_t x = near ? fromX + static_cast<int32_t>(generator() % 9) - 4 : coordinate(width);
    const int32_t y = near ? fromY + static_cast<int32_t>(generator() % 5) - 2 : coordinate(height);
    const int32_t w = static_cast<int32_t>(generator() % static_cast<uint32_t>(width + 3));
    const int32_t h = static_cast<int32_t>(generator() % static_cast<uint32_t>(height + 3));
    // Modes up to 19 include 18 and 19, which lie past the table's 18 rows.
    const uint32_t mode = static_cast<uint32_t>(generator() % 20);
    SCOPED_TRACE(testing::Message()
                 << width << " x " << height << ", " << w << " x " << h << " from " << fromX << ","
                 << fromY << " to " << x << "," << y << ", mode " << mode);
    test::TestFrame frame = test::TestFrame::Random(width, height, static_cast<uint32_t>(run));
    test::TestFrame expected = frame;
    const auto inside = [&](int64_t px, int64_t py) {
      return px >= 0 && py >= 0 && px < width && py < height;
    };
    // The expectation reads `frame` before the move runs, so each target pixel takes the source
    // pixel as it was before the move, whatever order the move writes in.
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t c = 0; c < w; ++c) {
        if (!inside(fromX + c, fromY + r) || !inside(x + c, y + r)) continue;
        test::MapPixelByTable(expected.Pixel(x + c, y + r), frame.Pixel(fromX + c, fromY + r),
                              mode);
      }
    }
    // One row of packed pixels as scratch for the move, sized for at least one pixel even when w
    // is 0.
    std::vector<uint8_t> row(static_cast<std::size_t>(std::max(w, 1)) * 3);
    MoveRectMapped(View(frame), row.data(), fromX, fromY, x, y, w, h, mode);
    ASSERT_EQ(frame.Contents(), expected.Contents());
    ASSERT_TRUE(frame.GuardsIntact());
  }
}

// The permutation table; halving applies to positions of the written pixel.
const Term kPermutations[6][3] = {{s2, s1, s0}, {s2, s0, s1}, {s1, s2, s0},
                                  {s1, s0, s2}, {s0, s2, s1}, {s0, s1, s2}};

// Halves by position in the written pixel, after the permutation.
Bytes HalvedAt(Bytes pixel, bool byte0, bool byte1, bool byte2) {
  if (byte0) pixel[0] /= 2;
  if (byte1) pixel[1] /= 2;
  if (byte2) pixel[2] /= 2;
  return pixel;
}

// processRand lets codes 8 and 9 draw from the scripted rand(); a w or h of 0 gives an empty
// rectangle.
Bytes WritePermutedPixel(const Bytes& source, const Bytes& background, int32_t permutation,
                         int32_t code, int w = 1, int h = 1) {
  test::TestFrame frame(1, 1);
  frame.SetPixel(0, 0, background[0], background[1], background[2]);
  WriteRectPermuted(View(frame), source.data(), 0, 0, w, h, permutation, code, processRand);
  return frame.PixelBytes(0, 0);
}

// Codes 8 and 9 draw values and are tested separately; the listed codes are fixed. Codes 2, 3 and
// 4 halve one byte, 5 to 7 halve two, and 10 halves all three; 0, 1, 11, 255 and -1 halve none.
TEST(PermutedWrite, EveryPermutationWithEveryFixedHalvingCode) {
  const Bytes source{201, 103, 255};
  const Bytes background{7, 8, 9};
  const struct {
    int32_t code;
    bool byte0, byte1, byte2;
  } codes[] = {{0, 0, 0, 0},  {1, 0, 0, 0},  {2, 0, 0, 1},   {3, 1, 0, 0},
               {4, 0, 1, 0},  {5, 1, 0, 1},  {6, 1, 1, 0},   {7, 0, 1, 1},
               {10, 1, 1, 1}, {11, 0, 0, 0}, {255, 0, 0, 0}, {-1, 0, 0, 0}};
  rand_script::Reset();
  for (int32_t permutation = 0; permutation < 6; ++permutation) {
    const Bytes ordered = Apply(kPermutations[permutation], source);
    for (const auto& c : codes) {
      EXPECT_EQ(WritePermutedPixel(source, background, permutation, c.code),
                HalvedAt(ordered, c.byte0, c.byte1, c.byte2))
          << "permutation " << permutation << ", code " << c.code;
    }
  }
  // Permutations outside 0 to 5 leave the pixel unchanged.
  for (int32_t permutation : {6, -1, 100}) {
    EXPECT_EQ(WritePermutedPixel(source, background, permutation, 10), background);
  }
  // No fixed code calls rand().
  EXPECT_EQ(rand_script::Calls(), 0u);
}

TEST(PermutedWrite, WorkedExamples) {
  EXPECT_EQ(WritePermutedPixel({10, 20, 30}, {0, 0, 0}, 0, 0), (Bytes{30, 20, 10}));
  // Permutation 5 keeps the order and code 10 halves all three bytes, 51 / 2 rounding down to 25.
  EXPECT_EQ(WritePermutedPixel({200, 100, 51}, {0, 0, 0}, 5, 10), (Bytes{100, 50, 25}));
  // Permutation 2 is {s1, s2, s0}, giving {20, 31, 10}; code 2 then halves byte 2, 10 to 5.
  EXPECT_EQ(WritePermutedPixel({10, 20, 31}, {0, 0, 0}, 2, 2), (Bytes{20, 31, 5}));
}

TEST(PermutedWrite, CodeEightDrawsThePermutationOncePerCall) {
  const Bytes source{1, 2, 3};
  rand_script::Reset();
  rand_script::Push({15});  // 15 % 6 = 3
  EXPECT_EQ(WritePermutedPixel(source, {0, 0, 0}, 6, 8), Apply(kPermutations[3], source))
      << "a drawn permutation replaces even an invalid one";
  rand_script::Push({4});
  test::TestFrame frame = test::TestFrame::Random(3, 2, 6);
  const test::TestFrame original = frame;
  std::vector<uint8_t> buffer(3 * 2 * 3);
  CopyRectOut(buffer.data(), View(frame), 0, 0, 3, 2);
  // One draw covers the whole 3 x 2 rectangle, so all six pixels take permutation 4, and the two
  // calls together use two draws.
  WriteRectPermuted(View(frame), buffer.data(), 0, 0, 3, 2, 0, 8, processRand);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(frame.PixelBytes(x, y), Apply(kPermutations[4], original.PixelBytes(x, y)));
  EXPECT_EQ(rand_script::Calls(), 2u);
  // Pending being 0 shows that each scripted value was consumed.
  EXPECT_EQ(rand_script::Pending(), 0u);
}

TEST(PermutedWrite, CodeNineDrawsThreeTimesAndHalvesTheOddOnes) {
  const Bytes source{200, 100, 50};
  rand_script::Reset();
  // Draw k decides byte k, and an odd draw halves it: 3 and 32767 are odd, so with permutation 5
  // byte 0 goes from 200 to 100 and byte 2 from 50 to 25, while byte 1 stays 100.
  rand_script::Push({3, 8, 32767});
  EXPECT_EQ(WritePermutedPixel(source, {0, 0, 0}, 5, 9), (Bytes{100, 100, 25}));
  rand_script::Push({2, 4, 6});
  EXPECT_EQ(WritePermutedPixel(source, {0, 0, 0}, 5, 9), source) << "all even: nothing halved";
  EXPECT_EQ(rand_script::Calls(), 6u);
}

TEST(PermutedWrite, EmptyRectanglesStillDraw) {
  // Codes 8 and 9 draw one and three values even when the rectangle is empty, so 1 + 3 = 4 calls,
  // and the pixel stays untouched.
  rand_script::Reset();
  const Bytes background{1, 2, 3};
  EXPECT_EQ(WritePermutedPixel({9, 9, 9}, background, 0, 8, 0, 1), background);
  EXPECT_EQ(WritePermutedPixel({9, 9, 9}, background, 0, 9, 1, 0), background);
  EXPECT_EQ(rand_script::Calls(), 4u);
}

// SetPixel takes bytes 0, 1, 2, while GetPixel and PutPixel list byte 2 first, so PutPixel with 1,
// 2, 3 stores {3, 2, 1}.
TEST(Pixels, GetAndPutListBytesFromTheLast) {
  test::TestFrame frame(3, 2);
  frame.SetPixel(2, 1, 10, 20, 30);
  uint8_t b2, b1, b0;
  GetPixel(View(frame), 2, 1, b2, b1, b0);
  EXPECT_EQ(b2, 30);
  EXPECT_EQ(b1, 20);
  EXPECT_EQ(b0, 10);
  PutPixel(View(frame), 0, 0, 1, 2, 3);
  EXPECT_EQ(frame.PixelBytes(0, 0), (Bytes{3, 2, 1}));
  // x = 3 on a width of 3 and x = -1 both lie outside the frame, so these writes change nothing.
  PutPixel(View(frame), 3, 0, 1, 2, 3);
  PutPixel(View(frame), -1, 1, 1, 2, 3);
  GetPixel(View(frame), 0, 2, b2, b1, b0);
  // Each value is at least 0, so a zero sum means all three are zero.
  EXPECT_EQ(b2 + b1 + b0, 0) << "outside the frame reads black";
  EXPECT_TRUE(frame.GuardsIntact());
}

// Reach n spreads a draw over 2n + 1 values as draw % (2n + 1) - n, with 0 turned into +1. For n =
// 3, draw 13 gives 13 % 7 - 3 = 3, and draw 3 gives 0, hence 1; an n of 0 or below always gives 1.
TEST(RandomStepTest, OneDrawPerStepAndNeverZero) {
  const struct {
    int32_t n;
    int draw;
    int32_t step;
  } cases[] = {{3, 0, -3},
               {3, 2, -1},
               {3, 3, 1},
               {3, 4, 1},
               {3, 6, 3},
               {3, 13, 3},
               {1, 0, -1},
               {1, 1, 1},
               {1, 2, 1},
               {0, 0, 1},
               {0, 32767, 1},
               {-4, 5, 1},
               {INT32_MAX, 0, -INT32_MAX}};
  for (const auto& c : cases) {
    rand_script::Reset();
    rand_script::Push({c.draw});
    EXPECT_EQ(RandomStep(processRand, c.n), c.step) << "n " << c.n << ", draw " << c.draw;
    EXPECT_EQ(rand_script::Calls(), 1u);
  }
}

}  // namespace
}  // namespace ff
