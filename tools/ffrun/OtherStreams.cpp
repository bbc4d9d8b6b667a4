/*
 * Carries every input stream other than the video into a video output. SetUpOtherStreams walks the
 * input's streams in order and picks one treatment for each: a packet copy, a subtitle conversion,
 * a sound conversion, or leaving it out with a note. Each OtherStream adds its own stream to the
 * muxer while it is built, so output stream indices follow the input's order after the video.
 * Afterwards the caller hands each packet to Send, then calls Flush once at the end. All of them
 * reach the output only through the shared PacketWriter, which gives them the muxer, writes their
 * packets and raises failures.
 */
#include "OtherStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

#include "Failure.h"
#include "FilterGraph.h"
#include "Formats.h"
#include "Libav.h"
#include "MediaInput.h"

namespace ffrun {
namespace {

// avcodec_free_context takes the address of a pointer, so the parameter's own copy is what it
// frees and sets to null.
struct CodecFree {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
using CodecPointer = std::unique_ptr<AVCodecContext, CodecFree>;

// Throwing on a failed allocation means no codec holder in this file is ever null once built.
CodecPointer NewCodec(const AVCodec* codec) {
  CodecPointer context(avcodec_alloc_context3(codec));
  if (!context) throw std::bad_alloc();
  return context;
}

// A stream of the output that stands for `source` of the input: its disposition and tags come
// over, its codec parameters are the caller's to fill in.
AVStream* AddStreamFor(AVFormatContext* format, const AVStream* source, AVRational timeBase) {
  // The time base set here is only the first choice. Writing the header may change it, which is
  // why Send methods read streams[output]->time_base when each packet goes out.
  AVStream* added = avformat_new_stream(format, nullptr);
  if (added == nullptr) throw std::bad_alloc();
  added->time_base = timeBase;
  added->disposition = source->disposition;
  CopyStreamTags(&added->metadata, source->metadata);
  return added;
}

// Packets written as they are, in the output stream's time base.
class CopiedStream : public OtherStream {
 public:
  CopiedStream(const AVStream* source, PacketWriter& writer)
      : OtherStream(source->index, writer), inputTimeBase(source->time_base) {
    AVStream* copy = AddStreamFor(writer.Muxer(), source, source->time_base);
    if (avcodec_parameters_copy(copy->codecpar, source->codecpar) < 0) throw std::bad_alloc();
    // A zero tag lets the output's muxer choose its own tag for the codec instead of keeping the
    // input container's.
    copy->codecpar->codec_tag = 0;
    output = copy->index;
  }
  void Send(AVPacket* packet) override {
    // The muxer's stream is looked up on every packet rather than cached, because its time base
    // may have changed when the header was written.
    av_packet_rescale_ts(packet, inputTimeBase, writer.Muxer()->streams[output]->time_base);
    packet->stream_index = output;
    // A byte position in the input file means nothing in the output.
    packet->pos = -1;
    writer.WritePacket(packet);
  }

 private:
  AVRational inputTimeBase;
  int output = 0;
};

// Text subtitles in the container's own kind (mov_text, WebVTT), as ffmpeg converts them.
class ConvertedSubtitles : public OtherStream {
 public:
  // Null unless the subtitles are text that the output's container takes in a kind of its own.
  static std::unique_ptr<OtherStream> TryOpen(const AVStream* source, PacketWriter& writer) {
    const AVCodecParameters* parameters = source->codecpar;
    const AVOutputFormat* muxer = writer.Muxer()->oformat;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    const AVCodec* decoderCodec = avcodec_find_decoder(parameters->codec_id);
    // MP4 and QuickTime hold text subtitles as mov_text, though ffmpeg names no default.
    const AVCodecID codec =
        muxer->subtitle_codec != AV_CODEC_ID_NONE ? muxer->subtitle_codec
        : avformat_query_codec(muxer, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) == 1
            ? AV_CODEC_ID_MOV_TEXT
            : AV_CODEC_ID_NONE;
    // A container with no subtitle codec of its own still gets mov_text when it accepts it;
    // otherwise no encoder is looked up.
    const AVCodec* encoderCodec = codec == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(codec);
    // Returning null here lets SetUpOtherStreams try the next option for the stream. It applies to
    // anything that is not a text subtitle, or that lacks a decoder or encoder.
    if (parameters->codec_type != AVMEDIA_TYPE_SUBTITLE || descriptor == nullptr ||
        (descriptor->props & AV_CODEC_PROP_TEXT_SUB) == 0 || decoderCodec == nullptr ||
        encoderCodec == nullptr)
      return nullptr;
    // The constructor is private, so only TryOpen builds these. If Open fails it adds no output
    // stream, so a null return leaves the muxer untouched.
    std::unique_ptr<ConvertedSubtitles> stream(new ConvertedSubtitles(source, writer));
    if (!stream->Open(source, decoderCodec, encoderCodec)) return nullptr;
    return stream;
  }

