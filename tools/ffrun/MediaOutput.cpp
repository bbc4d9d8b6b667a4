/*
 * Writes rgb24 frames as an encoded video file through libav. The constructor picks the muxer,
 * sets up the video encoder and its stream, carries over the input's other streams, tags and
 * chapters, and writes the header. Each Write pads a frame to the encoded size, keeps timestamps
 * rising, and either converts and encodes it or, for GIF, spools it to a temporary file while the
 * palette graph sees it. It then hands on the other streams' packets. Finish is called once after
 * the last Write: it maps any spooled GIF frames, drains the encoder, flushes the other streams
 * and writes the trailer; Release frees whatever was set up.
 */
#include "MediaOutput.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Failure.h"
#include "FilterGraph.h"
#include "Formats.h"
#include "Libav.h"
#include "MediaInput.h"

namespace ffrun {

// A GIF's palette is made from the whole clip before any frame can use it. The frames wait in a
// temporary file, not in memory, between the two passes: the first makes the palette
// (palettegen), the second maps every frame to it (paletteuse), so memory stays flat however
// long the clip.
struct MediaOutput::GifPasses {
  // The palette graph takes every frame at its source and gives a single palette frame at its
  // sink; the mapping graph also has a second source, through which the palette arrives.
  FilterGraph palette, mapping;
  // Records are written by SpoolForGif and read back in the same order by
  // MapSpooledFramesToPalette: an int64 pts, then height rows of exactly width*3 bytes, with no
  // line padding.
  std::FILE* frames = nullptr;  // each frame's timestamp, then its RGB rows
  ~GifPasses() {
    if (frames != nullptr) std::fclose(frames);
  }
};

namespace {

// What a buffer source of the GIF's filters is given: its pictures' size and pixels, and time.
std::string BufferArguments(Size size, int pixels, AVRational timeBase) {
  // The pixel format is given as its enum number; a time base of 1/25, for example, becomes
  // "time_base=1/25".
  return "video_size=" + SizeText(size) + ":pix_fmt=" + std::to_string(pixels) +
         ":time_base=" + std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) +
         ":pixel_aspect=1/1";
}

// A file for data that lives only as long as ffrun: in TMPDIR (else /tmp), removed at once so
// that nothing is left behind even if ffrun is killed.
std::FILE* AnonymousFile(const std::string& purpose) {
  // An empty TMPDIR is treated as if it were unset.
  const char* variable = std::getenv("TMPDIR");
  const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  std::string name = folder + "/ffrun-XXXXXX";
  // mkstemp writes the chosen name over the XXXXXX in place, which is why the string's buffer is
  // passed and not a copy.
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0)
    throw Failure("cannot make a temporary file for " + purpose + " in " + folder + ": " +
                  std::strerror(errno));
  // The open descriptor keeps the unlinked file usable; its space is given back when it is closed
  // or the process ends.
  unlink(name.c_str());
  std::FILE* file = fdopen(descriptor, "w+b");
  // The descriptor is closed here because no FILE owns it yet.
  if (file == nullptr) {
    close(descriptor);
    throw std::bad_alloc();
  }
  return file;
}

}  // namespace

MediaOutput::MediaOutput(const std::string& path, const std::string& shownPath, Size size,
                         const VideoSettings& settings, std::vector<std::string>& notes)
    : path(path), shownPath(shownPath), settings(settings), size(size) {
  // Release checks headerWritten and null pointers, so it can run wherever Open stopped.
  try {
    Open(notes);
  } catch (...) {
    Release();
    throw;
  }
}

