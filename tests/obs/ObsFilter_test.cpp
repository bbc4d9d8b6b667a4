// The OBS module in libobs itself, headless (ObsSession.h). Each filter goes on an image source and
// the test draws that source into a texture of its own on OBS's graphics thread, as a preview or
// projector would, and reads the pixels back. The frames are held up against the frei0r filter of
// the same effect run on the same input.
#include <gtest/gtest.h>
#include <obs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Frei0rHost.h"
#include "ObsSession.h"
#include "ParameterScaling.h"
#include "PluginHost.h"
#include "RgbaFilter.h"
#include "ScriptedRand.h"

namespace {

namespace fs = std::filesystem;
using namespace obs_session;
using test::Frei0rHost;
using Pixels = std::vector<uint32_t>;

class ObsRun : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string failure = Start(display, 60);
    ASSERT_EQ(failure, "");
  }
  void TearDown() override { Stop(display); }

 private:
  std::unique_ptr<VirtualDisplay> display;
};

::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new ObsRun);

// What two draws of a source in one tick show.
struct Draws {
  Frame first;
  Frame second;
};

Draws DrawAfterTick(obs_source_t* source) {
  Draws draws;
  AfterTick([&] {
    draws.first = Draw(source);
    draws.second = Draw(source);
  });
  return draws;
}

// The frei0r filter of the same effect on the same input, frame after frame.
class Frei0rRun {
 public:
  Frei0rRun(const std::string& effect, const Frame& input, const std::vector<double>& values = {})
      : host(effect), input(input) {
    host.init();
    instance = host.construct(input.width, input.height);
    for (std::size_t index = 0; index < values.size(); ++index) {
      host.Set(instance, static_cast<int>(index), values[index]);
    }
  }
  ~Frei0rRun() {
    host.destruct(instance);
    host.deinit();
  }
  Pixels Next() {
    Pixels output(input.pixels.size());
    host.update(instance, 0.0, input.pixels.data(), output.data());
    return output;
  }

  Frei0rHost host;
  const Frame& input;
  f0r_instance_t instance;
};

// The effect as the pack's registry holds it, for what it declares.
ff::RegisteredEffect* EffectNamed(const std::string& name) {
  for (ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
    if (name == effect->Name()) return effect;
  }
  return nullptr;
}

class ObsFilter : public ::testing::TestWithParam<std::string> {
 protected:
  static constexpr int kWidth = 96;
  static constexpr int kHeight = 72;
  static constexpr int kFrames = 6;

  void SetUp() override {
    ASSERT_NE(picture.source, nullptr);
    ASSERT_TRUE(picture.WaitForSize(kWidth, kHeight)) << "the image source did not load";
    input = DrawAfterTick(picture.source).first;
    ASSERT_EQ(input.pixels.size(), std::size_t{kWidth} * kHeight) << "no picture read back";
  }

  const std::string effect = GetParam();
  PictureSource picture{WritePicture(kWidth, kHeight)};
  Frame input;  // the source without the filter, as the filter stages it
};

