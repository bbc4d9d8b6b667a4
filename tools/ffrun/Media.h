// Video in and out through the libraries ffmpeg is made of (libavformat, libavcodec, libswscale,
// libavfilter and libavutil), in the ffrun process, as stages: the input (MediaInput.h), the
// video output (MediaOutput.h), the input's other streams (OtherStreams.h), the filter graph
// (FilterGraph.h) and the choice of formats (Formats.h). This header holds what they and their
// callers share: rates, colour tags, the encoder choices and the formats ffrun writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"

struct AVPacket;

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
  class MediaInput* others = nullptr;
  EncoderChoice encoder;
  std::string
      format;  // the output's format name (an extension: mp4, mkv...); from the name when empty
};

// The last message libav logged at error level, for failures that name no reason.
std::string LastLibavMessage();
std::string LibavError(int error);

}  // namespace ffrun
