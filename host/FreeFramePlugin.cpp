/*
 * Wraps one opened plug-in library: the constructor keeps its plugMain, and every later question
 * goes through Call, which hands plugMain a code, an FFMixed input and an instance. CallNumber
 * reads answers as numbers, AddressFrom reads them as addresses with FF_FAIL as null, and
 * FixedText copies plug-in text without reading past a given size. Instances from Instantiate are
 * what SetParameter, Display, ProcessFrame and DeInstantiate take, and the library stays open
 * until the destructor.
 */
#include "FreeFramePlugin.h"

#include <cstring>
#include <stdexcept>

#include "SharedLibrary.h"

namespace host {
namespace {

// Description and about texts are C strings of the plug-in; read no further than this.
constexpr std::size_t kLongestText = 4096;
// Display texts and parameter names have no size of their own here, so they are read up to these
// many bytes.
constexpr std::size_t kLongestDisplay = 64;
constexpr std::size_t kNameField = 16;

}  // namespace

const void* AddressFrom(ff::FFMixed answer) {
  // The answer is compared as a number first, since FF_FAIL is a number and not an address.
  return ff::NumberFromMixed(answer) == ff::FF_FAIL ? nullptr : answer.PointerValue;
}

std::string FixedText(const void* field, std::size_t size) {
  if (field == nullptr) return {};
  const char* text = static_cast<const char*>(field);
  // Only the first size bytes are searched, so a 16-byte name with no zero gives all 16 bytes.
  const void* end = std::memchr(text, '\0', size);
  return std::string(
      text, end == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(end) - text));
}

float FloatFromBits(uint32_t bits) {
  float value;
  // Copies the bit pattern, which is how a float travels in a 32-bit number; bits 0x3F800000 give
  // 1.0f.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t BitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

FreeFramePlugin::FreeFramePlugin(const std::string& path) : library(OpenLibrary(path)) {
  plugMain = reinterpret_cast<ff::PlugMainFunction>(LibrarySymbol(library, "plugMain"));
  if (plugMain == nullptr) {
    // A constructor that throws runs no destructor, so the library is closed here.
    CloseLibrary(library);
    throw std::runtime_error(kNoPlugMain);
  }
}

FreeFramePlugin::~FreeFramePlugin() {
  CloseLibrary(library);
}

ff::FFMixed FreeFramePlugin::Call(uint32_t code, ff::FFMixed input,
                                  ff::FFInstanceID instance) const {
  return plugMain(code, input, instance);
}

uint32_t FreeFramePlugin::CallNumber(uint32_t code, uint32_t input,
                                     ff::FFInstanceID instance) const {
  // Wraps the number in an FFMixed and reads the answer back as a number.
  return ff::NumberFromMixed(Call(code, ff::MixedFromNumber(input), instance));
}

std::optional<PluginIdentity> FreeFramePlugin::ReadIdentity() const {
  const auto* info = static_cast<const ff::PluginInfoStruct*>(
      AddressFrom(Call(ff::FF_GETINFO, ff::MixedFromNumber(0))));
  if (info == nullptr) return std::nullopt;
  PluginIdentity identity;
  identity.apiMajor = info->APIMajorVersion;
  identity.apiMinor = info->APIMinorVersion;
  // These are fixed arrays inside the info struct, so their own size bounds the read.
  identity.uniqueId = FixedText(info->PluginUniqueID, sizeof info->PluginUniqueID);
  identity.name = FixedText(info->PluginName, sizeof info->PluginName);
  identity.pluginType = info->PluginType;
  const auto* extended = static_cast<const ff::PluginExtendedInfoStruct*>(
      AddressFrom(Call(ff::FF_GETEXTENDEDINFO, ff::MixedFromNumber(0))));
  if (extended != nullptr) {
    identity.hasExtendedInfo = true;
    identity.versionMajor = extended->PluginMajorVersion;
    identity.versionMinor = extended->PluginMinorVersion;
    // Description and About are addresses of plug-in text, bounded only by kLongestText.
    identity.description = FixedText(extended->Description, kLongestText);
    identity.about = FixedText(extended->About, kLongestText);
  }
  return identity;
}

uint32_t FreeFramePlugin::ParameterCount() const {
  const uint32_t count = CallNumber(ff::FF_GETNUMPARAMETERS, 0);
  // A failing plug-in thus reports no parameters, and ReadParameters then asks nothing.
  return count == ff::FF_FAIL ? 0 : count;
}

std::vector<ParameterInfo> FreeFramePlugin::ReadParameters(uint32_t count) const {
  std::vector<ParameterInfo> parameters;
  for (uint32_t index = 0; index < count; ++index) {
    ParameterInfo parameter{index, "", 0, 0.0f};
    parameter.name = FixedText(
        AddressFrom(Call(ff::FF_GETPARAMETERNAME, ff::MixedFromNumber(index))), kNameField);
    parameter.type = CallNumber(ff::FF_GETPARAMETERTYPE, index);
    const uint32_t defaultBits = CallNumber(ff::FF_GETPARAMETERDEFAULT, index);
    // A text parameter's default is not a float's bits, so it keeps the 0 set above.
    if (parameter.type != ff::FF_TYPE_TEXT && defaultBits != ff::FF_FAIL)
      parameter.defaultValue = FloatFromBits(defaultBits);
    parameters.push_back(parameter);
  }
  return parameters;
}

Capabilities FreeFramePlugin::ReadCapabilities() const {
  // Each capability is a separate question with the same code; answers, FF_FAIL included, are kept
  // as given.
  return {CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_16BITVIDEO),
          CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_24BITVIDEO),
          CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_32BITVIDEO),
          CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_PROCESSFRAMECOPY),
          CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_MINIMUMINPUTFRAMES),
          CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_MAXIMUMINPUTFRAMES),
          CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_COPYORINPLACE)};
}

ff::FFInstanceID FreeFramePlugin::Instantiate(uint32_t width, uint32_t height,
                                              uint32_t bitDepth) const {
  // videoInfo lives on this stack frame, so its address is valid only until Call returns.
  const ff::VideoInfoStruct videoInfo{width, height, bitDepth, 1};
  // AddressFrom gives a const pointer; the instance identifier is a plain one.
  return const_cast<void*>(AddressFrom(Call(ff::FF_INSTANTIATE, ff::MixedFromPointer(&videoInfo))));
}

void FreeFramePlugin::DeInstantiate(ff::FFInstanceID instance) const {
  // The plug-in's answer is not checked.
  CallNumber(ff::FF_DEINSTANTIATE, 0, instance);
}

bool FreeFramePlugin::SetParameter(ff::FFInstanceID instance, uint32_t index, float value) const {
  // Value-initialised, so bytes of the struct not set below are zero.
  ff::SetParameterStruct change{};
  change.ParameterNumber = index;
  change.NewParameterValue.FloatValue = value;
  return ff::NumberFromMixed(Call(ff::FF_SETPARAMETER, ff::MixedFromPointer(&change), instance)) !=
         ff::FF_FAIL;
}

std::string FreeFramePlugin::Display(ff::FFInstanceID instance, uint32_t index) const {
  return FixedText(
      AddressFrom(Call(ff::FF_GETPARAMETERDISPLAY, ff::MixedFromNumber(index), instance)),
      kLongestDisplay);
}

// pixels must hold a whole frame of the size and depth the instance was made with.
bool FreeFramePlugin::ProcessFrame(ff::FFInstanceID instance, void* pixels) const {
  return ff::NumberFromMixed(Call(ff::FF_PROCESSFRAME, ff::MixedFromPointer(pixels), instance)) !=
         ff::FF_FAIL;
}

}  // namespace host
