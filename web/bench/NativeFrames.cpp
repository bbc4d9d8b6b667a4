// Milliseconds per frame of each effect at its defaults, rendered as the playground renders it:
// the test card through the RGBA filter, from one buffer into another, after srand(1). The
// browser side of the comparison is benchmark.mjs, which runs this program too.
// Usage: playground_native_bench [WIDTHxHEIGHT] [FRAMES]; prints one JSON object per line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "PluginRegistry.h"
#include "RgbaFilter.h"
#include "TestCard.h"

namespace {

constexpr int kWarmUpFrames = 10;
constexpr int kRuns = 3;  // the fastest counts: the machine is shared

std::vector<uint32_t> RgbaCard(unsigned width, unsigned height) {
  const std::vector<uint8_t> card = testcard::DrawRgba(width, height);
  std::vector<uint32_t> pixels(std::size_t{width} * height);
  std::memcpy(pixels.data(), card.data(), card.size());
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned width = 1280, height = 720;
  int frames = 200;
  if (argc > 1 && std::sscanf(argv[1], "%ux%u", &width, &height) != 2) {
    std::fprintf(stderr, "usage: %s [WIDTHxHEIGHT] [FRAMES]\n", argv[0]);
    return 2;
  }
  if (argc > 2) frames = std::max(1, std::atoi(argv[2]));
  const std::vector<uint32_t> card = RgbaCard(width, height);
  std::vector<uint32_t> output(card.size());
  std::lock_guard<std::mutex> guard(ff::CallLock());
  for (ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
    std::srand(1);
    const std::unique_ptr<ff::RgbaFilter> filter =
        ff::RgbaFilter::Make(*effect, width, height, ff::Sharing::kPerPlugin);
    if (!filter) {
      std::fprintf(stderr, "%s makes no filter for %ux%u\n", effect->Name(), width, height);
      return 1;
    }
    for (int i = 0; i < kWarmUpFrames; ++i) filter->Update(card.data(), output.data());
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < frames; ++i) filter->Update(card.data(), output.data());
      const std::chrono::duration<double, std::milli> spent =
          std::chrono::steady_clock::now() - start;
      best = std::min(best, spent.count() / frames);
    }
    std::printf("{\"effect\":\"%s\",\"ms\":%.4f}\n", effect->Name(), best);
  }
  return 0;
}
