/*
 * Routes libav's log lines through one callback, and wraps the frame, packet and swscale set-up
 * that reading and writing video share. The callback keeps the last error line and the last
 * demuxer complaint under a mutex, and counts concealed video pictures in an atomic. SetUpLibav
 * installs the callback once per process; until then the getters give an empty string or zero. The
 * remaining functions keep no state: pixel-format and colour-matrix mapping, stream tags and
 * names, and libav's error text.
 */
#include "Libav.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "Failure.h"

namespace ffrun {
namespace {

// libav logs from every thread that reads, converts or writes.
std::mutex messagesMutex;
// Only lines at AV_LOG_ERROR or worse land here, the latest replacing the one before.
// ForgetLibavMessage clears it, so an expected failure leaves no reason behind for a later
// message.
std::string lastLibavMessage;
// The last complaint of a demuxer about the data it reads: an error, or a file that ends early
// (which Matroska's demuxer says only as a warning).
std::string lastDemuxerComplaint;

// The pictures video decoders have patched, as their error concealment reports each one.
std::atomic<int64_t> concealedPictures{0};

// Every libav object that logs starts with a pointer to its AVClass, so the first field is read as
// one; a null object or class is in no category. A class with get_category answers for the object
// itself, else its fixed category is used.
bool InCategory(void* object, AVClassCategory category) {
  const AVClass* type = object != nullptr ? *static_cast<const AVClass**>(object) : nullptr;
  if (type == nullptr) return false;
  return (type->get_category != nullptr ? type->get_category(object) : type->category) == category;
}

// The error concealment says once of every picture it patches, from the thread that decoded it.
bool ReportsConcealment(void* object, const char* format) {
  // Matches on the unformatted format string, so the count costs no line building. The && order
  // matters: codec_type is read only once the object is known to be a decoder.
  return std::strncmp(format, "concealing ", std::strlen("concealing ")) == 0 &&
         InCategory(object, AV_CLASS_CATEGORY_DECODER) &&
         static_cast<const AVCodecContext*>(object)->codec_type == AVMEDIA_TYPE_VIDEO;
}

// Runs on whichever thread logs. The shared strings are touched only under messagesMutex. The
// concealment count is taken before the level check, so a concealment line at any level counts.
void KeepErrorLines(void* object, int level, const char* format, va_list arguments) {
  if (ReportsConcealment(object, format)) ++concealedPictures;
  // A level above AV_LOG_WARNING is less severe (info, verbose, debug): those lines are neither
  // formatted nor kept.
  if (level > AV_LOG_WARNING) return;
  // A longer message is cut to fit the 1024 bytes, as av_log_format_line formats into a fixed
  // buffer.
  char line[1024];
  int printPrefix = 0;  // the message without "[libx264 @ 0x...]"
  av_log_format_line(object, level, format, arguments, line, sizeof line, &printPrefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Trailing newlines and spaces were stripped just above, so a line that was only a newline ends
  // here.
  if (text.empty()) return;
  const std::lock_guard<std::mutex> lock(messagesMutex);
  // A demuxer's error, or its warning that the file ended prematurely, becomes the complaint; a
  // later one replaces the earlier.
  if (InCategory(object, AV_CLASS_CATEGORY_DEMUXER) &&
      (level <= AV_LOG_ERROR || text.find("prematurely") != std::string::npos))
    lastDemuxerComplaint = text;
  if (level <= AV_LOG_ERROR) lastLibavMessage = text;
}

}  // namespace

bool IsRgb(AVPixelFormat pixels) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixels);
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// fullRange is only ever set, never cleared, so the value the caller passes in (from a range tag)
// survives for formats that are not J formats.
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

// RGB (0), negative, unspecified or larger-than-BT2020_CL values fall back to swscale's default
// table; a known value such as AVCOL_SPC_BT709 (1) selects its own table.
const int* MatrixCoefficients(int matrix) {
  if (matrix <= 0 || matrix == AVCOL_SPC_UNSPECIFIED || matrix > AVCOL_SPC_BT2020_CL)
    return sws_getCoefficients(SWS_CS_DEFAULT);
  return sws_getCoefficients(matrix);
}

// Copies every tag, then deletes the listed ones; av_dict_set with a null value removes a key, and
// a key that is not there is no error.
void CopyStreamTags(AVDictionary** to, AVDictionary* from) {
  av_dict_copy(to, from, 0);
  for (const char* key : {"DURATION", "duration", "encoder", "ENCODER", "rotate",
                          "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES", "BPS", "_STATISTICS_TAGS",
                          "_STATISTICS_WRITING_APP", "_STATISTICS_WRITING_DATE_UTC"})
    av_dict_set(to, key, nullptr, 0);
}

std::string StreamName(const AVFormatContext* format, int index) {
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  // A QuickTime timecode track is told apart by its 'tmcd' codec tag, since its media type alone
  // would name it a data stream.
  if (parameters->codec_tag == MKTAG('t', 'm', 'c', 'd'))
    return "timecode track (stream " + std::to_string(index) + ")";
  const char* type = av_get_media_type_string(parameters->codec_type);
  return std::string(type != nullptr ? type : "data") + " stream " + std::to_string(index) + " (" +
         avcodec_get_name(parameters->codec_id) + ")";
}

void SetUpLibav() {
  static std::once_flag once;
  // call_once installs the callback only on the first call, even when two threads call at once.
  std::call_once(once, [] { av_log_set_callback(KeepErrorLines); });
}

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

// Options are set by name through the AVOption API so that a thread count can be given. Any
// failure frees the context and returns null, which the caller must check.
SwsContext* NewScaler(int fromWidth, int fromHeight, AVPixelFormat from, int toWidth, int toHeight,
                      AVPixelFormat to, int flags) {
  SwsContext* scaler = sws_alloc_context();
  if (scaler == nullptr) throw std::bad_alloc();
  // As many threads as the machine has cores.
  constexpr int kThreadsOfTheMachine = 0;
  if (av_opt_set_int(scaler, "srcw", fromWidth, 0) < 0 ||
      av_opt_set_int(scaler, "srch", fromHeight, 0) < 0 ||
      av_opt_set_int(scaler, "src_format", from, 0) < 0 ||
      av_opt_set_int(scaler, "dstw", toWidth, 0) < 0 ||
      av_opt_set_int(scaler, "dsth", toHeight, 0) < 0 ||
      av_opt_set_int(scaler, "dst_format", to, 0) < 0 ||
      av_opt_set_int(scaler, "sws_flags", flags, 0) < 0 ||
      av_opt_set_int(scaler, "threads", kThreadsOfTheMachine, 0) < 0 ||
      sws_init_context(scaler, nullptr, nullptr) < 0) {
    sws_freeContext(scaler);
    return nullptr;
  }
  return scaler;
}

FramePointer FrameOver(uint8_t* pixels, int width, int height, AVPixelFormat format) {
  FramePointer frame = NewFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // One packed plane: for RGB24 at width 640 the line size is 1920 bytes, and the buffer below
  // spans that times the height. The pixels must outlive the frame; the no-op free leaves them
  // with the caller.
  if (av_image_fill_linesizes(frame->linesize, format, width) < 0) throw std::bad_alloc();
  frame->data[0] = pixels;
  // swscale fills a frame without a buffer with one of its own: this one stands for the
  // caller's pixels and frees nothing.
  frame->buf[0] = av_buffer_create(
      pixels, static_cast<std::size_t>(frame->linesize[0]) * static_cast<std::size_t>(height),
      [](void*, uint8_t*) {}, nullptr, 0);
  if (frame->buf[0] == nullptr) throw std::bad_alloc();
  return frame;
}

void Scale(SwsContext* scaler, const AVFrame* from, AVFrame* to) {
  // sws_scale_frame takes the destination first. Running out of memory becomes bad_alloc; every
  // other error becomes a Failure with libav's text.
  const int error = sws_scale_frame(scaler, to, from);
  if (error == AVERROR(ENOMEM)) throw std::bad_alloc();
  if (error < 0) throw Failure("ffmpeg cannot convert a picture: " + LibavError(error));
}

void PacketFree::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

std::string LastLibavMessage() {
  const std::lock_guard<std::mutex> lock(messagesMutex);
  return lastLibavMessage;
}

void ForgetLibavMessage() {
  const std::lock_guard<std::mutex> lock(messagesMutex);
  lastLibavMessage.clear();
}

int64_t ConcealedPictures() {
  return concealedPictures;
}

std::string LastDemuxerComplaint() {
  const std::lock_guard<std::mutex> lock(messagesMutex);
  return lastDemuxerComplaint;
}

void ForgetDemuxerComplaint() {
  const std::lock_guard<std::mutex> lock(messagesMutex);
  lastDemuxerComplaint.clear();
}

// av_strerror writes a message for unknown codes as well, and the zeroed array keeps the text
// terminated.
std::string LibavError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace ffrun
