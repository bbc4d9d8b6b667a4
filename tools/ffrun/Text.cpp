/*
 * Text helpers. Trim strips spaces and tabs at both ends, Counted pluralises with "s" unless the
 * count is 1, and ParseWholeNumber accepts plain decimal digits.
 */
#include "Text.h"

#include <cstdlib>

namespace ffrun {

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text made only of spaces and tabs becomes empty.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Twelve digits at most keeps the value below 10^12, well inside int64_t, so strtoll cannot
// overflow; leading zeros pass, so "007" gives 7.
bool ParseWholeNumber(const std::string& text, int64_t& number) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace ffrun