  void Send(AVPacket* packet) override {
    AVSubtitle subtitle{};
    int got = 0;
    // A packet that fails to decode, or yields no subtitle, is dropped without a note.
    if (avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet) < 0 || !got) return;
    // One encoded subtitle has 65536 bytes to fit in.
    std::vector<uint8_t> buffer(1 << 16);
    const int size = avcodec_encode_subtitle(encoder.get(), buffer.data(),
                                             static_cast<int>(buffer.size()), &subtitle);
    avsubtitle_free(&subtitle);
    // Fail does not return, so the copy below runs only with a size of zero or more.
    if (size < 0) writer.Fail("cannot convert the subtitles for", size);
    const PacketPointer encoded = NewPacket();
    if (av_new_packet(encoded.get(), size) < 0) throw std::bad_alloc();
    std::memcpy(encoded->data, buffer.data(), static_cast<std::size_t>(size));
    encoded->pts = packet->pts;
    // Subtitles are not reordered, so the decode time is taken to be the presentation time.
    encoded->dts = packet->pts;
    encoded->duration = packet->duration;
    encoded->stream_index = output;
    // The timestamps are still in the input's time base here. They are rescaled once, after all
    // fields are set.
    av_packet_rescale_ts(encoded.get(), inputTimeBase, writer.Muxer()->streams[output]->time_base);
    writer.WritePacket(encoded.get());
  }

 private:
  ConvertedSubtitles(const AVStream* source, PacketWriter& writer)
      : OtherStream(source->index, writer), inputTimeBase(source->time_base) {}

  // Returns false when either codec will not open, before any output stream exists.
  bool Open(const AVStream* source, const AVCodec* decoderCodec, const AVCodec* encoderCodec) {
    decoder = NewCodec(decoderCodec);
    encoder = NewCodec(encoderCodec);
    avcodec_parameters_to_context(decoder.get(), source->codecpar);
    decoder->pkt_timebase = source->time_base;
    if (avcodec_open2(decoder.get(), decoderCodec, nullptr) < 0) return false;
    encoder->time_base = source->time_base;
    // The encoder gets its own zero-filled buffer one byte longer than the header, so its copy
    // ends in a zero byte and is freed along with the encoder.
    if (decoder->subtitle_header != nullptr) {
      encoder->subtitle_header =
          static_cast<uint8_t*>(av_mallocz(decoder->subtitle_header_size + 1));
      if (encoder->subtitle_header == nullptr) throw std::bad_alloc();
      std::memcpy(encoder->subtitle_header, decoder->subtitle_header,
                  decoder->subtitle_header_size);
      encoder->subtitle_header_size = decoder->subtitle_header_size;
    }
    if (avcodec_open2(encoder.get(), encoderCodec, nullptr) < 0) return false;
    AVStream* converted = AddStreamFor(writer.Muxer(), source, source->time_base);
    // The parameters come from the opened encoder, so whatever extradata it set up travels to the
    // muxer.
    avcodec_parameters_from_context(converted->codecpar, encoder.get());
    output = converted->index;
    return true;
  }

