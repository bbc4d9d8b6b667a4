// The one export of every plug-in: the FreeFrame 1.0 entry point. Every line of the FreeFrame
// protocol is here: the function codes, the pointer-wide words and their bit patterns, the
// records, the shared display text; the effects see only typed parameters and frames.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "EffectBase.h"
#include "FreeFrame.h"
#include "PluginDescriptor.h"
#include "PluginRegistry.h"

namespace ff {

namespace {

// FreeFrame hosts expect one animation per plug-in and the C library's rand().
constexpr Sharing kSharing = Sharing::kPerPlugin;

// getParameterDisplay's text, one buffer for every instance of the plug-in: large enough for the
// "%f" text of any float, the largest being 47 characters.
char displayText[64];

uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The registered parameter's value as text, or null: an index the effect does not register, and
// a value whose bits read as FF_FAIL, have none.
const char* DisplayText(const EffectBase& instance, uint32_t index) {
  const std::optional<float> value = instance.ParameterValue(index);
  if (instance.FindParameter(index) == nullptr || !value || BitsOf(*value) == FF_FAIL) {
    return nullptr;
  }
  std::snprintf(displayText, sizeof displayText, "%f", static_cast<double>(*value));
  return displayText;
}

FFMixed Dispatch(uint32_t functionCode, FFMixed input, EffectBase* instance) {
  const uint32_t number = NumberFromMixed(input);
  RegisteredEffect* effect = SoleEffect();
  if (effect == nullptr) return MixedFromNumber(FF_FAIL);
  const PluginDescriptor& descriptor = effect->Descriptor();
  switch (functionCode) {
    case FF_GETINFO:
      return MixedFromPointer(descriptor.Info());
    case FF_INITIALISE:
      return MixedFromNumber(effect->Initialise(kSharing));
    case FF_DEINITIALISE:
      return MixedFromNumber(effect->DeInitialise());
    case FF_GETNUMPARAMETERS: {
      const EffectBase* prototype = effect->Template(kSharing);
      return MixedFromNumber(
          prototype == nullptr ? FF_FAIL : static_cast<uint32_t>(prototype->parameterCount()));
    }
    case FF_GETPARAMETERNAME:
    case FF_GETPARAMETERDEFAULT:
    case FF_GETPARAMETERTYPE: {
      const EffectBase* prototype = effect->Template(kSharing);
      const ParameterSpec* parameter =
          prototype == nullptr ? nullptr : prototype->FindParameter(number);
      if (functionCode == FF_GETPARAMETERNAME) {
        return MixedFromPointer(parameter != nullptr ? parameter->name.data() : nullptr);
      }
      if (parameter == nullptr) return MixedFromNumber(FF_FAIL);
      return MixedFromNumber(functionCode == FF_GETPARAMETERDEFAULT
                                 ? BitsOf(parameter->defaultValue)
                                 : FF_TYPE_STANDARD);
    }
    case FF_GETPLUGINCAPS: {
      const EffectBase* prototype = effect->Template(kSharing);
      return MixedFromNumber(prototype == nullptr ? FF_FAIL : prototype->CapabilityAnswer(number));
    }
    case FF_INSTANTIATE: {
      EffectBase* made =
          effect->Instantiate(static_cast<const VideoInfoStruct*>(input.PointerValue), kSharing);
      return made != nullptr ? MixedFromPointer(made) : MixedFromNumber(FF_FAIL);
    }
    case FF_GETEXTENDEDINFO:
      return MixedFromPointer(descriptor.ExtendedInfo());
    default:
      break;
  }

  if (functionCode > FF_GETINPUTSTATUS || instance == nullptr) return MixedFromNumber(FF_FAIL);
  switch (functionCode) {
    case FF_PROCESSFRAME:
      return MixedFromNumber(instance->ProcessFrame(input.PointerValue));
    case FF_GETPARAMETERDISPLAY:
      return MixedFromPointer(DisplayText(*instance, number));
    case FF_SETPARAMETER: {
      const auto* change = static_cast<const SetParameterStruct*>(input.PointerValue);
      const bool set =
          change != nullptr && instance->SetParameterValue(change->ParameterNumber,
                                                           change->NewParameterValue.FloatValue);
      return MixedFromNumber(set ? FF_SUCCESS : FF_FAIL);
    }
    case FF_GETPARAMETER: {
      const std::optional<float> value = instance->ParameterValue(number);
      return MixedFromNumber(value ? BitsOf(*value) : FF_FAIL);
    }
    case FF_DEINSTANTIATE:
      delete instance;
      return MixedFromNumber(FF_SUCCESS);
    case FF_GETINPUTSTATUS:
      // In use below the largest number of inputs; FF_FAIL (never 0) from there on.
      return MixedFromNumber(
          number < instance->CapabilityAnswer(FF_CAP_MAXIMUMINPUTFRAMES) ? 1 : FF_FAIL);
    default:  // processFrameCopy: no effect of the pack takes several inputs
      return MixedFromNumber(FF_FAIL);
  }
}

}  // namespace

}  // namespace ff

extern "C" FF_EXPORT ff::FFMixed FF_CALLCONV plugMain(uint32_t functionCode, ff::FFMixed inputValue,
                                                      ff::FFInstanceID instanceID) {
  try {
    std::lock_guard<std::mutex> guard(ff::CallLock());
    return ff::Dispatch(functionCode, inputValue, static_cast<ff::EffectBase*>(instanceID));
  } catch (...) {
    return ff::MixedFromNumber(ff::FF_FAIL);
  }
}
