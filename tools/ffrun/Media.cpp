/*
 * Decodes a video's best stream into upright RGB frames and encodes RGB frames into an MP4, M4V,
 * MOV, MKV, WebM or GIF file, carrying the input's other streams across. MediaInput::Read pulls
 * packets through ReadPacket until the decoder gives a picture, then Convert scales it to RGB24
 * and turns it by the display matrix; other streams' packets wait in `others` until TakeOthers
 * hands out those before a time. MediaOutput's constructor chooses encoder and pixels, sets up
 * copied, converted and subtitle streams, and writes the header. Each Write encodes one frame plus
 * the packets that came with it, and Finish must run once, last, to drain everything and write the
 * trailer. A GIF's frames are spooled to a temporary file and encoded only in Finish, after a
 * palette is made from all of them.
 */
#include "Media.h"

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Failure.h"

namespace ffrun {
namespace {

// ffmpeg's words for a failed read. An MP4 or MOV whose index follows its frames needs the end
// of the file first, which a pipe cannot give, and ffmpeg says only that the data is invalid.
Failure CannotRead(const std::string& shownName, int error, bool fromPipe) {
  // The pipe hint is added only for AVERROR_INVALIDDATA from a pipe; a file, or any other error,
  // gets libav's text alone.
  return Failure("ffmpeg cannot read " + shownName + ": " + LibavError(error) +
                 (fromPipe && error == AVERROR_INVALIDDATA
                      ? " (an MP4 or MOV needs its index at the start to be read from a pipe: "
                        "give the file with -i, or write it with -movflags faststart)"
                      : ""));
}

// Set by this file's log callback below. MuxerTakes clears it after each trial header, so a
// refused trial does not become the reason of a later failure.
std::string lastLibavMessage;
// The last complaint of a demuxer about the data it reads: an error, or a file that ends early
// (which Matroska's demuxer says only as a warning).
std::string lastDemuxerComplaint;

// The first field of every logging libav object is its AVClass pointer; get_category, when the
// class has one, answers for the particular object.
bool FromDemuxer(void* object) {
  const AVClass* type = object != nullptr ? *static_cast<const AVClass**>(object) : nullptr;
  if (type == nullptr) return false;
  return (type->get_category != nullptr ? type->get_category(object) : type->category) ==
         AV_CLASS_CATEGORY_DEMUXER;
}

// Only warnings and worse are formatted. Errors set lastLibavMessage, and a demuxer's error or its
// "prematurely" warning sets lastDemuxerComplaint, each replacing the one before.
void KeepErrorLines(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  int printPrefix = 0;  // the message without "[libx264 @ 0x...]"
  av_log_format_line(object, level, format, arguments, line, sizeof line, &printPrefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  if (FromDemuxer(object) &&
      (level <= AV_LOG_ERROR || text.find("prematurely") != std::string::npos))
    lastDemuxerComplaint = text;
  if (level <= AV_LOG_ERROR) lastLibavMessage = text;
}

// call_once installs the callback on the first MediaInput or MediaOutput opened, and never again.
void SetUpLibav() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(KeepErrorLines); });
}

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePointer = std::unique_ptr<AVFrame, FrameFree>;

FramePointer NewFrame() {
  FramePointer frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

PacketPointer NewPacket() {
  PacketPointer packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

// As ffmpeg's own conversions: bicubic, with swscale's fast paths for pictures of one size.
constexpr int kScaling = SWS_BICUBIC;

AVRational Av(Ratio ratio) {
  return {ratio.num, ratio.den};
}
Ratio Of(AVRational ratio) {
  return {ratio.num, ratio.den};
}

struct FormatInfo {
  const char* extension;
  const char* videoCodec;  // the usual encoder
  const char* audioCodec;  // encoder for audio the container cannot hold as it is; null: none
  bool evenSides;          // the usual encoder takes only even sides in 4:2:0
};

// VideoExtensions lists the formats in this order; a format missing here is one no output writes.
const FormatInfo kFormats[] = {
    {"mp4", "libx264", "aac", true},          {"m4v", "libx264", "aac", true},
    {"mov", "libx264", "aac", true},          {"mkv", "libx264", "aac", true},
    {"webm", "libvpx-vp9", "libopus", false}, {"gif", "gif", nullptr, false},
};

// Exact, case-sensitive match on the extension without its dot, so callers pass the lower-case
// form; null for any other name.
const FormatInfo* FindFormat(const std::string& name) {
  for (const FormatInfo& format : kFormats)
    if (name == format.extension) return &format;
  return nullptr;
}

// The encoder a format and the command line's choices name, and the pixels it is given.
struct VideoCodecChoice {
  const AVCodec* codec = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
  std::string name;
};

// Walks a list ended by AV_PIX_FMT_NONE; a null list offers nothing here.
bool Offers(const AVPixelFormat* list, AVPixelFormat format) {
  for (; list != nullptr && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == format) return true;
  return false;
}

// Comma-separated names for a usage message, e.g. "yuv420p, yuv444p".
std::string PixelFormatNames(const AVPixelFormat* list) {
  std::string names;
  for (; list != nullptr && *list != AV_PIX_FMT_NONE; ++list)
    names += (names.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*list));
  return names;
}

// Both spellings name the encoder's pixel format. Such an option is kept out of the encoder's
// dictionary and becomes the conversion target instead.
bool IsPixelFormatOption(const std::string& key) {
  return key == "pixel_format" || key == "pix_fmt";
}

// The pixel format an encoder option names, checked against what the encoder and the
// conversion from RGB take; AV_PIX_FMT_NONE when none is named.
AVPixelFormat RequestedPixels(const EncoderChoice& encoder, const AVCodec* codec) {
  // Only the first pixel-format option counts. Its checks run in order: a name libav knows, not
  // for GIF, offered by the encoder when it lists formats, and a target swscale can write.
  for (const auto& [key, value] : encoder.options) {
    if (!IsPixelFormatOption(key)) continue;
    const AVPixelFormat pixels = av_get_pix_fmt(value.c_str());
    const std::string option = "--encoder-option " + key + "=" + value;
    if (pixels == AV_PIX_FMT_NONE)
      throw UsageError(option + " names no pixel format of ffmpeg (ffmpeg -pix_fmts lists them)");
    if (codec->id == AV_CODEC_ID_GIF)
      throw UsageError(option + ": a .gif output makes its own palette, so leave it out");
    // An encoder that lists no formats is taken to accept the one named.
    if (codec->pix_fmts != nullptr && !Offers(codec->pix_fmts, pixels))
      throw UsageError(option + ": the " + std::string(codec->name) + " encoder takes " +
                       PixelFormatNames(codec->pix_fmts));
    if (sws_isSupportedOutput(pixels) == 0)
      throw UsageError(option + ": ffmpeg cannot convert pictures to " + value);
    return pixels;
  }
  return AV_PIX_FMT_NONE;
}

// The input's depth and chroma, as ffmpeg keeps them, where the encoder takes them; only for
// an input of luma and chroma (an RGB or paletted input gets 4:2:0, as a still does).
AVPixelFormat PixelsLikeTheInput(const AVPixelFormat* offered, int inputPixels) {
  // An RGB or paletted input, or one with fewer than three components (grey), gives NONE, so the
  // caller falls back to its other choices.
  const AVPixFmtDescriptor* input = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(inputPixels));
  if (input == nullptr || offered == nullptr ||
      (input->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0 || input->nb_components < 3)
    return AV_PIX_FMT_NONE;
  // Picks the offered format that loses least from the input; alpha is not asked for (the 0), and
  // the loss mask is not wanted (null).
  const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(
      offered, static_cast<AVPixelFormat>(inputPixels), 0, nullptr);
  const AVPixFmtDescriptor* chosen = av_pix_fmt_desc_get(best);
  // An RGB pick, or one swscale cannot write, is refused, so this path only ever yields
  // luma-and-chroma pixels.
  if (chosen == nullptr || (chosen->flags & AV_PIX_FMT_FLAG_RGB) != 0 ||
      sws_isSupportedOutput(best) == 0)
    return AV_PIX_FMT_NONE;
  return best;
}

// The encoder is --codec, else the format's usual one; a name that is a codec rather than an
// encoder finds that codec's default encoder. The pixels, in order of precedence: the requested
// option; PAL8 for GIF; the input's kind; 4:2:0 when offered (or when nothing is listed) and not
// lossless; the first RGB-like format offered; else libav's best from RGB24.
VideoCodecChoice ChooseVideoCodec(const FormatInfo& format, const EncoderChoice& encoder,
                                  int inputPixels) {
  VideoCodecChoice choice;
  choice.name = encoder.codec.empty() ? format.videoCodec : encoder.codec;
  // crf 0 means lossless, which also skips the input-like pixels and 4:2:0, so no chroma is thrown
  // away. The swap below happens only when the format's own x264 would be used: an explicit
  // --codec is never replaced, and WebM stays on VP9.
  const bool lossless = encoder.crf && *encoder.crf == 0;
  // Lossless by default: the effects' RGB pixels exactly, FFV1 in Matroska, else x264's RGB mode.
  if (lossless && encoder.codec.empty() && choice.name == std::string("libx264"))
    choice.name = std::string(format.extension) == "mkv" ? "ffv1" : "libx264rgb";
  // A name that is no encoder may still be a codec name; its descriptor then finds that codec's
  // default encoder.
  choice.codec = avcodec_find_encoder_by_name(choice.name.c_str());
  if (choice.codec == nullptr) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(choice.name.c_str());
    if (descriptor != nullptr) choice.codec = avcodec_find_encoder(descriptor->id);
  }
  if (choice.codec == nullptr || choice.codec->type != AVMEDIA_TYPE_VIDEO)
    throw UsageError("--codec " + choice.name +
                     " is no video encoder of this ffmpeg (ffmpeg -encoders lists them)");
  // The encoder's own name from here on, so later checks such as the x264 and vpx tests compare
  // against libav's naming.
  choice.name = choice.codec->name;
  const AVPixelFormat* offered = choice.codec->pix_fmts;
  const AVPixelFormat requested = RequestedPixels(encoder, choice.codec);
  const AVPixelFormat likeInput =
      lossless ? AV_PIX_FMT_NONE : PixelsLikeTheInput(offered, inputPixels);
  if (requested != AV_PIX_FMT_NONE) {
    choice.pixels = requested;
  } else if (choice.codec->id == AV_CODEC_ID_GIF) {
    choice.pixels = AV_PIX_FMT_PAL8;
  } else if (likeInput != AV_PIX_FMT_NONE) {
    choice.pixels = likeInput;
  } else if (offered == nullptr || (!lossless && Offers(offered, AV_PIX_FMT_YUV420P))) {
    choice.pixels = AV_PIX_FMT_YUV420P;
  } else {
    choice.pixels = AV_PIX_FMT_NONE;
    // The first of these that the encoder offers wins: packed RGB orders first, then planar GBR,
    // then 4:4:4 luma-chroma.
    for (AVPixelFormat rgb :
         {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP, AV_PIX_FMT_YUV444P})
      if (choice.pixels == AV_PIX_FMT_NONE && Offers(offered, rgb)) choice.pixels = rgb;
    if (choice.pixels == AV_PIX_FMT_NONE)
      choice.pixels = avcodec_find_best_pix_fmt_of_list(offered, AV_PIX_FMT_RGB24, 0, nullptr);
  }
  return choice;
}

