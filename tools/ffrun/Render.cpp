#include "Render.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Failure.h"
#include "Media.h"
#include "Progress.h"
#include "Spelling.h"

namespace ffrun {
namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

constexpr Size kTestCardSize{640, 360};
constexpr Ratio kStillFrameRate{30, 1};
constexpr const char* kStillExtensions = ".png .jpg .jpeg .bmp .tga .ppm";
// Frames rendered from a still into a clip when --frames is not given.
constexpr int64_t kClipFrames = 60;

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "1 frame", "3 frames".
std::string Counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool ParseWholeNumber(const std::string& text, int64_t& number) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

float ParseValue(const std::string& text, const std::string& parameter, bool allowAnyValue) {
  const std::string trimmed = Trim(text);
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(trimmed.c_str(), &end);
  if (trimmed.empty() || end != trimmed.c_str() + trimmed.size())
    throw UsageError("value '" + text + "' of " + parameter + " is not a number");
  if (!allowAnyValue && !(value >= 0.0f && value <= 1.0f))
    throw Failure("value " + trimmed + " of " + parameter +
                  " is outside 0.0 to 1.0 (add --allow-any-value to send it anyway)");
  return value;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary name keeps the extension of the name given, since ffmpeg picks the format by
// it.
std::string TemporaryNameFor(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + file + ".ffrun-" + std::to_string(getpid()) + "-partial" +
         (extension.empty() ? "" : "." + extension);
}

// The file that writing to path writes: through symbolic links to the name they hold, which
// need not exist yet, as the kernel follows them.
std::string LinkTarget(const std::string& path) {
  constexpr int kMostLinks = 40;
  std::string target = path;
  for (int depth = 0; depth < kMostLinks; ++depth) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
    std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4095) +
                           1);
    const ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size())
      throw OutputFailure("cannot write " + path + ": cannot read the link " + target);
    const std::string named(link.data(), static_cast<std::size_t>(length));
    target = named[0] == '/' ? named : FolderOf(target) + "/" + named;
  }
  throw OutputFailure("cannot write " + path + ": " + std::strerror(ELOOP));
}

// A pipe another program reads, or a device such as /dev/null: the output goes straight in, as
// there is nothing to rename.
bool IsStream(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

// An output file under a temporary name beside the file it will be, renamed over it by Commit
// and removed otherwise, so that a failed render leaves the file that was there. A symbolic link
// is written through: its target is replaced and the link stays. Standard output, pipes and
// devices are written directly.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path)
      : shownPath(path), finalPath(path == "-" ? path : LinkTarget(path)) {
    if (path == "-" || IsStream(finalPath)) {
      temporaryPath = finalPath;
      direct = true;
      return;
    }
    struct stat status;
    if (stat(finalPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
      throw OutputFailure("cannot write " + path +
                          ": it exists and is not a file, a pipe or a character device");
    temporaryPath = TemporaryNameFor(finalPath, LowerExtension(path));
  }
  ~PendingFile() {
    if (!committed && !direct) unlink(temporaryPath.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::string& Path() const { return temporaryPath; }
  void Commit() {
    if (!direct && rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
      throw OutputFailure("cannot write " + shownPath + ": " + std::strerror(errno));
    committed = true;
  }

 private:
  std::string shownPath, finalPath, temporaryPath;
  bool direct = false, committed = false;
};

void CheckOutputFolder(const std::string& path) {
  if (path == "-" || IsStream(path)) return;
  const std::string folder = FolderOf(LinkTarget(path));
  if (access(folder.c_str(), W_OK) != 0)
    throw OutputFailure("cannot write " + path + ": folder " + folder + ": " +
                        std::strerror(errno));
}

void RefuseWritingOverInput(const std::string& output, const std::string& name,
                            const InputFiles& inputs) {
  const std::optional<std::string> inputName = inputs.NameOf(name);
  if (!inputName) return;
  throw OutputFailure("output " + output + " is the input" +
                      (name == output ? std::string() : " (" + name + " is " + *inputName + ")") +
                      ": ffrun reads it while it writes, so name another output");
}

// Keeps the last frame: the still shows where the animation got to.
class StillSink : public FrameSink {
 public:
  StillSink(std::string path, std::string format)
      : path(std::move(path)), format(std::move(format)) {}
  void Write(Frame& frame) override { last = std::move(frame.picture); }
  void Finish(Packets) override { WriteStill(path, last, format); }

 private:
  std::string path, format;
  Image last;
};

// A name with one %d or %0Nd conversion (and %% for a percent sign).
class SequencePattern {
 public:
  // The role ("input" or "output") names the pattern in messages.
  SequencePattern(const std::string& pattern, const std::string& role) {
    bool converted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] != '%') {
        parts.back() += pattern[i];
        continue;
      }
      if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
        parts.back() += '%';
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < pattern.size() && j - i <= 3 && pattern[j] >= '0' && pattern[j] <= '9') ++j;
      if (converted || j >= pattern.size() || pattern[j] != 'd')
        throw Failure(role + " " + pattern +
                      " is not a numbered name: use one %d or %0Nd, for example out-%04d.png "
                      "(and %% for a percent sign)");
      digits = j > i + 1 ? static_cast<int>(std::strtol(pattern.c_str() + i + 1, nullptr, 10)) : 0;
      converted = true;
      parts.emplace_back();
      i = j;
    }
  }
  // True for a name with a conversion: a % that is not half of %%.
  static bool IsPattern(const std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (path[i] != '%') continue;
      if (i + 1 < path.size() && path[i + 1] == '%') {
        ++i;
        continue;
      }
      return true;
    }
    return false;
  }
  // A name without a conversion as the file is called: %% is one percent sign.
  static std::string Literal(const std::string& path) {
    std::string name;
    for (std::size_t i = 0; i < path.size(); ++i) {
      name += path[i];
      if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%') ++i;
    }
    return name;
  }
  std::string Name(int64_t number) const {
    std::string digitsText = std::to_string(number);
    if (digitsText.size() < static_cast<std::size_t>(digits))
      digitsText.insert(0, static_cast<std::size_t>(digits) - digitsText.size(), '0');
    return parts.front() + digitsText + parts.back();
  }

 private:
  std::vector<std::string> parts{std::string()};
  int digits = 0;
};