void MediaOutput::Open(std::vector<std::string>& notes) {
  SetUpLibav();
  // With no format given, the extension of the name the user gave decides it.
  if (this->settings.format.empty()) this->settings.format = LowerExtension(shownPath);
  const FormatInfo* info = FindFormat(this->settings.format);
  if (info == nullptr)
    throw OutputFailure("ffrun writes no video as " + shownPath + " (use " + VideoExtensions() +
                        ")");
  // The muxer is found from a made-up name with the format's extension, e.g. "x.mkv", so only the
  // extension counts.
  const std::string guessName = std::string("x.") + info->extension;
  const AVOutputFormat* muxer = av_guess_format(nullptr, guessName.c_str(), nullptr);
  if (muxer == nullptr || avformat_alloc_output_context2(&format, muxer, nullptr, nullptr) < 0)
    throw OutputFailure("ffmpeg cannot write " + std::string(info->extension) + " files");
  // No random segment IDs, dates or version strings: the same render gives the same bytes.
  format->flags |= AVFMT_FLAG_BITEXACT;
  // This one packet is reused for every packet the encoder gives in EncodeVideo.
  packet = av_packet_alloc();
  if (packet == nullptr) throw std::bad_alloc();
  // The video stream is made before any other, so it takes the first stream index.
  SetUpVideo(size);
  // settings.others is the input whose other streams, tags and chapters are carried over; null
  // writes video only.
  if (this->settings.others != nullptr) {
    otherStreams =
        SetUpOtherStreams(*this->settings.others, this->settings.format, shownPath, *this, notes);
    CopyTagsAndChapters();
  }
  // A pipe cannot seek back to finish an index: MP4 and MOV are written in fragments there.
  struct stat status;
  // A path that stat cannot read, such as a file not made yet, counts as not a pipe.
  const bool toPipe = path == "-" || (stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
  const std::string url = path == "-" ? "pipe:1" : "file:" + path;
  int error = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (error < 0) Fail("cannot write", error);
  AVDictionary* options = nullptr;
  // The fragment flags put an empty index at the start and a fragment at each keyframe, so the
  // muxer never needs to seek back.
  if (toPipe && (muxer->flags & AVFMT_NOFILE) == 0 &&
      (std::strcmp(muxer->name, "mp4") == 0 || std::strcmp(muxer->name, "mov") == 0 ||
       std::strcmp(muxer->name, "ipod") == 0))
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  // avformat_write_header takes out the options it uses; the dictionary is freed either way.
  error = avformat_write_header(format, &options);
  av_dict_free(&options);
  if (error < 0) Fail("cannot write", error);
  // Release writes a trailer only once this is set.
  headerWritten = true;
}

MediaOutput::~MediaOutput() {
  Release();
}

void MediaOutput::Release() {
  // The GIF muxer of ffmpeg 5.1 frees the packet it holds back only in its trailer: a failed
  // output still gets the trailer (to the temporary file that is removed), or the packet leaks.
  if (gif && headerWritten && !trailerWritten && format != nullptr) av_write_trailer(format);
  // The I/O context is closed apart, because freeing the format context does not close it.
  otherStreams.clear();
  gif.reset();
  if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  format = nullptr;
  avcodec_free_context(&encoder);
  sws_freeContext(scaler);
  scaler = nullptr;
  av_frame_free(&picture);
  av_packet_free(&packet);
}

// Fail never returns.
void MediaOutput::Fail(const std::string& what, int error) {
  std::string reason = LibavError(error);
  if (error == AVERROR(EINVAL) || error == AVERROR_INVALIDDATA || error == AVERROR_EXTERNAL) {
    // For these generic codes, libav's last logged message usually says more than the code's own
    // text.
    const std::string logged = LastLibavMessage();
    if (!logged.empty()) reason = logged;
  }
  // Messages name the output as the user gave it, not its temporary name.
  for (std::size_t at = reason.find(path); !path.empty() && at != std::string::npos;
       at = reason.find(path, at + shownPath.size()))
    reason.replace(at, path.size(), shownPath);
  // reason has by now had each occurrence of path replaced; the search resumes after the inserted
  // shownPath, so it cannot loop when shownPath contains path.
  throw OutputFailure(what + " " + shownPath + ": " + reason);
}

// The input's tags (without those of the old file's writer) and chapters.
void MediaOutput::CopyTagsAndChapters() {
  // Called only when settings.others is set.
  MediaInput* input = settings.others;
  av_dict_copy(&format->metadata, input->Format()->metadata, 0);
  for (const char* key :
       {"encoder", "ENCODER", "major_brand", "minor_version", "compatible_brands"})
    av_dict_set(&format->metadata, key, nullptr, 0);
  const AVFormatContext* from = input->Format();
  for (unsigned i = 0; i < from->nb_chapters; ++i) {
    const AVChapter* chapter = from->chapters[i];
    auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (copy == nullptr) throw std::bad_alloc();
    // The file's start time, in microseconds, is taken into each chapter's own time base, as
    // MediaInput counts packet times from the start: a start of 1,000,000 with a 1/1000 chapter
    // time base gives an offset of 1000.
    const int64_t offset =
        from->start_time == AV_NOPTS_VALUE
            ? 0
            : av_rescale_q(from->start_time, av_get_time_base_q(), chapter->time_base);
    copy->id = chapter->id;
    copy->time_base = chapter->time_base;
    copy->start = chapter->start - offset;
    copy->end = chapter->end - offset;
    av_dict_copy(&copy->metadata, chapter->metadata, 0);
    // av_dynarray_add takes an int count and grows it by one on success; on failure it frees the
    // array and sets the count to zero, which the check below catches.
    int count = static_cast<int>(format->nb_chapters);
    av_dynarray_add(&format->chapters, &count, copy);
    if (count != static_cast<int>(format->nb_chapters) + 1) throw std::bad_alloc();
    format->nb_chapters = static_cast<unsigned>(count);
  }
}

void MediaOutput::SetUpVideo(Size frameSize) {
  // Open has already checked that this format exists.
  const FormatInfo& info = *FindFormat(settings.format);
  const VideoCodecChoice choice = ChooseVideoCodec(info, settings.encoder, settings.inputPixels);
  // Only 1 means the muxer can hold the codec; 0 and negative answers are both refused.
  if (avformat_query_codec(format->oformat, choice.codec->id, FF_COMPLIANCE_NORMAL) != 1)
    throw UsageError("a ." + settings.format + " file cannot hold " + choice.name + " video");
  // The encoded size can differ from the frame size; Write pads each frame to it.
  encodedSize = EncodedSize(settings.format, frameSize, settings.encoder, settings.inputPixels);
  encoder = avcodec_alloc_context3(choice.codec);
  if (encoder == nullptr) throw std::bad_alloc();
  encoder->width = static_cast<int>(encodedSize.width);
  encoder->height = static_cast<int>(encodedSize.height);
  encoder->pix_fmt = choice.pixels;
  // With the input's clock, timestamps pass through in its time base; otherwise each frame is one
  // tick, e.g. 30000/1001 fps gives 1001/30000.
  encoder->time_base =
      settings.inputClock ? Av(settings.timeBase) : av_inv_q(Av(settings.frameRate));
  encoder->framerate = Av(settings.frameRate);
  if (settings.sampleAspect.Known()) encoder->sample_aspect_ratio = Av(settings.sampleAspect);
  encoder->thread_count = 0;
  encoder->flags |= AV_CODEC_FLAG_BITEXACT;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Packed RGB formats and planar GBRP are all tagged as RGB matrix and full range.
  const bool rgb = IsRgb(choice.pixels) || choice.pixels == AV_PIX_FMT_GBRP;
  // GIF gets no colour tags.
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
  // x264 defaults to crf 23 and preset medium, and a preset outside its list is refused before the
  // encoder sees it.
  if (x264) {
    static const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                           "fast",      "medium",    "slow",     "slower",
                                           "veryslow",  "placebo"};
    if (!settings.encoder.preset.empty() &&
        std::none_of(std::begin(kPresets), std::end(kPresets),
                     [&](const char* preset) { return settings.encoder.preset == preset; }))
      throw UsageError("--preset " + settings.encoder.preset + " is none of " + name +
                       "'s (ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                       "veryslow, placebo)");
    av_dict_set(&options, "crf", std::to_string(settings.encoder.crf.value_or(23)).c_str(), 0);
    av_dict_set(&options, "preset",
                settings.encoder.preset.empty() ? "medium" : settings.encoder.preset.c_str(), 0);
  } else if (vpx) {
    // For libvpx, crf 0 asks for lossless mode; any other crf, 31 by default, comes with bitrate 0
    // for constant quality, and the preset becomes cpu-used, 4 by default.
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
    // Other encoders get crf and preset only when given, and crf 0 is not passed on.
    if (settings.encoder.crf && *settings.encoder.crf != 0)
      av_dict_set(&options, "crf", std::to_string(*settings.encoder.crf).c_str(), 0);
    if (!settings.encoder.preset.empty())
      av_dict_set(&options, "preset", settings.encoder.preset.c_str(), 0);
  }
  if (name == "ffv1") av_dict_set(&options, "level", "3", 0);
  // The user's own options come last, so they replace any set above; pixel-format options are left
  // out here.
  for (const auto& [key, value] : settings.encoder.options)
    if (!IsPixelFormatOption(key)) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // x265 writes its banner and statistics to stderr itself, past ffmpeg's log and -q: only its
  // errors, unless the user's x265-params choose a log level.
  if (name == "libx265") {
    const AVDictionaryEntry* given = av_dict_get(options, "x265-params", nullptr, 0);
    const std::string params = given != nullptr ? given->value : "";
    // The level is appended after the user's params with a colon, e.g. "crf=20" becomes
    // "crf=20:log-level=error".
    if (params.find("log-level") == std::string::npos)
      av_dict_set(&options, "x265-params",
                  ((params.empty() ? "" : params + ":") + "log-level=error").c_str(), 0);
  }
  // avcodec_open2 takes out every option the encoder used, leaving only unknown ones.
  const int error = avcodec_open2(encoder, choice.codec, &options);
  if (error < 0) {
    av_dict_free(&options);
    std::string reason = LastLibavMessage();
    throw UsageError("the " + name + " encoder refuses these settings: " +
                     (reason.empty() ? LibavError(error) : reason));
  }
  if (av_dict_count(options) > 0) {
    // An empty key with AV_DICT_IGNORE_SUFFIX matches the first entry left.
    const std::string key = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX)->key;
    av_dict_free(&options);
    throw UsageError("the " + name + " encoder has no option " + key +
                     (key == "crf" || key == "preset" ? " (leave out --" + key + ")" : ""));
  }
  AVStream* stream = avformat_new_stream(format, nullptr);
  if (stream == nullptr) throw std::bad_alloc();
  videoIndex = stream->index;
  // The parameters are copied after the encoder is opened, so they include any global header it
  // made.
  avcodec_parameters_from_context(stream->codecpar, encoder);
  // This time base is only a request: writing the header may change it, which is why EncodeVideo
  // rescales each packet.
  stream->time_base = encoder->time_base;
  stream->avg_frame_rate = encoder->framerate;
  stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
  if (settings.others != nullptr) {
    const AVStream* from = settings.others->Format()->streams[settings.others->VideoStream()];
    CopyStreamTags(&stream->metadata, from->metadata);
    // The attached-picture mark is dropped because this stream holds the encoded clip.
    stream->disposition = from->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
  }

  picture = av_frame_alloc();
  if (picture == nullptr) throw std::bad_alloc();
  // GIF needs no converter or picture buffer: frames go to the palette graph and the temporary
  // file.
  if (choice.codec->id == AV_CODEC_ID_GIF) {
    // A palette made from the clip itself keeps the colour bars and gradients recognisable.
    gif = std::make_unique<GifPasses>();
    gif->palette.Build("buffer", BufferArguments(encodedSize, AV_PIX_FMT_RGB24, encoder->time_base),
                       "buffersink", "palettegen=stats_mode=diff");
    gif->frames = AnonymousFile("the frames of " + shownPath);
    return;
  }
  const int matrix = settings.colour.matrix;
  // Same-size rgb24 into the encoder's pixels, with exact rounding unless the width is a multiple
  // of 16.
  scaler =
      NewScaler(encoder->width, encoder->height, AV_PIX_FMT_RGB24, encoder->width, encoder->height,
                choice.pixels, encoder->width % 16 == 0 ? kScaling : kScaling | SWS_ACCURATE_RND);
  if (scaler == nullptr)
    throw Failure("ffmpeg cannot convert pictures to " +
                  std::string(av_get_pix_fmt_name(choice.pixels)));
  // RGB targets keep the default; others convert from full-range RGB to the output's matrix and
  // range.
  if (!rgb)
    sws_setColorspaceDetails(
        scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, MatrixCoefficients(matrix),
        settings.colour.range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
  picture->format = choice.pixels;
  picture->width = encoder->width;
  picture->height = encoder->height;
  // This buffer serves every frame; Write makes it writable again before each use.
  if (av_frame_get_buffer(picture, 0) < 0) throw std::bad_alloc();
}

