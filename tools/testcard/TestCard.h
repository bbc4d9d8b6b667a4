// The pack's one test card: colour bars, a grey ramp, a hue ramp, a dark region and fine detail,
// drawn at any size so that every effect shows what it does without any file. ffrun, the page,
// the benchmarks and the host tests all show the effects this picture.
#pragma once

#include <cstdint>
#include <vector>

namespace testcard {

// The card as packed RGB rows (three bytes a pixel), top row first.
std::vector<uint8_t> DrawRgb(uint32_t width, uint32_t height);
// The card as packed RGBA rows with opaque alpha: the bytes R, G, B, A in memory.
std::vector<uint8_t> DrawRgba(uint32_t width, uint32_t height);

}  // namespace testcard
