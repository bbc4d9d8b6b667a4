// rand() and srand() of the WebAssembly build, in place of its C library's, whose sequence differs
// from glibc's: the effects draw from these, so a seed gives the page the frames every native
// build gives.
#include <cstdlib>

#include "GlibcRandom.h"

static_assert(RAND_MAX == ff::GlibcRandom::kLargest, "rand() must span what glibc's spans");

namespace {

ff::GlibcRandom& Generator() {
  static ff::GlibcRandom generator;
  return generator;
}

}  // namespace

extern "C" {

int rand(void) {
  return Generator().Next();
}

void srand(unsigned seed) {
  Generator().Seed(seed);
}

}  // extern "C"
