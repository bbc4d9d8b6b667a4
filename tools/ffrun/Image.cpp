/*
 * Reads and writes still pictures as packed 8-bit RGB through stb_image and stb_image_write,
 * adding checks the library lacks: callbacks that notice reads past a file's end, a CRC walk over
 * PNG chunks, and byte-level scans for a JPEG's EXIF orientation and a PNG's pixel aspect.
 * TryReadStill ties these together on one open file, each helper seeking where it needs, and
 * returns the picture with notes for the caller to apply, as Oriented does with the orientation.
 * The rest parses and bounds frame sizes, reads extensions, writes PNG, JPEG, BMP, TGA or binary
 * PPM keeping the first write error, resizes, and draws the test card.
 */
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
#include "TestCard.h"

namespace ffrun {
namespace {

// Frames are handed over as one block addressed with 31-bit byte counts, and a bound on each
// side keeps a mistyped size from asking for all the memory there is.
constexpr uint32_t kLongestSide = 16384;
constexpr uint64_t kMostFrameBytes = 0x7FFFFFFF;

// The extensions handed to the image library; IsStillName adds ppm and pnm, which WriteStillFile
// writes by hand.
const char* const kImageLibraryExtensions[] = {"png", "jpg", "jpeg", "bmp", "tga"};

// The image library reads a file through these calls and takes a missing byte for a zero, so a
// truncated file would decode with its missing part black (or, in JPEG, flat green). They note
// every read past the end instead.
struct StillFile {
  std::FILE* file;
  // Set by any read or skip that comes up short; TryReadStill refuses the picture once decoding is
  // done.
  bool truncated = false;
};

// The image library refills a buffer of this many bytes whenever it needs one more, so a refill
// may ask past the end of a complete file; every other read asks for exactly the bytes wanted.
constexpr int kRefillBytes = 128;

// A short read of exactly kRefillBytes counts as a normal end of file; any other short read, or
// one that gets nothing, marks truncation. E.g. asking 128 with 40 bytes left is fine, asking 16
// with 10 left is not.
int ReadStill(void* user, char* data, int size) {
  auto* still = static_cast<StillFile*>(user);
  const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(size), still->file);
  if (got == 0 || (got < static_cast<std::size_t>(size) && size != kRefillBytes))
    still->truncated = true;
  return static_cast<int>(got);
}

// Measures the bytes left by seeking to the end, marks truncation when the skip goes beyond them,
// then seeks on from the old position.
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

// Bitwise CRC over the whole buffer, starting at all ones and inverted at the end; 0u - (crc & 1)
// is all ones or zero, so the constant is XORed in only when the low bit was set.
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
  // left counts the bytes not yet consumed, so a chunk claiming more than remains fails before any
  // read.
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
    // Each chunk takes 12 bytes besides its data (length, type, CRC); a file that ends before IEND
    // fails, as does a length beyond what is left, e.g. 100 bytes left allow at most 88 of data.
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
    // IEND ends the walk; bytes after it are not checked.
    if (std::memcmp(header + 4, "IEND", 4) == 0) return true;
  }
}

// Every write through the image library's callbacks is checked; the first failure is kept.
struct StillWriter {
  std::FILE* file;
  // The errno of the first failed write, or EIO when fwrite failed without setting one.
  int error = 0;
};

void WriteChunk(void* context, void* data, int size) {
  auto* writer = static_cast<StillWriter*>(context);
  // After a failure every later chunk is dropped, so the first cause is the one reported.
  if (writer->error != 0 || size <= 0) return;
  if (std::fwrite(data, 1, static_cast<std::size_t>(size), writer->file) !=
      static_cast<std::size_t>(size))
    writer->error = errno != 0 ? errno : EIO;
}

// Read16 and Read32 read EXIF fields in the byte order the TIFF header names.
uint16_t Read16(const uint8_t* bytes, bool little) {
  return little ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8)
                : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t Read32(const uint8_t* bytes, bool little) {
  return little ? uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                      uint32_t{bytes[3]} << 24
                : BigEndian(bytes);
}

// The pixel aspect a PNG's pHYs chunk gives (x by y pixels a unit), 0:0 when it has none.
std::pair<uint32_t, uint32_t> PngPixelAspect(std::FILE* file) {
  // Walks chunk headers from the start; pHYs counts only with its 9-byte body, read as two 32-bit
  // values with the unit byte ignored.
  std::rewind(file);
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0)
    return {0, 0};
  uint8_t header[8];
  while (std::fread(header, 1, 8, file) == 8) {
    const uint32_t length = BigEndian(header);
    if (std::memcmp(header + 4, "pHYs", 4) == 0 && length == 9) {
      uint8_t body[9];
      if (std::fread(body, 1, 9, file) != 9) return {0, 0};
      return {BigEndian(body), BigEndian(body + 4)};
    }
    // Stops at the first IDAT or IEND, or when the seek over data and the 4-byte CRC fails,
    // reporting no aspect.
    if (std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0 ||
        std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0)
      return {0, 0};
  }
  return {0, 0};
}

