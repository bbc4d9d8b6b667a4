// The frei0r entry point: the effect of the library as a frei0r 1.x filter of the same name. The
// host hands over RGBA8888 frames, which the effect renders directly: it reads and writes the
// colour bytes of each four-byte pixel and leaves the alpha bytes where the input had them.
//
// Built once per effect library, which gives the pack's version (GLITCH_VERSION_MAJOR,
// GLITCH_VERSION_MINOR).
#include <memory>
#include <mutex>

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

// What the host learns about the filter once and may keep pointers into until unload; empty
// when no template instance can be made, and read again until one can.
const ParameterList& Parameters() {
  static ParameterList parameters;
  static bool read = false;
  RegisteredEffect* effect = SoleEffect();
  if (read || effect == nullptr) return parameters;
  parameters = ReadParameters(*effect);
  read = effect->Template() != nullptr;
  return parameters;
}

}  // namespace

}  // namespace ff

using ff::CallLock;
using ff::RgbaFilter;

int f0r_init(void) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    ff::RegisteredEffect* effect = ff::SoleEffect();
    return effect != nullptr && effect->Initialise() == ff::FF_SUCCESS ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void f0r_deinit(void) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    if (ff::RegisteredEffect* effect = ff::SoleEffect()) effect->DeInitialise();
  } catch (...) {
  }
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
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
  } catch (...) {
  }
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    const ff::ParameterList& parameters = ff::Parameters();
    if (param_index < 0 || static_cast<std::size_t>(param_index) >= parameters.Count()) return;
    const auto index = static_cast<std::size_t>(param_index);
    info->name = parameters.names[index].c_str();
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = parameters.explanations[index].c_str();
  } catch (...) {
  }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    ff::RegisteredEffect* effect = ff::SoleEffect();
    return effect != nullptr ? RgbaFilter::Make(*effect, width, height).release() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) {
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    delete static_cast<RgbaFilter*>(instance);
  } catch (...) {
  }
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    static_cast<RgbaFilter*>(instance)->SetParameter(static_cast<std::size_t>(param_index),
                                                     *static_cast<const f0r_param_double*>(param));
  } catch (...) {
  }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    const auto& filter = *static_cast<const RgbaFilter*>(instance);
    const auto index = static_cast<std::size_t>(param_index);
    if (index < filter.ParameterCount()) {
      *static_cast<f0r_param_double*>(param) = filter.Parameter(index);
    }
  } catch (...) {
  }
}

void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
  if (instance == nullptr) return;
  try {
    std::lock_guard<std::mutex> guard(CallLock());
    static_cast<RgbaFilter*>(instance)->Update(inframe, outframe);
  } catch (...) {
  }
}
