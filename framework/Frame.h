// A frame as an effect sees it: rows of `width` pixels packed one after another from row 0, each
// pixel `pixelBytes` bytes. The first three bytes of a pixel are its colour; a four-byte pixel's
// last byte belongs to the host (its alpha) and no effect reads or writes it, so it stays with the
// place in the frame rather than with the colour that moves there. The geometry is the
// instance's, already checked by EffectBase: both sides are 0 or more and the whole frame is
// addressable with 32-bit offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ff {

// The colour bytes of a pixel, and the size of a pixel in packed runs and rectangle buffers.
constexpr int32_t kColourBytes = 3;
constexpr int32_t kPaddedPixelBytes = 4;

struct Frame {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t pixelBytes = kColourBytes;  // 3, or 4 with the host's byte last

  bool Packed() const { return pixelBytes == kColourBytes; }
  std::ptrdiff_t RowBytes() const { return static_cast<std::ptrdiff_t>(width) * pixelBytes; }
  std::size_t Bytes() const { return static_cast<std::size_t>(RowBytes()) * height; }
  std::size_t PixelCount() const { return static_cast<std::size_t>(width) * height; }
  uint8_t* Row(int32_t y) const { return pixels + y * RowBytes(); }
  uint8_t* PixelAt(int32_t x, int32_t y) const {
    return Row(y) + static_cast<std::ptrdiff_t>(x) * pixelBytes;
  }
};

}  // namespace ff
