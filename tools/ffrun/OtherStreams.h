// The input's streams besides the video, carried into a video output as ffmpeg carries them:
// copied where the output's container takes them as they are, else converted (sound through a
// decoder, a resampling filter graph and an encoder; text subtitles to the container's own
// kind) or left out with a note.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Media.h"

struct AVFormatContext;
struct AVPacket;

namespace ffrun {

class MediaInput;

// What the streams need of the output they go into.
class PacketWriter {
 public:
  virtual ~PacketWriter() = default;
  virtual AVFormatContext* Muxer() const = 0;
  virtual void WritePacket(AVPacket* packet) = 0;
  // Throws OutputFailure naming the output and libav's reason.
  [[noreturn]] virtual void Fail(const std::string& what, int error) = 0;
};

class OtherStream {
 public:
  OtherStream(int input, PacketWriter& writer) : input(input), writer(writer) {}
  virtual ~OtherStream() = default;
  OtherStream(const OtherStream&) = delete;
  OtherStream& operator=(const OtherStream&) = delete;
  // A packet of the stream, its timestamps counted from the start of the input.
  virtual void Send(AVPacket* packet) = 0;
  // At the end: writes what the stream's decoder, filters and encoder still hold.
  virtual void Flush() {}
  int Input() const { return input; }

 protected:
  const int input;  // the stream's index in the input
  PacketWriter& writer;
};

// Adds an output stream for each of the input's other streams that the output's format can
// hold, copied or converted, after the video stream; notes what is left out.
std::vector<std::unique_ptr<OtherStream>> SetUpOtherStreams(MediaInput& input,
                                                            const std::string& format,
                                                            const std::string& shownPath,
                                                            PacketWriter& writer,
                                                            std::vector<std::string>& notes);

}  // namespace ffrun
