// Every effect as a frei0r filter, driven through its f0r_* functions beside the FreeFrame build
// of the same effect: the same identity and parameters, and, for the same input, parameters and
// rand() sequence, the same colour bytes, with the input's alpha kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Frei0rComparison.h"
#include "ScriptedRand.h"

namespace test {
namespace {

TEST_P(Frei0rFilter, IdentityAndParametersAreThePlugins) {
  ASSERT_EQ(filter.init(), 1);
  const f0r_plugin_info_t info = filter.Info();
  EXPECT_STREQ(info.name, GetParam().c_str());
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, 1);
  EXPECT_EQ(info.major_version, GLITCH_VERSION_MAJOR);
  EXPECT_EQ(info.minor_version, GLITCH_VERSION_MINOR);
  EXPECT_STREQ(info.explanation, host.ExtendedInfo()->Description);
  EXPECT_STREQ(info.author, host.ExtendedInfo()->About);
  ASSERT_EQ(info.num_params, ParameterCount() + 1) << "the effect's parameters, then Seed";

  f0r_instance_t instance = filter.construct(64, 48);
  ASSERT_NE(instance, nullptr);
  for (int index = 0; index < ParameterCount(); ++index) {
    f0r_param_info_t parameter{};
    filter.getParamInfo(&parameter, index);
    EXPECT_EQ(parameter.name, host.ParameterName(static_cast<uint32_t>(index)));
    EXPECT_EQ(parameter.type, F0R_PARAM_DOUBLE);
    ASSERT_NE(parameter.explanation, nullptr);
    EXPECT_GT(std::strlen(parameter.explanation), 10u) << parameter.name;
    EXPECT_EQ(std::strchr(parameter.explanation, '\n'), nullptr) << "one line";
    EXPECT_EQ(
        filter.Get(instance, index),
        static_cast<double>(FloatFromBits(host.ParameterDefaultBits(static_cast<uint32_t>(index)))))
        << "default of " << parameter.name;
  }
  f0r_param_info_t seed{};
  filter.getParamInfo(&seed, ParameterCount());
  EXPECT_STREQ(seed.name, "Seed");
  EXPECT_EQ(seed.type, F0R_PARAM_STRING) << "every frei0r host passes a string as it is";
  ASSERT_NE(seed.explanation, nullptr);
  EXPECT_EQ(std::strchr(seed.explanation, '\n'), nullptr) << "one line";
  EXPECT_EQ(filter.GetText(instance, ParameterCount()), "1");
  for (int missing : {-1, info.num_params, 1000}) {
    f0r_param_info_t untouched{"untouched", 77, nullptr};
    filter.getParamInfo(&untouched, missing);
    EXPECT_STREQ(untouched.name, "untouched") << "index " << missing;
    EXPECT_EQ(filter.Get(instance, missing), -12345.0) << "index " << missing;
  }
  filter.destruct(instance);
}

TEST_P(Frei0rFilter, FramesAreTheFreeFrameBuildsBytesWithTheInputsAlpha) {
  // Sizes that are no multiple of 8 included, as hosts pass them.
  const Scenario scenarios[] = {{64, 48, 3}, {37, 23, 11}, {1, 1, 5}, {130, 7, 8}, {16, 90, 21}};
  std::mt19937 generator(99);
  for (const Scenario& scenario : scenarios) {
    for (int round = 0; round < 3; ++round) {
      const std::vector<double> values = SomeValues(ParameterCount(), generator);
      SCOPED_TRACE(testing::Message() << "round " << round);
      ExpectTheFreeFrameBuildsFrames(host, filter, scenario, values, RandomInputs(scenario, 4));
    }
  }
}

// The filters render the RGBA frames themselves, so their rows, rectangles and vector blocks meet
// other edges than the FreeFrame build's: random geometries up to rows of several hundred pixels.
TEST_P(Frei0rFilter, FramesMatchOnRandomGeometriesAndSettings) {
  std::mt19937 generator(2024);
  for (int round = 0; round < 12; ++round) {
    const Scenario scenario{1 + static_cast<int>(generator() % 700),
                            1 + static_cast<int>(generator() % 40),
                            static_cast<uint32_t>(generator() % 1000)};
    const std::vector<double> values = SomeValues(ParameterCount(), generator);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ": " << scenario.width << " x " << scenario.height);
    ExpectTheFreeFrameBuildsFrames(host, filter, scenario, values, RandomInputs(scenario, 3));
  }
}

