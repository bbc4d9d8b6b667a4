// The apply command: frames from a source through a chain of effect plug-ins into an output,
// with notes of what the output cannot keep of the input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Chain.h"
#include "Image.h"
#include "Interrupts.h"
#include "Media.h"
#include "Outputs.h"

namespace ffrun {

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

}  // namespace ffrun
