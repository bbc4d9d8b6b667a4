// Pictures as ffrun moves them around: packed rgb24 rows, top row first, which is also the
// 24-bit frame layout the plug-ins rewrite in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffrun {

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Image {
  Image() = default;
  explicit Image(Size size) : size(size), pixels(std::size_t{size.width} * size.height * 3) {}
  uint8_t* PixelAt(uint32_t x, uint32_t y) {
    return pixels.data() + (std::size_t{y} * size.width + x) * 3;
  }
  Size size;
  std::vector<uint8_t> pixels;
};

// Throws Failure unless a frame of this size is one a plug-in can address (its byte count fits
// in 31 bits) and within the size limit.
void CheckFrameSize(Size size);
// "WxH" as given on the command line; throws Failure when it is not one.
Size ParseSize(const std::string& text);
std::string SizeText(Size size);

// The extensions of the stills read and written here, and whether a name has one of them.
constexpr const char* kStillExtensions = ".png .jpg .jpeg .bmp .tga .ppm";
bool IsStillName(const std::string& path);
std::string LowerExtension(const std::string& path);
// Reads a still; false when the file is not a picture the image library reads. Throws Failure
// for a truncated or corrupt one.
// What a still holds that ffrun does not use, for notes.
struct StillNotes {
  bool alphaDropped = false;
  int orientation = 0;                    // EXIF orientation, 0 when untagged
  uint32_t aspectNum = 0, aspectDen = 0;  // a PNG's pixel aspect when not square
};
// The picture as an EXIF orientation (1 to 8) says to show it: turned upright, as the video path
// turns a clip filmed on its side.
Image Oriented(const Image& image, int orientation);
bool TryReadStill(const std::string& path, Image& image, StillNotes* notes = nullptr);
// Writes a still in the format named (png, jpg, bmp, tga or ppm) to path ("-" for standard
// output), checking every write, the flush and the close; throws OutputFailure naming shownPath.
void WriteStillFile(const std::string& path, const Image& image, const std::string& format,
                    const std::string& shownPath);
Image Resized(const Image& image, Size size);
// The pack's test card at this size.
Image TestCard(Size size);

}  // namespace ffrun