TEST_P(Frei0rFilter, SettingEveryParameterAgainBeforeEveryFrameChangesNothing) {
  const Scenario scenario{96, 54, 7};
  std::mt19937 generator(5);
  const std::vector<double> values = SomeValues(ParameterCount(), generator);
  const std::vector<RgbaFrame> inputs = RandomInputs(scenario, 6);
  std::size_t onceDraws = 0, everyFrameDraws = 0;
  const auto once = Frei0rRun(filter, scenario, values, inputs, onceDraws);
  const auto everyFrame = Frei0rRun(filter, scenario, values, inputs, everyFrameDraws, true);
  for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
    EXPECT_EQ(everyFrame[frame].Rgb(), once[frame].Rgb()) << "frame " << frame;
  }
  EXPECT_EQ(everyFrameDraws, onceDraws);
}

TEST_P(Frei0rFilter, ValuesReadBackAsSetWhateverTheHostSends) {
  f0r_instance_t instance = filter.construct(48, 32);
  ASSERT_NE(instance, nullptr);
  filter.Set(instance, 0, 0.7);
  EXPECT_EQ(filter.Get(instance, 0), 0.7) << "the double as set, not its float";
  const double awkward[] = {std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e300,
                            -1e300,
                            3.5e38,
                            -7.0,
                            1e-320};
  RgbaFrame frame = RgbaFrame::Random(48, 32, 1);
  for (double value : awkward) {
    for (int index = 0; index < ParameterCount(); ++index) filter.Set(instance, index, value);
    filter.update(instance, 0.0, frame.data(), frame.data());
    EXPECT_TRUE(frame.GuardsIntact()) << "value " << value;
  }
  filter.Set(instance, -1, 0.5);
  filter.Set(instance, ParameterCount() + 1, 0.5);
  EXPECT_EQ(filter.Get(instance, 0), 1e-320) << "indices outside the list change nothing";
  filter.destruct(instance);
}

// Editors write a whole number as they please; what is no number leaves the seed as it was.
TEST_P(Frei0rFilter, SeedTakesWholeNumbersAsHostsWriteThem) {
  f0r_instance_t instance = filter.construct(24, 16);
  ASSERT_NE(instance, nullptr);
  const int seedIndex = ParameterCount();
  const struct {
    const char* text;
    const char* reads;
  } cases[] = {{"7", "7"},
               {" 42 ", "42"},
               {"+9", "9"},
               {"12.000", "12"},
               {"13,5", "13"},
               {"0", "0"},
               {"4294967295", "4294967295"},
               {"99999999999999999999", "4294967295"},
               {"abc", "4294967295"},
               {"-3", "4294967295"},
               {"", "4294967295"},
               {"5x", "4294967295"},
               {"nan", "4294967295"},
               {"8", "8"}};
  for (const auto& c : cases) {
    filter.SetText(instance, seedIndex, c.text);
    EXPECT_EQ(filter.GetText(instance, seedIndex), c.reads) << "after \"" << c.text << '"';
  }
  filter.SetText(instance, seedIndex, nullptr);
  EXPECT_EQ(filter.GetText(instance, seedIndex), "8") << "a null string changes nothing";
  filter.destruct(instance);
}

// A seed given to the filter is what srand gives the FreeFrame plug-in before it loads; the same
// seed again (as MLT sends it before every frame) does not start the animation over.
TEST_P(Frei0rFilter, SeedStartsTheAnimationOnlyWhenItChanges) {
  const Scenario scenario{40, 30, 1};
  const std::vector<RgbaFrame> inputs = RandomInputs(scenario, 6);
  std::mt19937 generator(17);
  const std::vector<double> values = SomeValues(ParameterCount(), generator);
  std::size_t draws = 0;
  // Seed 1 set explicitly, before every frame, is the default's animation.
  const auto withDefault = Frei0rRun(filter, scenario, values, inputs, draws, true);
  f0r_instance_t instance = filter.construct(40, 30);
  ASSERT_NE(instance, nullptr);
  for (int i = 0; i < ParameterCount(); ++i)
    filter.Set(instance, i, values[static_cast<std::size_t>(i)]);
  for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
    RgbaFrame output(scenario.width, scenario.height);
    filter.update(instance, 0.0, inputs[frame].data(), output.data());
    EXPECT_EQ(output.Rgb(), withDefault[frame].Rgb()) << "frame " << frame;
  }
  filter.destruct(instance);
}

