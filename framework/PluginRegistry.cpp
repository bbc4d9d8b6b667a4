#include "PluginRegistry.h"

#include <cstring>

#include "EffectBase.h"
#include "PluginDescriptor.h"

namespace ff {

namespace {

PluginDescriptor* descriptor = nullptr;
EffectBase* templateInstance = nullptr;

}  // namespace

void RegisterDescriptor(PluginDescriptor* registered) {
  descriptor = registered;
}

void UnregisterDescriptor(PluginDescriptor* registered) {
  if (descriptor != registered) return;
  DeInitialise();
  descriptor = nullptr;
}

std::mutex& CallLock() {
  static std::mutex lock;
  return lock;
}

const PluginDescriptor* RegisteredDescriptor() {
  return descriptor;
}

FFResult Initialise() {
  if (templateInstance != nullptr) return FF_SUCCESS;
  if (descriptor == nullptr) return FF_FAIL;
  return descriptor->Factory()(&templateInstance);
}

FFResult DeInitialise() {
  delete templateInstance;
  templateInstance = nullptr;
  return FF_SUCCESS;
}

const EffectBase* Template() {
  if (Initialise() == FF_FAIL) return nullptr;
  return templateInstance;
}

EffectBase* Instantiate(const VideoInfoStruct* videoInfo) {
  if (descriptor == nullptr) return nullptr;
  const EffectBase* prototype = Template();
  if (prototype == nullptr) return nullptr;
  EffectBase* instance = nullptr;
  if (descriptor->Factory()(&instance) == FF_FAIL || instance == nullptr) return nullptr;
  instance->parameterOwner = instance;
  for (int32_t index = 0; index < prototype->parameterCount(); ++index) {
    SetParameterStruct parameter{};
    parameter.ParameterNumber = static_cast<uint32_t>(index);
    const void* defaultValue = prototype->FindParameterDefault(parameter.ParameterNumber);
    if (defaultValue != nullptr) {
      std::memcpy(&parameter.NewParameterValue.UIntValue, defaultValue, sizeof(uint32_t));
    }
    if (instance->SetParameter(&parameter) == FF_FAIL) {
      delete instance;
      return nullptr;
    }
  }
  instance->SetVideoInfo(videoInfo);
  return instance;
}

}  // namespace ff