// Listed under the effect's name with the frei0r filter's parameters, explanations and defaults,
// each shown as its effect declares it: labelled by what it controls, a slider over its range,
// a check box or a list of named values, with its own name in its explanation; then the seed.
TEST_P(ObsFilter, IsListedWithTheEffectsParameters) {
  const std::string id = FilterId(effect);
  bool listed = false;
  const char* listedId = nullptr;
  for (size_t index = 0; obs_enum_filter_types(index, &listedId); ++index) {
    listed = listed || id == listedId;
  }
  ASSERT_TRUE(listed) << id;
  EXPECT_STREQ(obs_source_get_display_name(id.c_str()), ("Glitch: " + effect).c_str());
  EXPECT_EQ(obs_get_source_output_flags(id.c_str()) & OBS_SOURCE_ASYNC, 0u);

  Frei0rHost filter(effect);
  filter.init();
  f0r_instance_t instance = filter.construct(8, 8);
  obs_data_t* defaults = obs_get_source_defaults(id.c_str());
  obs_properties_t* properties = obs_get_source_properties(id.c_str());
  const int count = filter.Info().num_params;
  const ff::ParameterList declared =
      ff::ReadParameters(*EffectNamed(effect), ff::Sharing::kPerInstance);
  ASSERT_EQ(declared.Count(), static_cast<std::size_t>(count));
  int sliders = 0;
  std::string explanations;  // what the text under the controls should say
  obs_property_t* property = obs_properties_first(properties);
  for (; property != nullptr && sliders < count; obs_property_next(&property), ++sliders) {
    f0r_param_info_t info{};
    filter.getParamInfo(&info, sliders);
    SCOPED_TRACE(info.name);
    const ff::Control& control = declared.controls[static_cast<std::size_t>(sliders)];
    EXPECT_STREQ(obs_property_name(property), info.name);
    EXPECT_STREQ(obs_property_description(property), control.label);
    explanations += std::string(explanations.empty() ? "" : "\n") + control.label + ": " +
                    obs_property_long_description(property);
    if (info.type == F0R_PARAM_STRING) {
      EXPECT_STREQ(obs_property_long_description(property), info.explanation);
      // "Seed", a whole number.
      ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_INT);
      EXPECT_EQ(obs_property_int_min(property), 0);
      EXPECT_EQ(obs_property_int_max(property), std::numeric_limits<int>::max());
      EXPECT_EQ(std::to_string(obs_data_get_default_int(defaults, info.name)),
                filter.GetText(instance, sliders));
      continue;
    }
    EXPECT_EQ(obs_property_long_description(property),
              std::string(info.explanation) + " (" + info.name + ")");
    const double frei0rDefault = filter.Get(instance, sliders);
    switch (control.kind) {
      case ff::Control::Kind::kSwitch:
        ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_BOOL);
        EXPECT_EQ(obs_data_get_default_bool(defaults, info.name), frei0rDefault >= control.high);
        break;
      case ff::Control::Kind::kChoice: {
        ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_LIST);
        ASSERT_EQ(obs_property_list_format(property), OBS_COMBO_FORMAT_FLOAT);
        ASSERT_EQ(obs_property_list_item_count(property), control.options.size());
        bool defaultListed = false;
        for (std::size_t k = 0; k < control.options.size(); ++k) {
          EXPECT_STREQ(obs_property_list_item_name(property, k), control.options[k].name);
          // As written, so that a scene's 0.6 shows its option.
          EXPECT_EQ(obs_property_list_item_float(property, k),
                    std::stod(ff::ShortestDecimal(control.options[k].value)));
          defaultListed |= control.options[k].value == static_cast<float>(frei0rDefault);
        }
        EXPECT_TRUE(defaultListed) << "the default is one of the options";
        EXPECT_EQ(obs_data_get_default_double(defaults, info.name),
                  std::stod(ff::ShortestDecimal(static_cast<float>(frei0rDefault))));
        break;
      }
      default:
        ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_FLOAT);
        EXPECT_EQ(obs_property_float_type(property), OBS_NUMBER_SLIDER);
        EXPECT_EQ(obs_property_float_min(property), control.low);
        EXPECT_EQ(obs_property_float_max(property), control.high);
        EXPECT_GE(control.low, 0.0f);
        EXPECT_LE(control.high, 1.0f);
        EXPECT_EQ(obs_data_get_default_double(defaults, info.name), frei0rDefault);
        break;
    }
  }
  EXPECT_EQ(sliders, count);
  // Then every explanation in a text under the controls, where OBS shows it whole.
  ASSERT_NE(property, nullptr) << "no text of explanations";
  EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_TEXT);
  EXPECT_EQ(obs_property_text_type(property), OBS_TEXT_INFO);
  EXPECT_EQ(obs_property_description(property), explanations);
  EXPECT_FALSE(obs_property_next(&property)) << "more properties than parameters";
  obs_properties_destroy(properties);
  obs_data_release(defaults);
  filter.destruct(instance);
  filter.deinit();
}

// The first frame passes the source through while its read-back is under way; from then on each
// tick shows the next frame the effect makes of the source, and a second draw in the same tick
// shows the same picture: exactly the frei0r filter's frames, since both have an animation and a
// generator of their own that start alike, and neither draws from rand().
TEST_P(ObsFilter, ShowsTheEffectsFramesOncePerTick) {
  AddedFilter added(picture.source, effect);
  ASSERT_NE(added.filter, nullptr);
  Frei0rRun reference(effect, input);
  rand_script::Reset();
  std::vector<Pixels> expected;
  for (int frame = 0; frame < kFrames; ++frame) expected.push_back(reference.Next());
  bool animates = false;
  for (int frame = 1; frame < kFrames; ++frame) animates |= expected[frame] != expected[0];

  std::vector<Pixels> shown;
  for (int frame = 0; frame <= kFrames; ++frame) {
    const Draws draws = DrawAfterTick(picture.source);
    ASSERT_EQ(draws.first.width, input.width);
    ASSERT_EQ(draws.first.height, input.height);
    EXPECT_EQ(draws.first.pixels, draws.second.pixels) << "frame " << frame << " drawn twice";
    shown.push_back(draws.first.pixels);
  }
  EXPECT_EQ(shown[0], input.pixels) << "the first frame is not the source";
  bool changed = false;
  bool animated = false;
  for (int frame = 1; frame <= kFrames; ++frame) {
    changed |= shown[frame] != input.pixels;
    animated |= frame > 1 && shown[frame] != shown[frame - 1];
    EXPECT_EQ(shown[frame], expected[frame - 1]) << "frame " << frame;
  }
  EXPECT_TRUE(changed) << "the picture never changed";
  EXPECT_EQ(animated, animates);
  EXPECT_EQ(rand_script::Calls(), 0u) << "the filters draw from their own generators";
}

