// What a host may ask of an instance before any frame flows: its capabilities and its copy of the
// host's frame geometry.
#pragma once

#include <cstdint>

#include "FreeFrame.h"

namespace ff {

class PluginBase {
 public:
  PluginBase() = default;
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;
  virtual ~PluginBase() = default;

  void EnableProcessFrameCopy(uint8_t supported) { copySupported = supported; }
  void SetBitDepthMask(uint32_t mask) { bitDepthMask = mask; }
  void SetCopyPreference(uint32_t preference) { copyPreference = preference; }
  void SetMinimumInputs(int32_t count) { minimumInputs = count; }
  void SetMaximumInputs(int32_t count) { maximumInputs = count; }

  void SetVideoInfo(const VideoInfoStruct* info);

  uint32_t CapabilityAnswer(uint32_t capability) const;
  const VideoInfoStruct& videoInfo() const { return videoInfo_; }

 private:
  uint8_t copySupported = 0;
  uint32_t bitDepthMask = 2;
  uint32_t copyPreference = 1;
  int32_t minimumInputs = 0;
  int32_t maximumInputs = 0;
  VideoInfoStruct videoInfo_{0, 0, 1, 1};
};

}  // namespace ff
