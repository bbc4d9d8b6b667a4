// The identity of an effect as FreeFrame hosts see it, and the factory of its effect class. Each
// effect registers one at namespace scope, so it exists from load to unload.
#pragma once

#include <cstdint>
#include <string>

#include "EffectBase.h"
#include "FreeFrame.h"
#include "PluginRegistry.h"

namespace ff {

// Makes one instance; on failure stores null and answers FF_FAIL.
using CreateInstanceFn = FFResult (*)(EffectBase** instance);

class PluginDescriptor {
 public:
  PluginDescriptor(CreateInstanceFn factory, const char* uniqueId, const char* pluginName,
                   uint32_t apiMajorVersion, uint32_t apiMinorVersion, uint32_t pluginMajorVersion,
                   uint32_t pluginMinorVersion, uint32_t pluginType, const char* description,
                   const char* about);
  PluginDescriptor(const PluginDescriptor&) = delete;
  PluginDescriptor& operator=(const PluginDescriptor&) = delete;

  const PluginInfoStruct* Info() const { return &info; }
  const PluginExtendedInfoStruct* ExtendedInfo() const { return &extendedInfo; }
  CreateInstanceFn Factory() const { return factory; }

 private:
  PluginInfoStruct info{};
  PluginExtendedInfoStruct extendedInfo{};
  CreateInstanceFn factory;
  std::string descriptionCopy;
  std::string aboutCopy;
};

// The factory of effect class T.
template <class T>
FFResult CreateInstance(EffectBase** instance) {
  try {
    *instance = new T();
    return FF_SUCCESS;
  } catch (...) {
    *instance = nullptr;
    return FF_FAIL;
  }
}

// The descriptor every effect of this pack registers: API 1.0, version 1.0, an effect and about
// text "Q.V"; no effect has extended data. The effect's file declares the rest; the build names
// the effect after its folder (GLITCH_EFFECT_NAME) where it compiles it, so the registration
// exists only there.
#ifdef GLITCH_EFFECT_NAME
template <class T>
class EffectRegistration {
 public:
  EffectRegistration(const char* uniqueId, const char* pluginName, const char* description,
                     EffectDeclaration declaration)
      : descriptor(&CreateInstance<T>, uniqueId, pluginName, 1, 0, 1, 0, FF_EFFECT, description,
                   "Q.V"),
        effect(GLITCH_EFFECT_NAME, std::move(declaration), descriptor) {}

 private:
  PluginDescriptor descriptor;
  RegisteredEffect effect;
};
#endif

}  // namespace ff
