// The frei0r entry point: the same effect as a frei0r 1.x filter. The host hands over RGBA8888
// frames; the effect renders their colour bytes as a 24-bit frame packed into the start of the
// output frame, which then spreads back out to RGBA with the input's alpha. Parameters are doubles
// that reach the effect as the float a FreeFrame host would send, so both builds turn the same
// value into the same integers and pictures.
//
// Built once per effect library, which names the filter (GLITCH_FREI0R_NAME) and gives the
// pack's version (GLITCH_VERSION_MAJOR, GLITCH_VERSION_MINOR).
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EffectBase.h"
#include "PluginDescriptor.h"
#include "PluginRegistry.h"

#ifndef _WIN32
#pragma GCC visibility push(default)
#endif
extern "C" {
#include <frei0r.h>
}
#ifndef _WIN32
#pragma GCC visibility pop
#endif

namespace ff {

namespace {

// What the host learns about the filter once and may keep pointers into until unload.
struct FilterIdentity {
  int ParameterCount() const { return static_cast<int>(names.size()); }

  std::vector<std::string> names;  // the 16-byte name fields, each with a terminator
  std::vector<const char*> explanations;
  std::vector<double> defaults;
};

// Read from the template instance the first time it is needed; empty when no template instance
// can be made.
const FilterIdentity& Identity() {
  static FilterIdentity identity;
  static bool read = false;
  if (read) return identity;
  const EffectBase* prototype = Template();
  if (prototype == nullptr) return identity;
  for (int32_t index = 0; index < prototype->parameterCount(); ++index) {
    const auto number = static_cast<uint32_t>(index);
    const char* field = prototype->FindParameterName(number);
    identity.names.emplace_back(field, field != nullptr ? strnlen(field, 16) : 0);
    const char* explanation = prototype->ParameterExplanation(number);
    identity.explanations.push_back(explanation != nullptr ? explanation : "");
    float defaultValue = 0.0f;
    if (const void* stored = prototype->FindParameterDefault(number)) {
      std::memcpy(&defaultValue, stored, sizeof defaultValue);
    }
    identity.defaults.push_back(static_cast<double>(defaultValue));
  }
  read = true;
  return identity;
}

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

// One filter instance: a working instance of the effect, sized to the host's frames, and the
// parameter values as the host set them.
struct Filter {
  ~Filter() { delete effect; }

  EffectBase* effect = nullptr;
  // 0 when the frame is empty or too large for the effect to address: such frames are left as
  // they are.
  std::size_t frameBytes = 0;
  std::vector<double> values;
};

constexpr uint64_t kLargestFrameBytes = std::numeric_limits<int32_t>::max();

Filter* Construct(unsigned int width, unsigned int height) {
  const FilterIdentity& identity = Identity();
  const VideoInfoStruct videoInfo{width, height, FF_DEPTH_24, 1};
  std::unique_ptr<Filter> filter(new Filter);
  filter->effect = Instantiate(&videoInfo);
  if (filter->effect == nullptr) return nullptr;
  filter->values = identity.defaults;
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > 0 && pixels * kPaddedPixelBytes <= kLargestFrameBytes) {
    filter->frameBytes = static_cast<std::size_t>(pixels * kPaddedPixelBytes);
  }
  return filter.release();
}

// The input and output frames are the same or do not overlap. The effect reads and writes the
// colour bytes of the pixels only, so the alpha bytes stay where the input had them. A frame the
// effect refuses (its scratch memory could not be had) is left as it was, so the output is then
// the input.
void Update(Filter& filter, const uint32_t* inframe, uint32_t* outframe) {
  if (filter.frameBytes == 0) return;
  if (filter.effect->ProcessPaddedFrame(inframe, outframe) != FF_SUCCESS && inframe != outframe) {
    std::memcpy(outframe, inframe, filter.frameBytes);
  }
}

}  // namespace

}  // namespace ff

using ff::CallLock;
using ff::Filter;

int f0r_init(void) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    return ff::Initialise() == ff::FF_SUCCESS ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void f0r_deinit(void) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    ff::DeInitialise();
  } catch (...) {
  }
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    const ff::PluginDescriptor* descriptor = ff::RegisteredDescriptor();
    info->name = GLITCH_FREI0R_NAME;
    info->author = descriptor != nullptr ? descriptor->ExtendedInfo()->About : "";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = GLITCH_VERSION_MAJOR;
    info->minor_version = GLITCH_VERSION_MINOR;
    info->num_params = ff::Identity().ParameterCount();
    info->explanation = descriptor != nullptr ? descriptor->ExtendedInfo()->Description : "";
  } catch (...) {
  }
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    const ff::FilterIdentity& identity = ff::Identity();
    if (param_index < 0 || param_index >= identity.ParameterCount()) return;
    const auto index = static_cast<std::size_t>(param_index);
    info->name = identity.names[index].c_str();
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = identity.explanations[index];
  } catch (...) {
  }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    return ff::Construct(width, height);
  } catch (...) {
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    delete static_cast<Filter*>(instance);
  } catch (...) {
  }
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    Filter& filter = *static_cast<Filter*>(instance);
    if (param_index < 0 || static_cast<std::size_t>(param_index) >= filter.values.size()) return;
    const double value = *static_cast<const f0r_param_double*>(param);
    ff::SetParameterStruct parameter{};
    parameter.ParameterNumber = static_cast<uint32_t>(param_index);
    parameter.NewParameterValue.FloatValue = ff::NarrowToFloat(value);
    if (filter.effect->SetParameter(&parameter) == ff::FF_SUCCESS) {
      filter.values[static_cast<std::size_t>(param_index)] = value;
    }
  } catch (...) {
  }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    const Filter& filter = *static_cast<const Filter*>(instance);
    if (param_index < 0 || static_cast<std::size_t>(param_index) >= filter.values.size()) return;
    *static_cast<f0r_param_double*>(param) = filter.values[static_cast<std::size_t>(param_index)];
  } catch (...) {
  }
}

void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    ff::Update(*static_cast<Filter*>(instance), inframe, outframe);
  } catch (...) {
  }
}
