// The framework behind plugMain, driven with a probe effect whose constructor, destructor and
// parameter calls can be watched and made to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EffectBase.h"
#include "ParameterScaling.h"
#include "PluginDescriptor.h"

namespace ff {
namespace {

// Shared by every ProbeEffect and by the tests. The fixture resets it after each deinitialise.
struct ProbeLog {
  int constructed = 0;
  int destroyed = 0;
  bool failConstruction = false;
  bool failSetParameter = false;
  // Starts at a value no test geometry uses, so a change shows that SetParameterValue ran, and
  // which width it saw.
  uint32_t widthSeenBySetParameter = 12345;
};
ProbeLog probe;

class ProbeEffect : public EffectBase {
 public:
  ProbeEffect() {
    // The throw comes before the count, so `constructed` counts only the constructions that
    // succeeded.
    if (probe.failConstruction) throw std::runtime_error("no room");
    ++probe.constructed;
    AddFloatParameter(0, "Value", 0.5f, value, "The probe's value", Slider("Value"));
    // Defaults of 1.5 and -0.2 lie outside the unit range, and parameter 2's name is 20
    // characters. The tests below check that the range is clamped and the name is cut.
    AddFloatParameter(1, "Clamped above", 1.5f, above, "A default above the range",
                      Slider("Above"));
    AddFloatParameter(2, "Twenty characters!!!", -0.2f, below, "A default below the range",
                      Switch("Below"));
    // Index 3 takes 0.25 but is not counted among the parameters.
    AcceptSpareParameter(3, 0.25f, spare);
  }
  ~ProbeEffect() override { ++probe.destroyed; }

  bool SetParameterValue(uint32_t index, float value) override {
    // Records the width at the moment of the call. The instantiate test uses it to tell whether
    // defaults are pushed before the geometry is set.
    probe.widthSeenBySetParameter = videoInfo().frameWidth;
    // When failing, this returns false without calling the base.
    return !probe.failSetParameter && EffectBase::SetParameterValue(index, value);
  }

 private:
  float value, above, below, spare;
};

const PluginDescriptor probeDescriptor(&CreateInstance<ProbeEffect>, "probe",
                                       "ProbeWithALongerName", 1, 0, 2, 3, 0, "a probe",
                                       "about the probe");
const RegisteredEffect probeEffect("Probe", {"a probe effect", "probe", {{"Bold", "Value=1"}}},
                                   probeDescriptor);

// Sends a number and reads the number part of the answer.
uint32_t Call(uint32_t code, uint32_t number, void* instance = nullptr) {
  return NumberFromMixed(plugMain(code, MixedFromNumber(number), instance));
}

void* CallForPointer(uint32_t code, const void* pointer, void* instance = nullptr) {
  return plugMain(code, MixedFromPointer(pointer), instance).PointerValue;
}

class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deinitialising before resetting the log means a template left from an earlier test is
    // destroyed first, and its destructor's count does not reach the fresh log.
    Call(FF_DEINITIALISE, 0);
    probe = ProbeLog{};
  }
  void TearDown() override { Call(FF_DEINITIALISE, 0); }
};

