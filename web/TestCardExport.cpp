// The page's test card: ffrun's own, so that the page and ffrun start from the same picture.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>

#include "TestCard.h"

extern "C" {

// Draws ffrun's test card of width x height into `pixels`, RGBA with opaque alpha.
EMSCRIPTEN_KEEPALIVE void glitch_test_card(unsigned width, unsigned height, uint8_t* pixels) {
  if (pixels == nullptr) return;
  const ffrun::Image card = ffrun::DrawTestCard({width, height});
  const std::size_t count = std::size_t{width} * height;
  for (std::size_t i = 0; i < count; ++i) {
    pixels[i * 4] = card.pixels[i * 3];
    pixels[i * 4 + 1] = card.pixels[i * 3 + 1];
    pixels[i * 4 + 2] = card.pixels[i * 3 + 2];
    pixels[i * 4 + 3] = 255;
  }
}

}  // extern "C"