  AVRational inputTimeBase;
  CodecPointer decoder, encoder;
  int output = 0;
};

// Sound the container cannot hold as it is, as ffmpeg's transcoding converts it: each packet
// decoded, resampled by a filter graph to what the encoder takes, encoded and written.
class ConvertedSound : public OtherStream {
 public:
  // Opens the decoder, then settles the encoder's rate, sample format and layout. It builds a
  // filter graph from the decoder's form to the encoder's, and only then adds the output stream.
  ConvertedSound(const MediaInput& media, const AVStream* source, const AVCodec* decoderCodec,
                 const AVCodec* encoderCodec, PacketWriter& writer)
      : OtherStream(source->index, writer),
        inputTimeBase(source->time_base),
        decoder(NewCodec(decoderCodec)),
        encoder(NewCodec(encoderCodec)),
        frame(NewFrame()) {
    const AVCodecParameters* parameters = source->codecpar;
    const AVOutputFormat* muxer = writer.Muxer()->oformat;
    avcodec_parameters_to_context(decoder.get(), parameters);
    decoder->pkt_timebase = source->time_base;
    int error = avcodec_open2(decoder.get(), decoderCodec, nullptr);
    if (error < 0)
      throw Failure("ffmpeg cannot decode the " + StreamName(media.Format(), input) + " of " +
                    media.Name() + ": " + LibavError(error));
    AVChannelLayout layout{};
    // An unordered layout or zero channels falls back to the default layout for the count. Zero
    // channels becomes mono.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->ch_layout.nb_channels == 0)
      av_channel_layout_default(&layout, std::max(1, decoder->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&layout, &decoder->ch_layout);
    const int channels = layout.nb_channels;
    AVCodecContext* encoding = encoder.get();
    int rate = decoder->sample_rate;
    // The decoder's rate is kept if offered, else the highest offered. For example, 44100 against
    // 48000, 24000, 16000 ends at 48000. Against the same list, 24000 ends at 24000, since once
    // best equals rate only an equal value can replace it.
    if (encoderCodec->supported_samplerates != nullptr) {
      int best = 0;
      for (const int* offered = encoderCodec->supported_samplerates; *offered != 0; ++offered)
        if (*offered == rate || (best != rate && *offered > best)) best = *offered;
      rate = best;
    }
    encoding->sample_rate = rate;
    // With no list of formats the encoder is assumed to take planar float.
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
      // The table starts at three channels: 6 channels picks index 3, the 5.1 with back channels.
      // Counts above 8 all take 7.1.
      av_channel_layout_from_mask(&encoding->ch_layout, kVorbisOrders[std::min(channels, 8) - 3]);
      av_dict_set(&audioOptions, "mapping_family", "1", 0);
    } else if (encoderCodec->ch_layouts != nullptr) {
      // Prefers an offered layout equal to the input's (the last such match). Failing that, the
      // first with the same channel count; failing that, the first offered.
      const AVChannelLayout* chosen = nullptr;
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
    // A time base of one sample makes encoder timestamps count samples.
    encoding->time_base = {1, rate};
    // Containers that want codec headers up front need the encoder to put them in extradata rather
    // than in the stream.
    if (muxer->flags & AVFMT_GLOBALHEADER) encoding->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encoding->flags |= AV_CODEC_FLAG_BITEXACT;
    error = avcodec_open2(encoding, encoderCodec, &audioOptions);
    av_dict_free(&audioOptions);
    if (error < 0) {
      // libav's last logged line usually says more than the bare error code, so it is shown when
      // there is one.
      const std::string logged = LastLibavMessage();
      throw Failure("ffmpeg cannot convert the " + StreamName(media.Format(), input) + " of " +
                    media.Name() + " to " + encoderCodec->name + ": " +
                    (logged.empty() ? LibavError(error) : logged));
    }
    char inLayout[128], outLayout[128];
    av_channel_layout_describe(&layout, inLayout, sizeof inLayout);
    av_channel_layout_describe(&encoding->ch_layout, outLayout, sizeof outLayout);
    // The input layout was copied or built here, so it is released once described.
    av_channel_layout_uninit(&layout);
    // The source's time base is one sample at the decoder's rate, which is what Decode rescales
    // frame timestamps to. The sink chain forces the encoder's rate, sample format and layout.
    graph.Build("abuffer",
                "time_base=1/" + std::to_string(decoder->sample_rate) +
                    ":sample_rate=" + std::to_string(decoder->sample_rate) + ":sample_fmt=" +
                    av_get_sample_fmt_name(decoder->sample_fmt) + ":channel_layout=" + inLayout,
                "abuffersink",
                "aresample=" + std::to_string(rate) +
                    ",aformat=sample_fmts=" + av_get_sample_fmt_name(encoding->sample_fmt) +
                    ":sample_rates=" + std::to_string(rate) + ":channel_layouts=" + outLayout);
    // An encoder with a fixed frame size must get exactly that many samples per frame, so the sink
    // regroups the resampled audio to that size.
    if (encoding->frame_size > 0 &&
        !(encoderCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
      av_buffersink_set_frame_size(graph.sink, static_cast<unsigned>(encoding->frame_size));
    AVStream* converted = AddStreamFor(writer.Muxer(), source, encoding->time_base);
    avcodec_parameters_from_context(converted->codecpar, encoding);
    output = converted->index;
  }

  // The encoder is not flushed here; packets leave only as it produces them.
  void Send(AVPacket* packet) override {
    Decode(packet);
    Resample();
  }
  // Drains in order: the decoder, then the filter graph (ended by Decode), then the encoder with a
  // null frame.
  void Flush() override {
    Decode(nullptr);
    Resample();
    Encode(nullptr);
  }

 private:
  // A packet decoded into the filter graph; nothing ends the stream there.
  void Decode(const AVPacket* packet) {
    // Only an allocation failure is raised. Any other send error leaves the loop below to collect
    // whatever frames the decoder already has.
    if (avcodec_send_packet(decoder.get(), packet) == AVERROR(ENOMEM)) throw std::bad_alloc();
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      AVFrame* decoded = frame.get();
      // Rescaled to the graph's time base. For example, 500 at 1/1000 with 48000 Hz sound becomes
      // 24000.
      decoded->pts = decoded->best_effort_timestamp == AV_NOPTS_VALUE
                         ? AV_NOPTS_VALUE
                         : av_rescale_q(decoded->best_effort_timestamp, inputTimeBase,
                                        {1, decoded->sample_rate});
      const int added = av_buffersrc_add_frame(graph.source, decoded);
      // Unreferencing makes the same frame ready for the next receive.
      av_frame_unref(decoded);
      if (added < 0) writer.Fail("cannot convert the sound for", added);
    }
    // Only the final null packet ends the graph's input, so that it releases what it still holds.
    if (packet != nullptr) return;
    const int ended = av_buffersrc_add_frame(graph.source, nullptr);
    if (ended < 0) writer.Fail("cannot convert the sound for", ended);
  }
  void Resample() {
    AVFrame* resampled = frame.get();
    while (av_buffersink_get_frame(graph.sink, resampled) >= 0) {
      // Moves sink timestamps into the encoder's time base of one sample at the chosen rate.
      resampled->pts =
          av_rescale_q(resampled->pts, av_buffersink_get_time_base(graph.sink), encoder->time_base);
      Encode(resampled);
      av_frame_unref(resampled);
    }
  }
  // A frame encoded and the packets it gives written; nothing flushes the encoder.
  void Encode(AVFrame* sound) {
    const int error = avcodec_send_frame(encoder.get(), sound);
    // An error on the null flushing frame is not raised, so a flush the encoder refuses still lets
    // the loop below drain what it holds.
    if (error < 0 && sound != nullptr) writer.Fail("cannot convert the sound for", error);
    const PacketPointer encoded = NewPacket();
    // Each encoded packet is rescaled from the encoder's time base to the stream's, which may
    // differ after the header.
    while (avcodec_receive_packet(encoder.get(), encoded.get()) == 0) {
      encoded->stream_index = output;
      av_packet_rescale_ts(encoded.get(), encoder->time_base,
                           writer.Muxer()->streams[output]->time_base);
      writer.WritePacket(encoded.get());
    }
  }

  AVRational inputTimeBase;
  CodecPointer decoder, encoder;
  FramePointer frame;
  FilterGraph graph;
  int output = 0;
};

}  // namespace

// The checks run from cheapest to costliest: sound the format cannot hold, a plain copy, a
// subtitle conversion, a dropped timecode track, a note for other kinds, and finally a sound
// conversion.
std::vector<std::unique_ptr<OtherStream>> SetUpOtherStreams(MediaInput& input,
                                                            const std::string& format,
                                                            const std::string& shownPath,
                                                            PacketWriter& writer,
                                                            std::vector<std::string>& notes) {
  std::vector<std::unique_ptr<OtherStream>> streams;
  const AVFormatContext* from = input.Format();
  AVFormatContext* muxer = writer.Muxer();
  const FormatInfo& info = *FindFormat(format);
  bool soundLeftOut = false;
  for (unsigned i = 0; i < from->nb_streams; ++i) {
    const int index = static_cast<int>(i);
    // The video stream is not carried here; it goes through the effects and MediaOutput's own
    // encoder.
    if (index == input.VideoStream()) continue;
    const AVStream* stream = from->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    const bool audio = parameters->codec_type == AVMEDIA_TYPE_AUDIO;
    // Sound the format cannot hold at all is skipped without a per-stream note; one note for all
    // of it is added at the end.
    if (audio && info.audioCodec == nullptr) {
      soundLeftOut = true;
      continue;
    }
    // Copying is tried first, so sound or subtitles the container takes as they are never get
    // converted.
    if (MuxerTakes(muxer->oformat, stream)) {
      streams.push_back(std::make_unique<CopiedStream>(stream, writer));
      continue;
    }
    if (std::unique_ptr<OtherStream> subtitles = ConvertedSubtitles::TryOpen(stream, writer)) {
      streams.push_back(std::move(subtitles));
      continue;
    }
    // A timecode track is written again from the timecode the video stream carries (as a track
    // of its own in MP4 and QuickTime, as a tag in Matroska), so nothing of it is lost.
    if (parameters->codec_tag == MKTAG('t', 'm', 'c', 'd') && format != "gif" &&
        av_dict_get(muxer->streams[0]->metadata, "timecode", nullptr, 0) != nullptr)
      continue;
    // Reaching here, a stream that is not sound has no way into this container.
    if (!audio) {
      notes.push_back("a ." + format + " file cannot hold the " + StreamName(from, index) + " of " +
                      input.Name() + ": it is left out");
      continue;
    }
    const AVCodec* decoderCodec = avcodec_find_decoder(parameters->codec_id);
    // The encoder is the one the format names for sound, looked up by name.
    const AVCodec* encoderCodec = avcodec_find_encoder_by_name(info.audioCodec);
    if (decoderCodec == nullptr || encoderCodec == nullptr) {
      notes.push_back("ffmpeg cannot convert the " + StreamName(from, index) + " of " +
                      input.Name() + " for a ." + format + " file: it is left out");
      continue;
    }
    streams.push_back(
        std::make_unique<ConvertedSound>(input, stream, decoderCodec, encoderCodec, writer));
  }
  // One note covers every sound stream left out, however many there were.
  if (soundLeftOut)
    notes.push_back(shownPath + " holds no sound: the audio of " + input.Name() + " is left out");
  // Tells the input whether any stream was set up to carry.
  input.KeepOthers(!streams.empty());
  return streams;
}

}  // namespace ffrun
