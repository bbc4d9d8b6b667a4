// The page's test card: the pack's own, so that the page and ffrun start from the same picture.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "TestCard.h"

extern "C" {

// Draws the test card of width x height into `pixels`, RGBA with opaque alpha.
EMSCRIPTEN_KEEPALIVE void glitch_test_card(unsigned width, unsigned height, uint8_t* pixels) {
  if (pixels == nullptr) return;
  const std::vector<uint8_t> card = testcard::DrawRgba(width, height);
  std::copy(card.begin(), card.end(), pixels);
}

}  // extern "C"
