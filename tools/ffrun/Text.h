// Small helpers for the words ffrun reads and writes.
#pragma once

#include <cstdint>
#include <string>

namespace ffrun {

// Without the spaces and tabs at either end.
std::string Trim(const std::string& text);
// "1 frame", "3 frames".
std::string Counted(int64_t count, const std::string& noun);
// A whole number of 1 to 12 digits, nothing else; false for anything else.
bool ParseWholeNumber(const std::string& text, int64_t& number);

}  // namespace ffrun