// Frames stay under temporary names until the last is written, so that a failed render
// leaves no sequence that looks complete. Files of the name that this render did not write are
// left as they were, as a user may still want them; a note says when some follow on.
class SequenceSink : public FrameSink {
 public:
  SequenceSink(const std::string& path, InputFiles inputs, std::vector<std::string>& notes)
      : path(path), pattern(path, "output"), inputs(std::move(inputs)), notes(notes) {}
  void Write(Frame& frame) override {
    const std::string name = pattern.Name(frame.number);
    RefuseWritingOverInput(path, name, inputs);
    files.push_back(std::make_unique<PendingFile>(name));
    WriteStillFile(files.back()->Path(), frame.picture, LowerExtension(name), name);
    ++written;
  }
  void Finish(Packets) override {
    for (const std::unique_ptr<PendingFile>& file : files) file->Commit();
    int64_t remaining = 0;
    struct stat status;
    while (lstat(pattern.Name(written + remaining).c_str(), &status) == 0) ++remaining;
    if (remaining > 0)
      notes.push_back(Counted(remaining, "file") + " of an older " + path + " remain after the " +
                      std::to_string(written) + " written (" + pattern.Name(written) +
                      (remaining == 1 ? "" : " to " + pattern.Name(written + remaining - 1)) +
                      "): ffrun writes over only the frames it renders");
  }

 private:
  std::string path;
  SequencePattern pattern;
  InputFiles inputs;
  std::vector<std::string>& notes;
  std::vector<std::unique_ptr<PendingFile>> files;
  int64_t written = 0;
};

class VideoSink : public FrameSink {
 public:
  VideoSink(const std::string& path, Size size, const VideoSettings& settings,
            std::vector<std::string>& notes)
      : file(path), settings(settings), writer(file.Path(), path, size, settings, notes) {}
  void Write(Frame& frame) override {
    writer.Write(frame.picture, settings.inputClock ? frame.timestamp : frame.number,
                 std::move(frame.others));
  }
  void Finish(Packets rest) override {
    writer.Finish(std::move(rest));
    file.Commit();
  }
  int64_t Pending() const override { return writer.Pending(); }

 private:
  PendingFile file;
  VideoSettings settings;
  MediaOutput writer;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame's picture, timestamp and the other streams' packets before it.
  virtual bool Next(Frame& frame) = 0;
  // After the last frame: the rest of the other streams that an output keeps.
  virtual Packets Rest() { return {}; }
  Size size;
  std::optional<int64_t> total;
  bool totalExact = true;
  // What a video output keeps of the input.
  Ratio frameRate = kStillFrameRate;
  Ratio sampleAspect;
  MediaInput* media = nullptr;
  InputFiles files;
};

class StillSource : public FrameSource {
 public:
  StillSource(Image picture, int64_t count) : picture(std::move(picture)) {
    size = this->picture.size;
    total = count;
  }
  bool Next(Frame& frame) override {
    if (given == *total) return false;
    ++given;
    frame.picture = picture;
    return true;
  }

 private:
  Image picture;
  int64_t given = 0;
};

std::string TransparencyNote(const std::string& input) {
  return "the transparency of " + input + " is left out: effects and outputs take RGB pictures";
}

