// A copy of whole buffers that the framework and the effects share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ff {

// Copies `bytes` bytes between buffers that do not overlap, as memcpy does, but with plain vector
// loads and stores: the library's string-instruction copy, which it takes for copies of a few
// kilobytes to a few hundred, goes several times slower on some processors at some distances
// between the buffers.
void CopyBytes(uint8_t* to, const uint8_t* from, std::size_t bytes);

}  // namespace ff
