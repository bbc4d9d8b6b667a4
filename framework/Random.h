// Where an effect's animation state and random numbers come from. A FreeFrame plug-in keeps one
// animation for all its instances and draws from the C library's rand(), which the host process
// shares (the page, a preview of the command-line host, does the same); hosts that mix instances
// freely (frei0r, OBS) give each instance an animation and a generator of its own, so that other
// instances and other libraries in the process cannot change its pictures.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "GlibcRandom.h"

namespace ff {

enum class Sharing {
  kPerPlugin,    // one animation per effect, the C library's rand()
  kPerInstance,  // each instance its own animation and its own generator
};

// How the instance being constructed on this thread shares, and where an own generator starts;
// the registry sets them around its factory calls. Instances made by anything else share per
// plug-in.
struct Construction {
  Sharing sharing = Sharing::kPerPlugin;
  GlibcRandom start{1};
};
const Construction& CurrentConstruction();
inline Sharing ConstructionSharing() {
  return CurrentConstruction().sharing;
}

class ConstructionScope {
 public:
  explicit ConstructionScope(const Construction& construction);
  ~ConstructionScope();
  ConstructionScope(const ConstructionScope&) = delete;
  ConstructionScope& operator=(const ConstructionScope&) = delete;

 private:
  const Construction* previous;
};

// The random numbers of one instance: the C library's rand(), or a generator of its own with
// glibc's algorithm, which starts where the construction says.
class RandomSource {
 public:
  explicit RandomSource(const Construction& construction)
      : own(construction.sharing == Sharing::kPerInstance), generator(construction.start) {}

  // 0 to RAND_MAX (glibc's 2147483647 for an own generator).
  int32_t Next() { return own ? generator.Next() : static_cast<int32_t>(std::rand()); }
  const GlibcRandom& Generator() const { return generator; }

 private:
  bool own;
  GlibcRandom generator;
};

// An effect's animation state T: the one object every instance of the effect shares, or one of
// the instance's own, as the instance is constructed (ConstructionSharing). The effect's
// constructor resets it, so making an instance that shares restarts every instance of its
// effect, as FreeFrame hosts expect.
template <class T>
class Animation {
 public:
  Animation()
      : own(ConstructionSharing() == Sharing::kPerInstance ? std::make_unique<T>() : nullptr),
        state(own ? own.get() : &Shared()) {}
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  T& operator*() const { return *state; }
  T* operator->() const { return state; }

 private:
  static T& Shared() {
    static T shared{};
    return shared;
  }

  std::unique_ptr<T> own;
  T* state;
};

}  // namespace ff
