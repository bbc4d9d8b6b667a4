// The one export of every plug-in: the FreeFrame 1.0 entry point.
#include <cstring>
#include <mutex>

#include "EffectBase.h"
#include "FreeFrame.h"
#include "PluginDescriptor.h"
#include "PluginRegistry.h"

namespace ff {

namespace {

// FreeFrame hosts expect one animation per plug-in and the C library's rand().
constexpr Sharing kSharing = Sharing::kPerPlugin;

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
    case FF_GETPARAMETERNAME: {
      const EffectBase* prototype = effect->Template(kSharing);
      return MixedFromPointer(prototype == nullptr ? nullptr
                                                   : prototype->FindParameterName(number));
    }
    case FF_GETPARAMETERDEFAULT: {
      const EffectBase* prototype = effect->Template(kSharing);
      const void* found = prototype == nullptr ? nullptr : prototype->FindParameterDefault(number);
      if (found == nullptr) return MixedFromNumber(FF_FAIL);
      uint32_t bits;
      std::memcpy(&bits, found, sizeof bits);
      return MixedFromNumber(bits);
    }
    case FF_GETPARAMETERTYPE: {
      const EffectBase* prototype = effect->Template(kSharing);
      return MixedFromNumber(prototype == nullptr ? FF_FAIL : prototype->FindParameterType(number));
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
      return MixedFromPointer(instance->GetParameterDisplay(number));
    case FF_SETPARAMETER:
      return MixedFromNumber(
          instance->SetParameter(static_cast<const SetParameterStruct*>(input.PointerValue)));
    case FF_GETPARAMETER:
      return MixedFromNumber(instance->GetParameter(number));
    case FF_DEINSTANTIATE:
      delete instance;
      return MixedFromNumber(FF_SUCCESS);
    case FF_PROCESSFRAMECOPY:
      return MixedFromNumber(
          instance->ProcessFrameCopy(static_cast<ProcessFrameCopyStruct*>(input.PointerValue)));
    case FF_GETINPUTSTATUS:
      return MixedFromNumber(instance->GetInputStatus(number));
    default:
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