// The numbered stills of a sequence, read as ffmpeg reads one: from the start number given,
// else the first of 0 to 4 that exists, up to the first number missing. Each is read as any
// still is; all must have the size of the first unless --size scales them.
class SequenceSource : public FrameSource {
 public:
  SequenceSource(const std::string& path, const ApplyOptions& options,
                 std::vector<std::string>& notes)
      : path(path),
        pattern(path, "input"),
        resize(options.size),
        frameLimit(options.frames),
        notes(notes) {
    if (!IsStillName(path))
      throw Failure("a numbered sequence " + path + " must be " + kStillExtensions);
    number = FirstNumber(options.startNumber);
    for (int64_t next = number; Exists(next); ++next) files.Add(pattern.Name(next));
    size = resize.value_or(Read(pattern.Name(number)).size);
    total = frameLimit;
    totalExact = false;
  }
  bool Next(Frame& frame) override {
    if (frameLimit && given == *frameLimit) return false;
    if (!Exists(number)) {
      NoteFramesAfterGap();
      return false;
    }
    const std::string name = pattern.Name(number);
    frame.picture = Read(name);
    const Size read = frame.picture.size;
    if (read.width != size.width || read.height != size.height)
      throw Failure(name + " is " + SizeText(read) + ", not " + SizeText(size) +
                    " as the sequence began (--size scales every frame to one size)");
    ++given;
    ++number;
    return true;
  }

 private:
  // How far past a missing number later frames are looked for, to say they are left out.
  static constexpr int64_t kGapSearch = 1000;
  // As ffmpeg, a sequence may start at any of the first five numbers.
  static constexpr int64_t kStartSearch = 5;

  bool Exists(int64_t at) const { return access(pattern.Name(at).c_str(), F_OK) == 0; }
  int64_t FirstNumber(std::optional<int64_t> given) const {
    if (given) {
      if (!Exists(*given))
        throw Failure("no file of the input sequence " + path + " (--start-number " +
                      std::to_string(*given) + ": looked for " + pattern.Name(*given) + ")");
      return *given;
    }
    for (int64_t first = 0; first < kStartSearch; ++first)
      if (Exists(first)) return first;
    throw Failure("no file of the input sequence " + path + " (looked for " + pattern.Name(0) +
                  " to " + pattern.Name(kStartSearch - 1) + "; --start-number names another)");
  }
  void NoteFramesAfterGap() {
    for (int64_t later = number + 1; later <= number + kGapSearch; ++later) {
      if (!Exists(later)) continue;
      notes.push_back("the input sequence " + path + " stops where " + pattern.Name(number) +
                      " is missing: " + pattern.Name(later) +
                      " and the frames after it are left out (as ffmpeg reads a sequence)");
      return;
    }
  }
  Image Read(const std::string& name) {
    Image frame;
    StillNotes still;
    if (!TryReadStill(name, frame, &still))
      throw Failure("input " + name + " is no picture ffrun reads");
    if (still.alphaDropped && !transparencyNoted) {
      notes.push_back(TransparencyNote(path));
      transparencyNoted = true;
    }
    return resize ? Resized(frame, *resize) : frame;
  }
  std::string path;
  SequencePattern pattern;
  std::optional<Size> resize;
  std::optional<int64_t> frameLimit;
  std::vector<std::string>& notes;
  bool transparencyNoted = false;
  int64_t number = 0, given = 0;
};

// A clip, or a single picture that ffmpeg reads (a WebP, a TIFF, a PNG on standard input),
// which makes a clip of stillFrames as every still does.
class VideoSource : public FrameSource {
 public:
  VideoSource(const std::string& path, std::optional<Size> resize,
              std::optional<int64_t> frameLimit, int64_t stillFrames,
              std::vector<std::string>& notes)
      : input(path, resize), frameLimit(frameLimit) {
    size = input.FrameSize();
    sampleAspect = input.SampleAspect();
    if (input.HasTransparency()) notes.push_back(TransparencyNote(input.Name()));
    if (input.IsPicture()) {
      total = this->frameLimit = stillFrames;
      return;
    }
    total = input.FrameCount();
    totalExact = input.FrameCountExact();
    if (frameLimit && (!total || *total > *frameLimit)) {
      total = frameLimit;
      totalExact = true;
    }
    frameRate = input.FrameRate();
    media = &input;
  }
  bool Next(Frame& frame) override {
    if (frameLimit && given == *frameLimit) {
      input.StopAfterLastFrame();
      return false;
    }
    if (media == nullptr && given > 0) {
      frame.picture = picture;
    } else {
      if (!input.Read(frame.picture)) return false;
      if (media == nullptr) picture = frame.picture;
    }
    frame.timestamp = input.LastTimestamp();
    // Taken as the frame is read, so that what goes with each frame does not depend on how far
    // ahead of the output the reading is.
    if (input.KeepsOthers())
      frame.others =
          input.TakeOthers(static_cast<double>(frame.timestamp) * input.TimeBase().Value());
    ++given;
    return true;
  }
  Packets Rest() override {
    return input.KeepsOthers() ? input.TakeOthers(std::nullopt) : Packets();
  }