// Two filters of one effect on sources of different sizes, drawn in turn, are independent: each
// shows the frames a lone frei0r filter makes of its source.
TEST_P(ObsFilter, TwoFiltersOnSourcesOfOtherSizesAnimateApart) {
  PictureSource small(WritePicture(40, 22));
  ASSERT_TRUE(small.WaitForSize(40, 22));
  const Frame smallInput = DrawAfterTick(small.source).first;
  AddedFilter big(picture.source, effect);
  AddedFilter little(small.source, effect);
  ASSERT_NE(big.filter, nullptr);
  ASSERT_NE(little.filter, nullptr);
  Frei0rRun bigReference(effect, input);
  Frei0rRun smallReference(effect, smallInput);
  std::vector<Pixels> bigShown, smallShown;
  for (int frame = 0; frame <= kFrames; ++frame) {
    AfterTick([&] {
      bigShown.push_back(Draw(picture.source).pixels);
      smallShown.push_back(Draw(small.source).pixels);
    });
  }
  for (int frame = 1; frame <= kFrames; ++frame) {
    EXPECT_EQ(bigShown[frame], bigReference.Next()) << "large source, frame " << frame;
    EXPECT_EQ(smallShown[frame], smallReference.Next()) << "small source, frame " << frame;
  }
}

// The frames shown once the first read-back of a picture is through (two ticks after it reached
// the filter).
Frame ProcessedFrame(obs_source_t* source) {
  DrawAfterTick(source);
  return DrawAfterTick(source).first;
}

// A source that changes size gets frames of its new size from the effect made anew for it; a
// source with no picture (size 0) draws nothing, and the filter takes up the next picture.
TEST(ObsFilterSizes, FollowTheSource) {
  const std::string effect = "Glimbrook";  // draws no random numbers and keeps no state
  const struct {
    int width;
    int height;
  } sizes[] = {{96, 72}, {150, 40}, {33, 91}, {0, 0}, {64, 48}};
  PictureSource picture(WritePicture(sizes[0].width, sizes[0].height));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  AddedFilter added(picture.source, effect);
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    picture.Show(size.width > 0 ? WritePicture(size.width, size.height)
                                : fs::path("/nonexistent/picture.ppm"));
    ASSERT_TRUE(
        picture.WaitForSize(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)));
    const Frame shown = ProcessedFrame(picture.source);
    if (size.width == 0) {
      EXPECT_TRUE(shown.pixels.empty());
      continue;
    }
    obs_source_set_enabled(added.filter, false);
    const Frame input = DrawAfterTick(picture.source).first;
    obs_source_set_enabled(added.filter, true);
    ASSERT_EQ(shown.width, input.width);
    ASSERT_EQ(shown.height, input.height);
    Frei0rRun reference(effect, input);
    EXPECT_EQ(shown.pixels, reference.Next());
  }
}

