// Tintara, an effect that exists only in the tests: it lifts every colour byte by "Lift" x 100,
// capped at 255. It shows that an effect's folder and its one build line bring it to every host.
#include <algorithm>

#include "EffectBase.h"
#include "ParameterScaling.h"
#include "PluginDescriptor.h"

namespace ff {
namespace {

class TintaraEffect : public EffectBase {
 public:
  TintaraEffect() {
    AddFloatParameter(0, "Lift", 0.3f, liftParam, "How much every colour byte is raised, up to 100",
                      Slider("Brightening"));
  }

 protected:
  void ParameterChanged(uint32_t) override {
    lift = std::clamp(ScaleParameter(liftParam, 100), 0, 100);
  }

  FFResult Render(const Frame& frame) override {
    for (int32_t y = 0; y < frame.height; ++y) {
      uint8_t* pixel = frame.Row(y);
      for (int32_t x = 0; x < frame.width; ++x, pixel += frame.pixelBytes) {
        for (int k = 0; k < 3; ++k) pixel[k] = static_cast<uint8_t>(std::min(pixel[k] + lift, 255));
      }
    }
    return FF_SUCCESS;
  }

 private:
  float liftParam;
  int32_t lift = 30;
};

const EffectRegistration<TintaraEffect> registration(
    "tNtr", "Tintara", "lift colours",
    {"Lifts every colour byte of the picture by the same amount.",
     "lift brighten",
     {{"Bold", "Lift=0.6"}, {"Showcase", "Lift=0.6"}, {"Heaviest", "Lift=1"}}});

}  // namespace
}  // namespace ff