 private:
  MediaInput input;
  std::optional<int64_t> frameLimit;
  Image picture;  // of a single picture, given again for every frame
  int64_t given = 0;
};

std::unique_ptr<FrameSource> OpenSource(const ApplyOptions& options, const std::string& input,
                                        bool stillOutput, std::vector<std::string>& notes) {
  const int64_t stillFrames = options.frames.value_or(stillOutput ? 1 : kClipFrames);
  if (input.empty())
    return std::make_unique<StillSource>(TestCard(options.size.value_or(kTestCardSize)),
                                         stillFrames);
  if (input == "-")
    return std::make_unique<VideoSource>(input, options.size, options.frames, stillFrames, notes);
  const bool exists = access(input.c_str(), F_OK) == 0;
  if (!exists && SequencePattern::IsPattern(input))
    return std::make_unique<SequenceSource>(input, options, notes);
  if (access(input.c_str(), R_OK) != 0)
    throw Failure("cannot read input " + input + ": " + std::strerror(errno));
  Image picture;
  StillNotes still;
  if (TryReadStill(input, picture, &still)) {
    if (still.alphaDropped) notes.push_back(TransparencyNote(input));
    // Shown upright, as the video path turns a clip filmed on its side.
    picture = Oriented(picture, still.orientation);
    Ratio aspect;
    if (still.aspectNum > 0 && !options.size) {
      aspect = {static_cast<int>(std::min<uint32_t>(still.aspectNum, INT32_MAX)),
                static_cast<int>(std::min<uint32_t>(still.aspectDen, INT32_MAX))};
      if (still.orientation >= 5) std::swap(aspect.num, aspect.den);
      if (stillOutput || SequencePattern::IsPattern(options.output))
        notes.push_back("the pixels of " + input + " are not square (" + RatioText(aspect, ':') +
                        "); " + options.output +
                        " keeps them as they are, untagged (a video output keeps the aspect)");
    }
    if (options.size) picture = Resized(picture, *options.size);
    auto source = std::make_unique<StillSource>(std::move(picture), stillFrames);
    source->sampleAspect = aspect;
    source->files.Add(input);
    return source;
  }
  auto source =
      std::make_unique<VideoSource>(input, options.size, options.frames, stillFrames, notes);
  source->files.Add(input);
  return source;
}

// What a video output keeps of the input, and a note for each thing it cannot keep.
VideoSettings KeptOfInput(const ApplyOptions& options, const std::string& output,
                          const std::string& outputFormat, const FrameSource& source,
                          std::vector<std::string>& notes) {
  const auto Note = [&](const std::string& text) { notes.push_back(text); };
  VideoSettings settings;
  settings.encoder = options.encoder;
  settings.format = outputFormat;
  settings.frameRate = source.frameRate;
  settings.sampleAspect = source.sampleAspect;
  const bool video = IsVideoFormat(outputFormat);
  const bool sequence = SequencePattern::IsPattern(output);
  const bool speedChanged = options.fps && *options.fps != source.frameRate;
  if (options.fps) settings.frameRate = *options.fps;
  MediaInput* media = source.media;
  if (media != nullptr) settings.inputPixels = media->PixelFormat();
  if (video) {
    const Size encoded =
        EncodedSize(outputFormat, source.size, options.encoder, settings.inputPixels);
    if (encoded.width != source.size.width || encoded.height != source.size.height)
      Note(output + " is " + SizeText(encoded) + ", not " + SizeText(source.size) +
           ": 4:2:0 video needs even sides, so the last column or row is repeated (.webm, .gif "
           "and stills keep any size)");
  }
  if (media == nullptr) return settings;
  // The effects' 8 bits are then the only loss: the output keeps the input's depth where its
  // encoder takes it, as ffmpeg keeps it.
  const int depth = PixelDepth(settings.inputPixels);
  if (depth > 8) {
    std::string note = options.input + " has " + std::to_string(depth) +
                       "-bit pictures, and the effects work on 8-bit RGB";
    if (video) {
      const std::string written =
          EncodedPixels(outputFormat, options.encoder, settings.inputPixels);
      note += "; " + output + " is written as " + written +
              (PixelDepth(written) < depth
                   ? " (its encoder takes no " + std::to_string(depth) + "-bit pixels)"
                   : " as the input");
    }
    Note(note);
  }
  settings.colour = media->Colour();
  settings.fieldOrder = media->FieldOrder();
  // Field orders after progressive (1) name which field comes first.
  if (video && settings.fieldOrder > 1)
    Note(options.input + " is interlaced: " + output +
         " keeps its field order, and the effects treat each frame as one whole picture");
  if (!speedChanged) {
    settings.inputClock = true;
    settings.timeBase = media->TimeBase();
  }
  if (video && !speedChanged) {
    settings.others = media;
  } else if (video && media->OtherStreams() > 0) {
    Note("--fps changes the speed of " + options.input + ", so its " +
         (media->HasAudio() ? "audio is" : "other streams are") + " left out");
  } else if (sequence && media->HasAudio()) {
    Note(output + " holds no sound: the audio of " + options.input + " is left out");
  }
  return settings;
}

