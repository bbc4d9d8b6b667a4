// Conversions between 32-bit RGBA frames (four bytes a pixel: R, G, B, A) and the 24-bit frames
// the effects work on (R, G, B), with the alpha bytes kept aside in a plane of their own. Each is
// one pass over the frame, 16 pixels a step with SSSE3 where the processor has it.
//
// Both work in place as well: the 24-bit frame may start where the RGBA frame starts, so that an
// effect can render in the host's output frame itself. Keeping the passes within the host's
// frames and one small alpha plane keeps a 1080p frame's work in the processor's cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ff {

// The first three bytes of each RGBA pixel into `rgb`, packed, and the fourth into `alpha`.
// `rgb` may be `rgba` itself.
void SplitRgba(const uint8_t* rgba, uint8_t* rgb, uint8_t* alpha, std::size_t pixels);

// RGBA pixels from the colour bytes of `rgb` and the alpha bytes of `alpha`. `rgb` may be `rgba`
// itself.
void MergeRgba(const uint8_t* rgb, const uint8_t* alpha, uint8_t* rgba, std::size_t pixels);

}  // namespace ff
