/*
 * Keeps the library's effects in one list ordered by name and builds their instances through each
 * descriptor's factory. An effect enters the list when its RegisteredEffect is constructed and
 * leaves it when that is destroyed. Initialise makes the template instance once. Instantiate goes
 * through Template, so a working instance is made only once the template exists, and it takes its
 * defaults from the template. CallLock is the one mutex the entry points share.
 */
#include "PluginRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "EffectBase.h"
#include "PluginDescriptor.h"

namespace ff {

namespace {

// Effects register while the library's objects are constructed, in an order the linker chooses,
// so the list is made on first use.
std::vector<RegisteredEffect*>& Effects() {
  static std::vector<RegisteredEffect*> effects;
  return effects;
}

}  // namespace

RegisteredEffect::RegisteredEffect(const char* name, EffectDeclaration declaration,
                                   const PluginDescriptor& descriptor)
    : name(name), declaration(std::move(declaration)), descriptor(descriptor) {
  std::vector<RegisteredEffect*>& effects = Effects();
  // Inserts before the first name that sorts after this one, which keeps the order. An equal name
  // goes after those already there, so duplicates stay in registration order.
  const auto place = std::find_if(
      effects.begin(), effects.end(),
      [name](const RegisteredEffect* effect) { return std::strcmp(effect->name, name) > 0; });
  effects.insert(place, this);
}

RegisteredEffect::~RegisteredEffect() {
  DeInitialise();
  std::vector<RegisteredEffect*>& effects = Effects();
  // Removes every entry of this object, so the list holds no pointer to it after unload.
  effects.erase(std::remove(effects.begin(), effects.end(), this), effects.end());
}

std::string RegisteredEffect::FilterName() const {
  std::string filter = name;
  for (char& c : filter) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return filter;
}

const char* RegisteredEffect::Setting(const char* settingName) const {
  for (const NamedSetting& setting : declaration.settings) {
    if (std::strcmp(setting.name, settingName) == 0) return setting.values;
  }
  return nullptr;
}

std::vector<SettingValue> ParseSetting(const char* values) {
  std::vector<SettingValue> parsed;
  const std::string text = values != nullptr ? values : "";
  for (std::size_t start = 0; start < text.size();) {
    // At the last entry find gives npos, min clamps it to the text's end, and start = end + 1 then
    // ends the loop. "A=0.5,B=1" gives {A, 0.5} and {B, 1}. An entry without '=', an empty one
    // included, hands stof an empty text, which throws.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string assignment = text.substr(start, end - start);
    const std::size_t equals = assignment.find('=');
    parsed.push_back({assignment.substr(0, equals),
                      std::stof(equals == std::string::npos ? "" : assignment.substr(equals + 1))});
    start = end + 1;
  }
  return parsed;
}

const std::vector<RegisteredEffect*>& RegisteredEffects() {
  return Effects();
}

RegisteredEffect* SoleEffect() {
  const std::vector<RegisteredEffect*>& effects = Effects();
  // Also null when more than one effect is registered, as in a module that serves a whole host.
  return effects.size() == 1 ? effects.front() : nullptr;
}

std::mutex& CallLock() {
  static std::mutex lock;
  return lock;
}

EffectBase* RegisteredEffect::Construct(const Construction& construction) const {
  const ConstructionScope scope(construction);
  EffectBase* instance = nullptr;
  if (descriptor.Factory()(&instance) == FF_FAIL) return nullptr;
  return instance;
}

FFResult RegisteredEffect::Initialise(Sharing sharing) {
  if (templateInstance != nullptr) return FF_SUCCESS;
  // The template's generator always starts from seed 1.
  templateInstance = Construct({sharing, GlibcRandom(1)});
  return templateInstance != nullptr ? FF_SUCCESS : FF_FAIL;
}

FFResult RegisteredEffect::DeInitialise() {
  delete templateInstance;
  templateInstance = nullptr;
  return FF_SUCCESS;
}

const EffectBase* RegisteredEffect::Template(Sharing sharing) {
  if (Initialise(sharing) == FF_FAIL) return nullptr;
  return templateInstance;
}

EffectBase* RegisteredEffect::Instantiate(const VideoInfoStruct* videoInfo, Sharing sharing,
                                          uint32_t seed) {
  const EffectBase* prototype = Template(sharing);
  if (prototype == nullptr) return nullptr;
  Construction construction{sharing, GlibcRandom(seed)};
  if (sharing == Sharing::kPerInstance) {
    // A FreeFrame host's template instance draws before its first working instance does: an own
    // generator plays those draws first, so that it goes on where the C library's would.
    const EffectBase* rehearsal = Construct(construction);
    if (rehearsal == nullptr) return nullptr;
    // The working instance's generator starts where the rehearsal's stopped, after its
    // construction draws.
    construction.start = rehearsal->Randomness().Generator();
    delete rehearsal;
  }
  EffectBase* instance = Construct(construction);
  if (instance == nullptr) return nullptr;
  // Defaults come from the template, not from the new instance, and a parameter with no spec gets
  // 0.
  for (int32_t index = 0; index < prototype->parameterCount(); ++index) {
    const auto number = static_cast<uint32_t>(index);
    const ParameterSpec* parameter = prototype->FindParameter(number);
    if (!instance->SetParameterValue(number,
                                     parameter != nullptr ? parameter->defaultValue : 0.0f)) {
      // An instance that refuses a default is deleted and never handed out half set.
      delete instance;
      return nullptr;
    }
  }
  instance->SetVideoInfo(videoInfo);
  return instance;
}

}  // namespace ff
