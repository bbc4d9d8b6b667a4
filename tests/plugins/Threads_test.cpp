// Hosts that do not serialise their calls: two instances of one plug-in processing frames on two
// threads at once while a third thread makes and ends instances (which restarts the shared
// animation). Nothing may crash or reach outside a frame, and every frame call must succeed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Frei0rHost.h"
#include "PluginHost.h"
#include "TestFrame.h"

namespace test {
namespace {

class Threads : public ::testing::TestWithParam<std::string> {};

TEST_P(Threads, ConcurrentInstancesOfOnePlugin) {
  PluginHost host(GetParam());
  host.Initialise();
  std::atomic<int> failures{0};
  auto play = [&](int width, int height) {
    Instance instance(host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    for (uint32_t index = 0; index < host.NumParameters(); ++index) instance.Set(index, 0.6f);
    TestFrame frame = TestFrame::Random(width, height, static_cast<uint32_t>(width));
    for (int i = 0; i < 40; ++i) {
      if (instance.Process(frame.data()) != ff::FF_SUCCESS || !frame.GuardsIntact()) ++failures;
    }
  };
  std::thread wide(play, 160, 90);
  std::thread narrow(play, 48, 120);
  std::thread churn([&] {
    for (int i = 0; i < 20; ++i) host.DeInstantiate(host.Instantiate(64, 64));
  });
  wide.join();
  narrow.join();
  churn.join();
  EXPECT_EQ(failures.load(), 0);
}

// The same through the frei0r filter, as MLT drives it with several instances at once: every
// parameter set again before every frame, frames in place and not, and instances made and ended.
TEST_P(Threads, ConcurrentInstancesOfOneFrei0rFilter) {
  Frei0rHost filter(GetParam());
  ASSERT_EQ(filter.init(), 1);
  const int parameters = filter.Info().num_params - 1;  // the effect's own, then "Seed"
  std::atomic<int> failures{0};
  auto play = [&](int width, int height, bool inPlace) {
    f0r_instance_t instance =
        filter.construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (instance == nullptr) {
      ++failures;
      return;
    }
    const RgbaFrame input = RgbaFrame::Random(width, height, static_cast<uint32_t>(width));
    RgbaFrame output = input;
    for (int i = 0; i < 40; ++i) {
      for (int index = 0; index < parameters; ++index) filter.Set(instance, index, 0.6);
      filter.SetText(instance, parameters, i < 20 ? "5" : "6");
      filter.update(instance, i * 0.04, inPlace ? output.data() : input.data(), output.data());
      if (!output.GuardsIntact() || output.Alpha() != input.Alpha()) ++failures;
    }
    filter.destruct(instance);
  };
  std::thread wide(play, 160, 90, false);
  std::thread narrow(play, 48, 120, true);
  std::thread churn([&] {
    for (int i = 0; i < 20; ++i) filter.destruct(filter.construct(64, 64));
  });
  wide.join();
  narrow.join();
  churn.join();
  EXPECT_EQ(failures.load(), 0);
}

std::string PluginName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

INSTANTIATE_TEST_SUITE_P(Pack, Threads, ::testing::ValuesIn(PluginHost::AllPluginNames()),
                         PluginName);

}  // namespace
}  // namespace test