TEST_F(Framework, DescriptorCopiesItsTextsIntoFixedFields) {
  const auto* info = static_cast<const PluginInfoStruct*>(CallForPointer(FF_GETINFO, nullptr));
  ASSERT_NE(info, nullptr);
  // The identifier keeps only its first 4 characters.
  EXPECT_EQ(std::memcmp(info->PluginUniqueID, "prob", 4), 0);
  EXPECT_EQ(std::memcmp(info->PluginName, "ProbeWithALonger", 16), 0)
      << "16 characters, no terminator";
  const auto* extended =
      static_cast<const PluginExtendedInfoStruct*>(CallForPointer(FF_GETEXTENDEDINFO, nullptr));
  EXPECT_EQ(extended->PluginMajorVersion, 2u);
  EXPECT_EQ(extended->PluginMinorVersion, 3u);
  EXPECT_STREQ(extended->Description, "a probe");
  EXPECT_STREQ(extended->About, "about the probe");
  EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(Framework, ParameterRegistrationClampsDefaultsAndFillsNames) {
  // Parameter 3 is accepted but not counted, so 3, not 4.
  EXPECT_EQ(Call(FF_GETNUMPARAMETERS, 0), 3u) << "the spare index is accepted, not registered";
  EXPECT_EQ(probe.constructed, 1);
  const struct {
    uint32_t index;
    float expectedDefault;
  } defaults[] = {{0, 0.5f}, {1, 1.0f}, {2, 0.0f}};
  for (const auto& d : defaults) {
    float value;
    const uint32_t bits = Call(FF_GETPARAMETERDEFAULT, d.index);
    // The default comes back as the float's bit pattern in a uint32_t, and memcpy reinterprets it.
    std::memcpy(&value, &bits, sizeof value);
    EXPECT_EQ(value, d.expectedDefault) << "parameter " << d.index;
  }
  // A null pointer argument reads as parameter 0, as the expected "Value" shows.
  const char* value = static_cast<const char*>(CallForPointer(FF_GETPARAMETERNAME, nullptr));
  ASSERT_NE(value, nullptr);
  const char expectedValue[16] = {'V', 'a', 'l', 'u', 'e'};
  // All 16 bytes are compared, so the name field must be zero-filled after the name.
  EXPECT_EQ(std::memcmp(value, expectedValue, 16), 0);
  const char* longName = static_cast<const char*>(
      plugMain(FF_GETPARAMETERNAME, MixedFromNumber(2), nullptr).PointerValue);
  EXPECT_EQ(std::memcmp(longName, "Twenty character", 16), 0);
}

// An effect that registers what a test gives it.
class Registering : public EffectBase {
 public:
  void Add(uint32_t index, const char* name, float defaultValue) {
    // Each float gets its own allocation, so the reference handed to AddFloatParameter stays valid
    // when the vector grows.
    fields.push_back(std::make_unique<float>());
    AddFloatParameter(index, name, defaultValue, *fields.back(), "explained", Slider(name));
  }

 private:
  std::vector<std::unique_ptr<float>> fields;
};

TEST(EffectBase, DefaultsOfEveryKindAreClampedIntoTheUnitRange) {
  Registering effect;
  const float inputs[] = {1.5f,
                          -0.2f,
                          std::nanf(""),
                          0.3f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  // NaN is stored as 0, and the infinities are clamped to 1 and 0.
  const float stored[] = {1.0f, 0.0f, 0.0f, 0.3f, 1.0f, 0.0f};
  for (uint32_t i = 0; i < 6; ++i) {
    effect.Add(i, "p", inputs[i]);
    ASSERT_NE(effect.FindParameter(i), nullptr);
    EXPECT_EQ(effect.FindParameter(i)->defaultValue, stored[i]) << "input " << inputs[i];
    EXPECT_EQ(effect.ParameterValue(i), stored[i]) << "the value starts at the default";
  }
}

TEST(EffectBase, LookupsFindTheFirstEntryOfAnIndex) {
  Registering effect;
  effect.Add(7, "first", 0.25f);
  effect.Add(7, "second", 0.75f);
  // Both duplicates are counted, but every lookup by index returns the first one.
  EXPECT_EQ(effect.parameterCount(), 2);
  ASSERT_NE(effect.FindParameter(7), nullptr);
  EXPECT_STREQ(effect.FindParameter(7)->name.data(), "first");
  EXPECT_EQ(effect.FindParameter(7)->defaultValue, 0.25f);
  EXPECT_EQ(effect.FindParameter(8), nullptr);
  EXPECT_FALSE(effect.ParameterValue(8).has_value());
  EXPECT_FALSE(effect.SetParameterValue(8, 0.5f));
  EXPECT_TRUE(effect.SetParameterValue(7, 0.5f));
  EXPECT_EQ(effect.ParameterValue(7), 0.5f);
}

TEST(PluginBase, CapabilityAnswersFollowTheFields) {
  PluginBase base;
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_24BITVIDEO), 1u) << "the constructor's mask is 24-bit";
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_MINIMUMINPUTFRAMES), 0u);
  const struct {
    uint32_t preference, answer;
  } preferences[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {0, 0}, {6, 1}, {12, 2}, {16, 0}};
  for (const auto& p : preferences) {
    base.SetCopyPreference(p.preference);
    EXPECT_EQ(base.CapabilityAnswer(FF_CAP_COPYORINPLACE), p.answer)
        << "preference " << p.preference;
  }
  // Mask 5 has bits 0 and 2 set, so 16-bit and 32-bit video are accepted and 24-bit is not.
  base.SetBitDepthMask(5);
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_16BITVIDEO), 1u);
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_24BITVIDEO), 0u);
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_32BITVIDEO), 1u);
  base.SetMinimumInputs(-3);
  base.SetMaximumInputs(-1);
  // Negative input counts read as 0.
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_MINIMUMINPUTFRAMES), 0u);
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_MAXIMUMINPUTFRAMES), 0u);
  base.EnableProcessFrameCopy(7);
  EXPECT_EQ(base.CapabilityAnswer(FF_CAP_PROCESSFRAMECOPY), 1u);
}

