/*
 * Reduces one draw modulo 2 * reach + 1, shifts the result to -reach..reach, and turns 0 into +1.
 */
#include "RandomStep.h"

namespace ff {

int32_t RandomStep(RandomSource& random, int32_t n) {
  const int64_t reach = n < 0 ? 0 : n;
  const int64_t step = random.Next() % (2 * reach + 1) - reach;
  return step == 0 ? 1 : static_cast<int32_t>(step);
}

}  // namespace ff
