// An effect as hosts of four-byte RGBA frames use it (frei0r filters and the hosts that take the
// whole pack): an instance sized to the host's frames, parameters as doubles, and frames rendered
// from an input frame into an output frame. Parameters reach the effect as the float a FreeFrame
// host would send, so every build turns the same value into the same integers and pictures. An
// instance with its own animation and generator (Sharing::kPerInstance) has one parameter more
// after the effect's own, "Seed". The caller holds CallLock() around every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EffectBase.h"
#include "PluginRegistry.h"

namespace ff {

class EffectBase;

// What a host learns about an effect's parameters, read from its template instance.
struct ParameterList {
  std::size_t Count() const { return names.size(); }
  bool IsSeed(std::size_t index) const { return hasSeed && index + 1 == names.size(); }

  std::vector<std::string> names;  // the 16-byte name fields, each with a terminator
  std::vector<std::string> explanations;
  std::vector<double> defaults;
  std::vector<Control> controls;  // how programs with a user interface show each (Seed: a slider)
  bool hasSeed = false;           // the last parameter is "Seed", a whole number
};

// The seed an instance with its own generator starts from until "Seed" is set, and the largest.
constexpr uint32_t kDefaultSeed = 1;
constexpr double kLargestSeed = 4294967295.0;

// Empty when the effect has no template instance.
ParameterList ReadParameters(RegisteredEffect& effect, Sharing sharing);

class RgbaFilter {
 public:
  // Null when no instance of the effect can be made.
  static std::unique_ptr<RgbaFilter> Make(RegisteredEffect& effect, unsigned width, unsigned height,
                                          Sharing sharing);
  ~RgbaFilter();
  RgbaFilter(const RgbaFilter&) = delete;
  RgbaFilter& operator=(const RgbaFilter&) = delete;

  unsigned Width() const { return width; }
  unsigned Height() const { return height; }
  std::size_t ParameterCount() const { return values.size(); }
  // Sets parameter `index` as the effect takes it; false, and the value as it was, when the index
  // is not the effect's or the effect refuses the value. "Seed" takes a whole number from 0 to
  // 4294967295 (a fraction is cut off, a value beyond the ends is held to them, NaN refused); a
  // new seed starts the instance again as if it had been made after srand(seed), keeping the
  // values set so far.
  bool SetParameter(std::size_t index, double value);
  // The value last set, or the default; 0 for an index that is not the effect's.
  double Parameter(std::size_t index) const;
  // Renders one frame of the instance's size from `input` into `output`, which are the same frame
  // or do not overlap. The effect reads and writes the colour bytes of the pixels only, so the
  // alpha bytes stay where the input had them. A frame the effect refuses (its scratch memory
  // could not be had) comes out as the input; an empty frame, or one too large for the effect to
  // address, is left as it is.
  void Update(const uint32_t* input, uint32_t* output);

 private:
  RgbaFilter(RegisteredEffect& registered, EffectBase* effect, unsigned width, unsigned height,
             ParameterList parameters, Sharing sharing);
  bool Reseed(double value);

  RegisteredEffect& registered;
  std::unique_ptr<EffectBase> effect;
  Sharing sharing;
  bool hasSeed;
  unsigned width;
  unsigned height;
  std::size_t frameBytes;  // 0 for the frames that are left as they are
  std::vector<double> values;
};

}  // namespace ff
