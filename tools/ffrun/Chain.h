// The chain of effect plug-ins a render runs, as the command line names it: -p PLUGIN with its
// settings, and --set changes from a given frame on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Image.h"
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

}  // namespace ffrun
