// What reading and writing video share of the libraries ffmpeg is made of: their messages,
// frames and packets that free themselves, and the settings every colour conversion uses.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

#include "Media.h"

namespace ffrun {

// Keeps libav's error lines for the messages that name no reason; once for the process.
void SetUpLibav();
// The pictures video decoders have patched with their error concealment so far, in the process.
int64_t ConcealedPictures();
// What a demuxer last said of damage in the data it reads (a file cut short...), or nothing.
std::string LastDemuxerComplaint();
void ForgetDemuxerComplaint();
// For failures that are expected and no one's, such as a trial write.
void ForgetLibavMessage();

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePointer = std::unique_ptr<AVFrame, FrameFree>;
FramePointer NewFrame();
PacketPointer NewPacket();

inline AVRational Av(Ratio ratio) {
  return {ratio.num, ratio.den};
}
inline Ratio Of(AVRational ratio) {
  return {ratio.num, ratio.den};
}

// As ffmpeg's own conversions: bicubic, with swscale's fast paths for pictures of one size.
constexpr int kScaling = SWS_BICUBIC;
bool IsRgb(AVPixelFormat pixels);
// The deprecated full-range formats as their plain ones, so that swscale takes the range from
// the colour details.
AVPixelFormat Unjpeg(AVPixelFormat format, bool& fullRange);
// swscale's matrices are numbered as AVColorSpace; unknown ones convert as BT.601, as ffmpeg's.
const int* MatrixCoefficients(int matrix);

// A swscale conversion that cuts each picture into slices its own threads convert at once, as
// ffmpeg's scale filter does; null when swscale cannot convert between the two.
SwsContext* NewScaler(int fromWidth, int fromHeight, AVPixelFormat from, int toWidth, int toHeight,
                      AVPixelFormat to, int flags);
// A frame over pixels the caller owns (one packed plane), for swscale to read or fill.
FramePointer FrameOver(uint8_t* pixels, int width, int height, AVPixelFormat format);
// Converts the whole picture; throws Failure when swscale cannot.
void Scale(SwsContext* scaler, const AVFrame* from, AVFrame* to);

// A stream's tags without those that describe the old file (its length, its writer...).
void CopyStreamTags(AVDictionary** to, AVDictionary* from);
// "audio stream 1 (aac)", "timecode track (stream 2)".
std::string StreamName(const AVFormatContext* format, int index);

}  // namespace ffrun