// The EXIF orientation of a JPEG (1 to 8), 0 when it has none.
int ExifOrientation(std::FILE* file) {
  // Only the first 64 KiB are scanned, so EXIF data beyond them gives 0.
  std::vector<uint8_t> head(1 << 16);
  std::rewind(file);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return 0;
  std::size_t at = 2;
  // Steps segment by segment: each starts with 0xFF, a marker byte and a two-byte length that
  // counts itself but not the marker, hence at += 2 + length; marker 0xDA or a length under 2 ends
  // the search with 0.
  while (at + 4 <= head.size() && head[at] == 0xFF) {
    const uint8_t marker = head[at + 1];
    const std::size_t length = std::size_t{head[at + 2]} << 8 | head[at + 3];
    if (marker == 0xDA || length < 2) return 0;
    const std::size_t body = at + 4, end = std::min(head.size(), at + 2 + length);
    // A 0xE1 segment is used only with the six-byte Exif prefix and at least 8 bytes of TIFF
    // header after it, 14 bytes in all.
    if (marker == 0xE1 && end >= body + 14 && std::memcmp(&head[body], "Exif\0\0", 6) == 0) {
      const uint8_t* tiff = &head[body + 6];
      const std::size_t tiffSize = end - body - 6;
      // 'I' means little-endian fields, anything else big-endian; the first IFD's offset counts
      // from the start of the TIFF header.
      const bool little = tiff[0] == 'I';
      const uint32_t ifd = Read32(tiff + 4, little);
      if (ifd + 2 > tiffSize) return 0;
      const uint16_t entries = Read16(tiff + ifd, little);
      // Entries are 12 bytes each and the loop stops before one that would run past the segment;
      // the value is the first 16 bits of the entry's value field, and anything outside 1 to 8
      // gives 0.
      for (uint32_t i = 0; i < entries && ifd + 2 + (i + 1) * 12 <= tiffSize; ++i) {
        const uint8_t* entry = tiff + ifd + 2 + i * 12;
        if (Read16(entry, little) == 0x0112) {
          const int value = Read16(entry + 8, little);
          return value >= 1 && value <= 8 ? value : 0;
        }
      }
      return 0;
    }
    at += 2 + length;
  }
  return 0;
}

}  // namespace

// Zero sides are refused; otherwise each side is bounded by kLongestSide and the RGB bytes by
// kMostFrameBytes, e.g. 16384x16384 needs 805306368 bytes and passes.
void CheckFrameSize(Size size) {
  if (size.width == 0 || size.height == 0)
    throw Failure("frame size " + SizeText(size) + " is empty");
  if (size.width > kLongestSide || size.height > kLongestSide ||
      uint64_t{size.width} * size.height * 3 > kMostFrameBytes)
    throw Failure("frame size " + SizeText(size) + " is too large (at most " +
                  std::to_string(kLongestSide) + " pixels a side)");
}

// Accepts x or X between two runs of 1 to 6 digits, e.g. "640x360" or "1920X1080"; "640x", "x360"
// and "640x360x2" are refused, and a side too large is then caught by CheckFrameSize.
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

// Only the part after the last dot counts, and not when a slash follows it: "clip.v2/out" gives
// "", "A.PNG" gives "png".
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