// Chroma halved in either direction (4:2:0, 4:2:2) needs even sides, except under VP8 and VP9,
// which take odd ones; 4:4:4 and RGB never need them.
bool NeedsEvenSides(const VideoCodecChoice& choice) {
  const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(choice.pixels);
  const bool subsampled =
      pixels != nullptr && (pixels->log2_chroma_w > 0 || pixels->log2_chroma_h > 0);
  return subsampled && choice.codec->id != AV_CODEC_ID_VP9 && choice.codec->id != AV_CODEC_ID_VP8;
}

// Packed and planar RGB both carry the descriptor's RGB flag; an unknown format is not RGB.
bool IsRgb(AVPixelFormat pixels) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixels);
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// The deprecated full-range formats as their plain ones, so that swscale takes the range from
// the colour details.
AVPixelFormat Unjpeg(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      fullRange = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      fullRange = true;
      return AV_PIX_FMT_YUV440P;
    default:
      return format;
  }
}

// swscale's matrices are numbered as AVColorSpace; unknown ones convert as BT.601, as ffmpeg's.
const int* MatrixCoefficients(int matrix) {
  if (matrix <= 0 || matrix == AVCOL_SPC_UNSPECIFIED || matrix > AVCOL_SPC_BT2020_CL)
    return sws_getCoefficients(SWS_CS_DEFAULT);
  return sws_getCoefficients(matrix);
}

// av_display_rotation_get gives the counter-clockwise angle, so its rounded negation is clockwise.
// The next line folds it into 0 to 359: -90 becomes 270, 360 becomes 0. Any angle but 90, 180 or
// 270 is treated as no turn.
int ClockwiseRotation(const AVStream* stream) {
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return 0;
  double theta = -std::round(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  const int degrees = static_cast<int>(theta);
  return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

// out is made anew, with sides swapped for 90 and 270; any other value turns by 180. Each source
// pixel goes to its turned place: at 90 degrees in a 4x2 picture, (0, 0) lands at (1, 0), the
// top-right corner of the 2x4 result.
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

// Copies every tag, then deletes the listed ones; av_dict_set with a null value removes a key.
void CopyStreamTags(AVDictionary** to, AVDictionary* from) {
  av_dict_copy(to, from, 0);
  for (const char* key : {"DURATION", "duration", "encoder", "ENCODER", "rotate",
                          "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES", "BPS", "_STATISTICS_TAGS",
                          "_STATISTICS_WRITING_APP", "_STATISTICS_WRITING_DATE_UTC"})
    av_dict_set(to, key, nullptr, 0);
}

// A stream of the output that stands for `source` of the input: its disposition and tags come
// over, its codec parameters are the caller's to fill in.
AVStream* AddStreamFor(AVFormatContext* format, const AVStream* source, AVRational timeBase) {
  AVStream* added = avformat_new_stream(format, nullptr);
  if (added == nullptr) throw std::bad_alloc();
  added->time_base = timeBase;
  // The disposition (default, forced and the like) comes across, so players choose among the
  // tracks as before.
  added->disposition = source->disposition;
  CopyStreamTags(&added->metadata, source->metadata);
  return added;
}

// Whether the muxer takes a copy of the stream: its codec tables say so for most, but some
// refuse a codec only when they write their header (Opus and FLAC in QuickTime, FLAC in MP4 in
// ffmpeg 5.1), so a header is written for the stream alone, into memory.
bool MuxerTakes(const AVOutputFormat* muxer, const AVStream* stream) {
  // Two tests in order: the muxer's codec tables (skipped for attachments), then a real header
  // written for a one-stream trial context into a memory buffer.
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->codec_id == AV_CODEC_ID_NONE) return false;
  if (parameters->codec_type != AVMEDIA_TYPE_ATTACHMENT &&
      avformat_query_codec(muxer, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1)
    return false;
  AVFormatContext* trial = nullptr;
  if (avformat_alloc_output_context2(&trial, muxer, nullptr, nullptr) < 0) return false;
  trial->flags |= AVFMT_FLAG_BITEXACT;
  AVStream* copy = avformat_new_stream(trial, nullptr);
  bool takes = copy != nullptr && avcodec_parameters_copy(copy->codecpar, parameters) >= 0;
  if (takes) {
    // Tag 0 lets the muxer pick its own tag, since the input container's tag may be one this muxer
    // does not use.
    copy->codecpar->codec_tag = 0;
    copy->time_base = stream->time_base;
    av_dict_copy(&copy->metadata, stream->metadata, 0);  // an attachment's mimetype
    takes = avio_open_dyn_buf(&trial->pb) >= 0 && avformat_write_header(trial, nullptr) >= 0;
    // The trailer follows a good header, so the muxer's own state is released before the context
    // is freed.
    if (takes) av_write_trailer(trial);
  }
  // The memory buffer is closed and its bytes freed whatever the outcome; pb is nulled before the
  // context goes.
  if (trial->pb != nullptr) {
    uint8_t* written = nullptr;
    avio_close_dyn_buf(trial->pb, &written);
    av_free(written);
    trial->pb = nullptr;
  }
  avformat_free_context(trial);
  lastLibavMessage.clear();  // the trial's complaints are no one's failure
  return takes;
}

std::string StreamName(const AVFormatContext* format, int index) {
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  if (parameters->codec_tag == MKTAG('t', 'm', 'c', 'd'))
    return "timecode track (stream " + std::to_string(index) + ")";
  const char* type = av_get_media_type_string(parameters->codec_type);
  return std::string(type != nullptr ? type : "data") + " stream " + std::to_string(index) + " (" +
         avcodec_get_name(parameters->codec_id) + ")";
}

}  // namespace

void PacketFree::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

// The last error line this file's callback kept.
std::string LastLibavMessage() {
  return lastLibavMessage;
}

std::string LibavError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// A whole rate with '/' prints bare: {30, 1} gives "30", {30000, 1001} gives "30000/1001", and {4,
// 3} with ':' gives "4:3" (the ':' form always keeps its denominator).
std::string RatioText(Ratio ratio, char separator) {
  if (ratio.den == 1 && separator == '/') return std::to_string(ratio.num);
  return std::to_string(ratio.num) + separator + std::to_string(ratio.den);
}

// Accepts "num/den" or a decimal with up to 6 fraction digits, builds an exact fraction, reduces
// it to fit int, and allows only 0.01 to 1000 frames a second; "29.97" becomes 2997/100.
Ratio ParseRate(const std::string& text, const std::string& option) {
  const std::string message = option + " " + text +
                              " is not a frame rate from 0.01 to 1000 (for example 25, 29.97 or "
                              "30000/1001)";
  int64_t num = 0, den = 1;
  const std::size_t slash = text.find('/');
  auto whole = [](const std::string& part, int64_t& out) {
    // At most 9 digits, so each part stays below 10^9, and the decimal build-up below (9 + 6
    // digits) fits in int64.
    if (part.empty() || part.size() > 9 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::stoll(part);
    return true;
  };
  if (slash != std::string::npos) {
    if (!whole(text.substr(0, slash), num) || !whole(text.substr(slash + 1), den) || den == 0)
      throw UsageError(message);
  } else {
    const std::size_t dot = text.find('.');
    const std::string integer = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // The integer part may be empty (".5" reads as 0.5), and so may the fraction ("5." reads as
    // 5), but not both; signs, exponents and spaces fail the digit checks.
    if (fraction.size() > 6 || !whole(integer.empty() ? "0" : integer, num) ||
        (!fraction.empty() && fraction.find_first_not_of("0123456789") != std::string::npos) ||
        (integer.empty() && fraction.empty()))
      throw UsageError(message);
    // Each fraction digit shifts into the numerator: "29.97" gives num 2997, den 100.
    for (char digit : fraction) {
      num = num * 10 + (digit - '0');
      den *= 10;
    }
  }
  int reducedNum = 0, reducedDen = 1;
  // av_reduce gives the closest fraction whose parts fit INT32_MAX, which is exact whenever they
  // already fit.
  av_reduce(&reducedNum, &reducedDen, num, den, INT32_MAX);
  const Ratio rate{reducedNum, reducedDen};
  // The negated check also refuses NaN; zero ("0", "0/5") fails here, and a zero denominator was
  // refused above.
  if (!(rate.Value() >= 0.01 && rate.Value() <= 1000)) throw UsageError(message);
  return rate;
}

bool IsVideoFormat(const std::string& format) {
  return FindFormat(format) != nullptr;
}

bool IsVideoName(const std::string& path) {
  return IsVideoFormat(LowerExtension(path));
}

std::string VideoExtensions() {
  std::string extensions;
  for (const FormatInfo& format : kFormats)
    extensions += (extensions.empty() ? "." : " .") + std::string(format.extension);
  return extensions;
}

// Odd sides grow by one when the chosen encoder and pixels need even sides: 641x361 becomes
// 642x362, and Write repeats the last column and row to fill them. Formats not in the table keep
// the size.
Size EncodedSize(const std::string& format, Size size, const EncoderChoice& encoder,
                 int inputPixels) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr || !NeedsEvenSides(ChooseVideoCodec(*info, encoder, inputPixels)))
    return size;
  return {size.width + size.width % 2, size.height + size.height % 2};
}

