// The OBS entry point: every effect of the pack as a video filter that works on any source. OBS
// draws the filter's target on its graphics thread; the filter renders it into a texture, stages
// that into a small ring of surfaces and reads back the one staged a frame earlier (reading the
// surface staged in the same frame would wait for the GPU), runs the effect on the RGBA8888
// pixels as the frei0r filters do, uploads the result and draws it. The effect advances once per
// video tick, and further draws in the same tick show the same picture, so the animation keeps
// its speed however many views OBS has open. Pictures are therefore one frame late. Each filter
// has its own animation and random numbers, and a "Seed" beside the effect's own parameters.
#include <obs-module.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ParameterScaling.h"
#include "PluginRegistry.h"
#include "RgbaFilter.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("glitch-pack", "en-US")

namespace {

using ff::CallLock;

constexpr ff::Sharing kSharing = ff::Sharing::kPerInstance;
// OBS's whole-number properties hold an int.
constexpr int kLargestObsSeed = std::numeric_limits<int>::max();
// The text that explains every parameter; no parameter has a name this long.
constexpr char kExplanationsProperty[] = "glitch_explanations";

// One effect as an OBS filter type: what OBS keeps pointers to for as long as the module is
// loaded.
struct FilterType {
  ff::RegisteredEffect* effect;
  std::string id;           // "glitch_halmire"
  std::string displayName;  // "Glitch: Halmire", from the locale's pattern
  ff::ParameterList parameters;
};

std::vector<std::unique_ptr<FilterType>>& FilterTypes() {
  static std::vector<std::unique_ptr<FilterType>> types;
  return types;
}

// A setting as the slider shows it: within 0.0 to 1.0; a value that is not a number at all (a
// hand-edited scene file) gives `fallback`.
double SliderValue(double value, double fallback) {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, 0.0, 1.0);
}

// The value a setting gives a parameter, or `fallback` (what the parameter has) for a value of a
// hand-edited scene file that is neither a number nor a check box's state ("abc", "NaN", {}, a
// check box's state for a slider). A switch saved as a check box gives its off or on value (a
// scene saved before it was one holds a number, which counts as a slider's).
double SettingValue(obs_data_t* settings, const ff::ParameterList& parameters, std::size_t index,
                    double fallback) {
  const char* name = parameters.names[index].c_str();
  obs_data_item_t* item = obs_data_item_byname(settings, name);
  const obs_data_type type = item != nullptr ? obs_data_item_gettype(item) : OBS_DATA_NULL;
  obs_data_item_release(&item);
  const ff::Control& control = parameters.controls[index];
  const bool isSwitch = control.kind == ff::Control::Kind::kSwitch && !parameters.IsSeed(index);
  if (type == OBS_DATA_BOOLEAN && isSwitch) {
    return obs_data_get_bool(settings, name) ? control.high : 0.0;
  }
  if (type != OBS_DATA_NUMBER) return fallback;
  if (parameters.IsSeed(index)) {
    return std::clamp(static_cast<double>(obs_data_get_int(settings, name)), 0.0, ff::kLargestSeed);
  }
  return SliderValue(obs_data_get_double(settings, name), fallback);
}

// A value as a list holds it: OBS shows the option equal to the saved double, and scenes hold
// the value as written (0.6), not as the float widened (0.600000024).
double ListValue(float value) {
  return std::strtod(ff::ShortestDecimal(value).c_str(), nullptr);
}

// A text of the module in the user's language: the locale files translate the labels and
// option names the effects declare in English, under a key made of their letters and digits
// ("Strip pairs": "StripPairs"); without a translation the declared text shows.
std::string Translated(const char* english) {
  std::string key;
  bool capital = true;
  for (const char* c = english; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      key += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      capital = false;
    } else {
      capital = true;
    }
  }
  const char* text = obs_module_text(key.c_str());
  return key == text ? english : text;
}

// A parameter's label in the user's language.
std::string Label(const ff::ParameterList& parameters, std::size_t index) {
  const ff::Control& control = parameters.controls[index];
  return Translated(control.label != nullptr ? control.label : parameters.names[index].c_str());
}

// A parameter's explanation in the user's language, with its own name (as command lines and
// saved scenes use it). Explanations are translated under "Explain.<filter>.<Name>"
// ("Explain.Seed" for the seed).
std::string Explanation(const ff::RegisteredEffect& effect, const ff::ParameterList& parameters,
                        std::size_t index) {
  const std::string key = parameters.IsSeed(index)
                              ? std::string("Explain.Seed")
                              : "Explain." + effect.FilterName() + "." + parameters.names[index];
  const char* translated = obs_module_text(key.c_str());
  return (key == translated ? parameters.explanations[index] : std::string(translated)) +
         (parameters.IsSeed(index) ? "" : " (" + parameters.names[index] + ")");
}

