/*
 * ClosestName scores every known name with EditDistance, a case-insensitive edit count in which
 * swapping two neighbouring letters is one edit. It keeps the lowest score within an allowance
 * that grows with the typed length. DidYouMean turns that result into a phrase for error messages,
 * or an empty string when nothing is close enough.
 */
#include "Spelling.h"

#include <algorithm>
#include <cctype>

namespace ffrun {
namespace {

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits from one name to the other, a swap of neighbours counting as one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits between the first i letters of a and the first j of b; row and column
  // 0 count pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // A swap of neighbours costs one edit, not two: "teh" to "the" scores 1.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> ClosestName(const std::string& typed,
                                       const std::vector<std::string>& known) {
  // One edit per three typed letters, at least one: "amnt" allows 1, "amonut" allows 2.
  const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
  std::optional<std::string> closest;
  // Starting one past the allowance accepts only distances within it. The strict comparison keeps
  // the earlier of equally close names.
  std::size_t best = allowed + 1;
  for (const std::string& name : known) {
    const std::size_t distance = EditDistance(typed, name);
    if (distance < best) {
      best = distance;
      closest = name;
    }
  }
  return closest;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const std::optional<std::string> closest = ClosestName(typed, known);
  return closest ? " (did you mean " + *closest + "?)" : "";
}

}  // namespace ffrun
