// The effects a library holds and the process-wide state its entry points share. A FreeFrame
// plug-in or a frei0r filter holds one effect; a module that serves a whole host (all the effects
// as one set of filters) holds every effect of the pack. Each effect is registered with its name,
// a plain description, its descriptor and the template instance that answers the queries about
// its parameters and capabilities.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "FreeFrame.h"
#include "Random.h"

namespace ff {

class EffectBase;
class PluginDescriptor;

// Settings of an effect worth a name: "Bold" (the editors' preset and the webcam programs'
// effect), "Showcase" (the gallery's, one entry each), "Heaviest" (the benchmark's). `values`
// reads "Name=value,...", in the parameters' FreeFrame names; the others keep their defaults.
struct NamedSetting {
  const char* name;
  const char* values;
};

// One "Name=value" of a setting.
struct SettingValue {
  std::string name;
  float value;
};
// The values of a setting's text, in order; throws std::invalid_argument for a value that is no
// number (the settings are the pack's own, so only a fault in one of them does that).
std::vector<SettingValue> ParseSetting(const char* values);

// What the effect's own file declares about it besides its parameters.
struct EffectDeclaration {
  const char* summary;   // what it does, in a sentence or two of plain words
  const char* keywords;  // a few lower-case words to search by, besides the pack's and its name
  std::vector<NamedSetting> settings;
};

class RegisteredEffect {
 public:
  // Registers the effect for the life of this object; `name` must outlive it.
  RegisteredEffect(const char* name, EffectDeclaration declaration,
                   const PluginDescriptor& descriptor);
  // At unload: forgets the effect and releases the template instance if the host left it.
  ~RegisteredEffect();
  RegisteredEffect(const RegisteredEffect&) = delete;
  RegisteredEffect& operator=(const RegisteredEffect&) = delete;

  // The name the effect goes by in every host ("Halmire").
  const char* Name() const { return name; }
  // Its frei0r filter's name, which the editors and OBS build their ids from: the name in lower
  // case ("halmire"), as the build names the filter's library.
  std::string FilterName() const;
  // What the effect does, in a sentence or two of plain words, for hosts that show a description.
  const char* Summary() const { return declaration.summary; }
  const char* Keywords() const { return declaration.keywords; }
  const std::vector<NamedSetting>& Settings() const { return declaration.settings; }
  // The values of the first setting of that name, or null.
  const char* Setting(const char* settingName) const;
  const PluginDescriptor& Descriptor() const { return descriptor; }

  // Each entry point says how the instances it makes share their animation and random numbers
  // (see Sharing); one library serves one kind of host, so the template instance is made once.

  // Makes the template instance through the factory when there is none yet.
  FFResult Initialise(Sharing sharing);
  FFResult DeInitialise();
  // The template instance, made by Initialise when there is none yet; null when that fails.
  const EffectBase* Template(Sharing sharing);
  // A working instance: made by the factory, the defaults pushed through SetParameter in index
  // order while the geometry is still 0 x 0, then the host's geometry copied in (a null geometry
  // leaves 0 x 0). Null when the instance cannot be made or refuses a default. An instance with
  // its own generator starts it from `seed` and draws what a FreeFrame plug-in draws after
  // srand(seed) in a process where it is the only instance, its template's draws included.
  EffectBase* Instantiate(const VideoInfoStruct* videoInfo, Sharing sharing, uint32_t seed = 1);

 private:
  const char* name;
  EffectDeclaration declaration;
  const PluginDescriptor& descriptor;
  EffectBase* Construct(const Construction& construction) const;

  EffectBase* templateInstance = nullptr;
};

// Every effect registered in this library, ordered by name.
const std::vector<RegisteredEffect*>& RegisteredEffects();

// The effect of a library that holds one (a FreeFrame plug-in, a frei0r filter); null when there
// is none.
RegisteredEffect* SoleEffect();

// Effects keep animation state shared by all instances of an effect, and hosts do not always
// serialise their calls, so every entry point holds this lock for the whole of a call.
std::mutex& CallLock();

}  // namespace ff
