// How long each plug-in takes per frame, driven through plugMain as a host drives it, on a test
// card at 1920 x 1080 and 3840 x 2160, with its defaults and with its most expensive parameters.
// The unit is a memcpy of one frame of the same size, measured in the same run; for effects that
// draw random numbers the bench also counts the draws per frame and prices them at the measured
// cost of one rand() call, the floor under which no implementation of those draws can go.
// The frei0r filters are timed as ffmpeg drives them, RGBA frames from one buffer into another,
// against a memcpy of one RGBA frame, with the same settings: they draw the same numbers from
// generators of their own instead of rand(), so beside the plug-ins they show what that costs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreeFrame.h"
#include "FreeFramePlugin.h"
#include "PluginRegistry.h"
#include "SharedLibrary.h"
#include "TestCard.h"

extern "C" {
#include <frei0r.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using PlugMain = ff::FFMixed (*)(uint32_t, ff::FFMixed, ff::FFInstanceID);
using RandFunction = int (*)();

uint64_t randCalls = 0;

RandFunction LibraryRand() {
  static const auto libraryRand = reinterpret_cast<RandFunction>(dlsym(RTLD_NEXT, "rand"));
  return libraryRand;
}

}  // namespace

// The plug-ins' rand() calls arrive here, are counted and answered by the C library.
extern "C" int rand(void) noexcept {
  ++randCalls;
  return LibraryRand()();
}

