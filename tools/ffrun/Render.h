// Rendering frames through a chain of effect plug-ins: the chain itself, where the frames come
// from (a still, the test card or a video) and where they go (a still, a numbered sequence or a
// video), each output written under a temporary name and renamed when complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "Media.h"
#include "Plugin.h"

namespace ffrun {

struct Assignment {
  std::string parameter;  // a reported name or an index
  std::string value;
};

// -p PLUGIN[:Name=value,...]
struct StepRequest {
  std::string plugin;
  std::vector<Assignment> assignments;
};
StepRequest ParseStepRequest(const std::string& text);

// --set FRAME:[STEP:]Name=value,...  (STEP: a 1-based chain position or a plug-in name)
struct ScheduledChange {
  int64_t frame = 0;
  std::string step;
  std::vector<Assignment> assignments;
};
ScheduledChange ParseScheduledChange(const std::string& text);
std::vector<Assignment> ParseAssignments(const std::string& text);

class EffectChain {
 public:
  struct Change {
    std::size_t step;
    ParameterInfo parameter;
    float value;
  };

  EffectChain(const std::vector<StepRequest>& requests, Size size, bool allowAnyValue);
  // Checks every name and value of a change before any frame is rendered.
  std::vector<Change> Resolve(const std::string& step,
                              const std::vector<Assignment>& assignments) const;
  void Apply(const std::vector<Change>& changes);
  // Runs every step on the frame in order; throws Failure naming the frame when one fails.
  void Process(Image& frame, int64_t frameNumber);
  std::string Describe() const;
  const PluginLibrary& Library(std::size_t step) const { return *steps.at(step).library; }

 private:
  struct Step {
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<PluginInstance> instance;
  };
  std::size_t FindStep(const std::string& step) const;
  std::vector<Step> steps;
  bool allowAnyValue;
};

// A frame on its way from the source through the effects to the output.
struct Frame {
  Image picture;
  int64_t number = 0;
  // Its time in the input video's time base, which a video output keeps.
  int64_t timestamp = 0;
  // The packets of the input's other streams that come before it, for a video output that
  // carries them over.
  Packets others;
};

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

// --frames N; throws UsageError unless N is a positive whole number.
int64_t ParseFrameCount(const std::string& text);
// --start-number N; throws UsageError unless N is a whole number.
int64_t ParseStartNumber(const std::string& text);

struct ApplyOptions {
  std::vector<StepRequest> steps;
  std::vector<ScheduledChange> changes;
  std::string input;  // empty for the test card
  std::string output;
  std::optional<int64_t> frames;
  std::optional<Size> size;
  std::optional<Ratio> fps;
  EncoderChoice encoder;
  std::string format;  // --format: the output's format when its name does not say
  std::optional<unsigned> seed;
  std::optional<int64_t> startNumber;  // of a numbered input sequence
  bool quiet = false;
  bool allowAnyValue = false;
};

void RunApply(const ApplyOptions& options);

// Set by SIGINT, SIGTERM or SIGHUP; rendering stops at the next frame and removes what it wrote,
// and ffrun exits with 130.
void InstallInterruptHandlers();
void ThrowIfInterrupted();
bool Interrupted();

}  // namespace ffrun