// What was lost or patched of a damaged or cut-short input, as ffmpeg would have printed it.
void NoteDamage(const MediaInput& media, int64_t rendered, std::vector<std::string>& notes) {
  if (media.DamagedFrames() > 0)
    notes.push_back(Counted(media.DamagedFrames(), "frame") + " of " + media.Name() +
                    " could not be decoded (the file is damaged or cut short): left out, as "
                    "ffmpeg leaves them out");
  if (media.PatchedFrames() > 0)
    notes.push_back(Counted(media.PatchedFrames(), "frame") + " of " + media.Name() +
                    " came from damaged data, patched by the decoder as ffmpeg patches them");
  const std::string damage = media.ReportedDamage();
  const std::optional<int64_t> listed = media.FrameCount();
  const std::string read =
      media.FrameCountExact() && listed && *listed > rendered
          ? std::to_string(rendered) + " of the " + Counted(*listed, "frame") + " its index lists"
          : Counted(rendered, "frame");
  if (!damage.empty())
    notes.push_back("ffmpeg reports damage in " + media.Name() + " (\"" + damage + "\"): " + read +
                    " could be read and were rendered");
}

// Stills are written by ffrun itself, with no video encoder to take these.
void NoteEncoderChoicesLeftUnused(const ApplyOptions& options, std::vector<std::string>& notes) {
  std::string unused;
  const auto Add = [&](bool given, const std::string& option) {
    if (given) unused += (unused.empty() ? "" : ", ") + option;
  };
  Add(!options.encoder.codec.empty(), "--codec");
  Add(options.encoder.crf.has_value(), "--crf");
  Add(!options.encoder.preset.empty(), "--preset");
  Add(!options.encoder.options.empty(), "--encoder-option");
  if (!unused.empty())
    notes.push_back(unused + " set a video encoder, and " + options.output +
                    " is no video: left unused");
}

// Frames handed from one stage of the render to the next. A frame is handed over only when the
// next stage takes it, so that each stage holds one frame at a time and memory stays as low as
// frame by frame. Either side may abandon the handoff.
class Handoff {
 public:
  // Waits until the next stage takes the frame; false when the handoff was abandoned.
  bool Push(Frame&& frame) {
    std::unique_lock<std::mutex> lock(mutex);
    if (abandoned) return false;
    waiting = std::move(frame);
    changed.notify_all();
    changed.wait(lock, [&] { return abandoned || !waiting; });
    return !abandoned;
  }
  // The next frame, or nothing once the handoff is ended or abandoned.
  std::optional<Frame> Pop() {
    std::unique_lock<std::mutex> lock(mutex);
    // Woken now and then to notice an interruption while the stage before is busy.
    while (!changed.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return abandoned || ended || waiting; }))
      if (Interrupted()) return std::nullopt;
    if (abandoned || !waiting) return std::nullopt;
    std::optional<Frame> frame = std::move(waiting);
    waiting.reset();
    changed.notify_all();
    return frame;
  }
  void End() {
    const std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }
  void Abandon() {
    const std::lock_guard<std::mutex> lock(mutex);
    abandoned = true;
    waiting.reset();
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Frame> waiting;
  bool ended = false, abandoned = false;
};

// The pixels of a written frame, given back to be read into again: a frame's worth of memory
// is then neither allocated nor cleared for every frame.
class SparePictures {
 public:
  void GiveBack(Image&& picture) {
    const std::lock_guard<std::mutex> lock(mutex);
    spare = std::move(picture);
  }
  Image Take() {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::move(spare);
  }

 private:
  std::mutex mutex;
  Image spare;
};

