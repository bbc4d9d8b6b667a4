// A frei0r host for tests: loads a built filter (frei0r-1/<name>.so, the plug-in's name
// lowercased) and calls it only through its exported f0r_* functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

namespace test {

class Frei0rHost {
 public:
  // The filter built from the same effect as the FreeFrame plug-in `pluginName`.
  explicit Frei0rHost(const std::string& pluginName);

  static std::string FilterPath(const std::string& pluginName);

  int (*init)();
  void (*deinit)();
  void (*getPluginInfo)(f0r_plugin_info_t*);
  void (*getParamInfo)(f0r_param_info_t*, int);
  f0r_instance_t (*construct)(unsigned int, unsigned int);
  void (*destruct)(f0r_instance_t);
  void (*setParamValue)(f0r_instance_t, f0r_param_t, int);
  void (*getParamValue)(f0r_instance_t, f0r_param_t, int);
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);

  f0r_plugin_info_t Info() const;
  void Set(f0r_instance_t instance, int index, double value) const;
  double Get(f0r_instance_t instance, int index) const;
  // A string parameter ("Seed", the last one), set and read as hosts pass strings.
  void SetText(f0r_instance_t instance, int index, const char* text) const;
  std::string GetText(f0r_instance_t instance, int index) const;

 private:
  void* library;
};

// RGBA pixels with guard words on both sides that show any write outside the frame.
class RgbaFrame {
 public:
  RgbaFrame(int width, int height);
  // Colour and alpha from a seeded generator of the test's own, never from rand().
  static RgbaFrame Random(int width, int height, uint32_t seed);

  uint32_t* data() { return storage.data() + kGuard; }
  const uint32_t* data() const { return storage.data() + kGuard; }
  std::size_t Pixels() const { return static_cast<std::size_t>(width) * height; }
  // The colour bytes as a 24-bit frame, R, G, B a pixel.
  std::vector<uint8_t> Rgb() const;
  std::vector<uint8_t> Alpha() const;
  bool GuardsIntact() const;

  int width;
  int height;

 private:
  static constexpr std::size_t kGuard = 16;
  static constexpr uint32_t kGuardWord = 0xC3C3C3C3u;
  std::vector<uint32_t> storage;
};

}  // namespace test
