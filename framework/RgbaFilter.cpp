#include "RgbaFilter.h"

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
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

constexpr uint64_t kLargestFrameBytes = std::numeric_limits<int32_t>::max();

}  // namespace

ParameterList ReadParameters(RegisteredEffect& effect) {
  ParameterList list;
  const EffectBase* prototype = effect.Template();
  if (prototype == nullptr) return list;
  for (int32_t index = 0; index < prototype->parameterCount(); ++index) {
    const auto number = static_cast<uint32_t>(index);
    const char* field = prototype->FindParameterName(number);
    list.names.emplace_back(field, field != nullptr ? strnlen(field, 16) : 0);
    const char* explanation = prototype->ParameterExplanation(number);
    list.explanations.emplace_back(explanation != nullptr ? explanation : "");
    float defaultValue = 0.0f;
    if (const void* stored = prototype->FindParameterDefault(number)) {
      std::memcpy(&defaultValue, stored, sizeof defaultValue);
    }
    list.defaults.push_back(static_cast<double>(defaultValue));
  }
  return list;
}

std::unique_ptr<RgbaFilter> RgbaFilter::Make(RegisteredEffect& effect, unsigned width,
                                             unsigned height) {
  const VideoInfoStruct videoInfo{width, height, FF_DEPTH_24, 1};
  EffectBase* instance = effect.Instantiate(&videoInfo);
  if (instance == nullptr) return nullptr;
  return std::unique_ptr<RgbaFilter>(
      new RgbaFilter(instance, width, height, ReadParameters(effect).defaults));
}

RgbaFilter::RgbaFilter(EffectBase* effect, unsigned width, unsigned height,
                       std::vector<double> values)
    : effect(effect), width(width), height(height), frameBytes(0), values(std::move(values)) {
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > 0 && pixels * kPaddedPixelBytes <= kLargestFrameBytes) {
    frameBytes = static_cast<std::size_t>(pixels * kPaddedPixelBytes);
  }
}

RgbaFilter::~RgbaFilter() {
  delete effect;
}

bool RgbaFilter::SetParameter(std::size_t index, double value) {
  if (index >= values.size()) return false;
  SetParameterStruct parameter{};
  parameter.ParameterNumber = static_cast<uint32_t>(index);
  parameter.NewParameterValue.FloatValue = NarrowToFloat(value);
  if (effect->SetParameter(&parameter) != FF_SUCCESS) return false;
  values[index] = value;
  return true;
}

double RgbaFilter::Parameter(std::size_t index) const {
  return index < values.size() ? values[index] : 0.0;
}

void RgbaFilter::Update(const uint32_t* input, uint32_t* output) {
  if (frameBytes == 0 || input == nullptr || output == nullptr) return;
  if (effect->ProcessPaddedFrame(input, output) != FF_SUCCESS && input != output) {
    std::memcpy(output, input, frameBytes);
  }
}

}  // namespace ff
