/*
 * Turns the -p and --set texts of the command line into plug-in steps and checked parameter
 * changes, and runs each frame through the loaded plug-ins in order. The EffectChain constructor
 * loads every library and resolves each step's settings against it before any instance is made, so
 * a bad name or value fails first. Resolve does all the checking and returns Changes that carry a
 * step index, so Apply only forwards them to the instances. FindStep accepts a 1-based position or
 * a plug-in name, and Describe gives the "A > B" text used in messages.
 */
#include "Chain.h"

#include <cerrno>
#include <cstdlib>

#include "Failure.h"
#include "Spelling.h"
#include "Text.h"

namespace ffrun {
namespace {

// Parses the whole trimmed text as a float, so trailing characters as in "0.5x" make it a usage
// error. Unless allowAnyValue is set, the value must lie in 0.0 to 1.0. The negated test also
// rejects NaN: "nan" parses, then fails the range check.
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

}  // namespace

// Splits on commas into Name=value items; the name is trimmed, while the value stays raw for
// ParseValue to trim. The loop runs while start <= size so the piece after the last comma is read,
// which means an empty text or a trailing comma yields an empty item, and that throws. For
// "A=1,B=2": the comma at 3 gives "A=1" and start 4; the next find fails and is clamped to 7,
// giving "B=2"; start 8 ends the loop.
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
  // The search starts at the last slash, so "/opt/a:b/blur.so:Amount=0.5" splits at the colon
  // after blur.so; with no slash it starts at 0. With no colon, substr takes the whole text as the
  // plug-in.
  const std::size_t colon = text.find(':', slash == std::string::npos ? 0 : slash);
  StepRequest request{text.substr(0, colon), {}};
  if (request.plugin.empty()) throw UsageError("plug-in '" + text + "' has no name");
  if (colon != std::string::npos) request.assignments = ParseAssignments(text.substr(colon + 1));
  return request;
}

// The first colon ends the frame number. A second colon is a step prefix only when it comes before
// the first '=', so "30:2:Amount=0.8" targets step 2 while "30:Amount=a:b" keeps the colon in the
// value.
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

// Each step's settings are resolved as soon as it is added, with its 1-based position passed as
// text; FindStep sees only the steps loaded so far, so that position names the new step. Instances
// are made only after every library has loaded and every setting has been checked, and the
// settings are applied last.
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

// An empty step means the first. A number from 1 to the chain length is a position; anything else,
// including an out-of-range number, is matched against each library, first exactly and then
// ignoring case, so an exact match later in the chain wins over a case-insensitive one earlier. In
// a chain of three, "2" gives index 1 and "4" falls through to the name search.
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

// Every assignment is checked before anything is returned, so one failure leaves no partial
// change. An unknown name throws with ClosestName's suggestion, when it finds one, plus the full
// parameter list; text parameters are refused because only floats are sent.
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

// The step indexes come from Resolve on this same chain, so the Changes hold only for it.
void EffectChain::Apply(const std::vector<Change>& changes) {
  for (const Change& change : changes)
    steps[change.step].instance->SetParameter(change.parameter, change.value);
}

// Every step works in place on the same pixel buffer, so each one receives the previous step's
// output.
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

}  // namespace ffrun
