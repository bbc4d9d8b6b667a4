/*
 * Binds a built frei0r filter's exported functions to function pointers and wraps the parameter
 * calls hosts make. RgbaFrame is a pixel buffer padded with guard words. Every wrapper reaches the
 * filter only through the resolved pointers, so the constructor must finish before any of them is
 * used.
 */
#include "Frei0rHost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <stdexcept>

#include "SharedLibrary.h"

namespace test {

namespace {

template <class Function>
void Resolve(void* library, const char* name, Function& function) {
  // Each of the nine functions must resolve, or construction throws and no Frei0rHost exists.
  function = reinterpret_cast<Function>(host::LibrarySymbol(library, name));
  if (function == nullptr) throw std::runtime_error(std::string("the filter lacks ") + name);
}

}  // namespace

std::string Frei0rHost::FilterPath(const std::string& pluginName) {
  std::string name = pluginName;
  // A plug-in named Blur maps to FREI0R_DIR/blur followed by PLUGIN_SUFFIX.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::string(FREI0R_DIR) + "/" + name + PLUGIN_SUFFIX;
}

Frei0rHost::Frei0rHost(const std::string& pluginName)
    : library(host::OpenLibrary(FilterPath(pluginName))) {
  Resolve(library, "f0r_init", init);
  Resolve(library, "f0r_deinit", deinit);
  Resolve(library, "f0r_get_plugin_info", getPluginInfo);
  Resolve(library, "f0r_get_param_info", getParamInfo);
  Resolve(library, "f0r_construct", construct);
  Resolve(library, "f0r_destruct", destruct);
  Resolve(library, "f0r_set_param_value", setParamValue);
  Resolve(library, "f0r_get_param_value", getParamValue);
  Resolve(library, "f0r_update", update);
}

f0r_plugin_info_t Frei0rHost::Info() const {
  f0r_plugin_info_t info{};
  getPluginInfo(&info);
  return info;
}

void Frei0rHost::Set(f0r_instance_t instance, int index, double value) const {
  setParamValue(instance, &value, index);
}

double Frei0rHost::Get(f0r_instance_t instance, int index) const {
  // This value is returned unchanged when the filter writes nothing into it.
  double value = -12345.0;
  getParamValue(instance, &value, index);
  return value;
}

void Frei0rHost::SetText(f0r_instance_t instance, int index, const char* text) const {
  // String parameters are passed as a pointer to a char pointer, so the filter reads the address
  // held in this local.
  f0r_param_string value = const_cast<char*>(text);
  setParamValue(instance, &value, index);
}

std::string Frei0rHost::GetText(f0r_instance_t instance, int index) const {
  f0r_param_string value = nullptr;
  getParamValue(instance, &value, index);
  return value != nullptr ? value : "(null)";
}

RgbaFrame::RgbaFrame(int width, int height)
    : width(width), height(height), storage(Pixels() + 2 * kGuard, kGuardWord) {
  std::fill(data(), data() + Pixels(), 0u);
}

RgbaFrame RgbaFrame::Random(int width, int height, uint32_t seed) {
  RgbaFrame frame(width, height);
  std::mt19937 generator(seed);
  std::generate(frame.data(), frame.data() + frame.Pixels(), [&] { return generator(); });
  return frame;
}

std::vector<uint8_t> RgbaFrame::Rgb() const {
  std::vector<uint8_t> rgb;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data());
  for (std::size_t i = 0; i < Pixels(); ++i)
    rgb.insert(rgb.end(), bytes + i * 4, bytes + i * 4 + 3);
  return rgb;
}

std::vector<uint8_t> RgbaFrame::Alpha() const {
  std::vector<uint8_t> alpha;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data());
  for (std::size_t i = 0; i < Pixels(); ++i) alpha.push_back(bytes[i * 4 + 3]);
  return alpha;
}

bool RgbaFrame::GuardsIntact() const {
  for (std::size_t i = 0; i < kGuard; ++i) {
    if (storage[i] != kGuardWord || storage[kGuard + Pixels() + i] != kGuardWord) return false;
  }
  return true;
}

}  // namespace test
