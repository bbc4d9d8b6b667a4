// A render as a pipeline of three threads, as a host plays frames: reading and converting,
// the effects, and converting back and encoding.
#pragma once

#include <cstdint>
#include <functional>

#include "Frame.h"
#include "Inputs.h"
#include "Outputs.h"
#include "Progress.h"

namespace ffrun {

// Reading and converting, the effects and converting and encoding run at once on three
// threads, each stage taking the frames in order: the effects see them one by one on the
// calling thread, as a host plays them. A stage that fails lets the frames before it through and
// stops those after, so that a render fails where and as it would frame by frame. Returns the
// number of frames written.
int64_t RunPipeline(FrameSource& source, const std::function<void(Frame&)>& effects,
                    FrameSink& sink, Progress& progress);

}  // namespace ffrun
