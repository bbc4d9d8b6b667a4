#include "Image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Failure.h"

namespace ffrun {
namespace {

// Frames are handed over as one block addressed with 31-bit byte counts, and a bound on each
// side keeps a mistyped size from asking for all the memory there is.
constexpr uint32_t kLongestSide = 16384;
constexpr uint64_t kMostFrameBytes = 0x7FFFFFFF;

const char* const kImageLibraryExtensions[] = {"png", "jpg", "jpeg", "bmp", "tga"};

// The image library reads a file through these calls and takes a missing byte for a zero, so a
// truncated file would decode with its missing part black (or, in JPEG, flat green). They note
// every read past the end instead.
struct StillFile {
  std::FILE* file;
  bool truncated = false;
};

// The image library refills a buffer of this many bytes whenever it needs one more, so a refill
// may ask past the end of a complete file; every other read asks for exactly the bytes wanted.
constexpr int kRefillBytes = 128;

int ReadStill(void* user, char* data, int size) {
  auto* still = static_cast<StillFile*>(user);
  const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(size), still->file);
  if (got == 0 || (got < static_cast<std::size_t>(size) && size != kRefillBytes))
    still->truncated = true;
  return static_cast<int>(got);
}

void SkipStill(void* user, int count) {
  auto* still = static_cast<StillFile*>(user);
  const long at = std::ftell(still->file);
  std::fseek(still->file, 0, SEEK_END);
  if (count > std::ftell(still->file) - at) still->truncated = true;
  std::fseek(still->file, at + count, SEEK_SET);
}

int EndOfStill(void* user) {
  return std::feof(static_cast<StillFile*>(user)->file);
}

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The image library does not check the CRCs of PNG chunks, so a damaged PNG would decode with
// the damage in it. True for a file that is no PNG.
bool PngChunksIntact(std::FILE* file) {
  std::fseek(file, 0, SEEK_END);
  long left = std::ftell(file);
  std::rewind(file);
  uint8_t signature[8];
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
      std::memcmp(signature, "\x89PNG\r\n\x1a\n", sizeof signature) != 0)
    return true;
  left -= static_cast<long>(sizeof signature);
  std::vector<uint8_t> chunk;
  while (true) {
    uint8_t header[8], crc[4];
    if (left < 12 || std::fread(header, 1, sizeof header, file) != sizeof header) return false;
    const uint32_t length = BigEndian(header);
    if (length > static_cast<unsigned long>(left - 12)) return false;
    left -= 12 + static_cast<long>(length);
    // The CRC covers the chunk's type and data.
    chunk.assign(header + 4, header + 8);
    chunk.resize(4 + std::size_t{length});
    if (std::fread(chunk.data() + 4, 1, length, file) != length ||
        std::fread(crc, 1, sizeof crc, file) != sizeof crc || Crc32(chunk) != BigEndian(crc))
      return false;
    if (std::memcmp(header + 4, "IEND", 4) == 0) return true;
  }
}

bool WritePortablePixmap(const std::string& path, const Image& image) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  std::fprintf(file.get(), "P6\n%u %u\n255\n", image.size.width, image.size.height);
  return std::fwrite(image.pixels.data(), 1, image.pixels.size(), file.get()) ==
             image.pixels.size() &&
         std::fclose(file.release()) == 0;
}

}  // namespace

void CheckFrameSize(Size size) {
  if (size.width == 0 || size.height == 0)
    throw Failure("frame size " + SizeText(size) + " is empty");
  if (size.width > kLongestSide || size.height > kLongestSide ||
      uint64_t{size.width} * size.height * 3 > kMostFrameBytes)
    throw Failure("frame size " + SizeText(size) + " is too large (at most " +
                  std::to_string(kLongestSide) + " pixels a side)");
}

Size ParseSize(const std::string& text) {
  const std::size_t cross = text.find_first_of("xX");
  auto number = [&](const std::string& part, uint32_t& out) {
    if (part.empty() || part.size() > 6 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    out = static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10));
    return true;
  };
  Size size;
  if (cross == std::string::npos || !number(text.substr(0, cross), size.width) ||
      !number(text.substr(cross + 1), size.height))
    throw UsageError("size " + text + " is not WIDTHxHEIGHT (for example 640x360)");
  CheckFrameSize(size);
  return size;
}

std::string SizeText(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string LowerExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool IsStillName(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return std::any_of(std::begin(kImageLibraryExtensions), std::end(kImageLibraryExtensions),
                     [&](const char* known) { return extension == known; }) ||
         extension == "ppm" || extension == "pnm";
}

bool TryReadStill(const std::string& path, Image& image) {
  // The image library would read only the first frame of an animated GIF; ffmpeg reads them all.
  if (LowerExtension(path) == "gif") return false;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info(path.c_str(), &width, &height, &channels)) return false;
  CheckFrameSize({static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw Failure("cannot read input " + path + ": " + std::strerror(errno));
  StillFile still{file.get()};
  const stbi_io_callbacks calls = {ReadStill, SkipStill, EndOfStill};
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_callbacks(&calls, &still, &width, &height, &channels, 3), stbi_image_free);
  if (!decoded)
    throw Failure("input " + path + " is a truncated or corrupt picture (" + stbi_failure_reason() +
                  ")");
  if (still.truncated) throw Failure("input " + path + " is a truncated picture");
  if (!PngChunksIntact(file.get()))
    throw Failure("input " + path +
                  " is a truncated or corrupt picture (a PNG chunk fails its "
                  "CRC check)");
  image = Image({static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  std::copy_n(decoded.get(), image.pixels.size(), image.pixels.begin());
  return true;
}

bool WriteStillFile(const std::string& path, const Image& image) {
  const std::string extension = LowerExtension(path);
  const int width = static_cast<int>(image.size.width);
  const int height = static_cast<int>(image.size.height);
  const void* data = image.pixels.data();
  if (extension == "png") return stbi_write_png(path.c_str(), width, height, 3, data, width * 3);
  if (extension == "jpg" || extension == "jpeg")
    return stbi_write_jpg(path.c_str(), width, height, 3, data, 92);
  if (extension == "bmp") return stbi_write_bmp(path.c_str(), width, height, 3, data);
  if (extension == "tga") return stbi_write_tga(path.c_str(), width, height, 3, data);
  if (extension == "ppm" || extension == "pnm") return WritePortablePixmap(path, image);
  return false;
}

Image Resized(const Image& image, Size size) {
  if (image.size.width == size.width && image.size.height == size.height) return image;
  Image resized(size);
  stbir_resize_uint8(image.pixels.data(), static_cast<int>(image.size.width),
                     static_cast<int>(image.size.height), 0, resized.pixels.data(),
                     static_cast<int>(size.width), static_cast<int>(size.height), 0, 3);
  return resized;
}

}  // namespace ffrun
