// Every effect as a frei0r filter, driven through its f0r_* functions beside the FreeFrame build
// of the same effect: the same identity and parameters, and, for the same input, parameters and
// rand() sequence, the same colour bytes, with the input's alpha kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "EveryPlugin.h"
#include "FailingAllocation.h"
#include "Frei0rHost.h"
#include "ScriptedRand.h"
#include "TestFrame.h"

namespace test {
namespace {

class Frei0rFilter : public EveryPlugin {
 protected:
  // Both libraries loaded and initialised as hosts do at load, so that the template instances,
  // whose constructors draw random numbers in some effects, exist before any run.
  void SetUp() override {
    host.Initialise();
    filter.init();
  }

  Frei0rHost filter{GetParam()};

  int ParameterCount() const { return static_cast<int>(host.NumParameters()); }
};

// Parameter values as a host might send them: mostly within 0.0 to 1.0, some decimal values
// whose float product truncates lower than their double product (0.7 x 10), some outside.
std::vector<double> SomeValues(int count, std::mt19937& generator) {
  const double picks[] = {0.0, 0.05, 0.1, 0.3, 0.5, 0.7, 0.85, 0.9, 1.0, 1.3, -0.2};
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(generator() % 3 == 0
                         ? picks[generator() % std::size(picks)]
                         : std::uniform_real_distribution<double>(0, 1)(generator));
  }
  return values;
}

struct Scenario {
  int width;
  int height;
  uint32_t seed;
};

// The frames of the FreeFrame build for `inputs`, from rand() state `seed`.
std::vector<std::vector<uint8_t>> FreeFrameRun(const PluginHost& host, const Scenario& scenario,
                                               const std::vector<double>& values,
                                               const std::vector<RgbaFrame>& inputs,
                                               std::size_t& draws) {
  rand_script::Reset(scenario.seed);
  Instance instance(host, static_cast<uint32_t>(scenario.width),
                    static_cast<uint32_t>(scenario.height));
  for (std::size_t i = 0; i < values.size(); ++i) {
    instance.Set(static_cast<uint32_t>(i), static_cast<float>(values[i]));
  }
  std::vector<std::vector<uint8_t>> outputs;
  for (const RgbaFrame& input : inputs) {
    std::vector<uint8_t> frame = input.Rgb();
    instance.Process(frame.data());
    outputs.push_back(frame);
  }
  draws = rand_script::Calls();
  return outputs;
}

// The same through the filter; odd frames are processed in place. With `setBeforeEveryFrame` the
// host sets every parameter again before each frame, as MLT does.
std::vector<RgbaFrame> Frei0rRun(const Frei0rHost& filter, const Scenario& scenario,
                                 const std::vector<double>& values,
                                 const std::vector<RgbaFrame>& inputs, std::size_t& draws,
                                 bool setBeforeEveryFrame = false) {
  rand_script::Reset(scenario.seed);
  f0r_instance_t instance = filter.construct(static_cast<unsigned>(scenario.width),
                                             static_cast<unsigned>(scenario.height));
  EXPECT_NE(instance, nullptr);
  auto setAll = [&] {
    for (std::size_t i = 0; i < values.size(); ++i) {
      filter.Set(instance, static_cast<int>(i), values[i]);
    }
  };
  setAll();
  std::vector<RgbaFrame> outputs;
  for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
    if (setBeforeEveryFrame) setAll();
    if (frame % 2 == 0) {
      outputs.emplace_back(scenario.width, scenario.height);
      filter.update(instance, 0.04 * static_cast<double>(frame), inputs[frame].data(),
                    outputs.back().data());
    } else {
      outputs.push_back(inputs[frame]);
      filter.update(instance, 0.04 * static_cast<double>(frame), outputs.back().data(),
                    outputs.back().data());
    }
  }
  filter.destruct(instance);
  draws = rand_script::Calls();
  return outputs;
}

// Both builds on the same inputs: the filter's colour bytes must be the FreeFrame build's, its
// alpha the input's, and its draws as many.
void ExpectTheFreeFrameBuildsFrames(const PluginHost& host, const Frei0rHost& filter,
                                    const Scenario& scenario, const std::vector<double>& values,
                                    const std::vector<RgbaFrame>& inputs) {
  std::size_t freeFrameDraws = 0, frei0rDraws = 0;
  const auto expected = FreeFrameRun(host, scenario, values, inputs, freeFrameDraws);
  const auto outputs = Frei0rRun(filter, scenario, values, inputs, frei0rDraws);
  for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
    SCOPED_TRACE(testing::Message()
                 << scenario.width << "x" << scenario.height << " frame " << frame);
    EXPECT_EQ(outputs[frame].Rgb(), expected[frame]);
    EXPECT_EQ(outputs[frame].Alpha(), inputs[frame].Alpha());
    EXPECT_TRUE(outputs[frame].GuardsIntact());
  }
  EXPECT_EQ(frei0rDraws, freeFrameDraws);
}

std::vector<RgbaFrame> RandomInputs(const Scenario& scenario, int count) {
  std::vector<RgbaFrame> inputs;
  for (int i = 0; i < count; ++i) {
    inputs.push_back(RgbaFrame::Random(scenario.width, scenario.height,
                                       scenario.seed * 31 + static_cast<uint32_t>(i)));
  }
  return inputs;
}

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
  ASSERT_EQ(info.num_params, ParameterCount());

  f0r_instance_t instance = filter.construct(64, 48);
  ASSERT_NE(instance, nullptr);
  for (int index = 0; index < info.num_params; ++index) {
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
  filter.Set(instance, ParameterCount(), 0.5);
  EXPECT_EQ(filter.Get(instance, 0), 1e-320) << "indices outside the list change nothing";
  filter.destruct(instance);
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
  EXPECT_EQ(filter.Info().num_params, ParameterCount()) << "after deinit and init again";
}

TEST_P(Frei0rFilter, AFrameTheEffectCannotRenderPassesThroughUnchanged) {
  const Scenario scenario{80, 60, 4};
  std::mt19937 generator(8);
  const std::vector<double> values = SomeValues(ParameterCount(), generator);
  failing_allocation::ScratchAllocationsFail noScratch;
  ExpectTheFreeFrameBuildsFrames(host, filter, scenario, values, RandomInputs(scenario, 2));
}

RUN_FOR_EVERY_PLUGIN(Frei0rFilter);

}  // namespace
}  // namespace test