// The failure a render reports when stages fail at once: the one a render of one frame after
// the other would have met first, by frame and then by stage.
class FirstFailure {
 public:
  enum Stage { kReading, kEffects, kWriting };
  void Record(int64_t frame, Stage stage) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (failure && std::make_pair(frame, stage) >= std::make_pair(frameOfFailure, stageOfFailure))
      return;
    failure = std::current_exception();
    frameOfFailure = frame;
    stageOfFailure = stage;
  }
  void ThrowIfAny() const {
    if (failure) std::rethrow_exception(failure);
  }

 private:
  std::mutex mutex;
  std::exception_ptr failure;
  int64_t frameOfFailure = 0;
  Stage stageOfFailure = kReading;
};

// Reading and converting, the effects and converting and encoding run at once on three
// threads, each stage taking the frames in order: the effects see them one by one on this
// thread, as a host plays them. A stage that fails lets the frames before it through and stops
// those after, so that a render fails where and as it would frame by frame. Returns the number
// of frames written.
int64_t RunPipeline(FrameSource& source, const std::function<void(Frame&)>& effects,
                    FrameSink& sink, Progress& progress) {
  Handoff read, processed;
  SparePictures spares;
  FirstFailure failure;
  int64_t written = 0;
  std::thread reader([&] {
    int64_t number = 0;
    try {
      for (; !Interrupted(); ++number) {
        Frame frame;
        frame.number = number;
        frame.picture = spares.Take();
        if (!source.Next(frame) || !read.Push(std::move(frame))) break;
      }
    } catch (...) {
      failure.Record(number, FirstFailure::kReading);
    }
    read.End();
  });
  std::thread writer([&] {
    int64_t number = 0;
    try {
      while (std::optional<Frame> frame = processed.Pop()) {
        number = frame->number;
        sink.Write(*frame);
        spares.GiveBack(std::move(frame->picture));
        ++written;
        progress.FrameDone(sink.Pending());
      }
    } catch (...) {
      failure.Record(number, FirstFailure::kWriting);
    }
    processed.Abandon();
  });
  int64_t number = 0;
  try {
    while (std::optional<Frame> frame = read.Pop()) {
      ThrowIfInterrupted();
      number = frame->number;
      effects(*frame);
      if (!processed.Push(std::move(*frame))) break;
    }
  } catch (...) {
    failure.Record(number, FirstFailure::kEffects);
  }
  read.Abandon();
  processed.End();
  reader.join();
  writer.join();
  failure.ThrowIfAny();
  return written;
}

}  // namespace

void InputFiles::Add(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) files.emplace(Identity{status.st_dev, status.st_ino}, path);
}

std::optional<std::string> InputFiles::NameOf(const std::string& path) const {
  struct stat status;
  if (files.empty() || stat(path.c_str(), &status) != 0) return std::nullopt;
  const auto found = files.find(Identity{status.st_dev, status.st_ino});
  if (found == files.end()) return std::nullopt;
  return found->second;
}

void WriteStill(const std::string& path, const Image& image, const std::string& format) {
  PendingFile file(path);
  WriteStillFile(file.Path(), image, format.empty() ? LowerExtension(path) : format, path);
  file.Commit();
}

std::vector<Assignment> ParseAssignments(const std::string& text) {
  std::vector<Assignment> assignments;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    start = comma + 1;
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || Trim(item.substr(0, equals)).empty())
      throw UsageError("setting '" + item + "' is not Name=value");
    assignments.push_back({Trim(item.substr(0, equals)), item.substr(equals + 1)});
  }
  return assignments;
}

StepRequest ParseStepRequest(const std::string& text) {
  // A path may hold colons in its folders, so the settings start after the file name.
  const std::size_t slash = text.rfind('/');
  const std::size_t colon = text.find(':', slash == std::string::npos ? 0 : slash);
  StepRequest request{text.substr(0, colon), {}};
  if (request.plugin.empty()) throw UsageError("plug-in '" + text + "' has no name");
  if (colon != std::string::npos) request.assignments = ParseAssignments(text.substr(colon + 1));
  return request;
}

ScheduledChange ParseScheduledChange(const std::string& text) {
  const std::size_t colon = text.find(':');
  ScheduledChange change;
  if (colon == std::string::npos || !ParseWholeNumber(text.substr(0, colon), change.frame))
    throw UsageError("--set " + text + " is not FRAME:Name=value (for example 30:Amount=0.8)");
  std::string rest = text.substr(colon + 1);
  const std::size_t stepColon = rest.find(':');
  if (stepColon != std::string::npos && stepColon < rest.find('=')) {
    change.step = rest.substr(0, stepColon);
    rest = rest.substr(stepColon + 1);
  }
  change.assignments = ParseAssignments(rest);
  return change;
}

