/*
 * Runs ffmpeg and ffprobe as child processes to probe, decode and encode video as raw RGB24 frames
 * over a pipe. ChildProcess spawns a program with at most one pipe and sends its stderr to an
 * unlinked temporary file, so the last line can be quoted in errors. When the object is destroyed
 * it kills and reaps a child that is still running. ProbeVideo parses ffprobe's key=value output
 * for the first video stream, and VideoReader reads frames of a fixed size until the stream ends.
 * VideoWriter picks encoder arguments by file extension from a format table, and Finish waits for
 * ffmpeg and reports its error.
 */
#include "Ffmpeg.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "Failure.h"

extern char** environ;

namespace ffrun {
namespace {

// A frame of 1080p is 6 MB; a larger pipe lets ffmpeg and ffrun work while the other does.
constexpr int kPipeBytes = 1 << 20;

// Unlinking right after mkstemp leaves the file reachable only through the descriptor, so it
// vanishes once closed or when the process ends. An unset or empty TMPDIR falls back to /tmp.
int AnonymousErrorFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/ffrun-stderr-XXXXXX";
  const int file = mkstemp(pattern.data());
  if (file < 0)
    throw Failure("cannot make a temporary file in " + pattern + ": " + std::strerror(errno));
  unlink(pattern.c_str());
  return file;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

// %.6g keeps six significant digits and drops trailing zeros, so 30000/1001 prints as "29.97" and
// 25.0 as "25".
std::string FpsText(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", fps);
  return text;
}

// The pipe is made with O_CLOEXEC, so the child keeps only the end dup2'd onto its stdin or
// stdout. The result of F_SETPIPE_SZ is ignored, and the pipe keeps its default size if the system
// refuses. Without a pipe into the child, stdin is /dev/null. After spawning, the parent closes
// the child's end so end of file is seen once the child exits. On spawn failure everything is
// closed here, because the destructor does not run for a constructor that throws.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Pipe pipe)
    : program(arguments.front()) {
  errorFile = AnonymousErrorFile();
  int ends[2] = {-1, -1};
  if (pipe != Pipe::None && pipe2(ends, O_CLOEXEC) != 0)
    throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (pipe != Pipe::None) fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe == Pipe::ToChild) posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  if (pipe == Pipe::FromChild) posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  if (pipe != Pipe::ToChild)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errorFile, 2);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp searches PATH and returns an error number instead of setting errno; ENOENT means
  // the program was not found.
  const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe != Pipe::None) {
    close(pipe == Pipe::ToChild ? ends[0] : ends[1]);
    pipeEnd = pipe == Pipe::ToChild ? ends[1] : ends[0];
  }
  if (error != 0) {
    pid = -1;
    ClosePipe();
    close(errorFile);
    errorFile = -1;
    if (error == ENOENT)
      throw Failure(program + " is not installed (install the Debian package ffmpeg)");
    throw Failure("cannot start " + program + ": " + std::strerror(error));
  }
}

// A child still running here, for example after an exception part-way through a render, is killed
// and then waited for, so its process entry is reaped.
ChildProcess::~ChildProcess() {
  if (pid > 0) {
    Kill();
    Wait();
  }
  ClosePipe();
  if (errorFile >= 0) close(errorFile);
}

void ChildProcess::ClosePipe() {
  if (pipeEnd >= 0) close(pipeEnd);
  pipeEnd = -1;
}