obs_property_t* AddProperty(obs_properties_t* properties, const ff::RegisteredEffect& effect,
                            const ff::ParameterList& parameters, std::size_t index) {
  const char* name = parameters.names[index].c_str();
  const ff::Control& control = parameters.controls[index];
  const std::string label = Label(parameters, index);
  obs_property_t* property = nullptr;
  if (parameters.IsSeed(index)) {
    property = obs_properties_add_int(properties, name, label.c_str(), 0, kLargestObsSeed, 1);
  } else if (control.kind == ff::Control::Kind::kSwitch) {
    property = obs_properties_add_bool(properties, name, label.c_str());
  } else if (control.kind == ff::Control::Kind::kChoice) {
    property = obs_properties_add_list(properties, name, label.c_str(), OBS_COMBO_TYPE_LIST,
                                       OBS_COMBO_FORMAT_FLOAT);
    for (const ff::Control::Option& option : control.options) {
      obs_property_list_add_float(property, Translated(option.name).c_str(),
                                  ListValue(option.value));
    }
  } else {
    property = obs_properties_add_float_slider(properties, name, label.c_str(), control.low,
                                               control.high, 0.001);
  }
  obs_property_set_long_description(property, Explanation(effect, parameters, index).c_str());
  return property;
}

// Every parameter's explanation in a text under the controls: OBS shows a slider's tooltip on its
// number box alone, where few look for it.
void AddExplanations(obs_properties_t* properties, const ff::RegisteredEffect& effect,
                     const ff::ParameterList& parameters) {
  std::string text;
  for (std::size_t index = 0; index < parameters.Count(); ++index) {
    text += (text.empty() ? "" : "\n") + Label(parameters, index) + ": " +
            Explanation(effect, parameters, index);
  }
  obs_properties_add_text(properties, kExplanationsProperty, text.c_str(), OBS_TEXT_INFO);
}

class ObsFilter {
 public:
  ObsFilter(const FilterType& type, obs_source_t* context, obs_data_t* settings)
      : type(type), context(context), values(type.parameters.defaults) {
    Update(settings);
    signal_handler_connect(obs_source_get_signal_handler(context), "enable", Enabled, this);
  }

  ~ObsFilter() {
    signal_handler_disconnect(obs_source_get_signal_handler(context), "enable", Enabled, this);
    ReleaseGraphics();
    std::lock_guard<std::mutex> guard(CallLock());
    filter.reset();
  }
  ObsFilter(const ObsFilter&) = delete;
  ObsFilter& operator=(const ObsFilter&) = delete;

  void Update(obs_data_t* settings) {
    std::lock_guard<std::mutex> guard(CallLock());
    for (std::size_t index = 0; index < values.size(); ++index) {
      values[index] = SettingValue(settings, type.parameters, index, values[index]);
      if (filter) filter->SetParameter(index, values[index]);
    }
  }

  obs_source_t* Context() const { return context; }
  void Tick() {
    advance = true;
    ++ticks;
  }

  void Render() {
    obs_source_t* target = obs_filter_get_target(context);
    obs_source_t* parent = obs_filter_get_parent(context);
    if (target == nullptr || parent == nullptr) {
      obs_source_skip_video_filter(context);
      return;
    }
    const uint32_t targetWidth = obs_source_get_base_width(target);
    const uint32_t targetHeight = obs_source_get_base_height(target);
    if (targetWidth == 0 || targetHeight == 0) return;
    if (targetWidth != width || targetHeight != height) Resize(targetWidth, targetHeight);
    // A source hidden for a while, or a filter switched off, was not drawn: what the ring holds
    // is from before, and the first frame after shows the source as it is now. A draw that comes
    // a tick or two late (OBS lagging) is no such gap.
    if (ticks > lastDrawnTick + kTicksOfAGap) ForgetStagedFrames();
    lastDrawnTick = ticks;
    if (advance && RenderTarget(target, parent)) {
      advance = false;
      StageAndProcess();
    }
    gs_texture_t* picture =
        processed ? output : (input != nullptr ? gs_texrender_get_texture(input) : nullptr);
    if (picture != nullptr) Draw(picture);
  }

  // GPU objects go with the graphics context they were made in; OBS destroys filters and removes
  // them on other threads.
  void ReleaseGraphics() {
    // Inside the context, so that a removal on another thread waits for a draw in progress.
    obs_enter_graphics();
    gs_texrender_destroy(input);
    for (gs_stagesurf_t* surface : stages) gs_stagesurface_destroy(surface);
    gs_texture_destroy(output);
    input = nullptr;
    stages.fill(nullptr);
    output = nullptr;
    ForgetStagedFrames();
    width = height = 0;
    obs_leave_graphics();
  }

