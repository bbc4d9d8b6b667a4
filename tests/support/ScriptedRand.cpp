/*
 * Replaces the process's rand() with a scripted one that counts each call. Pushed values come out
 * first, then the glibc sequence after ResetToGlibc, and otherwise a local linear congruential
 * step seeded by Reset.
 */
#include "ScriptedRand.h"

#include <deque>
#include <optional>

#include "GlibcRandom.h"

namespace {

std::deque<int> queued;
std::size_t calls = 0;
uint32_t fallbackState = 1;
std::optional<ff::GlibcRandom> glibcFallback;

}  // namespace

namespace rand_script {

void Reset(uint32_t seed) {
  queued.clear();
  calls = 0;
  fallbackState = seed;
  glibcFallback.reset();
}

void ResetToGlibc(uint32_t seed) {
  Reset(seed);
  glibcFallback.emplace(seed);
}

void Push(std::initializer_list<int> values) {
  queued.insert(queued.end(), values);
}
void Push(const std::vector<int>& values) {
  queued.insert(queued.end(), values.begin(), values.end());
}
bool CanDrawGlibcsSequence() {
  return true;
}
std::size_t Calls() {
  return calls;
}
std::size_t Pending() {
  return queued.size();
}

}  // namespace rand_script

extern "C" int rand(void) noexcept {
  ++calls;
  if (!queued.empty()) {
    const int value = queued.front();
    queued.pop_front();
    return value;
  }
  if (glibcFallback) return glibcFallback->Next();
  // After Reset(1) with nothing queued, the first call gives 1103527590 / 65536 = 16838, and 16838
  // % 32768 = 16838.
  fallbackState = fallbackState * 1103515245u + 12345u;
  return static_cast<int>((fallbackState / 65536u) % 32768u);
}