// Each instance has its own animation and generator: two instances of different sizes driven in
// turn, while the process seeds and draws rand() between their frames as other libraries do, give
// exactly the frames that each gives alone.
TEST_P(Frei0rFilter, InstancesAreIndependentOfEachOtherAndOfRand) {
  const Scenario scenarios[] = {{160, 90, 3}, {24, 14, 4}};
  std::mt19937 generator(23);
  std::vector<std::vector<double>> values;
  std::vector<std::vector<RgbaFrame>> inputs, alone;
  for (const Scenario& scenario : scenarios) {
    values.push_back(SomeValues(ParameterCount(), generator));
    inputs.push_back(RandomInputs(scenario, 5));
    std::size_t draws = 0;
    alone.push_back(Frei0rRun(filter, scenario, values.back(), inputs.back(), draws));
  }
  f0r_instance_t instances[2];
  for (std::size_t k = 0; k < 2; ++k) {
    instances[k] = filter.construct(static_cast<unsigned>(scenarios[k].width),
                                    static_cast<unsigned>(scenarios[k].height));
    ASSERT_NE(instances[k], nullptr);
    for (int i = 0; i < ParameterCount(); ++i) {
      filter.Set(instances[k], i, values[k][static_cast<std::size_t>(i)]);
    }
    filter.SetText(instances[k], ParameterCount(), std::to_string(scenarios[k].seed).c_str());
  }
  for (std::size_t frame = 0; frame < 5; ++frame) {
    for (std::size_t k = 0; k < 2; ++k) {
      rand_script::Reset(static_cast<uint32_t>(1000 + frame * 2 + k));
      for (int i = 0; i < 7; ++i) std::rand();
      RgbaFrame output(scenarios[k].width, scenarios[k].height);
      filter.update(instances[k], 0.0, inputs[k][frame].data(), output.data());
      // Odd frames of the lone runs were rendered in place; the bytes are the same.
      EXPECT_EQ(output.Rgb(), alone[k][frame].Rgb()) << "instance " << k << " frame " << frame;
    }
  }
  for (f0r_instance_t instance : instances) filter.destruct(instance);
}

TEST_P(Frei0rFilter, NullsAndEmptyFramesAreHarmless) {
  filter.getPluginInfo(nullptr);
  filter.getParamInfo(nullptr, 0);
  double value = 0.5;
  filter.setParamValue(nullptr, &value, 0);
  filter.getParamValue(nullptr, &value, 0);
  filter.destruct(nullptr);
  RgbaFrame input = RgbaFrame::Random(16, 16, 2);
  RgbaFrame output = RgbaFrame::Random(16, 16, 3);
  const RgbaFrame before = output;
  filter.update(nullptr, 0.0, input.data(), output.data());

  f0r_instance_t instance = filter.construct(16, 16);
  ASSERT_NE(instance, nullptr);
  filter.setParamValue(instance, nullptr, 0);
  filter.getParamValue(instance, nullptr, 0);
  filter.update(instance, 0.0, nullptr, output.data());
  filter.update(instance, 0.0, input.data(), nullptr);
  EXPECT_EQ(output.Rgb(), before.Rgb());
  EXPECT_EQ(output.Alpha(), before.Alpha());
  filter.destruct(instance);

  // Empty frames, and a size whose frame the effects could not address: made, updated, ended.
  const unsigned sizes[][2] = {{0, 0}, {0, 64}, {64, 0}, {65536, 65536}};
  for (const auto& size : sizes) {
    f0r_instance_t sized = filter.construct(size[0], size[1]);
    ASSERT_NE(sized, nullptr) << size[0] << "x" << size[1];
    if (size[0] * size[1] == 0) filter.update(sized, 0.0, input.data(), output.data());
    filter.destruct(sized);
  }
  EXPECT_TRUE(output.GuardsIntact());
  filter.deinit();
  EXPECT_EQ(filter.init(), 1);
  EXPECT_EQ(filter.Info().num_params, ParameterCount() + 1) << "after deinit and init again";
}

RUN_FOR_EVERY_PLUGIN(Frei0rFilter);

}  // namespace
}  // namespace test
