// The frei0r entry point: the effect of the library as a frei0r 1.x filter of the same name. The
// host hands over RGBA8888 frames, which the effect renders directly: it reads and writes the
// colour bytes of each four-byte pixel and leaves the alpha bytes where the input had them.
// Each instance has its own animation and its own random numbers, and one parameter more than
// the effect's own, "Seed", a string holding a whole number: every frei0r host passes a string
// through as it is, where some refuse a double outside 0.0 to 1.0.
//
// Built once per effect library, which gives the pack's version (GLITCH_VERSION_MAJOR,
// GLITCH_VERSION_MINOR).
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "PluginDescriptor.h"
#include "PluginRegistry.h"
#include "RgbaFilter.h"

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

constexpr Sharing kSharing = Sharing::kPerInstance;

// What the host learns about the filter once and may keep pointers into until unload; empty
// when no template instance can be made, and read again until one can.
const ParameterList& Parameters() {
  static ParameterList parameters;
  static bool read = false;
  RegisteredEffect* effect = SoleEffect();
  if (read || effect == nullptr) return parameters;
  parameters = ReadParameters(*effect, kSharing);
  read = effect->Template(kSharing) != nullptr;
  return parameters;
}

struct Frei0rInstance {
  std::unique_ptr<RgbaFilter> filter;
  std::string seedText;  // what f0r_get_param_value hands out for "Seed"
};

Frei0rInstance& InstanceOf(f0r_instance_t instance) {
  return *static_cast<Frei0rInstance*>(instance);
}

// The seed in a text: leading blanks, then digits, optionally followed by a decimal point or
// comma and more digits (a host in a locale of its own may write 7,000); NaN for anything else,
// which the filter refuses. Beyond 4294967295 the filter holds it to that.
double SeedFromText(const char* text) {
  const char* place = text;
  while (*place == ' ' || *place == '\t') ++place;
  if (*place == '+') ++place;
  if (*place < '0' || *place > '9') return std::numeric_limits<double>::quiet_NaN();
  double seed = 0.0;
  for (; *place >= '0' && *place <= '9'; ++place) {
    seed = std::min(seed * 10.0 + (*place - '0'), kLargestSeed + 1.0);
  }
  if (*place == '.' || *place == ',') {
    ++place;
    while (*place >= '0' && *place <= '9') ++place;
  }
  while (*place == ' ' || *place == '\t') ++place;
  return *place == '\0' ? seed : std::numeric_limits<double>::quiet_NaN();
}

// Runs one call of the host under the lock; no exception crosses into the host, which gets
// `failed` instead.
template <class Result, class Call>
Result Guarded(Result failed, Call call) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    return call();
  } catch (...) {
    return failed;
  }
}

template <class Call>
void Guarded(Call call) {
  Guarded(0, [&] {
    call();
    return 0;
  });
}

}  // namespace

}  // namespace ff

using ff::Guarded;
using ff::InstanceOf;

int f0r_init(void) {
  return Guarded(0, [] {
    ff::RegisteredEffect* effect = ff::SoleEffect();
    return effect != nullptr && effect->Initialise(ff::kSharing) == ff::FF_SUCCESS ? 1 : 0;
  });
}

void f0r_deinit(void) {
  Guarded([] {
    if (ff::RegisteredEffect* effect = ff::SoleEffect()) effect->DeInitialise();
  });
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  Guarded([info] {
    const ff::RegisteredEffect* effect = ff::SoleEffect();
    const ff::PluginExtendedInfoStruct* identity =
        effect != nullptr ? effect->Descriptor().ExtendedInfo() : nullptr;
    info->name = effect != nullptr ? effect->Name() : "";
    info->author = identity != nullptr ? identity->About : "";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = GLITCH_VERSION_MAJOR;
    info->minor_version = GLITCH_VERSION_MINOR;
    info->num_params = static_cast<int>(ff::Parameters().Count());
    info->explanation = identity != nullptr ? identity->Description : "";
  });
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr) return;
  Guarded([info, param_index] {
    const ff::ParameterList& parameters = ff::Parameters();
    if (param_index < 0 || static_cast<std::size_t>(param_index) >= parameters.Count()) return;
    const auto index = static_cast<std::size_t>(param_index);
    info->name = parameters.names[index].c_str();
    info->type = parameters.IsSeed(index) ? F0R_PARAM_STRING : F0R_PARAM_DOUBLE;
    info->explanation = parameters.explanations[index].c_str();
  });
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  return Guarded<f0r_instance_t>(nullptr, [width, height]() -> f0r_instance_t {
    ff::RegisteredEffect* effect = ff::SoleEffect();
    if (effect == nullptr) return nullptr;
    auto filter = ff::RgbaFilter::Make(*effect, width, height, ff::kSharing);
    if (!filter) return nullptr;
    return new ff::Frei0rInstance{std::move(filter), std::to_string(ff::kDefaultSeed)};
  });
}

void f0r_destruct(f0r_instance_t instance) {
  Guarded([instance] { delete static_cast<ff::Frei0rInstance*>(instance); });
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0) return;
  Guarded([instance, param, param_index] {
    ff::Frei0rInstance& filter = InstanceOf(instance);
    const auto index = static_cast<std::size_t>(param_index);
    if (!ff::Parameters().IsSeed(index)) {
      filter.filter->SetParameter(index, *static_cast<const f0r_param_double*>(param));
      return;
    }
    const char* text = *static_cast<const f0r_param_string*>(param);
    if (text != nullptr && filter.filter->SetParameter(index, ff::SeedFromText(text))) {
      filter.seedText = std::to_string(static_cast<uint32_t>(filter.filter->Parameter(index)));
    }
  });
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0) return;
  Guarded([instance, param, param_index] {
    ff::Frei0rInstance& filter = InstanceOf(instance);
    const auto index = static_cast<std::size_t>(param_index);
    if (index >= filter.filter->ParameterCount()) return;
    if (ff::Parameters().IsSeed(index)) {
      *static_cast<f0r_param_string*>(param) = const_cast<char*>(filter.seedText.c_str());
    } else {
      *static_cast<f0r_param_double*>(param) = filter.filter->Parameter(index);
    }
  });
}

void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
  if (instance == nullptr) return;
  Guarded(
      [instance, inframe, outframe] { InstanceOf(instance).filter->Update(inframe, outframe); });
}