 private:
  static constexpr std::size_t kRingSize = 2;
  static constexpr uint64_t kTicksOfAGap = 4;

  // A filter switched off in OBS is not drawn until it is switched on again: its textures go
  // meanwhile.
  static void Enabled(void* data, calldata_t* arguments) {
    if (!calldata_bool(arguments, "enabled")) static_cast<ObsFilter*>(data)->ReleaseGraphics();
  }

  // Called in the graphics context. The effect keeps its animation when only the GPU objects
  // went (the filter was switched off), and starts again at a new size with the values set so far.
  void Resize(uint32_t newWidth, uint32_t newHeight) {
    ReleaseGraphics();
    // Memory first: when a frame this large cannot be had, nothing has changed and the next
    // frame tries again.
    const std::size_t pixels = std::size_t{newWidth} * newHeight;
    std::vector<uint32_t> newIncoming(pixels);
    std::vector<uint32_t> newOutgoing(pixels);
    {
      std::lock_guard<std::mutex> guard(CallLock());
      if (!filter || filter->Width() != newWidth || filter->Height() != newHeight) {
        filter = ff::RgbaFilter::Make(*type.effect, newWidth, newHeight, kSharing);
        for (std::size_t index = 0; filter && index < values.size(); ++index) {
          filter->SetParameter(index, values[index]);
        }
      }
    }
    incoming.swap(newIncoming);
    outgoing.swap(newOutgoing);
    width = newWidth;
    height = newHeight;
    input = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    for (gs_stagesurf_t*& surface : stages) {
      surface = gs_stagesurface_create(width, height, GS_RGBA);
    }
    output = gs_texture_create(width, height, GS_RGBA, 1, nullptr, GS_DYNAMIC);
  }

  // Draws the target as OBS would without this filter, into the input texture.
  bool RenderTarget(obs_source_t* target, obs_source_t* parent) {
    if (input == nullptr) return false;
    gs_texrender_reset(input);
    if (!gs_texrender_begin(input, width, height)) return false;
    vec4 transparent;
    vec4_zero(&transparent);
    gs_clear(GS_CLEAR_COLOR, &transparent, 0.0f, 0);
    gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    const uint32_t flags = obs_source_get_output_flags(target);
    const bool drawsItself = (flags & (OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_ASYNC)) != 0;
    if (target == parent && !drawsItself) {
      obs_source_default_render(target);
    } else {
      obs_source_video_render(target);
    }
    gs_blend_state_pop();
    gs_texrender_end(input);
    return true;
  }

  void ForgetStagedFrames() {
    staged.fill(false);
    processed = false;
  }

  // Stages this frame's input and processes the one staged a frame earlier.
  void StageAndProcess() {
    const std::size_t slot = frameCount++ % kRingSize;
    const std::size_t previous = (slot + kRingSize - 1) % kRingSize;
    gs_texture_t* rendered = gs_texrender_get_texture(input);
    if (stages[slot] == nullptr || rendered == nullptr) return;
    gs_stage_texture(stages[slot], rendered);
    staged[slot] = true;
    if (!staged[previous] || output == nullptr) return;
    uint8_t* mapped = nullptr;
    uint32_t lineBytes = 0;
    if (!gs_stagesurface_map(stages[previous], &mapped, &lineBytes)) return;
    const std::size_t rowBytes = std::size_t{width} * sizeof(uint32_t);
    if (lineBytes >= rowBytes) {
      for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(incoming.data() + std::size_t{y} * width, mapped + std::size_t{y} * lineBytes,
                    rowBytes);
      }
    }
    gs_stagesurface_unmap(stages[previous]);
    if (lineBytes < rowBytes) return;
    {
      std::lock_guard<std::mutex> guard(CallLock());
      if (!filter) return;
      filter->Update(incoming.data(), outgoing.data());
    }
    gs_texture_set_image(output, reinterpret_cast<const uint8_t*>(outgoing.data()),
                         static_cast<uint32_t>(rowBytes), false);
    processed = true;
  }

  // The picture holds the colours as OBS's sources leave them, already multiplied by their alpha,
  // so it is blended as such: the source over what lies beneath, its alpha applied once.
  void Draw(gs_texture_t* picture) const {
    const bool framebufferSrgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(true);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture_srgb(gs_effect_get_param_by_name(effect, "image"), picture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(picture, 0, width, height);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(framebufferSrgb);
  }

  const FilterType& type;
  obs_source_t* context;
  std::vector<double> values;  // what the sliders say, kept over a change of size
  std::unique_ptr<ff::RgbaFilter> filter;

  uint32_t width = 0;
  uint32_t height = 0;
  gs_texrender_t* input = nullptr;
  std::array<gs_stagesurf_t*, kRingSize> stages{};
  std::array<bool, kRingSize> staged{};
  gs_texture_t* output = nullptr;
  std::size_t frameCount = 0;
  uint64_t ticks = 0;  // video ticks seen
  uint64_t lastDrawnTick = 0;
  bool advance = true;
  bool processed = false;  // output holds a processed picture of the current size
  std::vector<uint32_t> incoming;
  std::vector<uint32_t> outgoing;
};

