// The picture the host tests show the effects: gradients in every channel, dark and bright areas
// and a scatter of speckles, so that masks, thresholds and every byte order have something to act
// on. Written as a binary PPM, which every host here reads.
#pragma once

#include <filesystem>
#include <fstream>

namespace test {

inline void WriteTestPicture(const std::filesystem::path& path, int width, int height) {
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << width << ' ' << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool speckle = (x * 7 + y * 13) % 29 == 0;
      file.put(static_cast<char>(speckle ? 250 : x * 255 / (width > 1 ? width - 1 : 1)));
      file.put(static_cast<char>(speckle ? 5 : y * 255 / (height > 1 ? height - 1 : 1)));
      file.put(static_cast<char>((x * y) % 256));
    }
  }
}

}  // namespace test