void MediaOutput::WritePacket(AVPacket* written) {
  // av_interleaved_write_frame takes the packet's data and leaves the packet blank for reuse.
  const int error = av_interleaved_write_frame(format, written);
  if (error < 0) Fail("cannot write", error);
  // An I/O error can be left in the context without the write call returning one.
  if (format->pb != nullptr && format->pb->error < 0) Fail("cannot write", format->pb->error);
}

void MediaOutput::EncodeVideo(AVFrame* frame) {
  // A null frame starts the flush; EOF means a flush was already sent.
  int error = avcodec_send_frame(encoder, frame);
  if (error < 0 && error != AVERROR_EOF) Fail("cannot encode", error);
  while (true) {
    error = avcodec_receive_packet(encoder, packet);
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
    if (error < 0) Fail("cannot encode", error);
    ++received;
    packet->stream_index = videoIndex;
    // Packets come in encoder ticks and are moved to the stream's time base, which the header may
    // have changed.
    av_packet_rescale_ts(packet, encoder->time_base, format->streams[videoIndex]->time_base);
    WritePacket(packet);
  }
}

void MediaOutput::SpoolForGif(AVFrame* frame) {
  // KEEP_REF leaves the frame with the caller, and PUSH runs the graph at once; palettegen gives
  // nothing until the end.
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

void MediaOutput::EncodeFilteredFrames(AVFilterContext* sink) {
  const FramePointer filtered = NewFrame();
  int error;
  // The sink is emptied; EAGAIN and EOF end the loop normally.
  while ((error = av_buffersink_get_frame(sink, filtered.get())) >= 0) {
    // With no picture type set, the encoder chooses each frame's type itself.
    filtered->pict_type = AV_PICTURE_TYPE_NONE;
    EncodeVideo(filtered.get());
    av_frame_unref(filtered.get());
  }
  if (error != AVERROR(EAGAIN) && error != AVERROR_EOF) Fail("cannot encode", error);
}

void MediaOutput::MapSpooledFramesToPalette() {
  // A null frame ends the palette graph's input, which makes palettegen give its one palette.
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
  // The palette is followed by end of input on the second source, so paletteuse keeps that one
  // palette for all frames.
  error = av_buffersrc_add_frame(gif->mapping.secondSource, palette.get());
  if (error >= 0) error = av_buffersrc_add_frame(gif->mapping.secondSource, nullptr);
  if (error < 0) Fail("cannot encode", error);
  std::rewind(gif->frames);
  const FramePointer rgb = NewFrame();
  // Exactly one record is read back for each Write, counted by sent.
  for (int64_t frame = 0; frame < sent; ++frame) {
    // av_buffersrc_add_frame takes the buffer and resets the frame, so its format, size and buffer
    // are set again each time.
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = static_cast<int>(encodedSize.width);
    rgb->height = static_cast<int>(encodedSize.height);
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
  // End of input lets paletteuse give the frames it still holds.
  error = av_buffersrc_add_frame(gif->mapping.source, nullptr);
  if (error < 0) Fail("cannot encode", error);
  EncodeFilteredFrames(gif->mapping.sink);
}

void MediaOutput::Write(const Image& frame, int64_t timestamp, const Packets& others) {
  // 4:2:0 needs even sides: the last column or row is repeated.
  const Image* source = &frame;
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
  // Timestamps are forced to rise: 10 followed by 10 becomes 10, 11.
  if (timestamp <= lastTimestamp) timestamp = lastTimestamp + 1;
  lastTimestamp = timestamp;
  // sent is how many records MapSpooledFramesToPalette reads back.
  ++sent;
  // Rows are copied one by one because the frame's line size can be more than width*3.
  if (gif) {
    const FramePointer rgb = NewFrame();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = static_cast<int>(encodedSize.width);
    rgb->height = static_cast<int>(encodedSize.height);
    if (av_frame_get_buffer(rgb.get(), 0) < 0) throw std::bad_alloc();
    for (uint32_t y = 0; y < encodedSize.height; ++y)
      std::copy_n(source->pixels.data() + std::size_t{y} * encodedSize.width * 3,
                  encodedSize.width * 3,
                  rgb->data[0] + std::size_t{y} * static_cast<std::size_t>(rgb->linesize[0]));
    rgb->pts = timestamp;
    SpoolForGif(rgb.get());
  } else {
    // The encoder may still hold a reference to the last picture; writing it first makes a new
    // buffer if so.
    if (av_frame_make_writable(picture) < 0) throw std::bad_alloc();
    // swscale only reads the pixels of the frame it converts from.
    const FramePointer rgb =
        FrameOver(const_cast<uint8_t*>(source->pixels.data()), static_cast<int>(encodedSize.width),
                  static_cast<int>(encodedSize.height), AV_PIX_FMT_RGB24);
    Scale(scaler, rgb.get(), picture);
    picture->pts = timestamp;
    picture->color_primaries = encoder->color_primaries;
    picture->color_trc = encoder->color_trc;
    picture->colorspace = encoder->colorspace;
    picture->color_range = encoder->color_range;
    picture->sample_aspect_ratio = encoder->sample_aspect_ratio;
    EncodeVideo(picture);
  }
  // The other streams' packets follow each frame, and the muxer interleaves them by time.
  WriteOthers(others);
}

void MediaOutput::WriteOthers(const Packets& packets) {
  for (const PacketPointer& other : packets)
    for (const std::unique_ptr<OtherStream>& stream : otherStreams)
      if (stream->Input() == other->stream_index) stream->Send(other.get());
}

void MediaOutput::Finish(const Packets& rest) {
  // The GIF frames must reach the encoder before it is flushed, and the encoder must be drained
  // before the trailer.
  if (gif) MapSpooledFramesToPalette();
  EncodeVideo(nullptr);
  WriteOthers(rest);
  for (const std::unique_ptr<OtherStream>& stream : otherStreams) stream->Flush();
  // The trailer ends the muxer's work, and frees its state, whether it succeeds or not: a second
  // one on the way out would use what this one freed.
  trailerWritten = true;
  int error = av_write_trailer(format);
  if (error < 0) Fail("cannot write", error);
  // Buffered bytes are flushed before the error check, and closing can still report a failure of
  // its own.
  avio_flush(format->pb);
  if (format->pb->error < 0) Fail("cannot write", format->pb->error);
  error = avio_closep(&format->pb);
  if (error < 0) Fail("cannot write", error);
}

}  // namespace ffrun
