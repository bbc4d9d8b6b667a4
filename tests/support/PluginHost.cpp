/*
 * Drives a FreeFrame plug-in through a single Call into its plugMain, shaping inputs the way
 * careless 64-bit hosts do. Numeric inputs go through NumberWithGarbage, and numeric results go
 * through NumericResult, which flags any bits above the low 32. Calls that return pointers skip
 * that check. Instance pairs Instantiate with DeInstantiate, and a fresh-copy host deletes its
 * temporary file only after its plug-in object is gone.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "SharedLibrary.h"

namespace test {

namespace {

// What a careless host leaves in the half of a word that FreeFrame 1.0 does not define.
uint64_t Garbage() {
  // Pointers of four bytes have no upper half, so 32-bit builds add nothing.
  return sizeof(void*) > 4 ? 0x00007fa4u : 0;
}

FFMixed NumberWithGarbage(uint32_t number) {
  FFMixed mixed;
  // The number fills the low 32 bits and Garbage() the upper ones: an argument of 5 gives a word
  // whose low 32 bits read 5.
  mixed.PointerValue = reinterpret_cast<void*>(
      static_cast<uintptr_t>((Garbage() << 16 << 16) | static_cast<uint64_t>(number)));
  return mixed;
}

}  // namespace

std::string PluginHost::PluginPath(const std::string& name) {
  return std::string(PLUGIN_DIR) + "/" + name + PLUGIN_SUFFIX;
}

std::vector<std::string> PluginHost::AllPluginNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PLUGIN_DIR)) {
    if (entry.path().extension() == PLUGIN_SUFFIX) names.push_back(entry.path().stem().string());
  }
  // directory_iterator yields entries in no set order; sorting keeps the parameterised test list
  // stable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

PluginHost::PluginHost(const std::string& name, bool freshCopy) {
  std::string path = PluginPath(name);
  if (freshCopy) {
    // The counter and the process id give each copy its own file name, so copies made within one
    // process or by processes running at once do not collide.
    static int copies = 0;
    copyPath = (std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(host::CurrentProcessId()) + "-" +
                 std::to_string(++copies) + PLUGIN_SUFFIX))
                   .string();
    std::filesystem::copy_file(path, copyPath, std::filesystem::copy_options::overwrite_existing);
    path = copyPath;
  } else {
    // The shared plug-in stays loaded for the whole test process, as in one host application:
    // its process-wide state carries from one host object to the next.
    host::OpenLibrary(path);
  }
  try {
    plugin = std::make_unique<host::FreeFramePlugin>(path);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot load " + path + ": " + error.what());
  }
}

PluginHost::~PluginHost() {
  // The plug-in object is destroyed before the copy's file is removed.
  plugin.reset();
  if (!copyPath.empty()) std::filesystem::remove(copyPath);
}

FFMixed PluginHost::Call(uint32_t code, FFMixed input, void* instance) const {
  return plugin->Call(code, input, instance);
}

uint32_t PluginHost::CallNumber(uint32_t code, uint32_t number, void* instance) const {
  return NumericResult(code, Call(code, NumberWithGarbage(number), instance));
}

uint32_t PluginHost::CallPointer(uint32_t code, const void* pointer, void* instance) const {
  return NumericResult(code, Call(code, ff::MixedFromPointer(pointer), instance));
}

uint32_t PluginHost::NumericResult(uint32_t code, FFMixed result) {
  const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(result.PointerValue));
  // This is EXPECT, not ASSERT, so the low 32 bits are still returned after a failure and the
  // calling test carries on.
  EXPECT_EQ(word >> 16 >> 16, 0u) << "numeric result of code " << code
                                  << " has bits set above the low 32";
  return static_cast<uint32_t>(word);
}

const ff::PluginInfoStruct* PluginHost::Info() const {
  return static_cast<const ff::PluginInfoStruct*>(
      Call(ff::FF_GETINFO, NumberWithGarbage(0)).PointerValue);
}

const ff::PluginExtendedInfoStruct* PluginHost::ExtendedInfo() const {
  return static_cast<const ff::PluginExtendedInfoStruct*>(
      Call(ff::FF_GETEXTENDEDINFO, NumberWithGarbage(0)).PointerValue);
}

const char* PluginHost::ParameterNameField(uint32_t index) const {
  return static_cast<const char*>(
      Call(ff::FF_GETPARAMETERNAME, NumberWithGarbage(index)).PointerValue);
}

std::string PluginHost::ParameterName(uint32_t index) const {
  const char* field = ParameterNameField(index);
  if (field == nullptr) return {};
  // strnlen stops at 16 even when the field holds no zero byte, so reading never passes the field.
  return std::string(field, strnlen(field, 16));
}

uint32_t PluginHost::ParameterDefaultBits(uint32_t index) const {
  return CallNumber(ff::FF_GETPARAMETERDEFAULT, index);
}

void* PluginHost::InstantiateWith(const ff::VideoInfoStruct* info) const {
  const FFMixed result = Call(ff::FF_INSTANTIATE, ff::MixedFromPointer(info));
  // Instantiate reports failure with FF_FAIL in place of a pointer; mapping it to null lets
  // callers test a single value.
  if (reinterpret_cast<uintptr_t>(result.PointerValue) == ff::FF_FAIL) return nullptr;
  return result.PointerValue;
}

void* PluginHost::Instantiate(uint32_t width, uint32_t height, uint32_t bitDepth) const {
  const ff::VideoInfoStruct info{width, height, bitDepth, 1};
  return InstantiateWith(&info);
}

uint32_t PluginHost::SetParameterBits(void* instance, uint32_t index, uint32_t bits) const {
  ff::SetParameterStruct parameter;
  // Filling the struct with a non-zero pattern first leaves that pattern in every byte the two
  // assignments below do not cover, padding included.
  std::memset(&parameter, 0xA5, sizeof parameter);
  parameter.ParameterNumber = index;
  parameter.NewParameterValue.UIntValue = bits;
  return CallPointer(ff::FF_SETPARAMETER, &parameter, instance);
}

uint32_t PluginHost::SetParameter(void* instance, uint32_t index, float value) const {
  return SetParameterBits(instance, index, BitsFromFloat(value));
}

float PluginHost::GetParameter(void* instance, uint32_t index) const {
  return FloatFromBits(GetParameterBits(instance, index));
}

const char* PluginHost::ParameterDisplay(void* instance, uint32_t index) const {
  return static_cast<const char*>(
      Call(ff::FF_GETPARAMETERDISPLAY, NumberWithGarbage(index), instance).PointerValue);
}

Instance::Instance(const PluginHost& host, uint32_t width, uint32_t height, uint32_t bitDepth)
    : host(host), id_(host.Instantiate(width, height, bitDepth)) {
  // Throwing here means a constructed Instance always holds a non-null id. The host must outlive
  // the Instance, since only a reference to it is kept.
  if (id_ == nullptr) throw std::runtime_error("instantiate failed");
}

Instance::~Instance() {
  host.DeInstantiate(id_);
}

}  // namespace test
