#include "Inputs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Failure.h"
#include "MediaInput.h"
#include "Render.h"
#include "SequencePattern.h"
#include "TestCard.h"

namespace ffrun {
namespace {

constexpr Size kTestCardSize{640, 360};
// Frames rendered from a still into a clip when --frames is not given.
constexpr int64_t kClipFrames = 60;

class StillSource : public FrameSource {
 public:
  StillSource(Image picture, int64_t count) : picture(std::move(picture)) {
    size = this->picture.size;
    total = count;
  }
  bool Next(Frame& frame) override {
    if (given == *total) return false;
    ++given;
    frame.picture = picture;
    return true;
  }

 private:
  Image picture;
  int64_t given = 0;
};

std::string TransparencyNote(const std::string& input) {
  return "the transparency of " + input + " is left out: effects and outputs take RGB pictures";
}

// The numbered stills of a sequence, read as ffmpeg reads one: from the start number given,
// else the first of 0 to 4 that exists, up to the first number missing. Each is read as any
// still is; all must have the size of the first unless --size scales them.
class SequenceSource : public FrameSource {
 public:
  SequenceSource(const std::string& path, const ApplyOptions& options,
                 std::vector<std::string>& notes)
      : path(path),
        pattern(path, "input"),
        resize(options.size),
        frameLimit(options.frames),
        notes(notes) {
    if (!IsStillName(path))
      throw Failure("a numbered sequence " + path + " must be " + kStillExtensions);
    number = FirstNumber(options.startNumber);
    for (int64_t next = number; Exists(next); ++next) files.Add(pattern.Name(next));
    size = resize.value_or(Read(pattern.Name(number)).size);
    total = frameLimit;
    totalExact = false;
  }
  bool Next(Frame& frame) override {
    if (frameLimit && given == *frameLimit) return false;
    if (!Exists(number)) {
      NoteFramesAfterGap();
      return false;
    }
    const std::string name = pattern.Name(number);
    frame.picture = Read(name);
    const Size read = frame.picture.size;
    if (read.width != size.width || read.height != size.height)
      throw Failure(name + " is " + SizeText(read) + ", not " + SizeText(size) +
                    " as the sequence began (--size scales every frame to one size)");
    ++given;
    ++number;
    return true;
  }

 private:
  // How far past a missing number later frames are looked for, to say they are left out.
  static constexpr int64_t kGapSearch = 1000;
  // As ffmpeg, a sequence may start at any of the first five numbers.
  static constexpr int64_t kStartSearch = 5;