bool TryReadStill(const std::string& path, Image& image, StillNotes* notes) {
  // The image library would read only the first frame of an animated GIF; ffmpeg reads them all.
  if (LowerExtension(path) == "gif") return false;
  int width = 0, height = 0, channels = 0;
  // Returns false rather than throwing for a file the image library does not recognise, leaving it
  // to the caller.
  if (!stbi_info(path.c_str(), &width, &height, &channels)) return false;
  const Size size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  // The size is bounded from the header before decoding, since decoding allocates the whole
  // picture; CheckFrameSize after it still catches a zero side.
  if (size.width > kLongestSide || size.height > kLongestSide ||
      uint64_t{size.width} * size.height * 3 > kMostFrameBytes)
    throw Failure("input " + path + " is " + SizeText(size) +
                  ", larger than ffrun takes (at most " + std::to_string(kLongestSide) +
                  " pixels a side; --size does not help, as the "
                  "whole picture is read first)");
  CheckFrameSize(size);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw Failure("cannot read input " + path + ": " + std::strerror(errno));
  StillFile still{file.get()};
  const stbi_io_callbacks calls = {ReadStill, SkipStill, EndOfStill};
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_callbacks(&calls, &still, &width, &height, &channels, 3), stbi_image_free);
  if (!decoded)
    throw Failure("input " + path + " is a truncated or corrupt picture (" + stbi_failure_reason() +
                  ")");
  // Checked only after a successful decode, since the library fills missing bytes and succeeds
  // anyway.
  if (still.truncated) throw Failure("input " + path + " is a truncated picture");
  // The file is left wherever decoding stopped; PngChunksIntact and the two note readers seek or
  // rewind for themselves.
  if (!PngChunksIntact(file.get()))
    throw Failure("input " + path +
                  " is a truncated or corrupt picture (a PNG chunk fails its "
                  "CRC check)");
  image = Image({static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  std::copy_n(decoded.get(), image.pixels.size(), image.pixels.begin());
  if (notes != nullptr) {
    // Two or four channels mean gray or colour with alpha, which the 3-channel decode discarded.
    notes->alphaDropped = channels == 2 || channels == 4;
    notes->orientation = ExifOrientation(file.get());
    const auto [x, y] = PngPixelAspect(file.get());
    // A square or missing pHYs leaves the aspect fields as the caller set them.
    if (x > 0 && y > 0 && x != y) {
      // The sample aspect ratio is x:y, as ffmpeg reads it.
      notes->aspectNum = x;
      notes->aspectDen = y;
    }
  }
  return true;
}

void WriteStillFile(const std::string& path, const Image& image, const std::string& format,
                    const std::string& shownPath) {
  // "-" writes to stdout, which is flushed but never closed.
  const bool toStandardOutput = path == "-";
  std::FILE* file = toStandardOutput ? stdout : std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    throw OutputFailure("cannot write " + shownPath + ": " + std::strerror(errno));
  StillWriter writer{file};
  const int width = static_cast<int>(image.size.width);
  const int height = static_cast<int>(image.size.height);
  const void* data = image.pixels.data();
  int encoded = 1;
  // errno is cleared so a failed write that sets none is reported as EIO rather than a stale code.
  errno = 0;
  if (format == "png") {
    encoded = stbi_write_png_to_func(WriteChunk, &writer, width, height, 3, data, width * 3);
  } else if (format == "jpg" || format == "jpeg") {
    encoded = stbi_write_jpg_to_func(WriteChunk, &writer, width, height, 3, data, 92);
  } else if (format == "bmp") {
    encoded = stbi_write_bmp_to_func(WriteChunk, &writer, width, height, 3, data);
  } else if (format == "tga") {
    encoded = stbi_write_tga_to_func(WriteChunk, &writer, width, height, 3, data);
  } else if (format == "ppm" || format == "pnm") {
    // Binary PPM: a P6 header with width, height and maximum 255, then the packed RGB rows;
    // encoded stays 1, so only writes can fail.
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    WriteChunk(&writer, const_cast<char*>(header.data()), static_cast<int>(header.size()));
    WriteChunk(&writer, const_cast<uint8_t*>(image.pixels.data()),
               static_cast<int>(image.pixels.size()));
  } else {
    // An unknown format still opens, and so creates, the file, and is reported as unencodable only
    // once no write error was found.
    encoded = 0;
  }
  // The data is only known to be written once it has left the buffers and the file is closed.
  if (std::fflush(file) != 0 && writer.error == 0) writer.error = errno != 0 ? errno : EIO;
  if (!toStandardOutput && std::fclose(file) != 0 && writer.error == 0)
    writer.error = errno != 0 ? errno : EIO;
  // Write and close errors take precedence over an encoding failure in what is thrown.
  if (writer.error != 0)
    throw OutputFailure("cannot write " + shownPath + ": " + std::strerror(writer.error));
  if (!encoded) throw OutputFailure("cannot encode " + shownPath + " as " + format);
}

// Each output pixel pulls from a source position, and for 5 to 8 the sides swap. E.g. orientation
// 6 on a 4x2 picture gives 2x4, whose pixel (0,0) comes from source (0,1), the bottom-left. 1 and
// values outside 2 to 8 return a copy.
Image Oriented(const Image& image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const uint32_t w = image.size.width, h = image.size.height;
  const bool across = orientation >= 5;  // sides swap
  Image out(across ? Size{h, w} : image.size);
  for (uint32_t y = 0; y < out.size.height; ++y)
    for (uint32_t x = 0; x < out.size.width; ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      const uint8_t* from = image.pixels.data() + (std::size_t{sy} * w + sx) * 3;
      std::copy_n(from, 3, out.PixelAt(x, y));
    }
  return out;
}

Image Resized(const Image& image, Size size) {
  // The same size returns a copy; otherwise stb_image_resize scales the 3-channel buffer, a stride
  // of 0 meaning tightly packed rows.
  if (image.size.width == size.width && image.size.height == size.height) return image;
  Image resized(size);
  stbir_resize_uint8(image.pixels.data(), static_cast<int>(image.size.width),
                     static_cast<int>(image.size.height), 0, resized.pixels.data(),
                     static_cast<int>(size.width), static_cast<int>(size.height), 0, 3);
  return resized;
}

// The pixels are whatever testcard::DrawRgb draws at this width and height.
Image TestCard(Size size) {
  Image card;
  card.size = size;
  card.pixels = testcard::DrawRgb(size.width, size.height);
  return card;
}

}  // namespace ffrun
