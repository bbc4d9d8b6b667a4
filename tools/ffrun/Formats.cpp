/*
 * Chooses how a video output is encoded: it looks a container up by extension in a fixed table,
 * picks its encoder (or the one the command line names) and the pixel format handed to it, and
 * derives from that choice whether frames need even sides. It also parses frame rates, tests in
 * memory whether a muxer accepts an input stream copied as it is, and reports pixel depths and the
 * extensions for messages. ChooseVideoCodec is the core; EncodedSize and EncodedPixels rerun it
 * for a format rather than keeping a choice.
 */
#include "Formats.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "Failure.h"

namespace ffrun {
namespace {

const FormatInfo kFormats[] = {
    {"mp4", "libx264", "aac", true},          {"m4v", "libx264", "aac", true},
    {"mov", "libx264", "aac", true},          {"mkv", "libx264", "aac", true},
    {"webm", "libvpx-vp9", "libopus", false}, {"gif", "gif", nullptr, false},
};

// Walks a list ended by AV_PIX_FMT_NONE; a null list offers nothing.
bool Offers(const AVPixelFormat* list, AVPixelFormat format) {
  for (; list != nullptr && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == format) return true;
  return false;
}

// Comma-separated names, for the message that lists what an encoder takes.
std::string PixelFormatNames(const AVPixelFormat* list) {
  std::string names;
  for (; list != nullptr && *list != AV_PIX_FMT_NONE; ++list)
    names += (names.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*list));
  return names;
}

// The pixel format an encoder option names, checked against what the encoder and the
// conversion from RGB take; AV_PIX_FMT_NONE when none is named.
AVPixelFormat RequestedPixels(const EncoderChoice& encoder, const AVCodec* codec) {
  // Only the first pixel_format or pix_fmt option decides; it is checked as a known name, then
  // refused for GIF, then against the encoder's list when it has one, then against what swscale
  // can write, each failure naming the option as typed.
  for (const auto& [key, value] : encoder.options) {
    if (!IsPixelFormatOption(key)) continue;
    const AVPixelFormat pixels = av_get_pix_fmt(value.c_str());
    const std::string option = "--encoder-option " + key + "=" + value;
    if (pixels == AV_PIX_FMT_NONE)
      throw UsageError(option + " names no pixel format of ffmpeg (ffmpeg -pix_fmts lists them)");
    if (codec->id == AV_CODEC_ID_GIF)
      throw UsageError(option + ": a .gif output makes its own palette, so leave it out");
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
  // Gives none for an unknown format number, an RGB, paletted or gray input (fewer than three
  // components), or an encoder with no list, so the caller falls back to its defaults.
  const AVPixFmtDescriptor* input = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(inputPixels));
  if (input == nullptr || offered == nullptr ||
      (input->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0 || input->nb_components < 3)
    return AV_PIX_FMT_NONE;
  // libavcodec picks the offered format that loses least of the input's depth and chroma; an RGB
  // pick or one swscale cannot write is refused.
  const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(
      offered, static_cast<AVPixelFormat>(inputPixels), 0, nullptr);
  const AVPixFmtDescriptor* chosen = av_pix_fmt_desc_get(best);
  if (chosen == nullptr || (chosen->flags & AV_PIX_FMT_FLAG_RGB) != 0 ||
      sws_isSupportedOutput(best) == 0)
    return AV_PIX_FMT_NONE;
  return best;
}

// Subsampled chroma (either log2 shift above zero) needs even sides, except with VP8 and VP9,
// which are exempt here.
bool NeedsEvenSides(const VideoCodecChoice& choice) {
  const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(choice.pixels);
  const bool subsampled =
      pixels != nullptr && (pixels->log2_chroma_w > 0 || pixels->log2_chroma_h > 0);
  return subsampled && choice.codec->id != AV_CODEC_ID_VP9 && choice.codec->id != AV_CODEC_ID_VP8;
}

}  // namespace

// Compares exactly, so the name must already be lowercase, as LowerExtension gives it.
const FormatInfo* FindFormat(const std::string& name) {
  for (const FormatInfo& format : kFormats)
    if (name == format.extension) return &format;
  return nullptr;
}

VideoCodecChoice ChooseVideoCodec(const FormatInfo& format, const EncoderChoice& encoder,
                                  int inputPixels) {
  VideoCodecChoice choice;
  choice.name = encoder.codec.empty() ? format.videoCodec : encoder.codec;
  // Only an explicit CRF of 0 counts as lossless; no CRF at all is lossy.
  const bool lossless = encoder.crf && *encoder.crf == 0;
  // Lossless by default: the effects' RGB pixels exactly, FFV1 in Matroska, else x264's RGB mode.
  if (lossless && encoder.codec.empty() && choice.name == std::string("libx264"))
    choice.name = std::string(format.extension) == "mkv" ? "ffv1" : "libx264rgb";
  // A name that is no encoder may be a codec name such as h264; its descriptor's id then finds an
  // encoder for that codec, and choice.name later becomes that encoder's own name.
  choice.codec = avcodec_find_encoder_by_name(choice.name.c_str());
  if (choice.codec == nullptr) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(choice.name.c_str());
    if (descriptor != nullptr) choice.codec = avcodec_find_encoder(descriptor->id);
  }
  if (choice.codec == nullptr || choice.codec->type != AVMEDIA_TYPE_VIDEO)
    throw UsageError("--codec " + choice.name +
                     " is no video encoder of this ffmpeg (ffmpeg -encoders lists them)");
  choice.name = choice.codec->name;
  const AVPixelFormat* offered = choice.codec->pix_fmts;
  const AVPixelFormat requested = RequestedPixels(encoder, choice.codec);
  const AVPixelFormat likeInput =
      lossless ? AV_PIX_FMT_NONE : PixelsLikeTheInput(offered, inputPixels);
  // Pixels are chosen in this order: the requested option, PAL8 for GIF, the input's own layout
  // (not when lossless), 4:2:0, then the first offered of RGB24, BGR24, BGR0, GBRP and YUV444P,
  // and last whatever libavcodec finds closest to RGB24.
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
    // Testing for NONE keeps the first match in list order rather than the last.
    for (AVPixelFormat rgb :
         {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP, AV_PIX_FMT_YUV444P})
      if (choice.pixels == AV_PIX_FMT_NONE && Offers(offered, rgb)) choice.pixels = rgb;
    if (choice.pixels == AV_PIX_FMT_NONE)
      choice.pixels = avcodec_find_best_pix_fmt_of_list(offered, AV_PIX_FMT_RGB24, 0, nullptr);
  }
  return choice;
}

