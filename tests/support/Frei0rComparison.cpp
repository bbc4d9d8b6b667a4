/*
 * Runs each build of one effect on the same inputs and compares their frames. FreeFrameRun seeds
 * the scripted rand(), re-initialises the plug-in and processes 24-bit copies of the inputs.
 * Frei0rRun resets the scripted rand() again before constructing the filter, so its count covers
 * only the filter. ExpectTheFreeFrameBuildsFrames runs the FreeFrame build first, then the filter,
 * and checks colour, alpha and guard words frame by frame.
 */
#include "Frei0rComparison.h"

#include <string>

#include "PluginHost.h"
#include "ScriptedRand.h"

namespace test {

// About one value in three comes from picks, which holds edge, decimal and out-of-range values;
// the rest are uniform in [0, 1). A first draw of 9 (9 % 3 == 0) takes picks[next draw % 11],
// while a first draw of 10 takes a uniform value.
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

namespace {

// The frames of the FreeFrame build for `inputs` in a process that called srand(seed) before
// it loaded the plug-in: the template instance is made again after the seed.
std::vector<std::vector<uint8_t>> FreeFrameRun(const PluginHost& host, const Scenario& scenario,
                                               const std::vector<double>& values,
                                               const std::vector<RgbaFrame>& inputs) {
  if (rand_script::CanDrawGlibcsSequence()) {
    rand_script::ResetToGlibc(scenario.seed);
  } else {
    rand_script::Reset(scenario.seed);
  }
  // Re-initialising after seeding makes the plug-in rebuild its template instance, so any rand()
  // its constructor calls draws from scenario.seed rather than from whatever state earlier tests
  // left.
  host.DeInitialise();
  host.Initialise();
  Instance instance(host, static_cast<uint32_t>(scenario.width),
                    static_cast<uint32_t>(scenario.height));
  for (std::size_t i = 0; i < values.size(); ++i) {
    instance.Set(static_cast<uint32_t>(i), static_cast<float>(values[i]));
  }
  std::vector<std::vector<uint8_t>> outputs;
  for (const RgbaFrame& input : inputs) {
    // The plug-in works on 24-bit frames in place, so each input's alpha is dropped and the
    // processed buffer itself becomes the expected frame.
    std::vector<uint8_t> frame = input.Rgb();
    instance.Process(frame.data());
    outputs.push_back(frame);
  }
  return outputs;
}

}  // namespace

std::vector<RgbaFrame> Frei0rRun(const Frei0rHost& filter, const Scenario& scenario,
                                 const std::vector<double>& values,
                                 const std::vector<RgbaFrame>& inputs, std::size_t& draws,
                                 bool setBeforeEveryFrame) {
  // Resetting before construct makes Calls() count only the rand() calls made between this
  // filter's construct and destruct.
  rand_script::Reset(scenario.seed);
  f0r_instance_t instance = filter.construct(static_cast<unsigned>(scenario.width),
                                             static_cast<unsigned>(scenario.height));
  EXPECT_NE(instance, nullptr);
  const std::string seed = std::to_string(scenario.seed);
  auto setAll = [&] {
    for (std::size_t i = 0; i < values.size(); ++i) {
      filter.Set(instance, static_cast<int>(i), values[i]);
    }
    filter.SetText(instance, static_cast<int>(values.size()), seed.c_str());
  };
  setAll();
  std::vector<RgbaFrame> outputs;
  for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
    if (setBeforeEveryFrame) setAll();
    // Even frames write into a fresh zeroed frame, while odd frames update a copy of the input in
    // place. For example, frame 3 is processed in place at time 0.12.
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

void ExpectTheFreeFrameBuildsFrames(const PluginHost& host, const Frei0rHost& filter,
                                    const Scenario& scenario, const std::vector<double>& values,
                                    const std::vector<RgbaFrame>& inputs) {
  std::size_t frei0rDraws = 0;
  const auto expected = FreeFrameRun(host, scenario, values, inputs);
  if (!rand_script::CanDrawGlibcsSequence() && rand_script::Calls() > 0) {
    GTEST_SKIP() << "the plug-in draws from the C library DLL's rand(), which cannot draw "
                    "glibc's sequence: the Linux suite compares the two builds";
  }
  const auto outputs = Frei0rRun(filter, scenario, values, inputs, frei0rDraws);
  for (std::size_t frame = 0; frame < inputs.size(); ++frame) {
    SCOPED_TRACE(testing::Message()
                 << scenario.width << "x" << scenario.height << " frame " << frame);
    EXPECT_EQ(outputs[frame].Rgb(), expected[frame]);
    EXPECT_EQ(outputs[frame].Alpha(), inputs[frame].Alpha());
    EXPECT_TRUE(outputs[frame].GuardsIntact());
  }
  EXPECT_EQ(frei0rDraws, 0u) << "the filter draws from its own generator, never from rand()";
}

std::vector<RgbaFrame> RandomInputs(const Scenario& scenario, int count) {
  std::vector<RgbaFrame> inputs;
  for (int i = 0; i < count; ++i) {
    inputs.push_back(RgbaFrame::Random(scenario.width, scenario.height,
                                       scenario.seed * 31 + static_cast<uint32_t>(i)));
  }
  return inputs;
}

}  // namespace test
