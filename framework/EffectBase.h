// The base of every effect. It keeps the effect's parameters (each a float the host sets and
// reads back, and its registration: name, default, explanation), and the checks every frame call
// needs, so that an effect class only registers its parameters, derives its integers and renders
// frames. Each host's entry point translates its own protocol to these operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Frame.h"
#include "FreeFrame.h"
#include "PluginBase.h"
#include "Random.h"

namespace ff {

// How a program with a user interface shows a parameter: a label saying what it controls, and a
// slider over the range that does something, an on/off switch, or a choice among named values.
// Hosts without one (FreeFrame, the command line) know the parameter by its name only.
struct Control {
  enum class Kind { kSlider, kSwitch, kChoice };
  struct Option {
    const char* name;
    float value;  // what the host sets for it
  };
  Kind kind = Kind::kSlider;
  const char* label = nullptr;
  float low = 0.0f;             // a slider's range
  float high = 1.0f;            // (a top value that means "none" is left out)
  std::vector<Option> options;  // a choice's options; a switch's off and on
};

inline Control Slider(const char* label, float low = 0.0f, float high = 1.0f) {
  return {Control::Kind::kSlider, label, low, high, {}};
}
// Off sets 0.0, on sets `on`.
inline Control Switch(const char* label, float on = 1.0f) {
  return {Control::Kind::kSwitch, label, 0.0f, on, {{"Off", 0.0f}, {"On", on}}};
}
inline Control Choice(const char* label, std::vector<Control::Option> options) {
  return {Control::Kind::kChoice, label, 0.0f, 1.0f, std::move(options)};
}

struct ParameterSpec {
  uint32_t index = 0;
  std::array<char, 16> name{};  // zero-filled; no terminator when the name fills all 16 bytes
  float defaultValue = 0.0f;    // within 0.0 to 1.0
  const char* explanation = nullptr;
  Control control;
};

class EffectBase : public PluginBase {
 public:
  // Every effect of this pack: no processFrameCopy, 24-bit frames only, no copy preference,
  // exactly one input frame.
  EffectBase();

  int32_t parameterCount() const { return static_cast<int32_t>(registered.size()); }
  // The first parameter registered with the index; null when there is none.
  const ParameterSpec* FindParameter(uint32_t index) const;

  // Sets the float of parameter `index` (registered or spare) and derives the effect's integers
  // from it; false for an index the effect does not take.
  virtual bool SetParameterValue(uint32_t index, float value);
  // The float of parameter `index` as last set; nothing for an index the effect does not take.
  std::optional<float> ParameterValue(uint32_t index) const;

  // Renders one 24-bit frame in place (FF_FAIL for other depths, leaving it untouched).
  FFResult ProcessFrame(void* frame);
  // Renders `incoming` into `frame`, frames of the instance's size whose pixels are four bytes, the
  // colour first and a byte that stays with its place last (RGBA, for hosts that hand over such
  // frames). The two are the same frame or do not overlap; `incoming` is only read.
  FFResult ProcessPaddedFrame(const void* incoming, void* frame);

  const RandomSource& Randomness() const { return random; }

 protected:
  // Registers a standard parameter and keeps it in `field`, which starts at the default; a
  // default outside 0.0 to 1.0, or NaN, is clamped into that range.
  void AddFloatParameter(uint32_t index, const char* name, float defaultValue, float& field,
                         const char* explanation, Control control);
  // A parameter index that the host may set and read although it is not registered.
  void AcceptSpareParameter(uint32_t index, float initialValue, float& field);

  // Called after the host set the float of `index`, to derive the effect's integers from it.
  virtual void ParameterChanged(uint32_t index);
  // Renders one frame in place; the frame format has been checked already.
  virtual FFResult Render(const Frame& frame);
  // Renders `incoming` into `frame`, a frame of the same geometry in memory of its own. By default
  // `incoming` is copied over and rendered in place; an effect that rewrites every row anyway can
  // read `incoming` itself and save the copy.
  virtual FFResult RenderCopy(const Frame& incoming, const Frame& frame);

  // Every random number an effect draws comes from here, never from rand() directly.
  RandomSource& Random() { return random; }
  int32_t Draw() { return random.Next(); }

 private:
  struct FloatBinding {
    uint32_t index;
    float* field;
  };
  FFResult RenderPixels(const void* incoming, void* frame, int32_t pixelBytes);
  float* FindFloat(uint32_t index) const;

  std::vector<ParameterSpec> registered;
  std::vector<FloatBinding> floats;  // registered and spare indices, in registration order
  RandomSource random{CurrentConstruction()};
};

}  // namespace ff