// Settings outside 0.0 to 1.0 reach the effect clamped; a value that is not a number (NaN or an
// infinity set through OBS's interface, or text, a check box's state or an object in a
// hand-edited scene collection) leaves the parameter as it was, and gives a new filter the
// parameter's default.
TEST(ObsFilterSettings, AreClampedAndWhatIsNoNumberIsRefused) {
  const std::string effect = "Glimbrook";
  PictureSource picture(WritePicture(96, 72));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  const Frame input = DrawAfterTick(picture.source).first;
  Frei0rHost info(effect);
  f0r_param_info_t parameter{};
  info.getParamInfo(&parameter, 0);
  const std::string name = parameter.name;
  info.init();
  double defaultValue = 0.0;
  f0r_instance_t probe = info.construct(8, 8);
  info.getParamValue(probe, &defaultValue, 0);
  info.destruct(probe);
  info.deinit();
  const auto settingsFrom = [&name](const std::string& value) {
    return obs_data_create_from_json(("{\"" + name + "\": " + value + "}").c_str());
  };

  AddedFilter added(picture.source, effect);
  const struct {
    const char* json;  // null: the number below, set through OBS's interface
    double set;
    double reaching;
  } cases[] = {{"0.3", 0, 0.3},
               {"7.0", 0, 1.0},
               {"-2", 0, 0.0},
               {"0.8", 0, 0.8},
               {nullptr, std::numeric_limits<double>::quiet_NaN(), 0.8},
               {nullptr, std::numeric_limits<double>::infinity(), 0.8},
               {"\"abc\"", 0, 0.8},
               {"\"NaN\"", 0, 0.8},
               {"true", 0, 0.8},
               {"{}", 0, 0.8},
               {"[]", 0, 0.8},
               {"0.05", 0, 0.05}};
  for (const auto& setting : cases) {
    SCOPED_TRACE(setting.json != nullptr ? setting.json : std::to_string(setting.set));
    obs_data_t* settings = obs_data_create();
    if (setting.json != nullptr) {
      obs_data_release(settings);
      settings = settingsFrom(setting.json);
      ASSERT_NE(settings, nullptr);
    } else {
      obs_data_set_double(settings, name.c_str(), setting.set);
    }
    obs_source_update(added.filter, settings);
    obs_data_release(settings);
    const Frame shown = ProcessedFrame(picture.source);
    Frei0rRun reference(effect, input, {setting.reaching});
    EXPECT_EQ(shown.pixels, reference.Next());
  }

  obs_data_t* text = settingsFrom("\"abc\"");
  PictureSource another(WritePicture(96, 72));
  ASSERT_TRUE(another.WaitForSize(96, 72));
  AddedFilter fresh(another.source, effect, text);
  obs_data_release(text);
  Frei0rRun reference(effect, input, {defaultValue});
  EXPECT_EQ(ProcessedFrame(another.source).pixels, reference.Next()) << "a new filter";
}

// A filter switched off frees its textures (from this thread, as OBS's interface would); switched
// on again, it passes one frame through while its read-back starts again and then goes on with
// the effect's animation where it was.
TEST(ObsFilterSwitch, OffFreesItsTexturesAndOnGoesOn) {
  const std::string effect = "Nubrato";  // draws no random numbers and moves every frame
  PictureSource picture(WritePicture(96, 72));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  const Frame input = DrawAfterTick(picture.source).first;
  AddedFilter added(picture.source, effect);
  Frei0rRun reference(effect, input);

  EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, input.pixels);
  EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, reference.Next());
  obs_source_set_enabled(added.filter, false);
  EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, input.pixels) << "switched off";
  obs_source_set_enabled(added.filter, true);
  EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, input.pixels) << "textures kept";
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, reference.Next()) << "frame " << frame;
  }
}

// A picture with soft edges: white and red at every opacity, as anti-aliased text and shadows
// have, written as an uncompressed 32-bit TGA, which the image source reads with its alpha.
fs::path WriteSoftEdgedPicture(uint32_t width, uint32_t height) {
  const fs::path path =
      fs::temp_directory_path() / ("obs-filter-soft-" + std::to_string(getpid()) + ".tga");
  std::ofstream file(path, std::ios::binary);
  const uint8_t header[18] = {0,
                              0,
                              2,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              static_cast<uint8_t>(width),
                              static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height),
                              static_cast<uint8_t>(height >> 8),
                              32,
                              0x28};
  file.write(reinterpret_cast<const char*>(header), sizeof header);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto alpha = static_cast<uint8_t>(x * 255 / (width - 1));
      const bool red = y < height / 2;
      const uint8_t bgra[4] = {static_cast<uint8_t>(red ? 0 : 255),
                               static_cast<uint8_t>(red ? 0 : 255), 255, alpha};
      file.write(reinterpret_cast<const char*>(bgra), 4);
    }
  }
  return path;
}