const FilterType& TypeOf(void* typeData) {
  return *static_cast<const FilterType*>(typeData);
}
ObsFilter& FilterOf(void* data) {
  return *static_cast<ObsFilter*>(data);
}

obs_source_info SourceInfo(const FilterType& type) {
  obs_source_info info{};
  info.id = type.id.c_str();
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
  info.type_data = const_cast<FilterType*>(&type);
  info.get_name = [](void* typeData) { return TypeOf(typeData).displayName.c_str(); };
  info.create = [](obs_data_t* settings, obs_source_t* context) -> void* {
    auto* type = static_cast<const FilterType*>(obs_source_get_type_data(context));
    try {
      return new ObsFilter(*type, context, settings);
    } catch (...) {
      return nullptr;
    }
  };
  info.destroy = [](void* data) { delete static_cast<ObsFilter*>(data); };
  // No exception may cross into OBS: a frame that cannot be processed shows the source as it is.
  info.update = [](void* data, obs_data_t* settings) {
    try {
      FilterOf(data).Update(settings);
    } catch (...) {
    }
  };
  info.get_defaults2 = [](void* typeData, obs_data_t* settings) {
    const ff::ParameterList& parameters = TypeOf(typeData).parameters;
    for (std::size_t index = 0; index < parameters.Count(); ++index) {
      const char* name = parameters.names[index].c_str();
      const ff::Control& control = parameters.controls[index];
      if (parameters.IsSeed(index)) {
        obs_data_set_default_int(settings, name,
                                 static_cast<long long>(parameters.defaults[index]));
      } else if (control.kind == ff::Control::Kind::kSwitch) {
        obs_data_set_default_bool(settings, name, parameters.defaults[index] >= control.high);
      } else if (control.kind == ff::Control::Kind::kChoice) {
        obs_data_set_default_double(settings, name,
                                    ListValue(static_cast<float>(parameters.defaults[index])));
      } else {
        obs_data_set_default_double(settings, name, parameters.defaults[index]);
      }
    }
  };
  info.get_properties2 = [](void*, void* typeData) {
    const ff::ParameterList& parameters = TypeOf(typeData).parameters;
    obs_properties_t* properties = obs_properties_create();
    for (std::size_t index = 0; index < parameters.Count(); ++index) {
      AddProperty(properties, *TypeOf(typeData).effect, parameters, index);
    }
    AddExplanations(properties, *TypeOf(typeData).effect, parameters);
    return properties;
  };
  info.video_tick = [](void* data, float) { FilterOf(data).Tick(); };
  info.video_render = [](void* data, gs_effect_t*) {
    ObsFilter& filter = FilterOf(data);
    try {
      filter.Render();
    } catch (...) {
      filter.ReleaseGraphics();
      obs_source_skip_video_filter(filter.Context());
    }
  };
  info.filter_remove = [](void* data, obs_source_t*) { FilterOf(data).ReleaseGraphics(); };
  info.video_get_color_space = [](void*, size_t, const gs_color_space*) { return GS_CS_SRGB; };
  return info;
}

// The locale's pattern for the filters' names, with %1 where the effect's name goes.
std::string DisplayName(const char* effectName) {
  std::string name = obs_module_text("FilterName");
  const std::size_t slot = name.find("%1");
  if (slot == std::string::npos) return effectName;
  return name.replace(slot, 2, effectName);
}

}  // namespace

const char* obs_module_name(void) {
  return "Glitch pack";
}

const char* obs_module_description(void) {
  return obs_module_text("Description");
}

bool obs_module_load(void) {
  try {
    for (ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
      auto type = std::make_unique<FilterType>();
      {
        std::lock_guard<std::mutex> guard(CallLock());
        if (effect->Initialise(kSharing) != ff::FF_SUCCESS) continue;
        type->parameters = ff::ReadParameters(*effect, kSharing);
      }
      type->effect = effect;
      type->id = "glitch_" + effect->FilterName();
      type->displayName = DisplayName(effect->Name());
      const obs_source_info info = SourceInfo(*type);
      obs_register_source(&info);
      FilterTypes().push_back(std::move(type));
    }
  } catch (...) {
    return false;
  }
  return !FilterTypes().empty();
}

void obs_module_unload(void) {
  std::lock_guard<std::mutex> guard(CallLock());
  for (const auto& type : FilterTypes()) type->effect->DeInitialise();
}