EffectChain::EffectChain(const std::vector<StepRequest>& requests, Size size, bool allowAnyValue)
    : allowAnyValue(allowAnyValue) {
  std::vector<std::vector<Change>> settings;
  for (const StepRequest& request : requests) {
    steps.push_back({FindPlugin(request.plugin), nullptr});
    steps.back().library->RequireVideoEffect();
    settings.push_back(Resolve(std::to_string(steps.size()), request.assignments));
  }
  for (Step& step : steps)
    step.instance = std::make_unique<PluginInstance>(*step.library, size.width, size.height);
  for (const std::vector<Change>& changes : settings) Apply(changes);
}

std::size_t EffectChain::FindStep(const std::string& step) const {
  if (steps.empty()) throw Failure("there is no plug-in to set parameters of (add -p PLUGIN)");
  if (step.empty()) return 0;
  int64_t position = 0;
  if (ParseWholeNumber(step, position)) {
    if (position >= 1 && static_cast<std::size_t>(position) <= steps.size())
      return static_cast<std::size_t>(position - 1);
  }
  for (const bool ignoringCase : {false, true})
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i].library->Answers(step, ignoringCase)) return i;
  throw Failure("no step " + step + " in the chain " + Describe());
}

std::vector<EffectChain::Change> EffectChain::Resolve(
    const std::string& step, const std::vector<Assignment>& assignments) const {
  const std::size_t index = FindStep(step);
  const PluginLibrary& library = *steps[index].library;
  std::vector<Change> changes;
  for (const Assignment& assignment : assignments) {
    const std::optional<ParameterInfo> parameter = library.FindParameter(assignment.parameter);
    if (!parameter) {
      std::vector<std::string> names;
      for (const ParameterInfo& known : library.Parameters()) names.push_back(known.name);
      const std::optional<std::string> meant = ClosestName(assignment.parameter, names);
      throw UsageError("plug-in " + library.Name() + " has no parameter " + assignment.parameter +
                       " (" + (meant ? "did you mean " + *meant + "? " : "") +
                       "its parameters: " + library.ParameterNames() + ")");
    }
    if (parameter->type == ff::FF_TYPE_TEXT)
      throw Failure("parameter " + parameter->name + " of " + library.Name() +
                    " takes text, which ffrun does not send");
    changes.push_back(
        {index, *parameter, ParseValue(assignment.value, parameter->name, allowAnyValue)});
  }
  return changes;
}

void EffectChain::Apply(const std::vector<Change>& changes) {
  for (const Change& change : changes)
    steps[change.step].instance->SetParameter(change.parameter, change.value);
}

void EffectChain::Process(Image& frame, int64_t frameNumber) {
  for (Step& step : steps)
    if (!step.instance->ProcessFrame(frame.pixels.data()))
      throw Failure("plug-in " + step.library->Name() + " answers FF_FAIL for frame " +
                    std::to_string(frameNumber));
}

std::string EffectChain::Describe() const {
  std::string chain;
  for (const Step& step : steps) chain += (chain.empty() ? "" : " > ") + step.library->Name();
  return chain;
}

void CheckOutput(const std::string& path, const std::string& format) {
  if (path == "-") {
    if (format.empty())
      throw UsageError("-o - (standard output) needs --format, for example --format mkv");
    if (!IsStillName("x." + format) && !IsVideoFormat(format))
      throw UsageError("--format " + format + " is none that ffrun writes (" + kStillExtensions +
                       " " + VideoExtensions() + ", without the dot)");
    return;
  }
  if (SequencePattern::IsPattern(path)) {
    static_cast<void>(SequencePattern(path, "output"));  // throws unless the name is one
    if (!IsStillName(path))
      throw OutputFailure("a numbered sequence " + path + " must be " + kStillExtensions);
    CheckOutputFolder(path);
    return;
  } else if (!format.empty() && !IsStillName("x." + format) && !IsVideoFormat(format)) {
    throw UsageError("--format " + format + " is none that ffrun writes (" + kStillExtensions +
                     " " + VideoExtensions() + ", without the dot)");
  } else if (format.empty() && !IsStillName(path) && !IsVideoName(path)) {
    throw OutputFailure("no output format for " + path + ": name a still (" + kStillExtensions +
                        "), a numbered sequence (out-%04d.png) or a video (" + VideoExtensions() +
                        ")");
  }
  CheckOutputFolder(SequencePattern::Literal(path));
}

std::string OutputFormat(const std::string& path, const std::string& format) {
  return format.empty() ? LowerExtension(path) : format;
}

std::unique_ptr<FrameSink> OpenSink(const std::string& given, Size size,
                                    const VideoSettings& settings, std::vector<std::string>& notes,
                                    const InputFiles& inputs) {
  const std::string format = OutputFormat(given, settings.format);
  CheckOutput(given, settings.format);
  if (SequencePattern::IsPattern(given))
    return std::make_unique<SequenceSink>(given, inputs, notes);
  const std::string path = SequencePattern::Literal(given);
  RefuseWritingOverInput(given, path, inputs);
  if (!IsVideoFormat(format)) return std::make_unique<StillSink>(path, format);
  VideoSettings withFormat = settings;
  withFormat.format = format;
  return std::make_unique<VideoSink>(path, size, withFormat, notes);
}

