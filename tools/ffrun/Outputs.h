// Where rendered frames go: a still, a numbered sequence or a video, each file written under a
// temporary name beside it and renamed when complete, so that a failed render leaves the file
// that was there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Frame.h"
#include "Image.h"
#include "Media.h"

namespace ffrun {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Write(Frame& frame) = 0;
  // Completes the output with the rest of the input's other streams; an output whose sink is
  // destroyed unfinished is removed.
  virtual void Finish(Packets rest = {}) = 0;
  // Frames written but still held by an encoder, for the progress line.
  virtual int64_t Pending() const { return 0; }
};

// Writes one picture under a temporary name and renames it when complete ("-": to standard
// output), in the format named (else the one its extension names).
void WriteStill(const std::string& path, const Image& image, const std::string& format = "");

// Throws OutputFailure unless the name is a still, a numbered sequence (a name with %d or %0Nd)
// or a video that ffrun writes, in a folder it can write in; "-" (standard output) with a
// format.
void CheckOutput(const std::string& path, const std::string& format = "");
// The files an input reads, known by device and inode so that any spelling of their names
// (./a, an absolute path, a link) is caught.
class InputFiles {
 public:
  void Add(const std::string& path);
  // The input's own name of the file at path, or nothing when it is none of the input's.
  std::optional<std::string> NameOf(const std::string& path) const;

 private:
  using Identity = std::pair<dev_t, ino_t>;
  std::map<Identity, std::string> files;
};

// Opens the output after CheckOutput; the notes of what it cannot keep go to notes. An output
// that would write over one of the input's files is refused.
std::unique_ptr<FrameSink> OpenSink(const std::string& path, Size size,
                                    const VideoSettings& settings, std::vector<std::string>& notes,
                                    const InputFiles& inputs = {});

// The output's format: the one named, else the one its extension names.
std::string OutputFormat(const std::string& path, const std::string& format);
// Throws OutputFailure when name, one of the files an output writes, is one of the input's.
void RefuseWritingOverInput(const std::string& output, const std::string& name,
                            const InputFiles& inputs);

}  // namespace ffrun
