/*
 * Moves colour bytes between frames and packed three-byte buffers that keep the layout of the
 * whole requested rectangle. ClipRect trims a rectangle to the frame and gives the buffer offset
 * and stride for the rows that remain. Each operation then walks those rows, reading and writing
 * the frame through its pixelBytes. Mapped writes go through MapIntoFrame, which maps packed
 * frames in place and stages padded ones through a stack buffer. Arranged and permuted writes
 * rewrite each pixel through a ByteArrangement.
 */
#include "RectOps.h"

#include <cstdlib>
#include <cstring>

#include "ColourRuns.h"
#include "MappedPixels.h"

namespace ff {

namespace {

// MapPixels from a packed run into a run of the frame.
void MapIntoFrame(const Frame& frame, uint8_t* target, const uint8_t* source, int32_t pixels,
                  uint32_t mode) {
  if (frame.Packed()) return MapPixels(target, source, pixels, mode);
  // Tested here because MapPixels writes nothing for such a mode, which would send uninitialised
  // `staged` bytes to the frame.
  if (mode >= kMappedModes) return;
  uint8_t staged[kStagedPixels * kColourBytes];
  // Up to kStagedPixels pixels at a time are mapped into the packed stack buffer, then spread over
  // the frame's pixelBytes.
  for (int32_t done = 0; done < pixels;) {
    const auto count = static_cast<int32_t>(
        std::min<std::size_t>(kStagedPixels, static_cast<std::size_t>(pixels - done)));
    MapPixels(staged, source + std::ptrdiff_t{done} * kColourBytes, count, mode);
    WriteColours(target + std::ptrdiff_t{done} * frame.pixelBytes, staged,
                 static_cast<std::size_t>(count), frame.pixelBytes);
    done += count;
  }
}

}  // namespace

// Edges are taken in 64 bits so x + w cannot overflow. Example: frame 10 x 10 with x -2, y -1, w
// 5, h 4 clips to 0, 0, 3 x 3, with stride 15 and offset 2 * 3 + 1 * 15 = 21.
ClippedRect ClipRect(const Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h) {
  ClippedRect clip;
  if (w <= 0 || h <= 0) return clip;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + w, frame.width);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + h, frame.height);
  if (right <= left || bottom <= top) return clip;
  clip.x = static_cast<int32_t>(left);
  clip.y = static_cast<int32_t>(top);
  clip.width = static_cast<int32_t>(right - left);
  clip.height = static_cast<int32_t>(bottom - top);
  clip.bufferStride = static_cast<std::ptrdiff_t>(w) * 3;
  clip.bufferOffset = static_cast<std::ptrdiff_t>((left - x) * 3 + (top - y) * clip.bufferStride);
  return clip;
}

void CopyRectOut(uint8_t* buffer, const Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h) {
  const ClippedRect clip = ClipRect(frame, x, y, w, h);
  for (int32_t r = 0; r < clip.height; ++r) {
    ReadColours(buffer + clip.bufferOffset + r * clip.bufferStride,
                frame.PixelAt(clip.x, clip.y + r), static_cast<std::size_t>(clip.width),
                frame.pixelBytes);
  }
}

void CopyRectIn(const Frame& frame, const uint8_t* buffer, int32_t x, int32_t y, int32_t w,
                int32_t h) {
  const ClippedRect clip = ClipRect(frame, x, y, w, h);
  for (int32_t r = 0; r < clip.height; ++r) {
    WriteColours(frame.PixelAt(clip.x, clip.y + r),
                 buffer + clip.bufferOffset + r * clip.bufferStride,
                 static_cast<std::size_t>(clip.width), frame.pixelBytes);
  }
}

void WriteRectArranged(const Frame& frame, const uint8_t* buffer, int32_t x, int32_t y, int32_t w,
                       int32_t h, const ByteArrangement& arrangement) {
  const ByteArrangement a = arrangement;
  ForEachRectPixel(frame, buffer, x, y, w, h, [&a](uint8_t* target, const uint8_t* source) {
    const uint8_t s[3] = {source[0], source[1], source[2]};
    target[0] = static_cast<uint8_t>(s[a.source[0]] >> a.shift[0]);
    target[1] = static_cast<uint8_t>(s[a.source[1]] >> a.shift[1]);
    target[2] = static_cast<uint8_t>(s[a.source[2]] >> a.shift[2]);
  });
}

void WriteRectMapped(const Frame& frame, const uint8_t* buffer, int32_t x, int32_t y, int32_t w,
                     int32_t h, uint32_t mode) {
  const ClippedRect clip = ClipRect(frame, x, y, w, h);
  for (int32_t r = 0; r < clip.height; ++r) {
    MapIntoFrame(frame, frame.PixelAt(clip.x, clip.y + r),
                 buffer + clip.bufferOffset + r * clip.bufferStride, clip.width, mode);
  }
}