TEST_F(Framework, InitialiseMakesOneTemplateAndDeInitialiseEndsIt) {
  // Deinitialising with no template still succeeds.
  EXPECT_EQ(Call(FF_DEINITIALISE, 0), FF_SUCCESS) << "no template yet";
  EXPECT_EQ(Call(FF_INITIALISE, 0), FF_SUCCESS);
  // A second initialise reuses the existing template.
  EXPECT_EQ(Call(FF_INITIALISE, 0), FF_SUCCESS);
  EXPECT_EQ(probe.constructed, 1);
  EXPECT_EQ(Call(FF_DEINITIALISE, 0), FF_SUCCESS);
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_EQ(Call(FF_GETPARAMETERTYPE, 0), FF_TYPE_STANDARD);
  EXPECT_EQ(probe.constructed, 2) << "a query after deInitialise makes a new template";
}

TEST_F(Framework, InstantiatePushesDefaultsBeforeTheGeometry) {
  const VideoInfoStruct info{320, 240, FF_DEPTH_24, 1};
  void* instance = CallForPointer(FF_INSTANTIATE, &info);
  ASSERT_NE(reinterpret_cast<uintptr_t>(instance), FF_FAIL);
  // A width of 0 shows the defaults were pushed before the 320-pixel geometry was stored.
  EXPECT_EQ(probe.widthSeenBySetParameter, 0u);
  const auto* effect = static_cast<EffectBase*>(instance);
  EXPECT_EQ(effect->videoInfo().frameWidth, 320u);
  // 0x3E800000 is the IEEE-754 bit pattern of 0.25f.
  EXPECT_EQ(Call(FF_GETPARAMETER, 3, instance), 0x3E800000u) << "the spare index keeps 0.25";
  EXPECT_EQ(Call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);

  // Without geometry, width and height are 0 while bit depth and orientation are 1.
  void* bare = CallForPointer(FF_INSTANTIATE, nullptr);
  const VideoInfoStruct& geometry = static_cast<EffectBase*>(bare)->videoInfo();
  EXPECT_EQ(geometry.frameWidth, 0u);
  EXPECT_EQ(geometry.frameHeight, 0u);
  EXPECT_EQ(geometry.bitDepth, 1u);
  EXPECT_EQ(geometry.orientation, 1u);
  Call(FF_DEINSTANTIATE, 0, bare);
}

TEST_F(Framework, AFailedDefaultPushDiscardsTheNewInstance) {
  Call(FF_INITIALISE, 0);
  probe.failSetParameter = true;
  const VideoInfoStruct info{8, 8, FF_DEPTH_24, 1};
  // The number 0 goes in as a null geometry pointer.
  EXPECT_EQ(Call(FF_INSTANTIATE, 0) /* null geometry */, FF_FAIL);
  EXPECT_EQ(NumberFromMixed(plugMain(FF_INSTANTIATE, MixedFromPointer(&info), nullptr)), FF_FAIL);
  // One construction is the template from initialise, which is still alive.
  EXPECT_EQ(probe.constructed - 1, probe.destroyed) << "the refused instances are released";
}

