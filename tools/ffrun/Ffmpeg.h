// Video in and out through ffmpeg child processes that exchange raw rgb24 frames with ffrun
// over pipes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"

namespace ffrun {

// One child process with optional pipes to its stdin and from its stdout; its stderr goes to
// an anonymous file so that its last line can be shown when it fails.
class ChildProcess {
 public:
  enum class Pipe { None, ToChild, FromChild };
  ChildProcess(const std::vector<std::string>& arguments, Pipe pipe);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the pipe closed early (the child ended).
  bool WriteAll(const uint8_t* data, std::size_t size);
  // The bytes read, short only at the end of the child's output.
  std::size_t ReadFull(uint8_t* data, std::size_t size);
  // Closes the pipe and waits; the child's exit status, or -1 when it did not exit normally.
  int Wait();
  // Ends a child whose work is no longer wanted.
  void Kill();
  std::string LastErrorLine() const;
  std::string AllOutput();

 private:
  void ClosePipe();
  std::string program;
  pid_t pid = -1;
  int pipeEnd = -1;
  int errorFile = -1;
};

struct VideoProbe {
  Size size;
  std::string frameRate;  // exact, as ffmpeg writes it: "25" or "30000/1001"
  std::optional<int64_t> frameCount;
  std::string sampleAspect;              // "16:11"; empty for square pixels
  std::vector<std::string> audioCodecs;  // one per audio track
};

// What ffprobe tells of the first video stream and of the audio tracks; throws Failure when
// there is no video stream.
VideoProbe ProbeVideo(const std::string& path);

// A frame rate as ffmpeg takes it ("30", "30000/1001") in frames per second.
double RateValue(const std::string& rate);

// What a video output keeps of its input besides the frames.
struct VideoSettings {
  std::string frameRate = "30";
  std::string sampleAspect;  // empty for square pixels
  // The file whose audio tracks are copied in (or re-encoded where the container cannot hold
  // them); empty for none.
  std::string audioFrom;
  std::vector<std::string> audioCodecs;
  std::optional<double> audioSeconds;  // cut the audio to the frames rendered
};

// True for the video outputs ffrun writes through ffmpeg, named by extension.
bool IsVideoName(const std::string& path);
// The extensions IsVideoName accepts, for messages.
std::string VideoExtensions();
bool CarriesSound(const std::string& path);
// The frame size written: 4:2:0 video formats need even sides and get them by repeating the
// last column or row.
Size EncodedSize(const std::string& path, Size size);

class VideoReader {
 public:
  VideoReader(const std::string& path, Size size, std::optional<int64_t> frameLimit);
  // False at the end of the clip; throws Failure when ffmpeg fails.
  bool Read(Image& frame);

 private:
  std::string path;
  Size size;
  ChildProcess ffmpeg;
};

class VideoWriter {
 public:
  // Writes to path, in the format that shownPath's extension names; messages say shownPath.
  VideoWriter(const std::string& path, const std::string& shownPath, Size size,
              const VideoSettings& settings);
  void Write(const Image& frame);
  // Waits for ffmpeg to finish the file; throws OutputFailure when it fails.
  void Finish();

 private:
  [[noreturn]] void ThrowFailure();
  std::string path, shownPath;
  ChildProcess ffmpeg;
};

std::string FpsText(double fps);

}  // namespace ffrun
