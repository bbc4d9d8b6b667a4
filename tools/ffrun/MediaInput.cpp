#include "MediaInput.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

#include "Failure.h"
#include "Libav.h"

namespace ffrun {
namespace {

// ffmpeg's words for a failed read. An MP4 or MOV whose index follows its frames needs the end
// of the file first, which a pipe cannot give, and ffmpeg says only that the data is invalid.
Failure CannotRead(const std::string& shownName, int error, bool fromPipe) {
  return Failure("ffmpeg cannot read " + shownName + ": " + LibavError(error) +
                 (fromPipe && error == AVERROR_INVALIDDATA
                      ? " (an MP4 or MOV needs its index at the start to be read from a pipe: "
                        "give the file with -i, or write it with -movflags faststart)"
                      : ""));
}

int ClockwiseRotation(const AVStream* stream) {
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return 0;
  double theta = -std::round(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  const int degrees = static_cast<int>(theta);
  return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

void Rotate(const Image& in, Image& out, int degrees) {
  const uint32_t w = in.size.width, h = in.size.height;
  out = Image(degrees == 180 ? in.size : Size{h, w});
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t ox = x, oy = y;
      if (degrees == 90) {
        ox = h - 1 - y;
        oy = x;
      } else if (degrees == 270) {
        ox = y;
        oy = w - 1 - x;
      } else {
        ox = w - 1 - x;
        oy = h - 1 - y;
      }
      const uint8_t* from = in.pixels.data() + (std::size_t{y} * w + x) * 3;
      std::copy_n(from, 3, out.PixelAt(ox, oy));
    }
}

}  // namespace

MediaInput::MediaInput(const std::string& path, std::optional<Size> resize)
    : shownName(path == "-" ? "standard input" : path) {
  try {
    Open(path, resize);
  } catch (...) {
    Release();
    throw;
  }
}

void MediaInput::Open(const std::string& path, std::optional<Size> resize) {
  SetUpLibav();
  ForgetDemuxerComplaint();
  concealedBefore = ConcealedPictures();
  const std::string url = path == "-" ? "pipe:0" : "file:" + path;
  int error = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (error < 0) throw CannotRead(shownName, error, path == "-");
  error = avformat_find_stream_info(format, nullptr);
  if (error < 0) throw CannotRead(shownName, error, path == "-");
  const AVCodec* codec = nullptr;
  videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (videoIndex == AVERROR_DECODER_NOT_FOUND)
    throw Failure("ffmpeg has no decoder for the video of " + shownName);
  if (videoIndex < 0) throw Failure(shownName + " has no video stream or picture that ffrun reads");
  AVStream* stream = format->streams[videoIndex];
  const AVCodecParameters* parameters = stream->codecpar;
  if (codec == nullptr)
    throw Failure("ffmpeg has no decoder for the " +
                  std::string(avcodec_get_name(parameters->codec_id)) + " video of " + shownName);
  if (parameters->width <= 0 || parameters->height <= 0)
    throw Failure(shownName + " has no video stream or picture that ffrun reads");
  decoder = avcodec_alloc_context3(codec);
  packet = av_packet_alloc();
  decoded = av_frame_alloc();
  if (decoder == nullptr || packet == nullptr || decoded == nullptr) throw std::bad_alloc();
  avcodec_parameters_to_context(decoder, parameters);
  decoder->pkt_timebase = stream->time_base;
  decoder->thread_count = 0;
  error = avcodec_open2(decoder, codec, nullptr);
  if (error < 0) throw Failure("ffmpeg cannot decode " + shownName + ": " + LibavError(error));

  decodedSize = {static_cast<uint32_t>(parameters->width),
                 static_cast<uint32_t>(parameters->height)};
  rotation = ClockwiseRotation(stream);
  const bool turned = rotation % 180 == 90;
  const Size upright = turned ? Size{decodedSize.height, decodedSize.width} : decodedSize;
  size = resize.value_or(upright);
  CheckFrameSize(size);
  // Pixels scaled to a size of the user's choice are square.
  AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
  if (!resize && aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
    sampleAspect = turned ? Ratio{aspect.den, aspect.num} : Of(aspect);
  for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
    if (!frameRate.Known() && rate.num > 0 && rate.den > 0 && av_q2d(rate) < 1000)
      frameRate = Of(rate);
  if (!frameRate.Known()) frameRate = {25, 1};
  timeBase = Of(stream->time_base);
  if (stream->nb_frames > 0) {
    frameCount = stream->nb_frames;
    frameCountExact = true;
  } else {
    double seconds = 0;
    if (stream->duration > 0)
      seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration > 0)
      seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    if (seconds > 0) frameCount = std::max<int64_t>(1, std::llround(seconds * frameRate.Value()));
  }
  colour.primaries = parameters->color_primaries;
  colour.transfer = parameters->color_trc;
  colour.matrix = parameters->color_space;
  colour.range = parameters->color_range;
  bool fullRange = false;
  Unjpeg(static_cast<AVPixelFormat>(parameters->format), fullRange);
  if (fullRange && colour.range == AVCOL_RANGE_UNSPECIFIED) colour.range = AVCOL_RANGE_JPEG;
}

MediaInput::~MediaInput() {
  Release();
}

void MediaInput::Release() {
  others.clear();
  sws_freeContext(scaler);
  scaler = nullptr;
  av_frame_free(&decoded);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}

int MediaInput::OtherStreams() const {
  return static_cast<int>(format->nb_streams) - 1;
}

bool MediaInput::HasAudio() const {
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != videoIndex &&
        format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      return true;
  return false;
}

int64_t MediaInput::StartOffset(int stream) const {
  if (format->start_time == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(format->start_time, av_get_time_base_q(), format->streams[stream]->time_base);
}

double MediaInput::PacketSeconds(const AVPacket* other) const {
  const int64_t time = other->pts != AV_NOPTS_VALUE ? other->pts : other->dts;
  if (time == AV_NOPTS_VALUE) return -1e300;
  return static_cast<double>(time) * av_q2d(format->streams[other->stream_index]->time_base);
}

void MediaInput::KeepOthers(bool keep) {
  keepingOthers = keep;
}

int64_t MediaInput::PatchedFrames() const {
  // The decoder marks a patched picture in its flags, but its frame threads can hand a picture on
  // before the mark is made, so that fewer are marked on a busy machine. Its error concealment's
  // report of each picture is not lost that way.
  return std::max(patchedFrames, ConcealedPictures() - concealedBefore);
}

std::string MediaInput::ReportedDamage() const {
  return LastDemuxerComplaint();
}

int MediaInput::PixelFormat() const {
  return decoder->pix_fmt;
}

int MediaInput::FieldOrder() const {
  return format->streams[videoIndex]->codecpar->field_order;
}

bool MediaInput::IsPicture() const {
  // ffmpeg reads a picture file through its image2 demuxer, and a picture in a pipe through
  // one named for its codec (png_pipe, webp_pipe...).
  const std::string demuxer = format->iformat->name;
  return demuxer == "image2" ||
         (demuxer.size() > 5 && demuxer.compare(demuxer.size() - 5, 5, "_pipe") == 0);
}

bool MediaInput::HasTransparency() const {
  const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(decoder->pix_fmt);
  return pixels != nullptr && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool MediaInput::ReadPacket() {
  const int error = av_read_frame(format, packet);
  if (error == AVERROR_EOF || (error < 0 && avio_feof(format->pb))) {
    endOfFile = true;
    return false;
  }
  if (error < 0) throw CannotRead(shownName, error, format->pb->seekable == 0);
  if (packet->stream_index == videoIndex) {
    if (!stopped) {
      const int sent = avcodec_send_packet(decoder, packet);
      // A damaged packet is skipped, as ffmpeg skips it; running out of memory is not.
      if (sent == AVERROR(ENOMEM)) throw std::bad_alloc();
    }
    av_packet_unref(packet);
  } else if (keepingOthers) {
    PacketPointer kept = NewPacket();
    av_packet_move_ref(kept.get(), packet);
    const int64_t offset = StartOffset(kept->stream_index);
    if (kept->pts != AV_NOPTS_VALUE) kept->pts -= offset;
    if (kept->dts != AV_NOPTS_VALUE) kept->dts -= offset;
    others.push_back(std::move(kept));
  } else {
    av_packet_unref(packet);
  }
  return true;
}

bool MediaInput::Read(Image& frame) {
  while (!stopped) {
    const int received = avcodec_receive_frame(decoder, decoded);
    if (received == AVERROR_EOF) return false;
    if (received == 0) {
      int64_t time = decoded->best_effort_timestamp;
      if (time == AV_NOPTS_VALUE)
        time = lastTimestamp + std::max<int64_t>(lastDuration, 1);
      else
        time -= StartOffset(videoIndex);
      // Each frame later than the one before, as an encoder takes them.
      if (anyFrameRead && time <= lastTimestamp) time = lastTimestamp + 1;
      anyFrameRead = true;
      lastTimestamp = time;
      lastDuration = decoded->pkt_duration;
      if (decoded->decode_error_flags != 0 || (decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0)
        ++patchedFrames;
      Convert(decoded, frame);
      av_frame_unref(decoded);
      return true;
    }
    if (received == AVERROR(ENOMEM)) throw std::bad_alloc();
    // A picture the decoder cannot make (a damaged or cut-short file) is left out and decoding
    // goes on, as ffmpeg goes on; the caller notes how many were lost. At the end of the file the
    // decoder may still hold good pictures after a damaged one: each error gives one up, and a
    // decoder that kept failing without end is not waited for.
    if (received != AVERROR(EAGAIN)) {
      ++damagedFrames;
      if (draining && ++errorsWhileDraining < kMostErrorsWhileDraining) continue;
    }
    if (draining) return false;
    if (!ReadPacket()) {
      avcodec_send_packet(decoder, nullptr);
      draining = true;
    }
  }
  return false;
}

void MediaInput::Convert(AVFrame* picture, Image& frame) {
  bool fullRange =
      picture->color_range == AVCOL_RANGE_JPEG ||
      (picture->color_range == AVCOL_RANGE_UNSPECIFIED && colour.range == AVCOL_RANGE_JPEG);
  const AVPixelFormat pixels = Unjpeg(static_cast<AVPixelFormat>(picture->format), fullRange);
  const int matrix =
      picture->colorspace != AVCOL_SPC_UNSPECIFIED ? picture->colorspace : colour.matrix;
  const bool turned = rotation % 180 == 90;
  const Size target = turned ? Size{size.height, size.width} : size;
  // swscale's fast paths leave the edges of a picture whose width is not a multiple of 16
  // unconverted: the exact path takes those.
  const int flags =
      picture->width % 16 == 0 && target.width % 16 == 0 ? kScaling : kScaling | SWS_ACCURATE_RND;
  const ScalerKey key{picture->width, picture->height, pixels, flags};
  if (scaler == nullptr || key != scalerKey) {
    sws_freeContext(scaler);
    scaler = NewScaler(picture->width, picture->height, pixels, static_cast<int>(target.width),
                       static_cast<int>(target.height), AV_PIX_FMT_RGB24, flags);
    scalerKey = key;
    scalerDetails = -1;
  }
  if (scaler == nullptr)
    throw Failure(
        "ffmpeg cannot convert the " +
        std::string(av_get_pix_fmt_name(pixels) ? av_get_pix_fmt_name(pixels) : "unknown") +
        " pictures of " + shownName);
  // Setting the details again would set the converter up again: only when they change.
  const int details = matrix * 2 + (fullRange ? 1 : 0);
  if (details != scalerDetails)
    sws_setColorspaceDetails(scaler, MatrixCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  scalerDetails = details;
  // The frame's own pixels are reused from one frame to the next.
  Image& converted = rotation == 0 ? frame : turning;
  if (converted.size.width != target.width || converted.size.height != target.height ||
      converted.pixels.size() != std::size_t{target.width} * target.height * 3)
    converted = Image(target);
  // The decoder's picture, named by the plain pixel format for the deprecated ones.
  picture->format = pixels;
  const FramePointer rgb = FrameOver(converted.pixels.data(), static_cast<int>(target.width),
                                     static_cast<int>(target.height), AV_PIX_FMT_RGB24);
  Scale(scaler, picture, rgb.get());
  if (rotation != 0) Rotate(turning, frame, rotation);
}

void MediaInput::StopAfterLastFrame() {
  if (stopped) return;
  stopped = true;
  const AVStream* stream = format->streams[videoIndex];
  const int64_t frameTicks =
      lastDuration > 0 ? lastDuration : av_rescale_q(1, av_inv_q(Av(frameRate)), stream->time_base);
  cut = static_cast<double>(lastTimestamp + std::max<int64_t>(frameTicks, 1)) *
        av_q2d(stream->time_base);
}

Packets MediaInput::TakeOthers(std::optional<double> before) {
  if (!before) {
    // The end: the rest of the file, or what lies before the cut after the last frame.
    while (!endOfFile) {
      if (!ReadPacket()) break;
      if (cut && !others.empty() && PacketSeconds(others.back().get()) > *cut + 2.0) break;
    }
    before = cut;
  }
  Packets taken, kept;
  for (PacketPointer& other : others)
    (!before || PacketSeconds(other.get()) < *before ? taken : kept).push_back(std::move(other));
  others = std::move(kept);
  return taken;
}

}  // namespace ffrun
