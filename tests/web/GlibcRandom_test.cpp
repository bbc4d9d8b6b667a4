// The WebAssembly build's rand() against glibc's own, which this executable calls (it links no
// scripted rand()).
#include "GlibcRandom.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GlibcRandom, StartsAsGlibcDoesAfterSrandOne) {
  ff::GlibcRandom generator(1);
  EXPECT_EQ(generator.Next(), 1804289383);
  EXPECT_EQ(generator.Next(), 846930886);
  EXPECT_EQ(generator.Next(), 1681692777);
}

TEST(GlibcRandom, DrawsGlibcsSequenceForEverySeed) {
  // 0 stands for 1; seeds from 2^31 on are negative as glibc's signed first word.
  for (const unsigned seed :
       {0u, 1u, 2u, 7u, 16807u, 127773u, 2147483647u, 2147483648u, 3000000000u, 4294967295u}) {
    SCOPED_TRACE(seed);
    ff::GlibcRandom generator(seed);
    std::srand(seed);
    for (int draw = 0; draw < 5000; ++draw) {
      const int expected = std::rand();
      ASSERT_EQ(generator.Next(), expected) << "draw " << draw;
    }
  }
}

TEST(GlibcRandom, SeedingAgainStartsOver) {
  ff::GlibcRandom generator(7);
  const int32_t first = generator.Next();
  for (int draw = 0; draw < 100; ++draw) generator.Next();
  generator.Seed(7);
  EXPECT_EQ(generator.Next(), first);
  static_assert(ff::GlibcRandom::kLargest == RAND_MAX, "glibc's RAND_MAX");
}

}  // namespace
