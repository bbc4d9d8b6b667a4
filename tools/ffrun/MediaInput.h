// The input stage: one file (or standard input) demuxed and its video decoded once, each
// picture turned upright and converted to the effects' rgb24 pixels with the input's own colour
// matrix and range. The packets of its other streams are kept for an output that carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Image.h"
#include "Media.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

namespace ffrun {

// One input file (or "-" for standard input) with a video stream.
class MediaInput {
 public:
  MediaInput(const std::string& path, std::optional<Size> resize);
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // The next frame, upright and at the chosen size, and its timestamp in TimeBase() counted
  // from the start of the file, later than the one before. False at the end; throws Failure when
  // the file cannot be read.
  bool Read(Image& frame);
  // The pictures left out so far because the decoder could not make them.
  int64_t DamagedFrames() const { return damagedFrames; }
  // The pictures the decoder made of damaged data, patched from their neighbours.
  int64_t PatchedFrames() const;
  // What the demuxer last said of damage while reading (a file cut short...), or nothing.
  std::string ReportedDamage() const;
  int64_t LastTimestamp() const { return lastTimestamp; }
  // Stops decoding video: the other streams are kept up to the end of the last frame read.
  void StopAfterLastFrame();

  Size FrameSize() const { return size; }
  std::optional<int64_t> FrameCount() const { return frameCount; }
  bool FrameCountExact() const { return frameCountExact; }
  Ratio FrameRate() const { return frameRate; }
  Ratio TimeBase() const { return timeBase; }
  Ratio SampleAspect() const { return sampleAspect; }
  ColourTags Colour() const { return colour; }
  int FieldOrder() const;
  int PixelFormat() const;
  const std::string& Name() const { return shownName; }
  AVFormatContext* Format() const { return format; }
  int VideoStream() const { return videoIndex; }
  // A single picture (a WebP, a TIFF, a PNG on standard input), not a clip.
  bool IsPicture() const;
  // Whether the pictures carry transparency, which the effects' RGB frames leave out.
  bool HasTransparency() const;
  // The number of streams besides the processed video, and whether one is audio.
  int OtherStreams() const;
  bool HasAudio() const;

  // Packets of the other streams read so far, their timestamps counted from the start of the
  // file. The ones up to (not including) the given time in seconds, or all at the end.
  Packets TakeOthers(std::optional<double> before);
  // Whether packets of the other streams are kept for an output (else dropped as read).
  void KeepOthers(bool keep);
  bool KeepsOthers() const { return keepingOthers; }

 private:
  void Open(const std::string& path, std::optional<Size> resize);
  void Release();
  bool ReadPacket();
  // Converts the decoder's picture, whose pixel format it renames, into the frame.
  void Convert(AVFrame* decoded, Image& frame);
  double PacketSeconds(const AVPacket* packet) const;
  // A stream's start, in its time base, from which its timestamps are counted.
  int64_t StartOffset(int stream) const;

  std::string shownName;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVFrame* decoded = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int videoIndex = -1;
  Size size, decodedSize;
  int rotation = 0;  // clockwise degrees to turn the decoded pictures
  std::optional<int64_t> frameCount;
  bool frameCountExact = false;
  Ratio frameRate, timeBase, sampleAspect;
  ColourTags colour;
  int64_t lastTimestamp = 0, lastDuration = 0, damagedFrames = 0, patchedFrames = 0;
  // The decoders' reports of patched pictures counted before this input was opened.
  int64_t concealedBefore = 0;
  bool anyFrameRead = false;
  static constexpr int kMostErrorsWhileDraining = 64;
  int errorsWhileDraining = 0;
  bool endOfFile = false, draining = false, stopped = false, keepingOthers = false;
  std::optional<double> cut;
  Packets others;
  Image turning;  // the picture before it is turned upright
  int scalerDetails = -1;
  // What the converter was set up for: the decoded pictures' size, pixels and the flags.
  struct ScalerKey {
    int width = 0, height = 0, pixels = -1, flags = 0;
    bool operator!=(const ScalerKey& other) const {
      return width != other.width || height != other.height || pixels != other.pixels ||
             flags != other.flags;
    }
  } scalerKey;
};

}  // namespace ffrun
