// A frei0r filter whose effect cannot have its scratch memory: the frame passes through as the
// FreeFrame build leaves it, alpha included, and the animation goes on as there. The test
// executable makes the plug-ins' scratch allocations fail, which only the Linux suite can.
#include <gtest/gtest.h>

#include "FailingAllocation.h"
#include "Frei0rComparison.h"

namespace test {
namespace {

class Frei0rWithoutScratch : public Frei0rFilter {};

TEST_P(Frei0rWithoutScratch, AFrameTheEffectCannotRenderPassesThroughUnchanged) {
  const Scenario scenario{80, 60, 4};
  std::mt19937 generator(8);
  const std::vector<double> values = SomeValues(ParameterCount(), generator);
  failing_allocation::ScratchAllocationsFail noScratch;
  ExpectTheFreeFrameBuildsFrames(host, filter, scenario, values, RandomInputs(scenario, 2));
}

RUN_FOR_EVERY_PLUGIN(Frei0rWithoutScratch);

}  // namespace
}  // namespace test
