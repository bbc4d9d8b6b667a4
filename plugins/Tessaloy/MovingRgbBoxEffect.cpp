// Moving RGB box: square boxes that travel diagonally and bounce off the frame's edges, their
// pixels rewritten with the bytes reordered by the box's own permutation. "Value" sets how many
// boxes, "Size" their side, "Speed" their step per frame and "col" the halved bytes.
#include <array>

#include "EffectBase.h"
#include "ParameterScaling.h"
#include "PermutedBox.h"
#include "PluginDescriptor.h"
#include "ScratchBuffer.h"

namespace ff {

namespace {

struct BoxSlot {
  int32_t started;
  int32_t centreX, centreY;
  int32_t directionX, directionY;  // +1 or -1
  int32_t permutation;
};

using BoxSlots = std::array<BoxSlot, kBoxSlotCount>;

int32_t RandomDirection(RandomSource& random) {
  return random.Next() % 2 != 0 ? 1 : -1;
}

// Moves one coordinate of a box centre by `step` along `direction` and bounces it off the range
// the box fits in: a clamp turns the direction back, two clamps leave it as it was.
int32_t MoveAndBounce(int32_t centre, int32_t& direction, int32_t step, int32_t frameSide,
                      int32_t half) {
  int32_t moved = centre + direction * step;
  if (ClampBoxCentre(moved, frameSide, half) == 1) direction = -direction;
  return moved;
}

}  // namespace

class MovingRgbBoxEffect : public EffectBase {
 public:
  MovingRgbBoxEffect() {
    AddFloatParameter(0, "Value", 0.1f, valueParam,
                      "Number of moving boxes (1.0 wraps round to none)",
                      Slider("Boxes", 0.0f, kLastBeforeWrap));
    AddFloatParameter(1, "Size", 0.32f, sizeParam, "Box side, 100 pixels per 1.0",
                      Slider("Box size"));
    AddFloatParameter(2, "Speed", 0.1f, speedParam, "Diagonal step of the boxes, 20 pixels per 1.0",
                      Slider("Box speed"));
    AddFloatParameter(3, "col", 0.1f, colParam,
                      "Byte halving: 0.8 a random order per box, 0.9 random halving, 1.0 all bytes",
                      HalvingChoice());
    for (BoxSlot& slot : *boxSlots) slot.started = 0;
  }

 protected:
  void ParameterChanged(uint32_t index) override {
    switch (index) {
      case 0:
        boxCount = BoxCountFromValue(valueParam);
        break;
      case 1:
        boxSize = AtLeast(LowByte(ScaleParameter(sizeParam, 100)), 1);
        break;
      case 2:
        boxSpeed = LowByte(ScaleParameter(speedParam, 20));
        break;
      case 3:
        halvingCode = HalvingCodeFromCol(colParam);
        break;
      default:
        break;
    }
  }

  FFResult Render(const Frame& frame) override {
    // A frame without pixels has no place for a centre: no box moves, and no number is drawn.
    if (frame.width == 0 || frame.height == 0) return FF_SUCCESS;
    const int32_t step = boxSpeed;
    const int32_t side = boxSize;
    const int32_t half = side / 2;
    ScratchBuffer buffer(RectBytes(side, side));
    if (!buffer) return FF_FAIL;
    for (int32_t i = 0; i < boxCount; ++i) {
      BoxSlot& slot = (*boxSlots)[i];
      if (slot.started == 0) {
        slot.centreX = Draw() % frame.width;
        slot.centreY = Draw() % frame.height;
        slot.directionX = RandomDirection(Random());
        slot.directionY = RandomDirection(Random());
        slot.started = 1;
        slot.permutation = Draw() % 6;
      }
      slot.centreX = MoveAndBounce(slot.centreX, slot.directionX, step, frame.width, half);
      slot.centreY = MoveAndBounce(slot.centreY, slot.directionY, step, frame.height, half);
      PermuteBoxInPlace(frame, buffer.data(), slot.centreX - half, slot.centreY - half, side,
                        slot.permutation, halvingCode, Random());
    }
    return FF_SUCCESS;
  }

 private:
  // Shared by the instances of the plug-in or the instance's own, as the host asks (Animation).
  Animation<BoxSlots> boxSlots;
  float valueParam;
  float sizeParam;
  float speedParam;
  float colParam;
  int32_t boxCount = 25;
  int32_t boxSize = 31;
  int32_t boxSpeed = 2;
  int32_t halvingCode = 1;
};

const EffectRegistration<MovingRgbBoxEffect> registration(
    "mRvD", "Tessalyn", "The box where RGB was changed moves.",
    {"Recoloured boxes travel diagonally and bounce off the edges of the picture, each with its "
     "own channel order.",
     "boxes bounce channels",
     {{"Bold", "Value=0.5,Size=0.5,Speed=0.3"},
      {"Showcase", "Value=0.5,Size=0.5,Speed=0.3"},
      {"Showcase", "Value=1,Size=0.15,col=0.5"},
      {"Heaviest", "Value=0.999,Size=1,Speed=1,col=0.9"}}});

}  // namespace ff