bool MuxerTakes(const AVOutputFormat* muxer, const AVStream* stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  // A stream with no codec id is never taken; attachments skip the codec table query and are
  // judged by the header trial alone.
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
    // The input container's codec tag is cleared so the muxer picks its own tag for the codec.
    copy->codecpar->codec_tag = 0;
    copy->time_base = stream->time_base;
    av_dict_copy(&copy->metadata, stream->metadata, 0);  // an attachment's mimetype
    // The header goes into a dynamic memory buffer, where a refusal the codec tables miss shows
    // up; the trailer is written only after a header succeeded.
    takes = avio_open_dyn_buf(&trial->pb) >= 0 && avformat_write_header(trial, nullptr) >= 0;
    if (takes) av_write_trailer(trial);
  }
  // The buffer is closed and its bytes freed whether or not the header was written; pb is cleared
  // since that buffer no longer exists.
  if (trial->pb != nullptr) {
    uint8_t* written = nullptr;
    avio_close_dyn_buf(trial->pb, &written);
    av_free(written);
    trial->pb = nullptr;
  }
  avformat_free_context(trial);
  ForgetLibavMessage();  // the trial's complaints are no one's failure
  return takes;
}

bool IsPixelFormatOption(const std::string& key) {
  return key == "pixel_format" || key == "pix_fmt";
}

