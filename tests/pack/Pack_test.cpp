// Every effect linked into one program, as the hosts that take the whole pack link them: each must
// register under the name of its frei0r filter with that filter's identity and parameters, and
// render the same frames from the same inputs, parameters and rand() sequence.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Frei0rComparison.h"
#include "Frei0rHost.h"
#include "PluginDescriptor.h"
#include "PluginHost.h"
#include "PluginRegistry.h"
#include "RgbaFilter.h"
#include "ScriptedRand.h"

namespace {

using test::Frei0rHost;
using test::RgbaFrame;
using test::Scenario;

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(PackRegistry, HoldsEveryEffectOnceInNameOrder) {
  std::set<std::string> registered, built;
  std::string previous;
  for (const ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
    EXPECT_LT(previous, effect->Name());
    previous = effect->Name();
    registered.insert(Lowercase(effect->Name()));
    EXPECT_GT(std::strlen(effect->Summary()), 20u) << effect->Name();
    // A few words, as an editor's search list shows them beside its own filters'.
    const std::string keywords = effect->Keywords();
    EXPECT_FALSE(keywords.empty()) << effect->Name();
    EXPECT_LE(keywords.size(), 40u) << effect->Name();
    EXPECT_EQ(keywords, Lowercase(keywords)) << effect->Name();
  }
  for (const std::string& plugin : test::PluginHost::AllPluginNames()) {
    built.insert(Lowercase(plugin));
  }
  EXPECT_EQ(registered, built);
  EXPECT_EQ(ff::SoleEffect(), nullptr) << "a module of several effects has no sole effect";
}

class PackEffect : public ::testing::TestWithParam<ff::RegisteredEffect*> {
 protected:
  // Both template instances made first, as hosts make them at load: some effects draw random
  // numbers in their constructors.
  void SetUp() override {
    filter.init();
    effect.Initialise(ff::Sharing::kPerInstance);
  }

  ff::RegisteredEffect& effect = *GetParam();
  Frei0rHost filter{effect.Name()};
};

TEST_P(PackEffect, HasTheIdentityAndParametersOfItsFilter) {
  const f0r_plugin_info_t info = filter.Info();
  EXPECT_STREQ(info.name, effect.Name());
  EXPECT_STREQ(info.explanation, effect.Descriptor().ExtendedInfo()->Description);
  const ff::ParameterList parameters = ff::ReadParameters(effect, ff::Sharing::kPerInstance);
  ASSERT_EQ(parameters.Count(), static_cast<std::size_t>(info.num_params));
  f0r_instance_t instance = filter.construct(16, 16);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(parameters.hasSeed);
  for (int index = 0; index < info.num_params; ++index) {
    f0r_param_info_t parameter{};
    filter.getParamInfo(&parameter, index);
    const auto at = static_cast<std::size_t>(index);
    EXPECT_EQ(parameters.names[at], parameter.name);
    EXPECT_EQ(parameters.explanations[at], parameter.explanation);
    if (parameters.IsSeed(at)) {
      EXPECT_EQ(std::to_string(static_cast<uint32_t>(parameters.defaults[at])),
                filter.GetText(instance, index));
    } else {
      EXPECT_EQ(parameters.defaults[at], filter.Get(instance, index));
    }
  }
  filter.destruct(instance);
}

TEST_P(PackEffect, RendersTheFramesOfItsFilter) {
  std::mt19937 generator(7);
  const Scenario scenarios[] = {{64, 48, 11}, {37, 29, 12}, {130, 90, 13}, {1, 1, 14}};
  for (const Scenario& scenario : scenarios) {
    std::vector<RgbaFrame> inputs;
    for (uint32_t i = 0; i < 4; ++i) {
      inputs.push_back(RgbaFrame::Random(scenario.width, scenario.height, scenario.seed * 10 + i));
    }
    // The effect's own parameters; the seed is the scenario's.
    const std::vector<double> values = test::SomeValues(
        static_cast<int>(ff::ReadParameters(effect, ff::Sharing::kPerInstance).Count()) - 1,
        generator);
    std::size_t filterDraws = 0;
    const std::vector<RgbaFrame> expected =
        test::Frei0rRun(filter, scenario, values, inputs, filterDraws);

    rand_script::Reset(scenario.seed);
    auto instance =
        ff::RgbaFilter::Make(effect, static_cast<unsigned>(scenario.width),
                             static_cast<unsigned>(scenario.height), ff::Sharing::kPerInstance);
    ASSERT_NE(instance, nullptr);
    for (std::size_t i = 0; i < values.size(); ++i) instance->SetParameter(i, values[i]);
    ASSERT_TRUE(instance->SetParameter(values.size(), scenario.seed));
    for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
      RgbaFrame output(scenario.width, scenario.height);
      instance->Update(inputs[frame].data(), output.data());
      ASSERT_TRUE(output.GuardsIntact());
      ASSERT_EQ(0, std::memcmp(output.data(), expected[frame].data(), output.Pixels() * 4))
          << effect.Name() << " " << scenario.width << "x" << scenario.height << " frame " << frame;
    }
    instance.reset();
    EXPECT_EQ(rand_script::Calls(), filterDraws);
  }
}