// A filter whose setting changes no pixel leaves a source with transparent edges as it is, over
// a coloured background in a scene: the pixels it hands on are stored as the source stores them.
TEST(ObsFilterAlpha, APassThroughSettingShowsSoftEdgesAsWithoutTheFilter) {
  PictureSource picture(WriteSoftEdgedPicture(96, 72));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  obs_data_t* colour = obs_data_create();
  obs_data_set_int(colour, "color", 0xff804040);  // #404080, as OBS writes colours: ABGR
  obs_data_set_int(colour, "width", 160);
  obs_data_set_int(colour, "height", 120);
  obs_source_t* background = obs_source_create("color_source_v3", "background", colour, nullptr);
  obs_data_release(colour);
  obs_scene_t* scene = obs_scene_create_private("scene");
  obs_scene_add(scene, background);
  obs_scene_add(scene, picture.source);
  obs_source_t* composite = obs_scene_get_source(scene);
  const Frame without = ProcessedFrame(composite);
  ASSERT_EQ(without.pixels.size(), std::size_t{160} * 120);

  obs_data_t* settings = obs_data_create();
  obs_data_set_double(settings, "Amount", 1.0);  // no gap line: every pixel as it was
  {
    AddedFilter added(picture.source, "Dwero", settings);
    const Frame with = ProcessedFrame(composite);
    for (uint32_t y : {10u, 60u}) {
      for (uint32_t x : {0u, 20u, 48u, 80u, 95u}) {
        EXPECT_EQ(with.pixels[y * 160 + x], without.pixels[y * 160 + x]) << x << "," << y;
      }
    }
    EXPECT_EQ(with.pixels, without.pixels);
  }
  obs_data_release(settings);
  obs_scene_release(scene);
  obs_source_release(background);
}

// A source hidden for a while (not drawn, while OBS ticks on) shows, when it comes back, the
// picture it has now: nothing read back before it was hidden. The effect then goes on.
TEST(ObsFilterHidden, ShowsNoFrameFromBeforeItWasHidden) {
  const std::string effect = "Nubrato";  // draws no random numbers and moves every frame
  PictureSource picture(WritePicture(96, 72));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  const fs::path later = WriteSoftEdgedPicture(96, 72);
  PictureSource laterPicture(later);
  ASSERT_TRUE(laterPicture.WaitForSize(96, 72));
  const Frame laterInput = DrawAfterTick(laterPicture.source).first;

  AddedFilter added(picture.source, effect);
  DrawAfterTick(picture.source);
  DrawAfterTick(picture.source);
  picture.Show(later);  // while hidden: not drawn for a third of a second
  std::this_thread::sleep_for(std::chrono::milliseconds(330));
  EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, laterInput.pixels)
      << "the first frame after the gap is not the source as it is now";
  Frei0rRun reference(effect, laterInput);
  reference.Next();  // the animation's first frame went to the picture before
  EXPECT_EQ(DrawAfterTick(picture.source).first.pixels, reference.Next())
      << "the effect did not go on after the gap";
}

INSTANTIATE_TEST_SUITE_P(Pack, ObsFilter, ::testing::ValuesIn(test::PluginHost::AllPluginNames()),
                         [](const auto& info) { return info.param; });

}  // namespace

namespace {

// In OBS set to another language, the labels, option names and explanations come from the
// module's locale file of that language, each explanation still naming the parameter.
TEST(ObsFilterLocales, LabelsAndExplanationsAreTranslated) {
  const struct {
    const char* locale;
    const char* stripPairs;
    const char* none;
    const char* explanationStart;
  } languages[] = {{"de-DE", "Streifenpaare", "Keine", "Anzahl der Streifenpaare"},
                   {"fr-FR", "Paires de bandes", "Aucun", "Nombre de paires de bandes"},
                   {"es-ES", "Pares de franjas", "Ninguno", "Número de pares de franjas"},
                   {"en-US", "Strip pairs", "None", "Number of strip pairs"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    obs_set_locale(language.locale);
    obs_properties_t* halmire = obs_get_source_properties("glitch_halmire");
    obs_property_t* value = obs_properties_get(halmire, "Value");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(obs_property_description(value), language.stripPairs);
    const std::string explanation = obs_property_long_description(value);
    EXPECT_EQ(explanation.rfind(language.explanationStart, 0), 0u) << explanation;
    EXPECT_EQ(explanation.substr(explanation.size() - 8), " (Value)");
    obs_properties_destroy(halmire);
    obs_properties_t* kestrowel = obs_get_source_properties("glitch_kestrowel");
    obs_property_t* col = obs_properties_get(kestrowel, "col");
    ASSERT_NE(col, nullptr);
    EXPECT_STREQ(obs_property_list_item_name(col, 0), language.none);
    obs_properties_destroy(kestrowel);
  }
}

}  // namespace