void MoveRectMapped(const Frame& frame, uint8_t* rowBuffer, int32_t fromX, int32_t fromY, int32_t x,
                    int32_t y, int32_t w, int32_t h, uint32_t mode) {
  // Tested first, since the unpacked path below indexes kChannelModes with the mode.
  if (mode >= kMappedModes) return;
  const ClippedRect target = ClipRect(frame, x, y, w, h);
  const ClippedRect source = ClipRect(frame, fromX, fromY, w, h);
  if (target.Empty() || source.Empty()) return;
  // Columns and rows of the rectangle where both lie inside the frame.
  const int64_t left = std::max(int64_t{target.x} - x, int64_t{source.x} - fromX);
  const int64_t right =
      std::min(int64_t{target.x} + target.width - x, int64_t{source.x} + source.width - fromX);
  const int64_t top = std::max(int64_t{target.y} - y, int64_t{source.y} - fromY);
  const int64_t bottom =
      std::min(int64_t{target.y} + target.height - y, int64_t{source.y} + source.height - fromY);
  if (right <= left || bottom <= top) return;
  // Example: frame width 10, x 8, fromX -1, w 5: the target keeps rectangle columns 0 to 1 and the
  // source keeps 1 to 4, so left is 1, right is 2 and width is 1.
  const auto width = static_cast<int32_t>(right - left);
  // Moving down, the bottom row goes first, so that no source row is overwritten before it is
  // read; a row that stays in its frame row but moves sideways goes through the row buffer.
  const bool bottomFirst = y > fromY;
  const bool sideways = y == fromY && x != fromX;
  for (int64_t i = top; i < bottom; ++i) {
    // Moving down over rows 0 to 3 gives r = 3, 2, 1, 0.
    const int64_t r = bottomFirst ? bottom - 1 - (i - top) : i;
    const uint8_t* from =
        frame.PixelAt(static_cast<int32_t>(fromX + left), static_cast<int32_t>(fromY + r));
    uint8_t* to = frame.PixelAt(static_cast<int32_t>(x + left), static_cast<int32_t>(y + r));
    // Unpacked rows that are not moved sideways go from frame row to frame row through
    // ArrangeColours.
    if (!sideways && !frame.Packed()) {
      ArrangeColours(to, from, static_cast<std::size_t>(width), kChannelModes[mode],
                     frame.pixelBytes);
      continue;
    }
    if (sideways) {
      // rowBuffer holds width packed pixels, so MapIntoFrame still gets a three-byte source from
      // an unpacked frame.
      ReadColours(rowBuffer, from, static_cast<std::size_t>(width), frame.pixelBytes);
      from = rowBuffer;
    }
    MapIntoFrame(frame, to, from, width, mode);
  }
}

void WriteRectMappedBlank(const Frame& frame, const uint8_t* buffer, int32_t x, int32_t y,
                          int32_t w, int32_t h, uint32_t mode) {
  // The blank mode zeroes the colour bytes and reads nothing from the buffer.
  if (mode == kBlankMode) {
    ForEachRectPixel(frame, buffer, x, y, w, h, [](uint8_t* target, const uint8_t*) {
      target[0] = target[1] = target[2] = 0;
    });
    return;
  }
  WriteRectMapped(frame, buffer, x, y, w, h, mode);
}

void WriteRectPermuted(const Frame& frame, const uint8_t* buffer, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t permutation, int32_t halvingCode, RandomSource& random) {
  uint8_t shift[3] = {0, 0, 0};
  // The codes match HalvingChoice: 2 to 7 halve the named bytes, 10 halves all three, and 0, 1 and
  // any other code halve none.
  switch (halvingCode) {
    case 2:
      shift[2] = 1;
      break;
    case 3:
      shift[0] = 1;
      break;
    case 4:
      shift[1] = 1;
      break;
    case 5:
      shift[0] = shift[2] = 1;
      break;
    case 6:
      shift[0] = shift[1] = 1;
      break;
    case 7:
      shift[1] = shift[2] = 1;
      break;
    // Code 8 replaces the given permutation with a drawn one; code 9 draws each byte's halving
    // separately, three draws in all.
    case 8:
      permutation = random.Next() % 6;
      break;
    case 9:
      shift[0] = random.Next() % 2 != 0 ? 1 : 0;
      shift[1] = random.Next() % 2 != 0 ? 1 : 0;
      shift[2] = random.Next() % 2 != 0 ? 1 : 0;
      break;
    case 10:
      shift[0] = shift[1] = shift[2] = 1;
      break;
    default:
      break;
  }
  // A negative permutation fails this unsigned test too; the draws made above are spent even when
  // nothing is written.
  if (static_cast<uint32_t>(permutation) > 5) return;
  ByteArrangement arrangement{};
  // Output byte k takes source byte kByteOrders[permutation][k], shifted right by shift[k].
  for (int k = 0; k < 3; ++k) {
    arrangement.source[k] = kByteOrders[permutation][k];
    arrangement.shift[k] = shift[k];
  }
  WriteRectArranged(frame, buffer, x, y, w, h, arrangement);
}

}  // namespace ff