int64_t ParseFrameCount(const std::string& text) {
  int64_t count = 0;
  if (!ParseWholeNumber(text, count) || count == 0)
    throw UsageError("--frames must be a positive whole number (of at most 12 digits), not " +
                     text);
  return count;
}

int64_t ParseStartNumber(const std::string& text) {
  int64_t number = 0;
  if (!ParseWholeNumber(text, number))
    throw UsageError("--start-number must be a whole number (of at most 12 digits), not " + text);
  return number;
}

void RunApply(const ApplyOptions& given) {
  const ApplyOptions& options = given;
  // %% is a percent sign: a name without a conversion is the file's own name.
  const std::string outputFile = SequencePattern::IsPattern(options.output)
                                     ? options.output
                                     : SequencePattern::Literal(options.output);
  const std::string input = options.input.empty() || options.input == "-" ||
                                    access(options.input.c_str(), F_OK) == 0 ||
                                    SequencePattern::IsPattern(options.input)
                                ? options.input
                                : SequencePattern::Literal(options.input);
  // Constructors of the effects draw random numbers too, so the seed comes before any load.
  std::srand(options.seed.value_or(static_cast<unsigned>(std::time(nullptr))));
  CheckOutput(options.output, options.format);
  // Refused before the input is opened, which may take long; the files of a sequence are
  // checked as its frames are written.
  InputFiles named;
  if (!input.empty() && input != "-") named.Add(input);
  RefuseWritingOverInput(options.output, outputFile, named);
  const std::string format = OutputFormat(options.output, options.format);
  const bool stillOutput = !SequencePattern::IsPattern(options.output) && !IsVideoFormat(format);
  std::vector<std::string> notes;
  if (!IsVideoFormat(format)) NoteEncoderChoicesLeftUnused(options, notes);
  std::unique_ptr<FrameSource> source = OpenSource(options, input, stillOutput, notes);
  EffectChain chain(options.steps, source->size, options.allowAnyValue);
  std::vector<std::pair<int64_t, std::vector<EffectChain::Change>>> schedule;
  for (const ScheduledChange& change : options.changes)
    schedule.emplace_back(change.frame, chain.Resolve(change.step, change.assignments));
  std::unique_ptr<FrameSink> sink =
      OpenSink(options.output, source->size,
               KeptOfInput(options, options.output, format, *source, notes), notes, source->files);
  Progress progress(!options.quiet, options.steps.empty() ? "ffrun" : chain.Describe(),
                    source->total);
  const int64_t frameCount = RunPipeline(
      *source,
      [&](Frame& frame) {
        for (const auto& [frameOfChange, changes] : schedule)
          if (frameOfChange == frame.number) chain.Apply(changes);
        chain.Process(frame.picture, frame.number);
      },
      *sink, progress);
  const int64_t frameNumber = frameCount;
  ThrowIfInterrupted();
  const int64_t damaged = source->media != nullptr ? source->media->DamagedFrames() : 0;
  if (frameNumber == 0)
    throw Failure("input " + options.input +
                  (damaged > 0 ? " has no frame that can be decoded (the file is damaged)"
                               : " has no frames"));
  if (source->media != nullptr) NoteDamage(*source->media, frameNumber, notes);
  for (const ScheduledChange& change : options.changes)
    if (change.frame >= frameNumber)
      notes.push_back("--set for frame " + std::to_string(change.frame) +
                      " changed nothing: the last frame rendered is " +
                      std::to_string(frameNumber - 1) + " (frames count from 0)");
  if (options.frames && frameNumber < *options.frames && !options.input.empty())
    notes.push_back("--frames " + std::to_string(*options.frames) + " is more than " +
                    (options.input == "-" ? std::string("standard input") : options.input) +
                    " holds: " + Counted(frameNumber, "frame") + " rendered");
  progress.Finishing();
  sink->Finish(source->Rest());
  ThrowIfInterrupted();
  progress.Finish();
  // Said of a finished output only, so that a failure stays the one line it prints.
  for (const std::string& note : notes) std::fprintf(stderr, "ffrun: note: %s\n", note.c_str());
}

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or a dropped remote session.
  sigaction(SIGHUP, &action, nullptr);
  // A reader of standard output that goes away shows up as a failed write.
  signal(SIGPIPE, SIG_IGN);
}

void ThrowIfInterrupted() {
  if (interrupted) throw Interruption();
}

bool Interrupted() {
  return interrupted != 0;
}

}  // namespace ffrun