// What an effect declares for the programs with a user interface holds: every parameter has a
// label and a control whose values lie within 0.0 to 1.0 and hold its default, and with every
// slider at its top the effect still changes the picture (a top value that means "none", as 1.0
// does where a count keeps its low byte, is left out of the slider).
TEST_P(PackEffect, DeclaresControlsThatWorkAtTheirEnds) {
  const ff::ParameterList parameters = ff::ReadParameters(effect, ff::Sharing::kPerInstance);
  const int width = 320, height = 240;
  auto instance = ff::RgbaFilter::Make(effect, width, height, ff::Sharing::kPerInstance);
  ASSERT_NE(instance, nullptr);
  for (std::size_t i = 0; i + 1 < parameters.Count(); ++i) {
    SCOPED_TRACE(parameters.names[i]);
    const ff::Control& control = parameters.controls[i];
    ASSERT_NE(control.label, nullptr);
    EXPECT_GT(std::strlen(control.label), 2u);
    EXPECT_LE(0.0f, control.low);
    EXPECT_LT(control.low, control.high);
    EXPECT_LE(control.high, 1.0f);
    const auto defaultValue = static_cast<float>(parameters.defaults[i]);
    switch (control.kind) {
      case ff::Control::Kind::kSlider:
        EXPECT_LE(control.low, defaultValue);
        EXPECT_LE(defaultValue, control.high);
        instance->SetParameter(i, control.high);
        break;
      case ff::Control::Kind::kChoice: {
        bool listed = false;
        for (const ff::Control::Option& option : control.options) {
          EXPECT_LE(0.0f, option.value);
          EXPECT_LE(option.value, 1.0f);
          listed |= option.value == defaultValue;
        }
        EXPECT_TRUE(listed) << "the default is one of the options";
        break;
      }
      case ff::Control::Kind::kSwitch:
        ASSERT_EQ(control.options.size(), 2u);
        EXPECT_EQ(control.options[1].value, control.high);
        break;
    }
  }
  EXPECT_FALSE(parameters.controls.back().label == nullptr);
  const RgbaFrame input = RgbaFrame::Random(width, height, 5);
  bool changed = false;
  for (int frame = 0; frame < 3; ++frame) {
    RgbaFrame output(width, height);
    instance->Update(input.data(), output.data());
    changed |= output.Rgb() != input.Rgb();
  }
  EXPECT_TRUE(changed) << effect.Name() << " leaves the picture alone with every slider at its top";
}

std::string EffectCaseName(const ::testing::TestParamInfo<ff::RegisteredEffect*>& info) {
  return info.param->Name();
}

INSTANTIATE_TEST_SUITE_P(Pack, PackEffect, ::testing::ValuesIn(ff::RegisteredEffects()),
                         EffectCaseName);

}  // namespace
