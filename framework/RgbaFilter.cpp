/*
 * Reads an effect's parameters from its template instance, appending a Seed slot when instances
 * own their generators, and wraps one instance as an RgbaFilter. The filter keeps each parameter
 * as a double, sends it to the effect narrowed to float, and commits only what the effect accepts.
 * A new seed builds a fresh instance and replays the other values into it. Update copies the input
 * through when the effect refuses a frame.
 */
#include "RgbaFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "EffectBase.h"
#include "Frame.h"

namespace ff {

namespace {

// A double narrowed as a host narrows it to send a FreeFrame float; beyond the float range it
// becomes an infinity (a plain conversion would be undefined there).
float NarrowToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // For example, 1e39 exceeds the float maximum (about 3.4e38) and gives +infinity, while -1e39
  // gives -infinity; NaN is handled first because it fails every comparison.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

// Sets one of the effect's own parameters as the float a FreeFrame host sends.
bool SendValue(EffectBase& effect, std::size_t index, double value) {
  return effect.SetParameterValue(static_cast<uint32_t>(index), NarrowToFloat(value));
}

// A frame whose padded byte count exceeds this leaves frameBytes at 0, so Update ignores it.
constexpr uint64_t kLargestFrameBytes = std::numeric_limits<int32_t>::max();

}  // namespace

ParameterList ReadParameters(RegisteredEffect& effect, Sharing sharing) {
  ParameterList list;
  const EffectBase* prototype = effect.Template(sharing);
  if (prototype == nullptr) return list;
  for (int32_t index = 0; index < prototype->parameterCount(); ++index) {
    const auto number = static_cast<uint32_t>(index);
    const ParameterSpec* parameter = prototype->FindParameter(number);
    // An unresolved index still gets an empty name, a default of 0 and a default control, so list
    // positions keep matching the effect's parameter numbers.
    if (parameter == nullptr) {
      list.names.emplace_back();
      list.explanations.emplace_back();
      list.defaults.push_back(0.0);
      list.controls.emplace_back();
      continue;
    }
    // The name field is 16 bytes that need not end in a terminator, and strnlen stops at the
    // field's end.
    list.names.emplace_back(parameter->name.data(), strnlen(parameter->name.data(), 16));
    list.explanations.emplace_back(parameter->explanation != nullptr ? parameter->explanation : "");
    list.defaults.push_back(static_cast<double>(parameter->defaultValue));
    list.controls.push_back(parameter->control);
  }
  // Seed goes last, at index parameterCount(), which is the position IsSeed and SetParameter test
  // for.
  if (sharing == Sharing::kPerInstance) {
    list.names.emplace_back("Seed");
    list.explanations.emplace_back(
        "Where the random numbers start: a whole number, 0 to 4294967295; the same seed gives the "
        "same pictures");
    list.defaults.push_back(kDefaultSeed);
    list.controls.push_back(Slider("Seed", 0.0f, static_cast<float>(kLargestSeed)));
    list.hasSeed = true;
  }
  return list;
}

std::unique_ptr<RgbaFilter> RgbaFilter::Make(RegisteredEffect& effect, unsigned width,
                                             unsigned height, Sharing sharing) {
  const VideoInfoStruct videoInfo{width, height, FF_DEPTH_24, 1};
  // kDefaultSeed matches the Seed default that ReadParameters lists.
  EffectBase* instance = effect.Instantiate(&videoInfo, sharing, kDefaultSeed);
  if (instance == nullptr) return nullptr;
  return std::unique_ptr<RgbaFilter>(
      new RgbaFilter(effect, instance, width, height, ReadParameters(effect, sharing), sharing));
}

RgbaFilter::RgbaFilter(RegisteredEffect& registered, EffectBase* effect, unsigned width,
                       unsigned height, ParameterList parameters, Sharing sharing)
    : registered(registered),
      effect(effect),
      sharing(sharing),
      hasSeed(parameters.hasSeed),
      width(width),
      height(height),
      frameBytes(0),
      values(std::move(parameters.defaults)) {
  const uint64_t pixels = uint64_t{width} * height;
  // The product is taken in 64 bits so that width times height cannot wrap; an empty frame keeps
  // frameBytes at 0.
  if (pixels > 0 && pixels * kPaddedPixelBytes <= kLargestFrameBytes) {
    frameBytes = static_cast<std::size_t>(pixels * kPaddedPixelBytes);
  }
}

RgbaFilter::~RgbaFilter() = default;

bool RgbaFilter::SetParameter(std::size_t index, double value) {
  if (index >= values.size()) return false;
  // The seed never reaches the effect; it goes to Reseed instead.
  if (hasSeed && index + 1 == values.size()) return Reseed(value);
  // The value in values changes only after the effect accepts it, so a refusal leaves the old
  // value.
  if (!SendValue(*effect, index, value)) return false;
  values[index] = value;
  return true;
}

bool RgbaFilter::Reseed(double value) {
  if (std::isnan(value)) return false;
  // The value is clamped, then cut: 7.9 becomes 7, -3 becomes 0, and 5e9 becomes 4294967295.
  const double seed = std::trunc(std::clamp(value, 0.0, kLargestSeed));
  const std::size_t seedIndex = values.size() - 1;
  if (seed == values[seedIndex]) return true;
  // Hosts that set every parameter before every frame send the same seed again: only a new one
  // starts the animation over.
  const VideoInfoStruct videoInfo{width, height, FF_DEPTH_24, 1};
  // The current instance stays until the new one has taken every value, so any failure below
  // leaves the filter as it was.
  std::unique_ptr<EffectBase> remade(
      registered.Instantiate(&videoInfo, sharing, static_cast<uint32_t>(seed)));
  if (!remade) return false;
  for (std::size_t index = 0; index < seedIndex; ++index) {
    if (!SendValue(*remade, index, values[index])) return false;
  }
  effect = std::move(remade);
  values[seedIndex] = seed;
  return true;
}

double RgbaFilter::Parameter(std::size_t index) const {
  return index < values.size() ? values[index] : 0.0;
}

void RgbaFilter::Update(const uint32_t* input, uint32_t* output) {
  if (frameBytes == 0 || input == nullptr || output == nullptr) return;
  // When input and output are the same buffer, it already holds the input, and memcpy may not be
  // given overlapping memory.
  if (effect->ProcessPaddedFrame(input, output) != FF_SUCCESS && input != output) {
    std::memcpy(output, input, frameBytes);
  }
}

}  // namespace ff
