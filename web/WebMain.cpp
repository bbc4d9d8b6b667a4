// The WebAssembly entry point: the whole pack for a web page, which hands over the canvas's RGBA
// pixels in the module's memory. The page reads the catalogue of effects once, makes one filter
// per step of its chain, sets parameters as doubles and renders each frame through the chain.
//
// To render what ffrun renders for a seed, the page restarts the pack as a new ffrun process
// starts: no effect loaded, the generator seeded; then it loads the chain's effects in order (an
// effect's template instance may draw numbers as it is made) before making their filters.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "PluginRegistry.h"
#include "RgbaFilter.h"

namespace ff {

namespace {

// The page previews ffrun: instances of an effect share its animation, and all draw from rand(),
// which the page seeds as ffrun's --seed does.
constexpr Sharing kSharing = Sharing::kPerPlugin;

void AppendJsonString(std::string& json, const std::string& text) {
  json += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      json += escaped;
    } else {
      json += c;
    }
  }
  json += '"';
}

// A number as the page reads it back to the same float.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The effect's named settings as [{"name", "values": {"Name": value, ...}}], in its order.
void AppendSettings(std::string& json, const RegisteredEffect& effect) {
  json += '[';
  for (const NamedSetting& setting : effect.Settings()) {
    if (&setting != &effect.Settings().front()) json += ',';
    json += "{\"name\":";
    AppendJsonString(json, setting.name);
    json += ",\"values\":{";
    bool first = true;
    for (const SettingValue& value : ParseSetting(setting.values)) {
      if (!first) json += ',';
      first = false;
      AppendJsonString(json, value.name);
      json += ':' + Number(value.value);
    }
    json += "}}";
  }
  json += ']';
}

// [{"name", "summary", "settings": [{"name", "values"}], "parameters": [{"name", "explanation",
// "default", "label", "kind", "low", "high", "options": [{"name", "value"}]}]}], in the
// registry's order, which is the order of the effect numbers the other exports take; "kind" is
// "slider", "switch" or "choice".
std::string DescribeEffects() {
  std::string json = "[";
  for (RegisteredEffect* effect : RegisteredEffects()) {
    if (json.size() > 1) json += ',';
    json += "{\"name\":";
    AppendJsonString(json, effect->Name());
    json += ",\"summary\":";
    AppendJsonString(json, effect->Summary());
    json += ",\"settings\":";
    AppendSettings(json, *effect);
    json += ",\"parameters\":[";
    const ParameterList parameters = ReadParameters(*effect, kSharing);
    for (std::size_t i = 0; i < parameters.Count(); ++i) {
      if (i > 0) json += ',';
      json += "{\"name\":";
      AppendJsonString(json, parameters.names[i].c_str());
      json += ",\"explanation\":";
      AppendJsonString(json, parameters.explanations[i]);
      json += ",\"default\":" + Number(parameters.defaults[i]);
      const Control& control = parameters.controls[i];
      json += ",\"label\":";
      AppendJsonString(json, control.label != nullptr ? control.label : parameters.names[i]);
      json += ",\"kind\":";
      AppendJsonString(json, control.kind == Control::Kind::kSwitch   ? "switch"
                             : control.kind == Control::Kind::kChoice ? "choice"
                                                                      : "slider");
      json += ",\"low\":" + Number(control.low) + ",\"high\":" + Number(control.high);
      json += ",\"options\":[";
      if (control.kind == Control::Kind::kChoice) {
        for (const Control::Option& option : control.options) {
          if (&option != &control.options.front()) json += ',';
          json += "{\"name\":";
          AppendJsonString(json, option.name);
          json += ",\"value\":" + Number(option.value) + '}';
        }
      }
      json += "]}";
    }
    json += "]}";
  }
  return json + "]";
}

RegisteredEffect* EffectNumbered(int number) {
  const auto& effects = RegisteredEffects();
  if (number < 0 || static_cast<std::size_t>(number) >= effects.size()) return nullptr;
  return effects[static_cast<std::size_t>(number)];
}

}  // namespace

}  // namespace ff

using ff::CallLock;
using ff::RgbaFilter;

extern "C" {

// The catalogue as JSON, made on the first call and kept for the life of the module.
EMSCRIPTEN_KEEPALIVE const char* glitch_catalogue(void) {
  std::lock_guard<std::mutex> guard(CallLock());
  static const std::string catalogue = ff::DescribeEffects();
  return catalogue.c_str();
}

// Unloads every effect (the page frees its filters first) and seeds rand().
EMSCRIPTEN_KEEPALIVE void glitch_restart(unsigned seed) {
  std::lock_guard<std::mutex> guard(CallLock());
  for (ff::RegisteredEffect* effect : ff::RegisteredEffects()) effect->DeInitialise();
  std::srand(seed);
}

// 1 when the effect is loaded (its template instance made), else 0.
EMSCRIPTEN_KEEPALIVE int glitch_load(int effect) {
  std::lock_guard<std::mutex> guard(CallLock());
  ff::RegisteredEffect* registered = ff::EffectNumbered(effect);
  return registered != nullptr && registered->Initialise(ff::kSharing) == ff::FF_SUCCESS ? 1 : 0;
}

// A filter of the effect for frames of width x height RGBA pixels, or null.
EMSCRIPTEN_KEEPALIVE RgbaFilter* glitch_make(int effect, unsigned width, unsigned height) {
  std::lock_guard<std::mutex> guard(CallLock());
  ff::RegisteredEffect* registered = ff::EffectNumbered(effect);
  return registered != nullptr
             ? RgbaFilter::Make(*registered, width, height, ff::kSharing).release()
             : nullptr;
}

EMSCRIPTEN_KEEPALIVE void glitch_free(RgbaFilter* filter) {
  std::lock_guard<std::mutex> guard(CallLock());
  delete filter;
}

// 1 when the effect takes the value, else 0.
EMSCRIPTEN_KEEPALIVE int glitch_set(RgbaFilter* filter, int index, double value) {
  if (filter == nullptr || index < 0) return 0;
  std::lock_guard<std::mutex> guard(CallLock());
  return filter->SetParameter(static_cast<std::size_t>(index), value) ? 1 : 0;
}

// Renders one frame of the filter's size from `input` into `output`: the same pixels, or pixels
// that do not overlap.
EMSCRIPTEN_KEEPALIVE void glitch_render(RgbaFilter* filter, const uint32_t* input,
                                        uint32_t* output) {
  if (filter == nullptr || input == nullptr || output == nullptr) return;
  std::lock_guard<std::mutex> guard(CallLock());
  filter->Update(input, output);
}

}  // extern "C"
