// A FreeFrame 1.0 plug-in loaded as any host loads one: its library opened, plugMain found, and
// every question asked through plugMain. ffrun, the benchmarks and the tests all load plug-ins
// through this. What a plug-in answers is untrusted: texts are read only up to their field size,
// an answer of FF_FAIL where an address belongs reads as nothing, and the caller bounds counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FreeFrame.h"

namespace host {

struct PluginIdentity {
  uint32_t apiMajor = 0, apiMinor = 0;
  std::string uniqueId, name;  // empty when the plug-in leaves them empty
  uint32_t pluginType = 0;
  bool hasExtendedInfo = false;
  uint32_t versionMajor = 0, versionMinor = 0;
  std::string description, about;
};

struct ParameterInfo {
  uint32_t index;
  std::string name;  // the 16-byte field up to its first zero
  uint32_t type;
  float defaultValue;  // 0 for a text parameter and where the plug-in answers FF_FAIL
};

struct Capabilities {
  uint32_t video16, video24, video32, frameCopy, minimumInputs, maximumInputs, copyOrInPlace;
};

// The reason given for a library that loads but exports no plugMain.
inline constexpr char kNoPlugMain[] = "it has no plugMain";

class FreeFramePlugin {
 public:
  // Opens the library at path and finds plugMain; throws std::runtime_error saying why not: the
  // system's reason, or kNoPlugMain.
  explicit FreeFramePlugin(const std::string& path);
  ~FreeFramePlugin();
  FreeFramePlugin(const FreeFramePlugin&) = delete;
  FreeFramePlugin& operator=(const FreeFramePlugin&) = delete;

  ff::FFMixed Call(uint32_t code, ff::FFMixed input, ff::FFInstanceID instance = nullptr) const;
  uint32_t CallNumber(uint32_t code, uint32_t input, ff::FFInstanceID instance = nullptr) const;

  // Nothing when getInfo answers no address.
  std::optional<PluginIdentity> ReadIdentity() const;
  // The count getNumParameters answers (0 for FF_FAIL), which the caller bounds before reading.
  uint32_t ParameterCount() const;
  std::vector<ParameterInfo> ReadParameters(uint32_t count) const;
  Capabilities ReadCapabilities() const;

  // An instance for frames of this size and depth, or null when the plug-in answers FF_FAIL.
  ff::FFInstanceID Instantiate(uint32_t width, uint32_t height,
                               uint32_t bitDepth = ff::FF_DEPTH_24) const;
  void DeInstantiate(ff::FFInstanceID instance) const;
  // False when the plug-in answers FF_FAIL.
  bool SetParameter(ff::FFInstanceID instance, uint32_t index, float value) const;
  // The plug-in's display text of a parameter, empty when it has none.
  std::string Display(ff::FFInstanceID instance, uint32_t index) const;
  // Rewrites one frame in place; false when the plug-in answers FF_FAIL.
  bool ProcessFrame(ff::FFInstanceID instance, void* pixels) const;

 private:
  void* library;
  ff::PlugMainFunction plugMain;
};

// An address a plug-in answered, or null when it answered FF_FAIL instead.
const void* AddressFrom(ff::FFMixed answer);
// A text field of a plug-in up to its first zero or its size, empty for null.
std::string FixedText(const void* field, std::size_t size);
float FloatFromBits(uint32_t bits);
uint32_t BitsFromFloat(float value);

}  // namespace host
