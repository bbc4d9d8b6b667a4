// Video in and out through the libraries ffmpeg is made of (libavformat, libavcodec, libswscale,
// libavfilter and libavutil), in the ffrun process: the input is demuxed and decoded once, its
// frames converted to the effects' rgb24 pixels with the input's own colour matrix and range,
// and converted back with the same matrix, encoded and muxed with each frame's own timestamp.
// Every other stream of the input is copied where the output's container takes it, else
// converted (audio, text subtitles) or left out with a note.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;
struct AVFilterContext;

namespace ffrun {

struct PacketFree {
  void operator()(AVPacket* packet) const;
};
using PacketPointer = std::unique_ptr<AVPacket, PacketFree>;
// Packets of the input's streams besides the video, in the order they were read.
using Packets = std::vector<PacketPointer>;

// An exact rational, as libavutil's AVRational.
struct Ratio {
  int num = 0, den = 1;
  bool Known() const { return num > 0 && den > 0; }
  double Value() const { return den != 0 ? static_cast<double>(num) / den : 0.0; }
  bool operator==(const Ratio& other) const {
    return int64_t{num} * other.den == int64_t{other.num} * den;
  }
  bool operator!=(const Ratio& other) const { return !(*this == other); }
};
std::string RatioText(Ratio ratio, char separator = '/');
// "30", "30000/1001", "29.97" as an exact rational; throws UsageError for anything else.
Ratio ParseRate(const std::string& text, const std::string& option);

// The colour tags of a stream, as libavutil numbers them (AVColorPrimaries and so on).
struct ColourTags {
  int primaries = 2, transfer = 2, matrix = 2, range = 0;  // unspecified
};

// Encoder and muxer choices of the command line.
struct EncoderChoice {
  std::string codec;       // empty: the container's usual one (libx264 for .mp4)
  std::optional<int> crf;  // --crf; 0 is lossless
  std::string preset;      // --preset
  std::vector<std::pair<std::string, std::string>> options;  // --encoder-option key=value
};

// The video extensions ffrun writes and, for -o -, the --format names.
bool IsVideoName(const std::string& path);
std::string VideoExtensions();
bool IsVideoFormat(const std::string& format);
// The frame size written: 4:2:0 video needs even sides and gets them by repeating the last
// column or row. inputPixels is the input video's AVPixelFormat, or -1 for none.
Size EncodedSize(const std::string& format, Size size, const EncoderChoice& encoder,
                 int inputPixels);
// The pixel format written (yuv420p, yuv420p10le...): the encoder option pixel_format when given,
// else the input's depth and chroma where the encoder takes them, else 4:2:0.
std::string EncodedPixels(const std::string& format, const EncoderChoice& encoder, int inputPixels);
// The bits of each colour sample of a pixel format (an AVPixelFormat or its name), 8 for most.
int PixelDepth(int pixels);
int PixelDepth(const std::string& pixels);

class MediaInput;

// What a video output keeps of its input besides the frames.
struct VideoSettings {
  Ratio frameRate{30, 1};
  // The timestamps the frames come with: in this time base when the input's clock is used,
  // else frame numbers at frameRate.
  bool inputClock = false;
  Ratio timeBase{1, 30};
  Ratio sampleAspect;  // unknown: square pixels
  ColourTags colour;
  int inputPixels = -1;  // the input video's AVPixelFormat, -1 for none
  int fieldOrder = 0;    // an AVFieldOrder: unknown, progressive or which field comes first
  // The input whose other streams (audio, subtitles...) are carried over; null for none.
  MediaInput* others = nullptr;
  EncoderChoice encoder;
  std::string
      format;  // the output's format name (an extension: mp4, mkv...); from the name when empty
};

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
  int64_t PatchedFrames() const { return patchedFrames; }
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
  int64_t StartOffset(int stream) const;
  // Whether packets of the other streams are kept for an output (else dropped as read).
  void KeepOthers(bool keep);
  bool KeepsOthers() const { return keepingOthers; }

 private:
  void Open(const std::string& path, std::optional<Size> resize);
  void Release();
  bool ReadPacket();
  void Convert(const AVFrame* decoded, Image& frame);
  double PacketSeconds(const AVPacket* packet) const;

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
  bool anyFrameRead = false;
  static constexpr int kMostErrorsWhileDraining = 64;
  int errorsWhileDraining = 0;
  bool endOfFile = false, draining = false, stopped = false, keepingOthers = false;
  std::optional<double> cut;
  Packets others;
  Image turning;  // the picture before it is turned upright
  int scalerDetails = -1;
};

// One video output, written to path (a file, or "-" for standard output) in the format of
// settings.format.
class MediaOutput {
 public:
  MediaOutput(const std::string& path, const std::string& shownPath, Size size,
              const VideoSettings& settings, std::vector<std::string>& notes);
  ~MediaOutput();
  MediaOutput(const MediaOutput&) = delete;
  MediaOutput& operator=(const MediaOutput&) = delete;
  // A frame at its timestamp, and the packets of the input's other streams that come before it.
  void Write(const Image& frame, int64_t timestamp, Packets others = {});
  // Flushes the encoders, writes the rest of the other streams and the trailer and closes the
  // file, checking each; throws OutputFailure when any fails.
  void Finish(Packets rest = {});
  // Frames the encoder still holds, for the progress line's estimate.
  int64_t Pending() const { return sent - received; }

 private:
  struct Other;
  void Open(std::vector<std::string>& notes);
  void Release();
  [[noreturn]] void Fail(const std::string& what, int error);
  void SetUpVideo(Size size);
  void SetUpOthers(std::vector<std::string>& notes);
  void EncodeVideo(AVFrame* frame);
  void WriteOthers(Packets packets);
  void WritePacket(AVPacket* packet);
  void DecodeSound(Other& stream, const AVPacket* packet);
  void EncodeSound(Other& stream, bool ending);
  void WriteSoundPackets(Other& stream);
  void SpoolForGif(AVFrame* frame);
  void MapSpooledFramesToPalette();
  void EncodeFilteredFrames(AVFilterContext* sink);

  std::string path, shownPath;
  VideoSettings settings;
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  int videoIndex = 0;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  struct Graph;
  struct GifPasses;
  std::unique_ptr<GifPasses> gif;
  std::vector<std::unique_ptr<Other>> otherStreams;  // by input stream index
  Size size, encodedSize;
  int64_t lastTimestamp = INT64_MIN;
  int64_t sent = 0, received = 0;
  bool headerWritten = false, trailerWritten = false;
};

// The last message libav logged at error level, for failures that name no reason.
std::string LastLibavMessage();
std::string LibavError(int error);

}  // namespace ffrun