  bool Exists(int64_t at) const { return access(pattern.Name(at).c_str(), F_OK) == 0; }
  int64_t FirstNumber(std::optional<int64_t> given) const {
    if (given) {
      if (!Exists(*given))
        throw Failure("no file of the input sequence " + path + " (--start-number " +
                      std::to_string(*given) + ": looked for " + pattern.Name(*given) + ")");
      return *given;
    }
    for (int64_t first = 0; first < kStartSearch; ++first)
      if (Exists(first)) return first;
    throw Failure("no file of the input sequence " + path + " (looked for " + pattern.Name(0) +
                  " to " + pattern.Name(kStartSearch - 1) + "; --start-number names another)");
  }
  void NoteFramesAfterGap() {
    for (int64_t later = number + 1; later <= number + kGapSearch; ++later) {
      if (!Exists(later)) continue;
      notes.push_back("the input sequence " + path + " stops where " + pattern.Name(number) +
                      " is missing: " + pattern.Name(later) +
                      " and the frames after it are left out (as ffmpeg reads a sequence)");
      return;
    }
  }
  Image Read(const std::string& name) {
    Image frame;
    StillNotes still;
    if (!TryReadStill(name, frame, &still))
      throw Failure("input " + name + " is no picture ffrun reads");
    if (still.alphaDropped && !transparencyNoted) {
      notes.push_back(TransparencyNote(path));
      transparencyNoted = true;
    }
    return resize ? Resized(frame, *resize) : frame;
  }
  std::string path;
  SequencePattern pattern;
  std::optional<Size> resize;
  std::optional<int64_t> frameLimit;
  std::vector<std::string>& notes;
  bool transparencyNoted = false;
  int64_t number = 0, given = 0;
};

// A clip, or a single picture that ffmpeg reads (a WebP, a TIFF, a PNG on standard input),
// which makes a clip of stillFrames as every still does.
class VideoSource : public FrameSource {
 public:
  VideoSource(const std::string& path, std::optional<Size> resize,
              std::optional<int64_t> frameLimit, int64_t stillFrames,
              std::vector<std::string>& notes)
      : input(path, resize), frameLimit(frameLimit) {
    size = input.FrameSize();
    sampleAspect = input.SampleAspect();
    if (input.HasTransparency()) notes.push_back(TransparencyNote(input.Name()));
    if (input.IsPicture()) {
      total = this->frameLimit = stillFrames;
      return;
    }
    total = input.FrameCount();
    totalExact = input.FrameCountExact();
    if (frameLimit && (!total || *total > *frameLimit)) {
      total = frameLimit;
      totalExact = true;
    }
    frameRate = input.FrameRate();
    media = &input;
  }
  bool Next(Frame& frame) override {
    if (frameLimit && given == *frameLimit) {
      input.StopAfterLastFrame();
      return false;
    }
    if (media == nullptr && given > 0) {
      frame.picture = picture;
    } else {
      if (!input.Read(frame.picture)) return false;
      if (media == nullptr) picture = frame.picture;
    }
    frame.timestamp = input.LastTimestamp();
    // Taken as the frame is read, so that what goes with each frame does not depend on how far
    // ahead of the output the reading is.
    if (input.KeepsOthers())
      frame.others =
          input.TakeOthers(static_cast<double>(frame.timestamp) * input.TimeBase().Value());
    ++given;
    return true;
  }
  Packets Rest() override {
    return input.KeepsOthers() ? input.TakeOthers(std::nullopt) : Packets();
  }

 private:
  MediaInput input;
  std::optional<int64_t> frameLimit;
  Image picture;  // of a single picture, given again for every frame
  int64_t given = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenSource(const ApplyOptions& options, const std::string& input,
                                        bool stillOutput, std::vector<std::string>& notes) {
  const int64_t stillFrames = options.frames.value_or(stillOutput ? 1 : kClipFrames);
  if (input.empty())
    return std::make_unique<StillSource>(TestCard(options.size.value_or(kTestCardSize)),
                                         stillFrames);
  if (input == "-")
    return std::make_unique<VideoSource>(input, options.size, options.frames, stillFrames, notes);
  const bool exists = access(input.c_str(), F_OK) == 0;
  if (!exists && SequencePattern::IsPattern(input))
    return std::make_unique<SequenceSource>(input, options, notes);
  if (access(input.c_str(), R_OK) != 0)
    throw Failure("cannot read input " + input + ": " + std::strerror(errno));
  Image picture;
  StillNotes still;
  if (TryReadStill(input, picture, &still)) {
    if (still.alphaDropped) notes.push_back(TransparencyNote(input));
    // Shown upright, as the video path turns a clip filmed on its side.
    picture = Oriented(picture, still.orientation);
    Ratio aspect;
    if (still.aspectNum > 0 && !options.size) {
      aspect = {static_cast<int>(std::min<uint32_t>(still.aspectNum, INT32_MAX)),
                static_cast<int>(std::min<uint32_t>(still.aspectDen, INT32_MAX))};
      if (still.orientation >= 5) std::swap(aspect.num, aspect.den);
      if (stillOutput || SequencePattern::IsPattern(options.output))
        notes.push_back("the pixels of " + input + " are not square (" + RatioText(aspect, ':') +
                        "); " + options.output +
                        " keeps them as they are, untagged (a video output keeps the aspect)");
    }
    if (options.size) picture = Resized(picture, *options.size);
    auto source = std::make_unique<StillSource>(std::move(picture), stillFrames);
    source->sampleAspect = aspect;
    source->files.Add(input);
    return source;
  }
  auto source =
      std::make_unique<VideoSource>(input, options.size, options.frames, stillFrames, notes);
  source->files.Add(input);
  return source;
}

}  // namespace ffrun
