#include "EffectBase.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "ByteCopy.h"

namespace ff {

namespace {

// Large enough for the "%f" text of any float, the largest being 47 characters.
char displayText[64];

// Frames are addressed with 32-bit offsets; a geometry whose bytes do not fit is refused.
constexpr std::size_t kMaximumFrameBytes = std::numeric_limits<int32_t>::max();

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
                                   float& field, const char* explanation) {
  AddParameter(index, name, FF_TYPE_STANDARD, defaultValue);
  Bind(index, defaultValue, field, explanation);
}

void EffectBase::AcceptSpareParameter(uint32_t index, float initialValue, float& field) {
  Bind(index, initialValue, field, nullptr);
}

void EffectBase::Bind(uint32_t index, float initialValue, float& field, const char* explanation) {
  field = initialValue;
  floats.push_back({index, &field, explanation});
}

const char* EffectBase::ParameterExplanation(uint32_t index) const {
  for (const FloatBinding& binding : floats) {
    if (binding.index == index) return binding.explanation;
  }
  return nullptr;
}

float* EffectBase::FindFloat(uint32_t index) {
  for (const FloatBinding& binding : floats) {
    if (binding.index == index) return binding.field;
  }
  return nullptr;
}

const char* EffectBase::GetParameterDisplay(uint32_t index) {
  const uint32_t type = parameterOwner->FindParameterType(index);
  const FFResult value = parameterOwner->GetParameter(index);
  if (value == FF_FAIL || type == FF_FAIL) return nullptr;
  if (type == FF_TYPE_TEXT) {
    return reinterpret_cast<const char*>(parameterOwner->FindParameterDefault(index));
  }
  float number;
  std::memcpy(&number, &value, sizeof number);
  std::snprintf(displayText, sizeof displayText, "%f", static_cast<double>(number));
  return displayText;
}

FFResult EffectBase::SetParameter(const SetParameterStruct* parameter) {
  if (parameter == nullptr) return FF_FAIL;
  float* field = FindFloat(parameter->ParameterNumber);
  if (field == nullptr) return FF_FAIL;
  *field = parameter->NewParameterValue.FloatValue;
  ParameterChanged(parameter->ParameterNumber);
  return FF_SUCCESS;
}

FFResult EffectBase::GetParameter(uint32_t index) {
  const float* field = FindFloat(index);
  if (field == nullptr) return FF_FAIL;
  uint32_t bits;
  std::memcpy(&bits, field, sizeof bits);
  return bits;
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
  if (rowBytes > kMaximumFrameBytes ||
      rowBytes * static_cast<uint64_t>(view.height) > kMaximumFrameBytes) {
    return FF_FAIL;
  }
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

FFResult EffectBase::ProcessFrameCopy(ProcessFrameCopyStruct*) {
  return FF_FAIL;
}

FFResult EffectBase::GetInputStatus(uint32_t input) {
  return input < static_cast<uint32_t>(maximumInputs) ? 1 : FF_FAIL;
}

void EffectBase::ParameterChanged(uint32_t) {}

FFResult EffectBase::Render(const Frame&) {
  return FF_FAIL;
}

}  // namespace ff
