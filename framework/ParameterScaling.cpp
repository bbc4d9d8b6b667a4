/*
 * Turns a parameter float into a 32-bit integer that saturates at the range's ends, and writes a
 * float as the shortest decimal text that reads back to it.
 */
#include "ParameterScaling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ff {

int32_t ScaleParameter(float value, double factor) {
  const double product = static_cast<double>(value) * factor;
  if (std::isnan(product)) return 0;
  if (product >= 2147483647.0) return INT32_MAX;
  if (product <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(product);
}

std::string ShortestDecimal(float value) {
  char text[32];
  // Tries 1 to 9 significant digits; 9 digits always round-trip a float, so text ends up in that
  // form when no shorter one does.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace ff
