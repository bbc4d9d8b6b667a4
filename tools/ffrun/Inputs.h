// Where the frames of a render come from: the test card, a still (the same picture for every
// frame), a numbered sequence of stills or a video that ffmpeg reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Frame.h"
#include "Image.h"
#include "Media.h"
#include "Outputs.h"

namespace ffrun {

class MediaInput;
struct ApplyOptions;

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame's picture, timestamp and the other streams' packets before it.
  virtual bool Next(Frame& frame) = 0;
  // After the last frame: the rest of the other streams that an output keeps.
  virtual Packets Rest() { return {}; }
  Size size;
  std::optional<int64_t> total;
  bool totalExact = true;
  // What a video output keeps of the input; a still's clip plays at 30 frames a second.
  Ratio frameRate{30, 1};
  Ratio sampleAspect;
  MediaInput* media = nullptr;
  InputFiles files;
};

// The source the options name (the test card when there is no input); a still makes a clip of
// --frames frames, or of one frame for a still output. Notes of what it leaves out go to notes.
std::unique_ptr<FrameSource> OpenSource(const ApplyOptions& options, const std::string& input,
                                        bool stillOutput, std::vector<std::string>& notes);

}  // namespace ffrun
