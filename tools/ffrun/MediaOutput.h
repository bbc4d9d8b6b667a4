// The video output stage: the effects' rgb24 frames converted back with the input's matrix (or
// BT.601 for stills and the test card), encoded with each frame's own timestamp and muxed with
// the input's other streams. A GIF gets a palette made from the clip itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Image.h"
#include "Media.h"
#include "OtherStreams.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;
struct AVFilterContext;

namespace ffrun {

// One video output, written to path (a file, or "-" for standard output) in the format of
// settings.format.
class MediaOutput : private PacketWriter {
 public:
  MediaOutput(const std::string& path, const std::string& shownPath, Size size,
              const VideoSettings& settings, std::vector<std::string>& notes);
  ~MediaOutput() override;
  MediaOutput(const MediaOutput&) = delete;
  MediaOutput& operator=(const MediaOutput&) = delete;
  // A frame at its timestamp, and the packets of the input's other streams that come before it.
  void Write(const Image& frame, int64_t timestamp, const Packets& others = {});
  // Flushes the encoders, writes the rest of the other streams and the trailer and closes the
  // file, checking each; throws OutputFailure when any fails.
  void Finish(const Packets& rest = {});
  // Frames the encoder still holds, for the progress line's estimate.
  int64_t Pending() const { return sent - received; }

 private:
  struct GifPasses;
  void Open(std::vector<std::string>& notes);
  void Release();
  AVFormatContext* Muxer() const override { return format; }
  void WritePacket(AVPacket* packet) override;
  [[noreturn]] void Fail(const std::string& what, int error) override;
  void SetUpVideo(Size size);
  void CopyTagsAndChapters();
  // Sends a frame to the video encoder, or nothing to flush it, and writes what it gives.
  void EncodeVideo(AVFrame* frame);
  void WriteOthers(const Packets& packets);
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
  std::unique_ptr<GifPasses> gif;
  std::vector<std::unique_ptr<OtherStream>> otherStreams;
  Size size, encodedSize;
  int64_t lastTimestamp = INT64_MIN;
  int64_t sent = 0, received = 0;
  bool headerWritten = false, trailerWritten = false;
};

}  // namespace ffrun