TEST_F(Framework, AFactoryThatCannotAllocateFailsEveryTemplateQuery) {
  probe.failConstruction = true;
  EXPECT_EQ(Call(FF_INITIALISE, 0), FF_FAIL);
  EXPECT_EQ(Call(FF_GETNUMPARAMETERS, 0), FF_FAIL);
  EXPECT_EQ(CallForPointer(FF_GETPARAMETERNAME, nullptr), nullptr);
  EXPECT_EQ(Call(FF_GETPARAMETERDEFAULT, 0), FF_FAIL);
  EXPECT_EQ(Call(FF_GETPARAMETERTYPE, 0), FF_FAIL);
  EXPECT_EQ(Call(FF_GETPLUGINCAPS, 1), FF_FAIL);
  EXPECT_EQ(Call(FF_INSTANTIATE, 0), FF_FAIL);
  // After failing, the template is not stuck: a working factory initialises again.
  probe.failConstruction = false;
  EXPECT_EQ(Call(FF_INITIALISE, 0), FF_SUCCESS);
}

TEST_F(Framework, DisplayTextsShareOneBuffer) {
  void* a = CallForPointer(FF_INSTANTIATE, nullptr);
  void* b = CallForPointer(FF_INSTANTIATE, nullptr);
  const struct {
    float value;
    const char* text;
  } displays[] = {
      {0.5f, "0.500000"},
      {0.01f, "0.010000"},
      {1.0f, "1.000000"},
      {-2.5f, "-2.500000"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.000000"}};
  for (const auto& d : displays) {
    SetParameterStruct parameter{};
    parameter.ParameterNumber = 0;
    parameter.NewParameterValue.FloatValue = d.value;
    ASSERT_EQ(NumberFromMixed(plugMain(FF_SETPARAMETER, MixedFromPointer(&parameter), a)),
              FF_SUCCESS);
    EXPECT_STREQ(static_cast<const char*>(
                     plugMain(FF_GETPARAMETERDISPLAY, MixedFromNumber(0), a).PointerValue),
                 d.text);
  }
  const char* textOfA = static_cast<const char*>(
      plugMain(FF_GETPARAMETERDISPLAY, MixedFromNumber(0), a).PointerValue);
  // B's parameter 0 still holds its 0.5 default. Its text overwrites A's last text, the maximum
  // float, in the one shared buffer.
  plugMain(FF_GETPARAMETERDISPLAY, MixedFromNumber(0), b);
  EXPECT_STREQ(textOfA, "0.500000") << "B's text now stands in the shared buffer";

  SetParameterStruct nan{};
  // All-ones bits make a NaN whose pattern equals FF_FAIL as a number.
  nan.NewParameterValue.UIntValue = 0xFFFFFFFFu;
  plugMain(FF_SETPARAMETER, MixedFromPointer(&nan), a);
  EXPECT_EQ(plugMain(FF_GETPARAMETERDISPLAY, MixedFromNumber(0), a).PointerValue, nullptr)
      << "a stored pattern equal to FF_FAIL reads as a failed lookup";
  Call(FF_DEINSTANTIATE, 0, a);
  Call(FF_DEINSTANTIATE, 0, b);
}

TEST(ParameterScaling, ExactProductsAndSaturation) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    double factor;
    int32_t expected;
  } cases[] = {{0.7f, 50, 34},          {0.01f, 100, 0},
               {0.01f, 1000, 9},        {0.32f, 100, 31},
               {0.2f, 640, 128},        {0.26f, 15, 3},
               {-0.55f, 10, -5},        {1.0f, 256, 256},
               {std::nanf(""), 100, 0}, {inf, 10, INT32_MAX},
               {-inf, 10, INT32_MIN},   {1e10f, 1, INT32_MAX},
               {-1e10f, 1, INT32_MIN},  {2147483520.0f, 1, 2147483520}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleParameter(c.value, c.factor), c.expected) << c.value << " x " << c.factor;
  }
  // LowByte keeps the low 8 bits, and AtLeast raises a value to the given floor.
  EXPECT_EQ(LowByte(256), 0);
  EXPECT_EQ(LowByte(INT32_MAX), 255);
  EXPECT_EQ(AtLeast(0, 1), 1);
  EXPECT_EQ(AtLeast(7, 1), 7);
}

}  // namespace
}  // namespace ff