// With '/' and a whole rate only the numerator is written, e.g. {25, 1} gives "25"; otherwise both
// parts, e.g. {16, 11} with ':' gives "16:11".
std::string RatioText(Ratio ratio, char separator) {
  if (ratio.den == 1 && separator == '/') return std::to_string(ratio.num);
  return std::to_string(ratio.num) + separator + std::to_string(ratio.den);
}

// Worked cases: "29.97" gives 2997 over 100; ".5" reads as 0 and then 5/10, reduced to 1/2;
// "30000/1001" stays as it is.
Ratio ParseRate(const std::string& text, const std::string& option) {
  const std::string message = option + " " + text +
                              " is not a frame rate from 0.01 to 1000 (for example 25, 29.97 or "
                              "30000/1001)";
  int64_t num = 0, den = 1;
  const std::size_t slash = text.find('/');
  // At most nine digits keeps a part below INT32_MAX and lets up to six fraction digits be
  // appended without overflowing int64.
  auto whole = [](const std::string& part, int64_t& out) {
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
    // Refuses more than six fraction digits, a non-digit anywhere and a bare dot; "30." is
    // accepted as 30.
    if (fraction.size() > 6 || !whole(integer.empty() ? "0" : integer, num) ||
        (!fraction.empty() && fraction.find_first_not_of("0123456789") != std::string::npos) ||
        (integer.empty() && fraction.empty()))
      throw UsageError(message);
    for (char digit : fraction) {
      num = num * 10 + (digit - '0');
      den *= 10;
    }
  }
  int reducedNum = 0, reducedDen = 1;
  // av_reduce brings the fraction to lowest terms within INT32_MAX, approximating when it cannot
  // fit.
  av_reduce(&reducedNum, &reducedDen, num, den, INT32_MAX);
  const Ratio rate{reducedNum, reducedDen};
  // Out of range after reduction, e.g. 0/1 or 1001, is refused with the same message.
  if (!(rate.Value() >= 0.01 && rate.Value() <= 1000)) throw UsageError(message);
  return rate;
}

bool IsVideoFormat(const std::string& format) {
  return FindFormat(format) != nullptr;
}

// A path with no extension gives an empty string, which no format matches.
bool IsVideoName(const std::string& path) {
  return IsVideoFormat(LowerExtension(path));
}

std::string VideoExtensions() {
  std::string extensions;
  for (const FormatInfo& format : kFormats)
    extensions += (extensions.empty() ? "." : " .") + std::string(format.extension);
  return extensions;
}

// Runs the full codec choice, so it can throw UsageError as ChooseVideoCodec does. Odd sides grow
// by one: 641x361 becomes 642x362, while 640x360 stays.
Size EncodedSize(const std::string& format, Size size, const EncoderChoice& encoder,
                 int inputPixels) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr || !NeedsEvenSides(ChooseVideoCodec(*info, encoder, inputPixels)))
    return size;
  return {size.width + size.width % 2, size.height + size.height % 2};
}

// Empty for an unknown format or a pixel format with no name.
std::string EncodedPixels(const std::string& format, const EncoderChoice& encoder,
                          int inputPixels) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return "";
  const char* name = av_get_pix_fmt_name(ChooseVideoCodec(*info, encoder, inputPixels).pixels);
  return name != nullptr ? name : "";
}

// The bit depth of the first component, e.g. 10 for yuv420p10le; 8 for an unknown format or one
// with no components.
int PixelDepth(int pixels) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixels));
  return descriptor != nullptr && descriptor->nb_components > 0 ? descriptor->comp[0].depth : 8;
}

// An unknown name gives AV_PIX_FMT_NONE, which has no descriptor, so the depth is 8.
int PixelDepth(const std::string& pixels) {
  return PixelDepth(av_get_pix_fmt(pixels.c_str()));
}

}  // namespace ffrun
