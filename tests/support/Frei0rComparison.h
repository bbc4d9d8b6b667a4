// Runs of the two builds of one effect side by side, for the tests of the frei0r filters: the
// FreeFrame plug-in through plugMain and the frei0r filter through its f0r_* functions, on the
// same RGBA frames and parameters. The plug-in draws glibc's rand() sequence from a seed, the
// filter its own generator given the same seed as "Seed".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "EveryPlugin.h"
#include "Frei0rHost.h"

namespace test {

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
std::vector<double> SomeValues(int count, std::mt19937& generator);

struct Scenario {
  int width;
  int height;
  uint32_t seed;
};

std::vector<RgbaFrame> RandomInputs(const Scenario& scenario, int count);

// The frames of the filter with "Seed" set to the scenario's seed after the effect's own
// parameters; odd frames are processed in place. With `setBeforeEveryFrame` the host sets every
// parameter again before each frame, as MLT does. `draws` counts the process's rand() calls in
// the run, which the filter should not make.
std::vector<RgbaFrame> Frei0rRun(const Frei0rHost& filter, const Scenario& scenario,
                                 const std::vector<double>& values,
                                 const std::vector<RgbaFrame>& inputs, std::size_t& draws,
                                 bool setBeforeEveryFrame = false);

// Both builds on the same inputs: the filter's colour bytes must be the FreeFrame build's after
// srand(seed) before load, its alpha the input's, and the filter must draw nothing from rand().
void ExpectTheFreeFrameBuildsFrames(const PluginHost& host, const Frei0rHost& filter,
                                    const Scenario& scenario, const std::vector<double>& values,
                                    const std::vector<RgbaFrame>& inputs);

}  // namespace test
