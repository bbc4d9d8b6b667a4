// The choice of formats for a video output: the containers ffrun writes, the encoder each uses
// and the pixels it is given, and whether a container takes a stream of the input as it is.
#pragma once

#include <string>

#include "Libav.h"

namespace ffrun {

struct FormatInfo {
  const char* extension;
  const char* videoCodec;  // the usual encoder
  const char* audioCodec;  // encoder for audio the container cannot hold as it is; null: none
  bool evenSides;          // the usual encoder takes only even sides in 4:2:0
};
// Null for a format ffrun does not write as video.
const FormatInfo* FindFormat(const std::string& name);

// The encoder a format and the command line's choices name, and the pixels it is given.
struct VideoCodecChoice {
  const AVCodec* codec = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
  std::string name;
};
// Throws UsageError for an encoder or pixel format that cannot be used.
VideoCodecChoice ChooseVideoCodec(const FormatInfo& format, const EncoderChoice& encoder,
                                  int inputPixels);
// --encoder-option pixel_format or pix_fmt, which ffrun takes itself.
bool IsPixelFormatOption(const std::string& key);

// Whether the muxer takes a copy of the stream: its codec tables say so for most, but some
// refuse a codec only when they write their header (Opus and FLAC in QuickTime, FLAC in MP4 in
// ffmpeg 5.1), so a header is written for the stream alone, into memory.
bool MuxerTakes(const AVOutputFormat* muxer, const AVStream* stream);

}  // namespace ffrun
