// What an OBS filter of the pack adds to a 1920 x 1080 frame, in libobs with its OpenGL renderer
// (Mesa's software rasteriser on a machine without a GPU), and where that time goes:
//   Frame/<effect>  one draw of a 1080p picture through the filter and its read-back, once per
//                   video tick as OBS draws it; Frame/none is the same picture without a filter,
//                   so the difference is what the filter adds, and Frame/ColorCorrection the same
//                   with OBS's own Color Correction filter, a shader pass on the GPU, beside it;
//   ReadBack        the filter's read-back of a frame: staging the rendered texture, mapping the
//                   surface and copying the rows out;
//   Upload          the filter's upload of a processed frame into its dynamic texture;
//   Effect/<effect> the effect's own work on the frame (the same call the frei0r filters make).
// The graphics work is timed on OBS's graphics thread with a steady clock (manual time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ObsSession.h"
#include "PluginRegistry.h"
#include "RgbaFilter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace obs_session;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

PictureSource* picture = nullptr;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One frame drawn with the filter of that id on the picture, or with none for an empty id.
void DrawnFrame(benchmark::State& state, const std::string& filterId) {
  obs_source_t* filter = nullptr;
  if (!filterId.empty()) {
    filter = obs_source_create(filterId.c_str(), "filter", nullptr, nullptr);
    if (filter == nullptr) {
      state.SkipWithError(("OBS has no filter " + filterId).c_str());
      return;
    }
    obs_source_filter_add(picture->source, filter);
  }
  // The first frames set up the filter's textures and fill its ring of stage surfaces.
  for (int frame = 0; frame < 3; ++frame) AfterTick([] { Draw(picture->source); });
  for (auto _ : state) {
    double seconds = 0.0;
    AfterTick([&] {
      const Clock::time_point start = Clock::now();
      benchmark::DoNotOptimize(Draw(picture->source));
      seconds = SecondsSince(start);
    });
    state.SetIterationTime(seconds);
  }
  if (filter != nullptr) {
    obs_source_filter_remove(picture->source, filter);
    obs_source_release(filter);
  }
}

// The filter's read-back: the picture drawn into a texture once, then staged, mapped and copied.
void ReadBack(benchmark::State& state) {
  std::vector<uint32_t> pixels(std::size_t{kWidth} * kHeight);
  gs_texrender_t* texture = nullptr;
  gs_stagesurf_t* surface = nullptr;
  AfterTick([&] {
    texture = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    surface = gs_stagesurface_create(kWidth, kHeight, GS_RGBA);
    if (gs_texrender_begin(texture, kWidth, kHeight)) {
      gs_ortho(0.0f, kWidth, 0.0f, kHeight, -100.0f, 100.0f);
      obs_source_video_render(picture->source);
      gs_texrender_end(texture);
    }
  });
  for (auto _ : state) {
    double seconds = 0.0;
    AfterTick([&] {
      const Clock::time_point start = Clock::now();
      gs_stage_texture(surface, gs_texrender_get_texture(texture));
      uint8_t* data = nullptr;
      uint32_t lineBytes = 0;
      if (gs_stagesurface_map(surface, &data, &lineBytes)) {
        for (uint32_t y = 0; y < kHeight; ++y) {
          std::memcpy(pixels.data() + std::size_t{y} * kWidth, data + std::size_t{y} * lineBytes,
                      kWidth * sizeof(uint32_t));
        }
        gs_stagesurface_unmap(surface);
      }
      seconds = SecondsSince(start);
    });
    state.SetIterationTime(seconds);
  }
  AfterTick([&] {
    gs_stagesurface_destroy(surface);
    gs_texrender_destroy(texture);
  });
}

// The filter's upload: a processed frame into its dynamic texture, flushed to the renderer.
void Upload(benchmark::State& state) {
  std::vector<uint32_t> pixels(std::size_t{kWidth} * kHeight, 0x80402010u);
  gs_texture_t* texture = nullptr;
  AfterTick([&] { texture = gs_texture_create(kWidth, kHeight, GS_RGBA, 1, nullptr, GS_DYNAMIC); });
  for (auto _ : state) {
    double seconds = 0.0;
    AfterTick([&] {
      const Clock::time_point start = Clock::now();
      gs_texture_set_image(texture, reinterpret_cast<const uint8_t*>(pixels.data()),
                           kWidth * sizeof(uint32_t), false);
      gs_flush();
      seconds = SecondsSince(start);
    });
    state.SetIterationTime(seconds);
  }
  AfterTick([&] { gs_texture_destroy(texture); });
}

// The picture as the filter reads it back, through the effect at its defaults.
void Effect(benchmark::State& state, ff::RegisteredEffect* effect) {
  std::vector<uint32_t> input;
  AfterTick([&] { input = Draw(picture->source).pixels; });
  std::vector<uint32_t> output(input.size());
  std::lock_guard<std::mutex> guard(ff::CallLock());
  effect->Initialise(ff::Sharing::kPerInstance);
  const std::unique_ptr<ff::RgbaFilter> filter =
      ff::RgbaFilter::Make(*effect, kWidth, kHeight, ff::Sharing::kPerInstance);
  if (!filter) {
    state.SkipWithError("the effect cannot be made");
    return;
  }
  for (auto _ : state) {
    filter->Update(input.data(), output.data());
    benchmark::DoNotOptimize(output.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<VirtualDisplay> display;
  // OBS's own output is small, so that its ticks come at the set rate whatever this bench draws.
  const std::string failure = Start(display, 120);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  int status = 0;
  {
    PictureSource source(WritePicture(kWidth, kHeight));
    picture = &source;
    if (!source.WaitForSize(kWidth, kHeight)) {
      fprintf(stderr, "the image source did not load its picture\n");
      status = 1;
    } else {
      benchmark::RegisterBenchmark("Frame/none", DrawnFrame, std::string())
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      if (LoadObsModule("obs-filters")) {
        benchmark::RegisterBenchmark("Frame/ColorCorrection", DrawnFrame,
                                     std::string("color_filter_v2"))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      } else {
        fprintf(stderr, "OBS's obs-filters module did not load: no Frame/ColorCorrection\n");
      }
      for (ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
        benchmark::RegisterBenchmark((std::string("Frame/") + effect->Name()).c_str(), DrawnFrame,
                                     FilterId(effect->Name()))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark("ReadBack", ReadBack)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("Upload", Upload)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      for (ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
        benchmark::RegisterBenchmark((std::string("Effect/") + effect->Name()).c_str(), Effect,
                                     effect)
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RunSpecifiedBenchmarks();
    }
    picture = nullptr;
  }
  benchmark::Shutdown();
  Stop(display);
  return status;
}