// Empty for a format not in the table.
std::string EncodedPixels(const std::string& format, const EncoderChoice& encoder,
                          int inputPixels) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return "";
  const char* name = av_get_pix_fmt_name(ChooseVideoCodec(*info, encoder, inputPixels).pixels);
  return name != nullptr ? name : "";
}

// The first component's bit depth, e.g. 10 for yuv420p10le; 8 when the format is unknown or has no
// components.
int PixelDepth(int pixels) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixels));
  return descriptor != nullptr && descriptor->nb_components > 0 ? descriptor->comp[0].depth : 8;
}

int PixelDepth(const std::string& pixels) {
  // An unknown name becomes AV_PIX_FMT_NONE, which has no descriptor, so it counts as 8.
  return PixelDepth(av_get_pix_fmt(pixels.c_str()));
}

// ---------------------------------------------------------------------------------------------

MediaInput::MediaInput(const std::string& path, std::optional<Size> resize)
    : shownName(path == "-" ? "standard input" : path) {
  // Open may throw after setting up only part of the state. Release frees whatever was set, since
  // a constructor that throws runs no destructor.
  try {
    Open(path, resize);
  } catch (...) {
    Release();
    throw;
  }
}

// Opens and probes the input, picks the best video stream and opens its decoder. Then it derives
// what the rest of ffrun reads through accessors: upright size, pixel aspect, frame rate, frame
// count and colour details.
void MediaInput::Open(const std::string& path, std::optional<Size> resize) {
  SetUpLibav();
  // The complaint is process-wide; clearing it here keeps an earlier input's damage from being
  // reported for this one.
  lastDemuxerComplaint.clear();
  // pipe:0 is standard input; the file: prefix keeps a name with a colon from being read as some
  // other protocol.
  const std::string url = path == "-" ? "pipe:0" : "file:" + path;
  int error = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (error < 0) throw CannotRead(shownName, error, path == "-");
  error = avformat_find_stream_info(format, nullptr);
  if (error < 0) throw CannotRead(shownName, error, path == "-");
  const AVCodec* codec = nullptr;
  // Also gives the stream's decoder through codec. A negative value means either no video stream
  // or one with no decoder.
  videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (videoIndex == AVERROR_DECODER_NOT_FOUND)
    throw Failure("ffmpeg has no decoder for the video of " + shownName);
  if (videoIndex < 0) throw Failure(shownName + " has no video stream or picture that ffrun reads");
  AVStream* stream = format->streams[videoIndex];
  const AVCodecParameters* parameters = stream->codecpar;
  if (codec == nullptr)
    throw Failure("ffmpeg has no decoder for the " +
                  std::string(avcodec_get_name(parameters->codec_id)) + " video of " + shownName);
  // Zero or negative sides mean the probe found no picture size.
  if (parameters->width <= 0 || parameters->height <= 0)
    throw Failure(shownName + " has no video stream or picture that ffrun reads");
  decoder = avcodec_alloc_context3(codec);
  packet = av_packet_alloc();
  decoded = av_frame_alloc();
  if (decoder == nullptr || packet == nullptr || decoded == nullptr) throw std::bad_alloc();
  // Copies the stream's codec id, size, extradata and the like before opening; pkt_timebase lets
  // the decoder give timestamps in the stream's units.
  avcodec_parameters_to_context(decoder, parameters);
  decoder->pkt_timebase = stream->time_base;
  // 0 lets libav choose the number of decoding threads.
  decoder->thread_count = 0;
  error = avcodec_open2(decoder, codec, nullptr);
  if (error < 0) throw Failure("ffmpeg cannot decode " + shownName + ": " + LibavError(error));

  decodedSize = {static_cast<uint32_t>(parameters->width),
                 static_cast<uint32_t>(parameters->height)};
  // A 90 or 270 degree turn swaps the sides: a clip stored as 1920x1080 with a 90 degree matrix
  // reads as 1080x1920. --size, when given, replaces that.
  rotation = ClockwiseRotation(stream);
  const bool turned = rotation % 180 == 90;
  const Size upright = turned ? Size{decodedSize.height, decodedSize.width} : decodedSize;
  size = resize.value_or(upright);
  // Throws for a size the plug-ins cannot address, before any frame is decoded.
  CheckFrameSize(size);
  // Pixels scaled to a size of the user's choice are square.
  AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
  // Square (1:1), unknown (0) or resized pixels leave sampleAspect as it was; a turned picture's
  // ratio is inverted, e.g. 4:3 becomes 3:4.
  if (!resize && aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
    sampleAspect = turned ? Ratio{aspect.den, aspect.num} : Of(aspect);
  // avg_frame_rate comes first and r_frame_rate is the fallback. A rate with a zero or negative
  // part, or of 1000 or more, is skipped, and 25 is used when neither passes.
  for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
    if (!frameRate.Known() && rate.num > 0 && rate.den > 0 && av_q2d(rate) < 1000)
      frameRate = Of(rate);
  if (!frameRate.Known()) frameRate = {25, 1};
  timeBase = Of(stream->time_base);
  // A frame count stored by the container is exact. Otherwise the duration times the rate is
  // rounded as an estimate, at least 1: 10 s at 25 gives 250. With no duration at all, frameCount
  // stays unset.
  if (stream->nb_frames > 0) {
    frameCount = stream->nb_frames;
    frameCountExact = true;
  } else {
    double seconds = 0;
    // The stream's duration is in its time base; the container's is in AV_TIME_BASE (microsecond)
    // units.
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
  // The returned format is not needed: only the flag matters, so a J format without a range tag is
  // taken as full range.
  Unjpeg(static_cast<AVPixelFormat>(parameters->format), fullRange);
  if (fullRange && colour.range == AVCOL_RANGE_UNSPECIFIED) colour.range = AVCOL_RANGE_JPEG;
}

MediaInput::~MediaInput() {
  Release();
}

// The libav free calls take null and null the pointer they are given, and the scaler is nulled by
// hand, so Release can run after a partial Open and again in the destructor.
void MediaInput::Release() {
  others.clear();
  sws_freeContext(scaler);
  scaler = nullptr;
  av_frame_free(&decoded);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}

// Counts every stream but the video one, whatever its type.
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

// The container's start time, moved from microseconds to the given stream's time base, so
// timestamps can start from zero: a start of 1.4 s in a 1/90000 stream gives 126000.
int64_t MediaInput::StartOffset(int stream) const {
  if (format->start_time == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(format->start_time, av_get_time_base_q(), format->streams[stream]->time_base);
}

// pts, else dts, less the start offset, in seconds. A packet with neither gets -1e300, so it falls
// before any time and goes out with the next frame.
double MediaInput::PacketSeconds(const AVPacket* other) const {
  const int64_t time = other->pts != AV_NOPTS_VALUE ? other->pts : other->dts;
  if (time == AV_NOPTS_VALUE) return -1e300;
  return static_cast<double>(time - StartOffset(other->stream_index)) *
         av_q2d(format->streams[other->stream_index]->time_base);
}

void MediaInput::KeepOthers(bool keep) {
  keepingOthers = keep;
}

// The complaint is shared by every input, so it tells of the last demuxer that complained.
std::string MediaInput::ReportedDamage() const {
  return lastDemuxerComplaint;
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

// Reads one packet of any stream. The end of the file, or an error once the input is at its end,
// sets endOfFile and returns false; other errors throw. Video packets go to the decoder and are
// released; other packets are kept only while keepingOthers is set.
bool MediaInput::ReadPacket() {
  const int error = av_read_frame(format, packet);
  if (error == AVERROR_EOF || (error < 0 && avio_feof(format->pb))) {
    endOfFile = true;
    return false;
  }
  // An input that cannot seek is taken as a pipe, for the MP4 hint.
  if (error < 0) throw CannotRead(shownName, error, format->pb->seekable == 0);
  if (packet->stream_index == videoIndex) {
    // After StopAfterLastFrame no more video is decoded, but other streams' packets are still read
    // and kept up to the cut.
    if (!stopped) {
      const int sent = avcodec_send_packet(decoder, packet);
      // A damaged packet is skipped, as ffmpeg skips it; running out of memory is not.
      if (sent == AVERROR(ENOMEM)) throw std::bad_alloc();
    }
    av_packet_unref(packet);
  } else if (keepingOthers) {
    PacketPointer kept = NewPacket();
    // The data moves to kept, and packet is left blank for the next av_read_frame.
    av_packet_move_ref(kept.get(), packet);
    others.push_back(std::move(kept));
  } else {
    av_packet_unref(packet);
  }
  return true;
}

// Alternates between taking a decoded picture and feeding one more packet. At the end of the file
// it sends a null packet once and drains what the decoder still holds. Returns false when drained,
// when draining meets EAGAIN, or once stopped.
bool MediaInput::Read(Image& frame) {
  while (!stopped) {
    const int received = avcodec_receive_frame(decoder, decoded);
    if (received == AVERROR_EOF) return false;
    if (received == 0) {
      int64_t time = decoded->best_effort_timestamp;
      // A frame without a timestamp follows the last by its duration, or by one tick when that is
      // unknown; a repeated or earlier time becomes the last plus one, so 0, 0, 3 come out as 0,
      // 1, 3.
      if (time == AV_NOPTS_VALUE)
        time = lastTimestamp + std::max<int64_t>(lastDuration, 1);
      else
        time -= StartOffset(videoIndex);
      // Each frame later than the one before, as an encoder takes them.
      if (anyFrameRead && time <= lastTimestamp) time = lastTimestamp + 1;
      anyFrameRead = true;
      lastTimestamp = time;
      lastDuration = decoded->pkt_duration;
      // Frames the decoder marks as erroneous or corrupt still go out, but are counted.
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
      // While draining, errors are skipped until kMostErrorsWhileDraining of them have come in
      // all; at that one the loop falls through and returns false.
      if (draining && ++errorsWhileDraining < kMostErrorsWhileDraining) continue;
    }
    if (draining) return false;
    // When ReadPacket finds the end, the null packet starts the drain, and the loop then takes the
    // decoder's remaining frames.
    if (!ReadPacket()) {
      avcodec_send_packet(decoder, nullptr);
      draining = true;
    }
  }
  return false;
}

// Scales the decoded picture to RGB24 at the target size (sides swapped when turning), reusing a
// cached swscale context; a stream with a rotation then turns the result into frame.
void MediaInput::Convert(const AVFrame* picture, Image& frame) {
  // The frame's own range tag wins; an unspecified one falls back to the stream's, which Open set
  // to full for J formats. The matrix below falls back the same way.
  bool fullRange =
      picture->color_range == AVCOL_RANGE_JPEG ||
      (picture->color_range == AVCOL_RANGE_UNSPECIFIED && colour.range == AVCOL_RANGE_JPEG);
  const AVPixelFormat pixels = Unjpeg(static_cast<AVPixelFormat>(picture->format), fullRange);
  const int matrix =
      picture->colorspace != AVCOL_SPC_UNSPECIFIED ? picture->colorspace : colour.matrix;
  const bool turned = rotation % 180 == 90;
  const Size target = turned ? Size{size.height, size.width} : size;
  SwsContext* next = sws_getCachedContext(
      scaler, picture->width, picture->height, pixels, static_cast<int>(target.width),
      static_cast<int>(target.height), AV_PIX_FMT_RGB24,
      // swscale's fast paths leave the edges of a picture whose width is not a multiple of 16
      // unconverted: the exact path takes those.
      picture->width % 16 == 0 && target.width % 16 == 0 ? kScaling : kScaling | SWS_ACCURATE_RND,
      nullptr, nullptr, nullptr);
  if (next == nullptr)
    throw Failure(
        "ffmpeg cannot convert the " +
        std::string(av_get_pix_fmt_name(pixels) ? av_get_pix_fmt_name(pixels) : "unknown") +
        " pictures of " + shownName);
  // Setting the details again would set the converter up again: only when they change.
  const int details = matrix * 2 + (fullRange ? 1 : 0);
  // A new context from sws_getCachedContext has default details, so they are set whenever the
  // context or the details change. The key packs matrix and range: BT.709 (1) limited gives 2,
  // full gives 3. The destination is full-range RGB with the default coefficients.
  if (next != scaler || details != scalerDetails)
    sws_setColorspaceDetails(next, MatrixCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  scaler = next;
  scalerDetails = details;
  // The frame's own pixels are reused from one frame to the next.
  Image& converted = rotation == 0 ? frame : turning;
  // With a rotation the conversion goes to turning and Rotate then writes frame; without one it
  // goes straight into frame. An Image of the wrong size is replaced; one of the right size keeps
  // its buffer.
  if (converted.size.width != target.width || converted.size.height != target.height ||
      converted.pixels.size() != std::size_t{target.width} * target.height * 3)
    converted = Image(target);
  uint8_t* planes[4] = {converted.pixels.data(), nullptr, nullptr, nullptr};
  // Packed RGB24 rows with no padding: the stride is width times 3, e.g. 1920 for 640 wide.
  int strides[4] = {static_cast<int>(target.width * 3), 0, 0, 0};
  sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
  if (rotation != 0) Rotate(turning, frame, rotation);
}

// Called when the frame limit is reached. Video decoding stops, and cut is set to the end of the
// last frame, in seconds, so TakeOthers gives only the other streams' packets before it. Last
// timestamp 2970 plus duration 33 in 1/1000 gives 3.003 s.
void MediaInput::StopAfterLastFrame() {
  if (stopped) return;
  stopped = true;
  const AVStream* stream = format->streams[videoIndex];
  const int64_t frameTicks =
      lastDuration > 0 ? lastDuration : av_rescale_q(1, av_inv_q(Av(frameRate)), stream->time_base);
  cut = static_cast<double>(lastTimestamp + std::max<int64_t>(frameTicks, 1)) *
        av_q2d(stream->time_base);
}

// With a time, hands out the kept packets earlier than it and keeps the rest, in order. Without
// one (the end), it first reads the rest of the file, stopping 2 s past the cut when there is one.
// It then hands out what lies before the cut, or everything when there is none.
Packets MediaInput::TakeOthers(std::optional<double> before) {
  if (!before) {
    // The end: the rest of the file, or what lies before the cut after the last frame.
    while (!endOfFile) {
      if (!ReadPacket()) break;
      // Reading stops once the newest kept packet lies more than 2 s past the cut, since packets
      // after the cut are kept back and never handed out.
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

// ---------------------------------------------------------------------------------------------

struct MediaOutput::Graph {
  // Owns the graph; the filter contexts below belong to it.
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVFilterContext* secondSource = nullptr;  // [second], when the filters take two inputs
  // Freeing the graph frees every filter in it, the sources and sink included.
  ~Graph() { avfilter_graph_free(&graph); }
  // Throws Failure with the filter graph's own reason. The sources are [in] and, with
  // secondArguments, a buffer [second]; the sink is [out].
  void Build(const std::string& sourceName, const std::string& sourceArguments,
             const std::string& sinkName, const std::string& filters,
             const std::string& secondArguments = "") {
    // Creates [in] and [out], and [second] when its arguments are given, then links them by name
    // to the filter text. The outputs list names the graph's sources and the inputs list its sink,
    // as avfilter_graph_parse_ptr expects. Any failure along the way reaches the single throw at
    // the end.
    graph = avfilter_graph_alloc();
    if (graph == nullptr) throw std::bad_alloc();
    int error = avfilter_graph_create_filter(&source, avfilter_get_by_name(sourceName.c_str()),
                                             "in", sourceArguments.c_str(), nullptr, graph);
    if (error >= 0)
      error = avfilter_graph_create_filter(&sink, avfilter_get_by_name(sinkName.c_str()), "out",
                                           nullptr, nullptr, graph);
    if (error >= 0 && !secondArguments.empty())
      error = avfilter_graph_create_filter(&secondSource, avfilter_get_by_name("buffer"), "second",
                                           secondArguments.c_str(), nullptr, graph);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    AVFilterInOut* second = secondSource != nullptr ? avfilter_inout_alloc() : nullptr;
    if (error >= 0) {
      outputs->name = av_strdup("in");
      outputs->filter_ctx = source;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = sink;
      if (second != nullptr) {
        second->name = av_strdup("second");
        second->filter_ctx = secondSource;
        // Chained after [in], so filter text such as "[in][second]paletteuse" finds both sources.
        outputs->next = second;
      }
      error = avfilter_graph_parse_ptr(graph, filters.c_str(), &inputs, &outputs, nullptr);
    }
    // The parse consumes what it links; what is left, or all of it after an earlier error, is
    // freed here.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Configuring checks every link and settles the formats; only after this can frames go
    // through.
    if (error >= 0) error = avfilter_graph_config(graph, nullptr);
    if (error < 0)
      throw Failure("ffmpeg cannot set up the filters " + filters + ": " + LibavError(error));
  }
};

// A GIF's palette is made from the whole clip before any frame can use it. The frames wait in a
// temporary file, not in memory, between the two passes: the first makes the palette
// (palettegen), the second maps every frame to it (paletteuse), so memory stays flat however
// long the clip.
struct MediaOutput::GifPasses {
  Graph palette, mapping;
  std::FILE* frames = nullptr;  // each frame's timestamp, then its RGB rows
  ~GifPasses() {
    if (frames != nullptr) std::fclose(frames);
  }
};

namespace {

// What a buffer source of the GIF's filters is given: its pictures' size and pixels, and time.
std::string BufferArguments(Size size, int pixels, AVRational timeBase) {
  // The pixel format goes as its enum number, and the pixels are always declared square.
  return "video_size=" + SizeText(size) + ":pix_fmt=" + std::to_string(pixels) +
         ":time_base=" + std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) +
         ":pixel_aspect=1/1";
}

// A file for data that lives only as long as ffrun: in TMPDIR (else /tmp), removed at once so
// that nothing is left behind even if ffrun is killed.
std::FILE* AnonymousFile(const std::string& purpose) {
  // mkstemp replaces the XXXXXX and creates the file. Unlinking at once leaves the open descriptor
  // as the only way to reach it, so its space returns when it is closed.
  const char* variable = std::getenv("TMPDIR");
  const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  std::string name = folder + "/ffrun-XXXXXX";
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0)
    throw Failure("cannot make a temporary file for " + purpose + " in " + folder + ": " +
                  std::strerror(errno));
  unlink(name.c_str());
  // w+b, so the frames can be written, rewound and read back.
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) {
    close(descriptor);
    throw std::bad_alloc();
  }
  return file;
}

}  // namespace

// One stream of the input besides the video: copied, or converted through a decoder, a
// filter graph that resamples it and an encoder.
struct MediaOutput::Other {
  // Copy writes packets as they are, Subtitle decodes and re-encodes each packet, and Convert
  // decodes, resamples and encodes sound.
  enum class Kind { Copy, Convert, Subtitle } kind = Kind::Copy;
  // input is the stream's index in the input file, output its index in the output file.
  int input = 0, output = 0;
  AVRational inputTimeBase{1, 1};
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  Graph graph;
  AVFrame* frame = nullptr;
  // The graph member frees itself after this body runs.
  ~Other() {
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    av_frame_free(&frame);
  }
};

MediaOutput::MediaOutput(const std::string& path, const std::string& shownPath, Size size,
                         const VideoSettings& settings, std::vector<std::string>& notes)
    : path(path), shownPath(shownPath), settings(settings), size(size) {
  // Open may throw after setting up only part of the state, and a throwing constructor runs no
  // destructor, so Release frees what was set.
  try {
    Open(notes);
  } catch (...) {
    Release();
    throw;
  }
}

// Order matters: the video stream, the other streams, the tags and the chapters must all exist
// before avformat_write_header.
void MediaOutput::Open(std::vector<std::string>& notes) {
  SetUpLibav();
  // Without a format named, the extension of the path the user gave chooses it.
  if (this->settings.format.empty()) this->settings.format = LowerExtension(shownPath);
  const FormatInfo* info = FindFormat(this->settings.format);
  if (info == nullptr)
    throw OutputFailure("ffrun writes no video as " + shownPath + " (use " + VideoExtensions() +
                        ")");
  // av_guess_format picks a muxer by file name, so a made-up name with the extension is given.
  const std::string guessName = std::string("x.") + info->extension;
  const AVOutputFormat* muxer = av_guess_format(nullptr, guessName.c_str(), nullptr);
  if (muxer == nullptr || avformat_alloc_output_context2(&format, muxer, nullptr, nullptr) < 0)
    throw OutputFailure("ffmpeg cannot write " + std::string(info->extension) + " files");
  // No random segment IDs, dates or version strings: the same render gives the same bytes.
  format->flags |= AVFMT_FLAG_BITEXACT;
  packet = av_packet_alloc();
  if (packet == nullptr) throw std::bad_alloc();
  SetUpVideo(size);
  SetUpOthers(notes);
  MediaInput* input = this->settings.others;
  if (input != nullptr) {
    // The file's tags come across, less those that describe how the old file was written.
    av_dict_copy(&format->metadata, input->Format()->metadata, 0);
    for (const char* key :
         {"encoder", "ENCODER", "major_brand", "minor_version", "compatible_brands"})
      av_dict_set(&format->metadata, key, nullptr, 0);
    const AVFormatContext* from = input->Format();
    for (unsigned i = 0; i < from->nb_chapters; ++i) {
      const AVChapter* chapter = from->chapters[i];
      auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      if (copy == nullptr) throw std::bad_alloc();
      // Chapters shift by the input's start time, as the streams' timestamps do: a start of 1 s
      // and a chapter starting at 1000 in 1/1000 gives 0.
      const int64_t offset =
          from->start_time == AV_NOPTS_VALUE
              ? 0
              : av_rescale_q(from->start_time, av_get_time_base_q(), chapter->time_base);
      copy->id = chapter->id;
      copy->time_base = chapter->time_base;
      copy->start = chapter->start - offset;
      copy->end = chapter->end - offset;
      av_dict_copy(&copy->metadata, chapter->metadata, 0);
      // av_dynarray_add grows the array and the count together; on failure it frees the array and
      // sets the count to 0, which the check below catches.
      int count = static_cast<int>(format->nb_chapters);
      av_dynarray_add(&format->chapters, &count, copy);
      if (count != static_cast<int>(format->nb_chapters) + 1) throw std::bad_alloc();
      format->nb_chapters = static_cast<unsigned>(count);
    }
  }
  // A pipe cannot seek back to finish an index: MP4 and MOV are written in fragments there.
  struct stat status;
  // stat fails for a file that does not exist yet, and that counts as no pipe.
  const bool toPipe = path == "-" || (stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
  const std::string url = path == "-" ? "pipe:1" : "file:" + path;
  int error = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (error < 0) Fail("cannot write", error);
  AVDictionary* options = nullptr;
  // Fragmented MP4 or MOV: an empty index first and a fragment at each keyframe, so nothing needs
  // seeking back. Muxers that open no file of their own are left alone.
  if (toPipe && (muxer->flags & AVFMT_NOFILE) == 0 &&
      (std::strcmp(muxer->name, "mp4") == 0 || std::strcmp(muxer->name, "mov") == 0 ||
       std::strcmp(muxer->name, "ipod") == 0))
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  error = avformat_write_header(format, &options);
  av_dict_free(&options);
  if (error < 0) Fail("cannot write", error);
  // From here on, Release writes the trailer for a GIF that fails.
  headerWritten = true;
}

MediaOutput::~MediaOutput() {
  Release();
}

// Frees everything that Open set up, releasing the other streams before the muxer's context; each
// step copes with a part Open never reached.
void MediaOutput::Release() {
  // The GIF muxer of ffmpeg 5.1 frees the packet it holds back only in its trailer: a failed
  // output still gets the trailer (to the temporary file that is removed), or the packet leaks.
  if (gif && headerWritten && !trailerWritten && format != nullptr) av_write_trailer(format);
  otherStreams.clear();
  gif.reset();
  // The format context does not own pb, so it is closed by itself first.
  if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  format = nullptr;
  avcodec_free_context(&encoder);
  sws_freeContext(scaler);
  scaler = nullptr;
  av_frame_free(&picture);
  av_packet_free(&packet);
}

// For vague codes (invalid argument, invalid data, external library error), libav's last logged
// line becomes the reason when there is one. Every occurrence of the temporary path in the reason
// is then replaced; the search resumes after the text just put in.
void MediaOutput::Fail(const std::string& what, int error) {
  std::string reason = LibavError(error);
  if (error == AVERROR(EINVAL) || error == AVERROR_INVALIDDATA || error == AVERROR_EXTERNAL) {
    const std::string logged = LastLibavMessage();
    if (!logged.empty()) reason = logged;
  }
  // Messages name the output as the user gave it, not its temporary name.
  for (std::size_t at = reason.find(path); !path.empty() && at != std::string::npos;
       at = reason.find(path, at + shownPath.size()))
    reason.replace(at, path.size(), shownPath);
  throw OutputFailure(what + " " + shownPath + ": " + reason);
}

// Opens the encoder with the chosen pixels at the even-rounded size and the options below, then
// adds the video stream. After that it builds either the GIF palette pass, or the RGB-to-encoder
// swscale context and the frame it fills.
void MediaOutput::SetUpVideo(Size frameSize) {
  const FormatInfo& info = *FindFormat(settings.format);
  const VideoCodecChoice choice = ChooseVideoCodec(info, settings.encoder, settings.inputPixels);
  // Checked before anything is opened, so a codec the container cannot hold is a usage error.
  if (avformat_query_codec(format->oformat, choice.codec->id, FF_COMPLIANCE_NORMAL) != 1)
    throw UsageError("a ." + settings.format + " file cannot hold " + choice.name + " video");
  encodedSize = EncodedSize(settings.format, frameSize, settings.encoder, settings.inputPixels);
  encoder = avcodec_alloc_context3(choice.codec);
  if (encoder == nullptr) throw std::bad_alloc();
  encoder->width = static_cast<int>(encodedSize.width);
  encoder->height = static_cast<int>(encodedSize.height);
  encoder->pix_fmt = choice.pixels;
  // With the input's clock, the input's time base is kept; otherwise one tick is one frame at the
  // output rate, e.g. 1/30.
  encoder->time_base =
      settings.inputClock ? Av(settings.timeBase) : av_inv_q(Av(settings.frameRate));
  encoder->framerate = Av(settings.frameRate);
  if (settings.sampleAspect.Known()) encoder->sample_aspect_ratio = Av(settings.sampleAspect);
  encoder->thread_count = 0;
  encoder->flags |= AV_CODEC_FLAG_BITEXACT;
  // Containers that keep codec set-up data in their header need the encoder to put it in
  // extradata.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // RGB pixels are tagged with the RGB matrix and full range whatever the input's tags say.
  const bool rgb = IsRgb(choice.pixels) || choice.pixels == AV_PIX_FMT_GBRP;
  // A GIF gets no colour tags.
  if (choice.codec->id != AV_CODEC_ID_GIF) {
    encoder->color_primaries = static_cast<AVColorPrimaries>(settings.colour.primaries);
    encoder->color_trc = static_cast<AVColorTransferCharacteristic>(settings.colour.transfer);
    encoder->colorspace = rgb ? AVCOL_SPC_RGB : static_cast<AVColorSpace>(settings.colour.matrix);
    encoder->color_range =
        rgb ? AVCOL_RANGE_JPEG : static_cast<AVColorRange>(settings.colour.range);
  }
  // Interlaced video keeps its tag, as ffmpeg keeps it: the pictures are still whole frames.
  encoder->field_order = static_cast<AVFieldOrder>(settings.fieldOrder);
  AVDictionary* options = nullptr;
  const std::string name = choice.name;
  const bool x264 = name == "libx264" || name == "libx264rgb";
  const bool vpx = name == "libvpx-vp9" || name == "libvpx";
  if (x264) {
    static const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                           "fast",      "medium",    "slow",     "slower",
                                           "veryslow",  "placebo"};
    // Only x264's presets are checked here; other encoders judge their own options when opened.
    if (!settings.encoder.preset.empty() &&
        std::none_of(std::begin(kPresets), std::end(kPresets),
                     [&](const char* preset) { return settings.encoder.preset == preset; }))
      throw UsageError("--preset " + settings.encoder.preset + " is none of " + name +
                       "'s (ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                       "veryslow, placebo)");
    // x264 defaults to crf 23 and the medium preset. VPX defaults to crf 31 with bitrate 0
    // (constant quality), and takes --preset as its cpu-used number, 4 by default.
    av_dict_set(&options, "crf", std::to_string(settings.encoder.crf.value_or(23)).c_str(), 0);
    av_dict_set(&options, "preset",
                settings.encoder.preset.empty() ? "medium" : settings.encoder.preset.c_str(), 0);
  } else if (vpx) {
    if (settings.encoder.crf && *settings.encoder.crf == 0) {
      av_dict_set(&options, "lossless", "1", 0);
    } else {
      av_dict_set(&options, "crf", std::to_string(settings.encoder.crf.value_or(31)).c_str(), 0);
      av_dict_set(&options, "b", "0", 0);
    }
    av_dict_set(&options, "deadline", "good", 0);
    av_dict_set(&options, "cpu-used",
                settings.encoder.preset.empty() ? "4" : settings.encoder.preset.c_str(), 0);
    av_dict_set(&options, "row-mt", "1", 0);
  } else {
    // Other encoders get crf and preset only when given; a crf of 0 is not passed on.
    if (settings.encoder.crf && *settings.encoder.crf != 0)
      av_dict_set(&options, "crf", std::to_string(*settings.encoder.crf).c_str(), 0);
    if (!settings.encoder.preset.empty())
      av_dict_set(&options, "preset", settings.encoder.preset.c_str(), 0);
  }
  if (name == "ffv1") av_dict_set(&options, "level", "3", 0);
  // The user's options go last, so they override the defaults above; pixel-format options were
  // taken by ChooseVideoCodec instead.
  for (const auto& [key, value] : settings.encoder.options)
    if (!IsPixelFormatOption(key)) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // x265 writes its banner and statistics to stderr itself, past ffmpeg's log and -q: only its
  // errors, unless the user's x265-params choose a log level.
  if (name == "libx265") {
    const AVDictionaryEntry* given = av_dict_get(options, "x265-params", nullptr, 0);
    const std::string params = given != nullptr ? given->value : "";
    if (params.find("log-level") == std::string::npos)
      av_dict_set(&options, "x265-params",
                  ((params.empty() ? "" : params + ":") + "log-level=error").c_str(), 0);
  }
  // avcodec_open2 removes each option the encoder used from the dictionary.
  const int error = avcodec_open2(encoder, choice.codec, &options);
  if (error < 0) {
    av_dict_free(&options);
    std::string reason = LastLibavMessage();
    throw UsageError("the " + name + " encoder refuses these settings: " +
                     (reason.empty() ? LibavError(error) : reason));
  }
  // So any entry left over is an option the encoder does not know. The first one is named:
  // "--encoder-option foo=1" gives "has no option foo".
  if (av_dict_count(options) > 0) {
    const std::string key = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX)->key;
    av_dict_free(&options);
    throw UsageError("the " + name + " encoder has no option " + key +
                     (key == "crf" || key == "preset" ? " (leave out --" + key + ")" : ""));
  }
  AVStream* stream = avformat_new_stream(format, nullptr);
  if (stream == nullptr) throw std::bad_alloc();
  videoIndex = stream->index;
  avcodec_parameters_from_context(stream->codecpar, encoder);
  stream->time_base = encoder->time_base;
  stream->avg_frame_rate = encoder->framerate;
  stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
  if (settings.others != nullptr) {
    const AVStream* from = settings.others->Format()->streams[settings.others->VideoStream()];
    CopyStreamTags(&stream->metadata, from->metadata);
    // The attached-picture flag is dropped: this stream is the video itself, not a cover picture.
    stream->disposition = from->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
  }

  picture = av_frame_alloc();
  if (picture == nullptr) throw std::bad_alloc();
  // A GIF encoder gets PAL8 frames from paletteuse, so no scaler or picture buffer is set up.
  if (choice.codec->id == AV_CODEC_ID_GIF) {
    // A palette made from the clip itself keeps the colour bars and gradients recognisable.
    gif = std::make_unique<GifPasses>();
    gif->palette.Build("buffer", BufferArguments(encodedSize, AV_PIX_FMT_RGB24, encoder->time_base),
                       "buffersink", "palettegen=stats_mode=diff");
    gif->frames = AnonymousFile("the frames of " + shownPath);
    return;
  }
  const int matrix = settings.colour.matrix;
  // The same size in and out, since Write has already padded the picture: only the pixel format
  // changes.
  scaler = sws_getContext(encoder->width, encoder->height, AV_PIX_FMT_RGB24, encoder->width,
                          encoder->height, choice.pixels,
                          encoder->width % 16 == 0 ? kScaling : kScaling | SWS_ACCURATE_RND,
                          nullptr, nullptr, nullptr);
  if (scaler == nullptr)
    throw Failure("ffmpeg cannot convert pictures to " +
                  std::string(av_get_pix_fmt_name(choice.pixels)));
  // The source is full-range RGB with the default coefficients; the target gets the output's
  // matrix and range. RGB targets need no matrix.
  if (!rgb)
    sws_setColorspaceDetails(
        scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, MatrixCoefficients(matrix),
        settings.colour.range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
  picture->format = choice.pixels;
  picture->width = encoder->width;
  picture->height = encoder->height;
  // Allocated once here; Write makes it writable again for each frame.
  if (av_frame_get_buffer(picture, 0) < 0) throw std::bad_alloc();
}

// Each input stream besides the video becomes a copied stream, a converted subtitle stream, a
// converted sound stream, or a note that it is left out. The tests run in that order, so a stream
// the muxer takes is copied even when it could also be converted.
void MediaOutput::SetUpOthers(std::vector<std::string>& notes) {
  MediaInput* input = settings.others;
  if (input == nullptr) return;
  const AVFormatContext* from = input->Format();
  const AVOutputFormat* muxer = format->oformat;
  const FormatInfo& info = *FindFormat(settings.format);
  bool soundLeftOut = false;
  for (unsigned i = 0; i < from->nb_streams; ++i) {
    if (static_cast<int>(i) == input->VideoStream()) continue;
    const AVStream* stream = from->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    const AVMediaType type = parameters->codec_type;
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    // A format without an audio encoder (GIF) leaves out all its sound under one note at the end.
    if (audio && info.audioCodec == nullptr) {
      soundLeftOut = true;
      continue;
    }
    auto other = std::make_unique<Other>();
    other->input = static_cast<int>(i);
    other->inputTimeBase = stream->time_base;
    const bool holds = MuxerTakes(muxer, stream);
    if (holds) {
      AVStream* copy = AddStreamFor(format, stream, stream->time_base);
      avcodec_parameters_copy(copy->codecpar, parameters);
      copy->codecpar->codec_tag = 0;
      other->output = copy->index;
      otherStreams.push_back(std::move(other));
      continue;
    }
    // Text subtitles the muxer refuses are converted to its own subtitle codec, or to mov_text
    // when it names none but takes it.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    const AVCodec* subtitleDecoder = avcodec_find_decoder(parameters->codec_id);
    // MP4 and QuickTime hold text subtitles as mov_text, though ffmpeg names no default.
    const AVCodecID subtitleCodec =
        muxer->subtitle_codec != AV_CODEC_ID_NONE ? muxer->subtitle_codec
        : avformat_query_codec(muxer, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) == 1
            ? AV_CODEC_ID_MOV_TEXT
            : AV_CODEC_ID_NONE;
    const AVCodec* subtitleEncoder =
        subtitleCodec == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(subtitleCodec);
    // Only text subtitles are converted. Bitmap subtitles, or a missing decoder or encoder, fall
    // through to the checks below.
    if (type == AVMEDIA_TYPE_SUBTITLE && descriptor != nullptr &&
        (descriptor->props & AV_CODEC_PROP_TEXT_SUB) && subtitleDecoder != nullptr &&
        subtitleEncoder != nullptr) {
      // Text subtitles are converted to the container's own kind (mov_text, WebVTT), as
      // ffmpeg converts them.
      other->kind = Other::Kind::Subtitle;
      other->decoder = avcodec_alloc_context3(subtitleDecoder);
      other->encoder = avcodec_alloc_context3(subtitleEncoder);
      if (other->decoder == nullptr || other->encoder == nullptr) throw std::bad_alloc();
      avcodec_parameters_to_context(other->decoder, parameters);
      other->decoder->pkt_timebase = stream->time_base;
      int error = avcodec_open2(other->decoder, subtitleDecoder, nullptr);
      if (error >= 0) {
        other->encoder->time_base = stream->time_base;
        // The decoder's header is copied with one extra zeroed byte after it, so it ends as a
        // string.
        if (other->decoder->subtitle_header != nullptr) {
          other->encoder->subtitle_header =
              static_cast<uint8_t*>(av_mallocz(other->decoder->subtitle_header_size + 1));
          if (other->encoder->subtitle_header == nullptr) throw std::bad_alloc();
          std::memcpy(other->encoder->subtitle_header, other->decoder->subtitle_header,
                      other->decoder->subtitle_header_size);
          other->encoder->subtitle_header_size = other->decoder->subtitle_header_size;
        }
        error = avcodec_open2(other->encoder, subtitleEncoder, nullptr);
      }
      // A subtitle stream whose decoder or encoder fails to open is not converted and falls
      // through to be left out.
      if (error >= 0) {
        AVStream* converted = AddStreamFor(format, stream, stream->time_base);
        avcodec_parameters_from_context(converted->codecpar, other->encoder);
        other->output = converted->index;
        otherStreams.push_back(std::move(other));
        continue;
      }
    }
    // A timecode track is written again from the timecode the video stream carries (as a track
    // of its own in MP4 and QuickTime, as a tag in Matroska), so nothing of it is lost.
    if (parameters->codec_tag == MKTAG('t', 'm', 'c', 'd') && settings.format != "gif" &&
        av_dict_get(format->streams[0]->metadata, "timecode", nullptr, 0) != nullptr)
      continue;
    // Anything left that is not audio cannot be written to this container.
    if (!audio) {
      notes.push_back("a ." + settings.format + " file cannot hold the " +
                      StreamName(from, static_cast<int>(i)) + " of " + input->Name() +
                      ": it is left out");
      continue;
    }
    // Audio the container cannot hold as it is: converted, as ffmpeg converts it.
    const AVCodec* decoderCodec = avcodec_find_decoder(parameters->codec_id);
    const AVCodec* encoderCodec = avcodec_find_encoder_by_name(info.audioCodec);
    if (decoderCodec == nullptr || encoderCodec == nullptr) {
      notes.push_back("ffmpeg cannot convert the " + StreamName(from, static_cast<int>(i)) +
                      " of " + input->Name() + " for a ." + settings.format +
                      " file: it is left out");
      continue;
    }
    other->kind = Other::Kind::Convert;
    other->decoder = avcodec_alloc_context3(decoderCodec);
    other->encoder = avcodec_alloc_context3(encoderCodec);
    other->frame = av_frame_alloc();
    if (other->decoder == nullptr || other->encoder == nullptr || other->frame == nullptr)
      throw std::bad_alloc();
    avcodec_parameters_to_context(other->decoder, parameters);
    other->decoder->pkt_timebase = stream->time_base;
    int error = avcodec_open2(other->decoder, decoderCodec, nullptr);
    if (error < 0)
      throw Failure("ffmpeg cannot decode the " + StreamName(from, static_cast<int>(i)) + " of " +
                    input->Name() + ": " + LibavError(error));
    AVChannelLayout layout{};
    // An unordered or empty layout takes the default one for its channel count, at least mono.
    if (other->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        other->decoder->ch_layout.nb_channels == 0)
      av_channel_layout_default(&layout, std::max(1, other->decoder->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&layout, &other->decoder->ch_layout);
    const int channels = layout.nb_channels;
    AVCodecContext* encoding = other->encoder;
    int rate = other->decoder->sample_rate;
    // From the encoder's list: the input's rate when offered, else the highest offered, e.g. 44100
    // Hz into libopus becomes 48000.
    if (encoderCodec->supported_samplerates != nullptr) {
      int best = 0;
      for (const int* offered = encoderCodec->supported_samplerates; *offered != 0; ++offered)
        if (*offered == rate || (best != rate && *offered > best)) best = *offered;
      rate = best;
    }
    encoding->sample_rate = rate;
    // The encoder's first sample format, or float planar when it names none.
    encoding->sample_fmt =
        encoderCodec->sample_fmts != nullptr ? encoderCodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    AVDictionary* audioOptions = nullptr;
    if (std::strcmp(encoderCodec->name, "libopus") == 0 && channels > 2) {
      // Surround sound in Opus takes Vorbis's channel orders (mapping family 1), as players
      // expect; ffmpeg's own default refuses 5.1 with side channels, as AC-3 has it.
      static const uint64_t kVorbisOrders[] = {AV_CH_LAYOUT_SURROUND,     AV_CH_LAYOUT_QUAD,
                                               AV_CH_LAYOUT_5POINT0_BACK, AV_CH_LAYOUT_5POINT1_BACK,
                                               AV_CH_LAYOUT_6POINT1,      AV_CH_LAYOUT_7POINT1};
      av_channel_layout_uninit(&encoding->ch_layout);
      // Indexed by channel count from 3: 3 gives SURROUND, 6 gives 5.1 (back), 7 gives 6.1, and 8
      // or more gives 7.1.
      av_channel_layout_from_mask(&encoding->ch_layout, kVorbisOrders[std::min(channels, 8) - 3]);
      av_dict_set(&audioOptions, "mapping_family", "1", 0);
    } else if (encoderCodec->ch_layouts != nullptr) {
      const AVChannelLayout* chosen = nullptr;
      // An exact layout match wins, else the first layout with the same channel count, else the
      // encoder's first layout; the resampler maps the input's layout onto the pick.
      for (const AVChannelLayout* offered = encoderCodec->ch_layouts; offered->nb_channels != 0;
           ++offered)
        if (av_channel_layout_compare(offered, &layout) == 0) chosen = offered;
      for (const AVChannelLayout* offered = encoderCodec->ch_layouts;
           chosen == nullptr && offered->nb_channels != 0; ++offered)
        if (offered->nb_channels == channels) chosen = offered;
      if (chosen == nullptr) chosen = encoderCodec->ch_layouts;
      av_channel_layout_copy(&encoding->ch_layout, chosen);
    } else {
      av_channel_layout_copy(&encoding->ch_layout, &layout);
    }
    // A time base of one sample; EncodeSound rescales the graph's frames to it.
    encoding->time_base = {1, rate};
    if (muxer->flags & AVFMT_GLOBALHEADER) encoding->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encoding->flags |= AV_CODEC_FLAG_BITEXACT;
    error = avcodec_open2(encoding, encoderCodec, &audioOptions);
    av_dict_free(&audioOptions);
    if (error < 0) {
      const std::string logged = LastLibavMessage();
      throw Failure("ffmpeg cannot convert the " + StreamName(from, static_cast<int>(i)) + " of " +
                    input->Name() + " to " + encoderCodec->name + ": " +
                    (logged.empty() ? LibavError(error) : logged));
    }
    char inLayout[128], outLayout[128];
    av_channel_layout_describe(&layout, inLayout, sizeof inLayout);
    av_channel_layout_describe(&encoding->ch_layout, outLayout, sizeof outLayout);
    av_channel_layout_uninit(&layout);
    // abuffer is told the decoder's rate, sample format and layout; aresample and aformat then
    // convert to the encoder's rate, sample format and layout.
    other->graph.Build(
        "abuffer",
        "time_base=1/" + std::to_string(other->decoder->sample_rate) +
            ":sample_rate=" + std::to_string(other->decoder->sample_rate) + ":sample_fmt=" +
            av_get_sample_fmt_name(other->decoder->sample_fmt) + ":channel_layout=" + inLayout,
        "abuffersink",
        "aresample=" + std::to_string(rate) +
            ",aformat=sample_fmts=" + av_get_sample_fmt_name(encoding->sample_fmt) +
            ":sample_rates=" + std::to_string(rate) + ":channel_layouts=" + outLayout);
    // An encoder with a fixed frame size (AAC takes 1024 samples) needs frames of exactly that
    // many samples, which the sink then cuts.
    if (encoding->frame_size > 0 &&
        !(encoderCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
      av_buffersink_set_frame_size(other->graph.sink, static_cast<unsigned>(encoding->frame_size));
    AVStream* converted = AddStreamFor(format, stream, encoding->time_base);
    avcodec_parameters_from_context(converted->codecpar, encoding);
    other->output = converted->index;
    otherStreams.push_back(std::move(other));
  }
  if (soundLeftOut)
    notes.push_back(shownPath + " holds no sound: the audio of " + input->Name() + " is left out");
  // The input keeps the other streams' packets only when some output stream uses them.
  input->KeepOthers(!otherStreams.empty());
}

// av_interleaved_write_frame orders packets of all streams by time before writing; a write error
// on the file also shows in pb->error, checked after each packet.
void MediaOutput::WritePacket(AVPacket* written) {
  const int error = av_interleaved_write_frame(format, written);
  if (error < 0) Fail("cannot write", error);
  if (format->pb != nullptr && format->pb->error < 0) Fail("cannot write", format->pb->error);
}

// Sends one frame, or null to flush. Every packet then ready is moved from the encoder's time base
// to the stream's, which the muxer may have changed in its header, and written. EOF on send only
// means the flush already happened.
void MediaOutput::EncodeVideo(AVFrame* frame) {
  int error = avcodec_send_frame(encoder, frame);
  if (error < 0 && error != AVERROR_EOF) Fail("cannot encode", error);
  while (true) {
    error = avcodec_receive_packet(encoder, packet);
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
    if (error < 0) Fail("cannot encode", error);
    ++received;
    packet->stream_index = videoIndex;
    av_packet_rescale_ts(packet, encoder->time_base, format->streams[videoIndex]->time_base);
    WritePacket(packet);
  }
}

// The palette filter sees each frame as it comes: KEEP_REF leaves the frame with the caller, PUSH
// runs the filter at once. The same frame then goes to the temporary file as an 8-byte timestamp
// and its rows without padding; 640x360 takes 8 + 691200 bytes.
void MediaOutput::SpoolForGif(AVFrame* frame) {
  const int error = av_buffersrc_add_frame_flags(
      gif->palette.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
  if (error < 0) Fail("cannot encode", error);
  const int64_t timestamp = frame->pts;
  bool written = std::fwrite(&timestamp, sizeof timestamp, 1, gif->frames) == 1;
  for (int y = 0; written && y < frame->height; ++y)
    written = std::fwrite(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                          static_cast<std::size_t>(frame->width) * 3, 1, gif->frames) == 1;
  if (!written)
    throw OutputFailure("cannot write " + shownPath +
                        ": the temporary file of its frames: " + std::strerror(errno));
}

// Takes every frame the sink holds; EAGAIN means it needs more input and EOF that it is done,
// neither a failure. pict_type is cleared so the encoder chooses frame types itself.
void MediaOutput::EncodeFilteredFrames(AVFilterContext* sink) {
  const FramePointer filtered = NewFrame();
  int error;
  while ((error = av_buffersink_get_frame(sink, filtered.get())) >= 0) {
    filtered->pict_type = AV_PICTURE_TYPE_NONE;
    EncodeVideo(filtered.get());
    av_frame_unref(filtered.get());
  }
  if (error != AVERROR(EAGAIN) && error != AVERROR_EOF) Fail("cannot encode", error);
}

// The second pass. Ending the palette source makes palettegen give its one palette frame, which
// goes into [second] of a paletteuse graph. Each spooled frame is then read back in order, goes
// through [in], and is encoded.
void MediaOutput::MapSpooledFramesToPalette() {
  int error = av_buffersrc_add_frame(gif->palette.source, nullptr);
  if (error < 0) Fail("cannot encode", error);
  const FramePointer palette = NewFrame();
  error = av_buffersink_get_frame(gif->palette.sink, palette.get());
  if (error < 0) Fail("cannot encode", error);
  gif->mapping.Build("buffer", BufferArguments(encodedSize, AV_PIX_FMT_RGB24, encoder->time_base),
                     "buffersink", "[in][second]paletteuse",
                     BufferArguments({static_cast<uint32_t>(palette->width),
                                      static_cast<uint32_t>(palette->height)},
                                     palette->format, encoder->time_base));
  error = av_buffersrc_add_frame(gif->mapping.secondSource, palette.get());
  if (error >= 0) error = av_buffersrc_add_frame(gif->mapping.secondSource, nullptr);
  if (error < 0) Fail("cannot encode", error);
  std::rewind(gif->frames);
  const FramePointer rgb = NewFrame();
  // sent counts the frames Write spooled, so exactly that many are read back.
  for (int64_t frame = 0; frame < sent; ++frame) {
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = static_cast<int>(encodedSize.width);
    rgb->height = static_cast<int>(encodedSize.height);
    // av_buffersrc_add_frame takes the frame's buffer and leaves rgb blank, so a new buffer is
    // made each time.
    if (av_frame_get_buffer(rgb.get(), 0) < 0) throw std::bad_alloc();
    bool read = std::fread(&rgb->pts, sizeof rgb->pts, 1, gif->frames) == 1;
    for (int y = 0; read && y < rgb->height; ++y)
      read = std::fread(rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0],
                        static_cast<std::size_t>(rgb->width) * 3, 1, gif->frames) == 1;
    if (!read)
      throw OutputFailure("cannot write " + shownPath +
                          ": the temporary file of its frames cannot be read back");
    error = av_buffersrc_add_frame(gif->mapping.source, rgb.get());
    if (error < 0) Fail("cannot encode", error);
    EncodeFilteredFrames(gif->mapping.sink);
  }
  // The null frame ends the mapping graph's input, and the last frames are then taken out.
  error = av_buffersrc_add_frame(gif->mapping.source, nullptr);
  if (error < 0) Fail("cannot encode", error);
  EncodeFilteredFrames(gif->mapping.sink);
}

void MediaOutput::Write(const Image& frame, int64_t timestamp, Packets others) {
  // 4:2:0 needs even sides: the last column or row is repeated.
  const Image* source = &frame;
  // 4:2:0 needs even sides, so the picture may be bigger than the frame: each padded pixel copies
  // the nearest edge pixel, e.g. a 641-wide frame padded to 642 repeats column 640 at 641.
  Image padded;
  if (encodedSize.width != frame.size.width || encodedSize.height != frame.size.height) {
    padded = Image(encodedSize);
    for (uint32_t y = 0; y < encodedSize.height; ++y)
      for (uint32_t x = 0; x < encodedSize.width; ++x)
        std::copy_n(frame.pixels.data() +
                        (std::size_t{std::min(y, frame.size.height - 1)} * frame.size.width +
                         std::min(x, frame.size.width - 1)) *
                            3,
                    3, padded.PixelAt(x, y));
    source = &padded;
  }
  // Timestamps must rise for the encoder: an equal or earlier one becomes the last plus one.
  if (timestamp <= lastTimestamp) timestamp = lastTimestamp + 1;
  lastTimestamp = timestamp;
  ++sent;
  if (gif) {
    const FramePointer rgb = NewFrame();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = static_cast<int>(encodedSize.width);
    rgb->height = static_cast<int>(encodedSize.height);
    if (av_frame_get_buffer(rgb.get(), 0) < 0) throw std::bad_alloc();
    // Row by row, because the frame's linesize may be padded past width times 3.
    for (uint32_t y = 0; y < encodedSize.height; ++y)
      std::copy_n(source->pixels.data() + std::size_t{y} * encodedSize.width * 3,
                  encodedSize.width * 3,
                  rgb->data[0] + std::size_t{y} * static_cast<std::size_t>(rgb->linesize[0]));
    rgb->pts = timestamp;
    SpoolForGif(rgb.get());
  } else {
    // The encoder may still hold the last frame's buffer; make_writable gives the picture a buffer
    // of its own first if so.
    if (av_frame_make_writable(picture) < 0) throw std::bad_alloc();
    const uint8_t* planes[4] = {source->pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(encodedSize.width * 3), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, static_cast<int>(encodedSize.height), picture->data,
              picture->linesize);
    picture->pts = timestamp;
    // Each frame carries the same colour tags and aspect the stream was set up with.
    picture->color_primaries = encoder->color_primaries;
    picture->color_trc = encoder->color_trc;
    picture->colorspace = encoder->colorspace;
    picture->color_range = encoder->color_range;
    picture->sample_aspect_ratio = encoder->sample_aspect_ratio;
    EncodeVideo(picture);
  }
  // The other streams' packets that came with this frame go out after it, keeping the interleave
  // close to the video.
  WriteOthers(std::move(others));
}

// Packets of a stream that has no output stream are dropped. The rest lose the start offset, so
// the file's first timestamp becomes zero as the video's does.
void MediaOutput::WriteOthers(Packets packets) {
  for (const PacketPointer& owned : packets) {
    AVPacket* other = owned.get();
    Other* stream = nullptr;
    for (const std::unique_ptr<Other>& candidate : otherStreams)
      if (candidate->input == other->stream_index) stream = candidate.get();
    if (stream == nullptr) continue;
    const int64_t offset = settings.others->StartOffset(stream->input);
    if (other->pts != AV_NOPTS_VALUE) other->pts -= offset;
    if (other->dts != AV_NOPTS_VALUE) other->dts -= offset;
    if (stream->kind == Other::Kind::Copy) {
      av_packet_rescale_ts(other, stream->inputTimeBase,
                           format->streams[stream->output]->time_base);
      other->stream_index = stream->output;
      // The byte position in the old file means nothing in the new one.
      other->pos = -1;
      WritePacket(other);
      continue;
    }
    if (stream->kind == Other::Kind::Subtitle) {
      AVSubtitle subtitle{};
      int got = 0;
      if (avcodec_decode_subtitle2(stream->decoder, &subtitle, &got, other) < 0 || !got) continue;
      // A 64 KiB buffer for one encoded subtitle.
      std::vector<uint8_t> buffer(1 << 16);
      const int size = avcodec_encode_subtitle(stream->encoder, buffer.data(),
                                               static_cast<int>(buffer.size()), &subtitle);
      avsubtitle_free(&subtitle);
      if (size < 0) Fail("cannot convert the subtitles for", size);
      const PacketPointer encoded = NewPacket();
      if (av_new_packet(encoded.get(), size) < 0) throw std::bad_alloc();
      std::memcpy(encoded->data, buffer.data(), static_cast<std::size_t>(size));
      encoded->pts = other->pts;
      // dts is set to pts: subtitle packets are never reordered.
      encoded->dts = other->pts;
      encoded->duration = other->duration;
      encoded->stream_index = stream->output;
      av_packet_rescale_ts(encoded.get(), stream->inputTimeBase,
                           format->streams[stream->output]->time_base);
      WritePacket(encoded.get());
      continue;
    }
    // Converted: decode, resample and encode what is there so far.
    DecodeSound(*stream, other);
    // Sound is decoded, resampled and encoded as far as the packets so far allow, without ending
    // the stream.
    EncodeSound(*stream, false);
  }
}

// A converted sound stream's stages, as ffmpeg's transcoding goes: a packet decoded, the sound
// resampled by the stream's filter graph, encoded and written. A null packet ends the stream,
// and each stage then gives up what it holds.
void MediaOutput::DecodeSound(Other& stream, const AVPacket* packet) {
  // Only running out of memory on send is fatal. Each decoded frame's pts moves to samples
  // (1/sample_rate), the graph's time base: 90000 ticks of 1/90000 at 48 kHz become 48000.
  if (avcodec_send_packet(stream.decoder, packet) == AVERROR(ENOMEM)) throw std::bad_alloc();
  while (avcodec_receive_frame(stream.decoder, stream.frame) == 0) {
    AVFrame* decoded = stream.frame;
    decoded->pts = decoded->best_effort_timestamp == AV_NOPTS_VALUE
                       ? AV_NOPTS_VALUE
                       : av_rescale_q(decoded->best_effort_timestamp, stream.inputTimeBase,
                                      {1, decoded->sample_rate});
    const int added = av_buffersrc_add_frame(stream.graph.source, decoded);
    av_frame_unref(decoded);
    if (added < 0) Fail("cannot convert the sound for", added);
  }
  if (packet != nullptr) return;
  // The null frame ends the graph's input, so aresample gives up its last samples.
  const int ended = av_buffersrc_add_frame(stream.graph.source, nullptr);
  if (ended < 0) Fail("cannot convert the sound for", ended);
}

// Takes each resampled frame from the sink, moves its pts from the sink's time base to the
// encoder's, encodes it and writes the packets; with ending, it then flushes the encoder.
void MediaOutput::EncodeSound(Other& stream, bool ending) {
  AVFrame* resampled = stream.frame;
  while (av_buffersink_get_frame(stream.graph.sink, resampled) >= 0) {
    resampled->pts = av_rescale_q(resampled->pts, av_buffersink_get_time_base(stream.graph.sink),
                                  stream.encoder->time_base);
    const int error = avcodec_send_frame(stream.encoder, resampled);
    av_frame_unref(resampled);
    if (error < 0) Fail("cannot convert the sound for", error);
    WriteSoundPackets(stream);
  }
  if (!ending) return;
  avcodec_send_frame(stream.encoder, nullptr);
  WriteSoundPackets(stream);
}

void MediaOutput::WriteSoundPackets(Other& stream) {
  const PacketPointer encoded = NewPacket();
  while (avcodec_receive_packet(stream.encoder, encoded.get()) == 0) {
    encoded->stream_index = stream.output;
    av_packet_rescale_ts(encoded.get(), stream.encoder->time_base,
                         format->streams[stream.output]->time_base);
    WritePacket(encoded.get());
  }
}

// Must run once, after the last Write. GIF frames are encoded only now, the video encoder is
// flushed, the rest of the other streams' packets is written and the sound converters are drained.
// Then the trailer is written and the file flushed and closed, each step checked.
void MediaOutput::Finish(Packets rest) {
  if (gif) MapSpooledFramesToPalette();
  EncodeVideo(nullptr);
  if (!otherStreams.empty()) {
    WriteOthers(std::move(rest));
    // The converted streams' decoders, filters and encoders hold the last of their sound.
    for (const std::unique_ptr<Other>& stream : otherStreams) {
      if (stream->kind != Other::Kind::Convert) continue;
      DecodeSound(*stream, nullptr);
      EncodeSound(*stream, true);
    }
  }
  // The trailer ends the muxer's work, and frees its state, whether it succeeds or not: a second
  // one on the way out would use what this one freed.
  trailerWritten = true;
  int error = av_write_trailer(format);
  if (error < 0) Fail("cannot write", error);
  // avio_flush returns nothing; a failure stays in pb->error, which is checked next.
  avio_flush(format->pb);
  if (format->pb->error < 0) Fail("cannot write", format->pb->error);
  error = avio_closep(&format->pb);
  if (error < 0) Fail("cannot write", error);
}

}  // namespace ffrun
