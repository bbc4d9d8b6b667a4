// Suggestions for a mistyped name, from the names ffrun knows (plug-ins, parameters, options).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ffrun {

// The known name closest to the typed one, ignoring case, when it is close enough to be what was
// meant: at most one edit (a letter added, left out, changed or two swapped) for every three
// letters, and at least one.
std::optional<std::string> ClosestName(const std::string& typed,
                                       const std::vector<std::string>& known);

// " (did you mean NAME?)" for the closest name, or nothing.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known);

}  // namespace ffrun
