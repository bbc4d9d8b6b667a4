// The pack's test card as a file for the hosts under test: a binary PPM, which every host here
// reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TestCard.h"

namespace test {

inline void WriteTestCard(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  const std::vector<uint8_t> card = testcard::DrawRgb(width, height);
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << width << ' ' << height << "\n255\n";
  file.write(reinterpret_cast<const char*>(card.data()), static_cast<std::streamsize>(card.size()));
}

}  // namespace test
