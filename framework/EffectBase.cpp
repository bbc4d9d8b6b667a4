/*
 * Registering a parameter binds its index to a float field; SetParameterValue writes that field
 * and then calls ParameterChanged. Each frame call goes through RenderPixels, which builds a Frame
 * view from the video info and refuses sizes past the 32-bit limit. It then renders in place when
 * both pointers match, or otherwise through RenderCopy, which copies the incoming frame over the
 * target and renders that.
 */
#include "EffectBase.h"

#include <cmath>
#include <limits>

#include "ByteCopy.h"

namespace ff {

namespace {

// Frames are addressed with 32-bit offsets; a geometry whose bytes do not fit is refused.
constexpr std::size_t kMaximumFrameBytes = std::numeric_limits<int32_t>::max();

// A side above INT32_MAX becomes 0, so the view gets a zero side rather than a negative one.
int32_t FrameSide(uint32_t side) {
  return side > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? 0
             : static_cast<int32_t>(side);
}

}  // namespace

EffectBase::EffectBase() {
  EnableProcessFrameCopy(0);
  SetBitDepthMask(2);
  SetCopyPreference(1);
  SetMinimumInputs(1);
  SetMaximumInputs(1);
}

void EffectBase::AddFloatParameter(uint32_t index, const char* name, float defaultValue,
                                   float& field, const char* explanation, Control control) {
  ParameterSpec parameter;
  parameter.index = index;
  // Stops at the terminator or after 16 characters, so a longer name is cut, and a null name
  // leaves the array all zero.
  for (std::size_t i = 0; name != nullptr && i < parameter.name.size() && name[i] != '\0'; ++i) {
    parameter.name[i] = name[i];
  }
  // A default of 1.5 becomes 1.0, and -0.2 or NaN becomes 0.0; the field starts at the clamped
  // value.
  if (defaultValue > 1.0f) defaultValue = 1.0f;
  if (defaultValue < 0.0f || std::isnan(defaultValue)) defaultValue = 0.0f;
  parameter.defaultValue = defaultValue;
  parameter.explanation = explanation;
  parameter.control = std::move(control);
  registered.push_back(parameter);
  AcceptSpareParameter(index, defaultValue, field);
}

void EffectBase::AcceptSpareParameter(uint32_t index, float initialValue, float& field) {
  field = initialValue;
  floats.push_back({index, &field});
}

const ParameterSpec* EffectBase::FindParameter(uint32_t index) const {
  for (const ParameterSpec& parameter : registered) {
    if (parameter.index == index) return &parameter;
  }
  return nullptr;
}

float* EffectBase::FindFloat(uint32_t index) const {
  for (const FloatBinding& binding : floats) {
    // The first binding with the index wins, so a duplicate index later in the list is never
    // reached.
    if (binding.index == index) return binding.field;
  }
  return nullptr;
}

bool EffectBase::SetParameterValue(uint32_t index, float value) {
  float* field = FindFloat(index);
  if (field == nullptr) return false;
  *field = value;
  ParameterChanged(index);
  return true;
}

std::optional<float> EffectBase::ParameterValue(uint32_t index) const {
  const float* field = FindFloat(index);
  if (field == nullptr) return std::nullopt;
  return *field;
}

FFResult EffectBase::ProcessFrame(void* frame) {
  if (videoInfo().bitDepth != FF_DEPTH_24) return FF_FAIL;
  return RenderPixels(frame, frame, kColourBytes);
}
FFResult EffectBase::ProcessPaddedFrame(const void* incoming, void* frame) {
  return RenderPixels(incoming, frame, kPaddedPixelBytes);
}

FFResult EffectBase::RenderPixels(const void* incoming, void* frame, int32_t pixelBytes) {
  const VideoInfoStruct& info = videoInfo();
  if (incoming == nullptr || frame == nullptr) return FF_FAIL;
  const Frame view{static_cast<uint8_t*>(frame), FrameSide(info.frameWidth),
                   FrameSide(info.frameHeight), pixelBytes};
  const uint64_t rowBytes = static_cast<uint64_t>(view.width) * static_cast<uint64_t>(pixelBytes);
  // Checking the row first keeps the product within 64 bits; at 1920 x 1080 with 3 bytes per
  // pixel, a row is 5760 bytes and the frame 6220800.
  if (rowBytes > kMaximumFrameBytes ||
      rowBytes * static_cast<uint64_t>(view.height) > kMaximumFrameBytes) {
    return FF_FAIL;
  }
  // Matching pointers mean rendering in place, so no copy is made.
  if (incoming == frame) return Render(view);
  // Only read: the effects take the frames as const views.
  const Frame incomingView{static_cast<uint8_t*>(const_cast<void*>(incoming)), view.width,
                           view.height, pixelBytes};
  return RenderCopy(incomingView, view);
}

FFResult EffectBase::RenderCopy(const Frame& incoming, const Frame& frame) {
  CopyBytes(frame.pixels, incoming.pixels, frame.Bytes());
  return Render(frame);
}

void EffectBase::ParameterChanged(uint32_t) {}

FFResult EffectBase::Render(const Frame&) {
  return FF_FAIL;
}

}  // namespace ff
