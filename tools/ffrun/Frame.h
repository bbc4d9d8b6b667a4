// A frame as it goes through a render, with what travels along with it.
#pragma once

#include <cstdint>

#include "Image.h"
#include "Media.h"

namespace ffrun {

// A frame on its way from the source through the effects to the output.
struct Frame {
  Image picture;
  int64_t number = 0;
  // Its time in the input video's time base, which a video output keeps.
  int64_t timestamp = 0;
  // The packets of the input's other streams that come before it, for a video output that
  // carries them over.
  Packets others;
};

}  // namespace ffrun
