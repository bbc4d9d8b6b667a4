// Runs of consecutive frame pixels, three or four bytes each (see Frame), read, written and moved
// by their colour bytes alone: the last byte of a four-byte pixel is never read into a packed run
// nor written. A packed run is three bytes a pixel, as rectangle buffers are, so that every
// operation on pixels can work on packed runs and reach four-byte frames through these. The
// four-byte forms go up to 32 pixels a step with AVX2 and 4 to 16 with SSSE3 where the processor
// has them, and with SSSE3's forms in the WebAssembly build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ByteCopy.h"
#include "Frame.h"
#include "RectOps.h"

namespace ff {

// The colours of a run into a packed run.
void ReadColours(uint8_t* packed, const uint8_t* run, std::size_t pixels, int32_t pixelBytes);

// A packed run's colours into a run; the pixels' last bytes stay as they are.
void WriteColours(uint8_t* run, const uint8_t* packed, std::size_t pixels, int32_t pixelBytes);

// The colours of one run into another, with the outcome of reading them all before writing any,
// even where the two runs overlap.
void MoveColours(uint8_t* to, const uint8_t* from, std::size_t pixels, int32_t pixelBytes);

// Exchanges the colours of two runs that do not overlap.
void SwapColours(uint8_t* first, uint8_t* second, std::size_t pixels, int32_t pixelBytes);

// Writes the colours of one run to another through the arrangement, where a shift of 8 or more
// leaves 0. The runs are the same or do not overlap. The last bytes of four-byte pixels come from
// the run `lastBytes` where one is given (it may be any run but `from`'s overlap), else they stay.
void ArrangeColours(uint8_t* to, const uint8_t* from, std::size_t pixels,
                    const ByteArrangement& arrangement, int32_t pixelBytes,
                    const uint8_t* lastBytes = nullptr);

// The most pixels to stage in a packed copy on the stack: it stays in the first-level cache.
constexpr std::size_t kStagedPixels = 512;

}  // namespace ff
