// The base of every effect. It carries the per-instance operations that plugMain forwards to,
// the parameter floats the host sets and reads back, and the checks every frame call needs, so
// that an effect class only registers its parameters, derives its integers and renders frames.
#pragma once

#include <cstdint>
#include <vector>

#include "Frame.h"
#include "FreeFrame.h"
#include "PluginBase.h"
#include "Random.h"

namespace ff {

class EffectBase : public PluginBase {
 public:
  // Every effect of this pack: no processFrameCopy, 24-bit frames only, no copy preference,
  // exactly one input frame.
  EffectBase();

  // Formats into one buffer that all instances of the plug-in share; 0 when there is no text.
  virtual const char* GetParameterDisplay(uint32_t index);
  virtual FFResult SetParameter(const SetParameterStruct* parameter);
  // The bit pattern of the parameter's float as last set, or FF_FAIL.
  virtual FFResult GetParameter(uint32_t index);
  virtual FFResult ProcessFrame(void* frame);
  // Renders `incoming` into `frame`, frames of the instance's size whose pixels are four bytes, the
  // colour first and a byte that stays with its place last (RGBA, for hosts that hand over such
  // frames). The two are the same frame or do not overlap; `incoming` is only read.
  FFResult ProcessPaddedFrame(const void* incoming, void* frame);
  virtual FFResult ProcessFrameCopy(ProcessFrameCopyStruct* frames);
  virtual FFResult GetInputStatus(uint32_t input);

  // What a registered parameter does, in one line, for hosts that show it; null for others.
  const char* ParameterExplanation(uint32_t index) const;

  EffectBase* parameterOwner = this;

  const RandomSource& Randomness() const { return random; }

 protected:
  // Registers a standard parameter and keeps it in `field`, which starts at the default.
  void AddFloatParameter(uint32_t index, const char* name, float defaultValue, float& field,
                         const char* explanation);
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
    const char* explanation;
  };
  FFResult RenderPixels(const void* incoming, void* frame, int32_t pixelBytes);
  void Bind(uint32_t index, float initialValue, float& field, const char* explanation);
  float* FindFloat(uint32_t index);

  std::vector<FloatBinding> floats;
  RandomSource random{CurrentConstruction()};
};

}  // namespace ff
