#include "Outputs.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Failure.h"
#include "MediaOutput.h"
#include "SequencePattern.h"
#include "Text.h"

namespace ffrun {
namespace {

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

// Keeps the last frame: the still shows where the animation got to.
class StillSink : public FrameSink {
 public:
  StillSink(std::string path, std::string format)
      : path(std::move(path)), format(std::move(format)) {}
  // The picture it replaces goes back to be read into again.
  void Write(Frame& frame) override { std::swap(last, frame.picture); }
  void Finish(Packets) override { WriteStill(path, last, format); }

 private:
  std::string path, format;
  Image last;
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
      : file(path),
        inputClock(settings.inputClock),
        writer(file.Path(), path, size, settings, notes) {}
  void Write(Frame& frame) override {
    writer.Write(frame.picture, inputClock ? frame.timestamp : frame.number, frame.others);
  }
  void Finish(Packets rest) override {
    writer.Finish(rest);
    file.Commit();
  }
  int64_t Pending() const override { return writer.Pending(); }

 private:
  PendingFile file;
  // Frames keep the input's timestamps, else they are numbered.
  bool inputClock;
  MediaOutput writer;
};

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

void RefuseWritingOverInput(const std::string& output, const std::string& name,
                            const InputFiles& inputs) {
  const std::optional<std::string> inputName = inputs.NameOf(name);
  if (!inputName) return;
  throw OutputFailure("output " + output + " is the input" +
                      (name == output ? std::string() : " (" + name + " is " + *inputName + ")") +
                      ": ffrun reads it while it writes, so name another output");
}

}  // namespace ffrun
