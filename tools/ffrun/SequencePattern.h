// The names of a numbered sequence of stills, as ffmpeg reads and writes them: one %d or %0Nd
// for the frame number, and %% for a percent sign.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Failure.h"

namespace ffrun {

// A name with one %d or %0Nd conversion (and %% for a percent sign).
class SequencePattern {
 public:
  // The role ("input" or "output") names the pattern in messages.
  SequencePattern(const std::string& pattern, const std::string& role) {
    bool converted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] != '%') {
        parts.back() += pattern[i];
        continue;
      }
      if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
        parts.back() += '%';
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < pattern.size() && j - i <= 3 && pattern[j] >= '0' && pattern[j] <= '9') ++j;
      if (converted || j >= pattern.size() || pattern[j] != 'd')
        throw Failure(role + " " + pattern +
                      " is not a numbered name: use one %d or %0Nd, for example out-%04d.png "
                      "(and %% for a percent sign)");
      digits = j > i + 1 ? static_cast<int>(std::strtol(pattern.c_str() + i + 1, nullptr, 10)) : 0;
      converted = true;
      parts.emplace_back();
      i = j;
    }
  }
  // True for a name with a conversion: a % that is not half of %%.
  static bool IsPattern(const std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (path[i] != '%') continue;
      if (i + 1 < path.size() && path[i + 1] == '%') {
        ++i;
        continue;
      }
      return true;
    }
    return false;
  }
  // A name without a conversion as the file is called: %% is one percent sign.
  static std::string Literal(const std::string& path) {
    std::string name;
    for (std::size_t i = 0; i < path.size(); ++i) {
      name += path[i];
      if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%') ++i;
    }
    return name;
  }
  std::string Name(int64_t number) const {
    std::string digitsText = std::to_string(number);
    if (digitsText.size() < static_cast<std::size_t>(digits))
      digitsText.insert(0, static_cast<std::size_t>(digits) - digitsText.size(), '0');
    return parts.front() + digitsText + parts.back();
  }

 private:
  std::vector<std::string> parts{std::string()};
  int digits = 0;
};

}  // namespace ffrun