// Retries on EINTR and loops over short writes; any other failure, or a write of zero bytes,
// returns false.
bool ChildProcess::WriteAll(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(pipeEnd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Returns fewer bytes than asked for only at end of file or on an error, so a short count marks
// the end of the child's output.
std::size_t ChildProcess::ReadFull(uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(pipeEnd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The pipe is closed first, so a child reading its input sees end of file and can exit before
// waitpid blocks on it. The result is -1 when there is no child or the child was ended by a
// signal. pid is reset, so a second call returns -1 at once.
int ChildProcess::Wait() {
  ClosePipe();
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid > 0) kill(pid, SIGKILL);
}

// Reads in 4096-byte chunks until one comes back short, which ReadFull gives only at end of output
// or on an error.
std::string ChildProcess::AllOutput() {
  std::string text;
  char buffer[4096];
  while (true) {
    const std::size_t got = ReadFull(reinterpret_cast<uint8_t*>(buffer), sizeof buffer);
    text.append(buffer, got);
    if (got < sizeof buffer) return text;
  }
}

// Only the last 4096 bytes of the error file are read. Trailing newlines and spaces are trimmed so
// the last non-empty line is returned, and "no message" is returned when the child wrote nothing.
std::string ChildProcess::LastErrorLine() const {
  const off_t size = lseek(errorFile, 0, SEEK_END);
  if (size <= 0) return "no message";
  const off_t tail = size > 4096 ? size - 4096 : 0;
  std::string text(static_cast<std::size_t>(size - tail), '\0');
  const ssize_t got = pread(errorFile, text.data(), text.size(), tail);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  text = Trimmed(text);
  const std::size_t lineStart = text.rfind('\n');
  return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

namespace {

// ffprobe's "N/A", "0/0" and "0:1" all mean it does not know.
bool IsKnownRatio(const std::string& value, char separator) {
  // strtod on the whole text stops at the separator, so it reads the left side; both sides must be
  // positive, as in 30000/1001.
  const std::size_t split = value.find(separator);
  if (split == std::string::npos) return false;
  return std::strtod(value.c_str(), nullptr) > 0 &&
         std::strtod(value.c_str() + split + 1, nullptr) > 0;
}

}  // namespace

// "30000/1001" gives about 29.97, a plain "25" gives 25, and a zero or missing denominator gives
// 0.
double RateValue(const std::string& rate) {
  const double numerator = std::strtod(rate.c_str(), nullptr);
  const std::size_t slash = rate.find('/');
  const double denominator =
      slash == std::string::npos ? 1.0 : std::strtod(rate.c_str() + slash + 1, nullptr);
  return denominator > 0 ? numerator / denominator : 0.0;
}

VideoProbe ProbeVideo(const std::string& path) {
  ChildProcess ffprobe({"ffprobe", "-v", "error", "-show_entries",
                        "stream=codec_type,codec_name,width,height,avg_frame_rate,r_frame_rate,"
                        "nb_frames,sample_aspect_ratio:stream_side_data=rotation",
                        "-of", "default", "--", path},
                       ChildProcess::Pipe::FromChild);
  // All output is read before Wait so that ffprobe never blocks on a full pipe.
  const std::string output = ffprobe.AllOutput();
  if (ffprobe.Wait() != 0)
    throw Failure("ffmpeg cannot read " + path + ": " + ffprobe.LastErrorLine());
  VideoProbe probe;
  bool videoSeen = false;
  std::map<std::string, std::string> stream;
  double width = 0, height = 0;
  // Called at each [/STREAM] line with that stream's keys. The audio codecs of every stream are
  // collected so the writer can decide whether to copy the sound. Only the first video stream sets
  // the size, frame count, rate and aspect. A missing key reads as an empty string through
  // operator[], and strtod then gives 0.
  auto endOfStream = [&] {
    if (stream["codec_type"] == "audio") probe.audioCodecs.push_back(stream["codec_name"]);
    if (stream["codec_type"] != "video" || videoSeen) return;
    videoSeen = true;
    width = std::strtod(stream["width"].c_str(), nullptr);
    height = std::strtod(stream["height"].c_str(), nullptr);
    // ffmpeg turns the frames of a clip filmed on its side upright, as players show them, and
    // their pixels with them.
    const bool turned = std::abs(std::strtol(stream["rotation"].c_str(), nullptr, 10)) % 180 == 90;
    if (turned) std::swap(width, height);
    const double frames = std::strtod(stream["nb_frames"].c_str(), nullptr);
    // A frame count outside 1 to 1e12 is not taken, and frameCount keeps its default.
    if (frames >= 1 && frames < 1e12) probe.frameCount = static_cast<int64_t>(frames);
    // The average rate is the one that keeps the clip's length; the base rate stands in when
    // the container does not say.
    for (const char* key : {"avg_frame_rate", "r_frame_rate"})
      if (probe.frameRate.empty() && IsKnownRatio(stream[key], '/') &&
          RateValue(stream[key]) < 1000)
        probe.frameRate = stream[key];
    const std::string& aspect = stream["sample_aspect_ratio"];
    const std::size_t colon = aspect.find(':');
    // For a turned clip the ratio is flipped along with the sides, so 4:3 becomes 3:4; "1:1" is
    // not stored.
    if (IsKnownRatio(aspect, ':') && aspect != "1:1")
      probe.sampleAspect =
          turned ? aspect.substr(colon + 1) + ":" + aspect.substr(0, colon) : aspect;
  };
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    // The map is cleared at the end of each stream so its keys do not carry into the next; lines
    // without '=', such as section headers, are ignored.
    if (line == "[/STREAM]") {
      endOfStream();
      stream.clear();
    }
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) stream[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Checked after all lines are read; with no video stream, width stays 0 and this throws.
  if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6))
    throw Failure(path + " has no video stream or picture that ffrun reads");
  probe.size = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  // When no usable rate was found, 25 is assumed.
  if (probe.frameRate.empty()) probe.frameRate = "25";
  return probe;
}

namespace {

// -map 0:v:0 takes the first video stream, the same one ProbeVideo describes. frameLimit adds
// -frames:v to stop decoding early, and "-" sends the frames to stdout.
std::vector<std::string> DecoderArguments(const std::string& path, Size size,
                                          std::optional<int64_t> frameLimit) {
  // Scaling to the probed size as well keeps every frame at the size ffrun expects, whatever
  // the file's rotation or aspect tags say.
  std::vector<std::string> arguments = {
      "ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-vf",
      "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height), "-f", "rawvideo",
      "-pix_fmt", "rgb24",
      // Each frame of the file once, not repeated or dropped to fit a constant rate.
      "-fps_mode", "passthrough"};
  if (frameLimit) arguments.insert(arguments.end(), {"-frames:v", std::to_string(*frameLimit)});
  arguments.push_back("-");
  return arguments;
}

}  // namespace

VideoReader::VideoReader(const std::string& path, Size size, std::optional<int64_t> frameLimit)
    : path(path),
      size(size),
      ffmpeg(DecoderArguments(path, size, frameLimit), ChildProcess::Pipe::FromChild) {}

// Every frame is width * height * 3 bytes, so 1920x1080 takes 6,220,800. A full read is a frame,
// and zero bytes with a clean exit is the end. A partial frame or a nonzero exit throws with
// ffmpeg's last error line. Wait is called only once the output stops.
bool VideoReader::Read(Image& frame) {
  frame.size = size;
  frame.pixels.resize(std::size_t{size.width} * size.height * 3);
  const std::size_t got = ffmpeg.ReadFull(frame.pixels.data(), frame.pixels.size());
  if (got == frame.pixels.size()) return true;
  if (ffmpeg.Wait() != 0 || got != 0)
    throw Failure("ffmpeg cannot decode " + path + ": " + ffmpeg.LastErrorLine());
  return false;
}

namespace {

struct VideoFormat {
  const char* extension;
  bool evenSides;  // written as 4:2:0 by an encoder that takes only even sides
  bool anyAudio;   // the container holds any audio codec as it is
  std::vector<const char*> audioCopied;
  const char* audioEncoder;  // for other codecs; null when the format holds no sound
};

// Looked up by lower-case extension. mkv copies any audio; the other formats copy only their
// listed codecs and re-encode the rest with audioEncoder, and gif carries no sound.
const VideoFormat kVideoFormats[] = {
    {"mp4", true, false, {"aac", "mp3", "alac", "ac3", "eac3", "opus"}, "aac"},
    {"m4v", true, false, {"aac", "mp3", "alac", "ac3", "eac3", "opus"}, "aac"},
    {"mov", true, false, {"aac", "mp3", "alac", "ac3", "eac3", "pcm_s16le", "pcm_s24le"}, "aac"},
    {"mkv", true, true, {}, "aac"},
    {"webm", false, false, {"opus", "vorbis"}, "libopus"},
    {"gif", false, false, {}, nullptr},
};

const VideoFormat* FormatOf(const std::string& path) {
  const std::string extension = LowerExtension(path);
  for (const VideoFormat& format : kVideoFormats)
    if (extension == format.extension) return &format;
  return nullptr;
}

// True only when every source codec can be copied; with no audio codecs at all, all_of over an
// empty list gives true.
bool CopiesAudio(const VideoFormat& format, const std::vector<std::string>& codecs) {
  return std::all_of(codecs.begin(), codecs.end(), [&](const std::string& codec) {
    return format.anyAudio || std::any_of(format.audioCopied.begin(), format.audioCopied.end(),
                                          [&](const char* copied) { return codec == copied; });
  });
}

// Raw frames come in on stdin at settings.frameRate. With audio, the audio source is a second
// input: the -t placed before it limits how much audio is read, and the maps take video from input
// 0 and audio from input 1. Sound is left out when audioFrom is empty or the format holds none.
// GIF builds a palette from the clip; the other formats pad odd sides, set the sample aspect and
// convert to yuv420p.
std::vector<std::string> EncoderArguments(const std::string& path, const VideoFormat& format,
                                          Size size, const VideoSettings& settings) {
  std::vector<std::string> arguments = {
      "ffmpeg",           "-v",       "error", "-nostdin", "-y",           "-f",
      "rawvideo",         "-pix_fmt", "rgb24", "-s",       SizeText(size), "-r",
      settings.frameRate, "-i",       "-"};
  const bool withAudio = !settings.audioFrom.empty() && format.audioEncoder != nullptr;
  if (withAudio) {
    if (settings.audioSeconds) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.6f", *settings.audioSeconds);
      arguments.insert(arguments.end(), {"-t", seconds});
    }
    arguments.insert(arguments.end(),
                     {"-i", settings.audioFrom, "-map", "0:v", "-map", "1:a", "-c:a",
                      CopiesAudio(format, settings.audioCodecs) ? "copy" : format.audioEncoder});
  }
  std::string filters;
  if (std::string(format.extension) == "gif") {
    // A palette made from the clip itself keeps the colour bars and gradients recognisable.
    filters = "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse";
  } else {
    const Size even = EncodedSize(path, size);
    // A 641x481 frame bound for mp4 pads to 642x482 with right=1 and bottom=1; mode=smear fills
    // each added pixel from its neighbour.
    if (even.width != size.width || even.height != size.height)
      filters = "pad=" + std::to_string(even.width) + ":" + std::to_string(even.height) +
                ",fillborders=right=" + std::to_string(even.width - size.width) +
                ":bottom=" + std::to_string(even.height - size.height) + ":mode=smear,";
    if (!settings.sampleAspect.empty()) {
      std::string aspect = settings.sampleAspect;
      // "4:3" becomes "4/3" for setsar; this needs a colon in sampleAspect, which values from
      // ProbeVideo always have.
      aspect[aspect.find(':')] = '/';
      filters += "setsar=" + aspect + ",";
    }
    filters += "format=yuv420p";
  }
  arguments.insert(arguments.end(), {"-vf", filters, path});
  return arguments;
}

}  // namespace

bool IsVideoName(const std::string& path) {
  return FormatOf(path) != nullptr;
}

std::string VideoExtensions() {
  std::string extensions;
  for (const VideoFormat& format : kVideoFormats)
    extensions += (extensions.empty() ? "." : " .") + std::string(format.extension);
  return extensions;
}

bool CarriesSound(const std::string& path) {
  const VideoFormat* format = FormatOf(path);
  return format != nullptr && format->audioEncoder != nullptr;
}

// Only formats flagged evenSides round odd sides up by one, so 641 becomes 642; unknown extensions
// keep their size.
Size EncodedSize(const std::string& path, Size size) {
  const VideoFormat* format = FormatOf(path);
  if (format == nullptr || !format->evenSides) return size;
  return {size.width + size.width % 2, size.height + size.height % 2};
}

// The format is chosen from shownPath, the name the user gave, while ffmpeg writes to path. The
// lambda runs inside the member initialiser, so an unsupported extension throws before ffmpeg is
// started.
VideoWriter::VideoWriter(const std::string& path, const std::string& shownPath, Size size,
                         const VideoSettings& settings)
    : path(path),
      shownPath(shownPath),
      ffmpeg(
          [&] {
            const VideoFormat* format = FormatOf(shownPath);
            if (format == nullptr)
              throw OutputFailure("ffrun writes no video as " + shownPath + " (use " +
                                  VideoExtensions() + ")");
            return EncoderArguments(path, *format, size, settings);
          }(),
          ChildProcess::Pipe::ToChild) {}

void VideoWriter::ThrowFailure() {
  // ffmpeg names the file it was given, the temporary one; the user knows the other name.
  std::string line = ffmpeg.LastErrorLine();
  // The search resumes after the name just inserted, so a shownPath that contains path is not
  // replaced again.
  for (std::size_t at = line.find(path); at != std::string::npos;
       at = line.find(path, at + shownPath.size()))
    line.replace(at, path.size(), shownPath);
  throw OutputFailure("ffmpeg cannot write " + shownPath + ": " + line);
}

void VideoWriter::Write(const Image& frame) {
  // Waiting before ThrowFailure reads the error file lets ffmpeg finish writing its message.
  if (!ffmpeg.WriteAll(frame.pixels.data(), frame.pixels.size())) {
    ffmpeg.Wait();
    ThrowFailure();
  }
}

// Wait closes ffmpeg's stdin, so it sees the end of input and finishes the file; a nonzero exit
// becomes an OutputFailure.
void VideoWriter::Finish() {
  if (ffmpeg.Wait() != 0) ThrowFailure();
}

}  // namespace ffrun