namespace {

struct Setting {
  std::string label;
  std::map<std::string, float> values;  // by parameter name; the rest keep their defaults
};

// The most expensive values within 0.0 to 1.0 of each plug-in, as its effect declares them (its
// "Heaviest" setting), by plug-in name.
std::map<std::string, std::map<std::string, float>> MostExpensive() {
  std::map<std::string, std::map<std::string, float>> settings;
  for (const ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
    const char* heaviest = effect->Setting("Heaviest");
    if (heaviest == nullptr) continue;
    std::map<std::string, float>& values = settings[effect->Name()];
    for (const ff::SettingValue& setting : ff::ParseSetting(heaviest)) {
      values[setting.name] = setting.value;
    }
  }
  return settings;
}

// The median of 30 back-to-back copies of one frame between two buffers.
double SecondsPerMemcpy(std::size_t bytes) {
  std::vector<uint8_t> source(bytes, 1), target(bytes, 2);
  std::vector<double> samples;
  for (int i = 0; i < 30; ++i) {
    const auto start = Clock::now();
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::ClobberMemory();
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    source[i] = target[bytes - 1 - i];
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The cost of one rand() call as a plug-in makes it: through the counting rand() above.
double SecondsPerRand() {
  static int (*volatile const pluginsRand)() = &rand;
  const int calls = 2000000;
  int sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) sink ^= pluginsRand();
  benchmark::DoNotOptimize(sink);
  return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

// A plug-in with the indices of its parameters by name.
struct BenchedPlugin {
  explicit BenchedPlugin(const std::string& path) : plugin(path) {
    for (const host::ParameterInfo& parameter : plugin.ReadParameters(plugin.ParameterCount()))
      indexOf[parameter.name] = parameter.index;
  }

  host::FreeFramePlugin plugin;
  std::map<std::string, uint32_t> indexOf;
};

// The memcpy unit and the price of one rand() call are measured just before each benchmark, so
// that a machine that speeds up or slows down between benchmarks moves both sides of the ratios.
void RunPlugin(benchmark::State& state, const BenchedPlugin* benched, const Setting& setting,
               int width, int height) {
  const host::FreeFramePlugin& plugin = benched->plugin;
  const std::vector<uint8_t> card =
      testcard::DrawRgb(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  std::vector<uint8_t> frame = card;
  void* instance = plugin.Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (instance == nullptr) state.SkipWithError("instantiate failed");
  for (const auto& value : setting.values) {
    const auto index = benched->indexOf.find(value.first);
    if (index == benched->indexOf.end() ||
        !plugin.SetParameter(instance, index->second, value.second))
      state.SkipWithError(("no parameter " + value.first).c_str());
  }

  const double memcpySeconds = SecondsPerMemcpy(frame.size());
  const double randSeconds = SecondsPerRand();
  double seconds = 0;
  uint64_t draws = 0;
  for (auto _ : state) {
    std::memcpy(frame.data(), card.data(), frame.size());
    const uint64_t drawsBefore = randCalls;
    const auto start = Clock::now();
    const bool processed = plugin.ProcessFrame(instance, frame.data());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!processed) state.SkipWithError("processFrame failed");
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    draws += randCalls - drawsBefore;
  }
  plugin.DeInstantiate(instance);

  const double frames = static_cast<double>(state.iterations());
  state.counters["ms"] = 1000 * seconds / frames;
  state.counters["memcpy_ms"] = 1000 * memcpySeconds;
  state.counters["x_memcpy"] = seconds / frames / memcpySeconds;
  state.counters["rand_per_frame"] = static_cast<double>(draws) / frames;
  state.counters["rand_floor_ms"] = 1000 * randSeconds * static_cast<double>(draws) / frames;
}

class LoadedFilter {
 public:
  explicit LoadedFilter(const std::string& path) : library(host::OpenLibrary(path)) {
    init = reinterpret_cast<decltype(init)>(Symbol("f0r_init"));
    construct = reinterpret_cast<decltype(construct)>(Symbol("f0r_construct"));
    destruct = reinterpret_cast<decltype(destruct)>(Symbol("f0r_destruct"));
    update = reinterpret_cast<decltype(update)>(Symbol("f0r_update"));
    getParamInfo = reinterpret_cast<decltype(getParamInfo)>(Symbol("f0r_get_param_info"));
    setParamValue = reinterpret_cast<decltype(setParamValue)>(Symbol("f0r_set_param_value"));
    init();
  }

  // Sets the setting's values by parameter name; the rest keep their defaults.
  void Apply(f0r_instance_t instance, const Setting& setting) const {
    for (int index = 0;; ++index) {
      f0r_param_info_t info{};
      getParamInfo(&info, index);
      if (info.name == nullptr) return;
      const auto value = setting.values.find(info.name);
      if (value == setting.values.end() || info.type != F0R_PARAM_DOUBLE) continue;
      double number = value->second;
      setParamValue(instance, &number, index);
    }
  }

  int (*init)() = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
  void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
  void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;

 private:
  void* Symbol(const char* name) const {
    void* symbol = host::LibrarySymbol(library, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("a filter without ") + name);
    return symbol;
  }

  void* library = nullptr;
};

// A filter with a setting; the test card's colour in RGBA with an alpha gradient.
void RunFilter(benchmark::State& state, const LoadedFilter* filter, const Setting& setting,
               int width, int height) {
  const std::vector<uint8_t> card =
      testcard::DrawRgb(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  std::vector<uint32_t> input(pixels), output(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t rgba[4] = {card[i * 3], card[i * 3 + 1], card[i * 3 + 2],
                             static_cast<uint8_t>(i % 256)};
    std::memcpy(&input[i], rgba, 4);
  }
  f0r_instance_t instance =
      filter->construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (instance == nullptr) state.SkipWithError("f0r_construct failed");
  filter->Apply(instance, setting);

  const double memcpySeconds = SecondsPerMemcpy(pixels * 4);
  double seconds = 0;
  double time = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    filter->update(instance, time, input.data(), output.data());
    benchmark::ClobberMemory();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    time += 0.04;
  }
  filter->destruct(instance);

  const double frames = static_cast<double>(state.iterations());
  state.counters["ms"] = 1000 * seconds / frames;
  state.counters["memcpy_ms"] = 1000 * memcpySeconds;
  state.counters["x_memcpy"] = seconds / frames / memcpySeconds;
}

std::vector<std::filesystem::path> LibrariesIn(const char* folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".so") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);

  struct Size {
    int width, height;
    const char* label;
  };
  const std::vector<Size> sizes = {{1920, 1080, "1080p"}, {3840, 2160, "2160p"}};
  for (const Size& size : sizes) {
    const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * 3;
    benchmark::RegisterBenchmark(
        (std::string("memcpy/") + size.label).c_str(),
        [bytes](benchmark::State& state) {
          std::vector<uint8_t> source(bytes, 1), target(bytes, 2);
          for (auto _ : state) {
            const auto start = Clock::now();
            std::memcpy(target.data(), source.data(), bytes);
            benchmark::ClobberMemory();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
          }
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }

  // The settings each plug-in and filter is timed with.
  const auto mostExpensive = MostExpensive();
  auto settingsOf = [&mostExpensive](const std::string& name) {
    std::vector<Setting> settings = {{"defaults", {}}};
    const auto expensive = mostExpensive.find(name);
    if (expensive != mostExpensive.end()) settings.push_back({"most_expensive", expensive->second});
    return settings;
  };
  std::vector<std::unique_ptr<BenchedPlugin>> plugins;
  for (const auto& path : LibrariesIn(PLUGIN_DIR)) {
    plugins.push_back(std::make_unique<BenchedPlugin>(path.string()));
    const BenchedPlugin* plugin = plugins.back().get();
    const std::string name = path.stem().string();
    const std::vector<Setting> settings = settingsOf(name);
    for (const Size& size : sizes) {
      for (const Setting& setting : settings) {
        benchmark::RegisterBenchmark((name + "/" + setting.label + "/" + size.label).c_str(),
                                     [=](benchmark::State& state) {
                                       RunPlugin(state, plugin, setting, size.width, size.height);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  std::vector<std::unique_ptr<LoadedFilter>> filters;
  for (const auto& path : LibrariesIn(FREI0R_DIR)) {
    filters.push_back(std::make_unique<LoadedFilter>(path.string()));
    const LoadedFilter* filter = filters.back().get();
    // The filter of plug-in "Zinva" is zinva.so.
    std::string name = path.stem().string();
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    for (const Size& size : sizes) {
      for (const Setting& setting : settingsOf(name)) {
        benchmark::RegisterBenchmark(
            ("frei0r/" + path.stem().string() + "/" + setting.label + "/" + size.label).c_str(),
            [=](benchmark::State& state) {
              RunFilter(state, filter, setting, size.width, size.height);
            })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
