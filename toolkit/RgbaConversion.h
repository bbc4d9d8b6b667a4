// Conversions between 32-bit RGBA frames (four bytes a pixel: R, G, B, A) and the 24-bit frames
// the effects work on (R, G, B). Each is one pass over the frame, 16 pixels a step with SSSE3
// where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ff {

// The first three bytes of each RGBA pixel, packed.
void RgbFromRgba(const uint8_t* rgba, uint8_t* rgb, std::size_t pixels);

// RGBA pixels whose colour bytes come from `rgb` and whose alpha comes from the same pixel of
// `alphaSource`, which may be `rgba` itself.
void RgbaFromRgb(const uint8_t* rgb, const uint8_t* alphaSource, uint8_t* rgba, std::size_t pixels);

}  // namespace ff
