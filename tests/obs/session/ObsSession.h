// libobs headless, for the OBS module's tests and benchmark: one Xvfb for the program's run, OBS's
// OpenGL renderer (Mesa's software rasteriser on a machine without a GPU), the image source and
// the module, and draws of a source read back as a preview or projector would show it.
#pragma once

#include <obs.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obs_session {

// One Xvfb, started with the display number it reports on a pipe and stopped by its process id.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  std::string Name() const { return name; }  // ":N"; empty when Xvfb did not start

 private:
  int pid = -1;
  std::string name;
};

// Starts OBS on a display of its own with the image source and the module; an empty string, or
// what failed. OBS's video runs at `fps` frames a second.
std::string Start(std::unique_ptr<VirtualDisplay>& display, int fps);
void Stop(std::unique_ptr<VirtualDisplay>& display);
// Loads one more of OBS's own modules ("obs-filters") after Start; false when it does not load.
bool LoadObsModule(const std::string& name);

// OBS's video ticks since Start.
uint64_t Ticks();

// Waits for OBS's next video tick, then runs `work` on OBS's graphics thread, in the graphics
// context, before the tick after it.
void AfterTick(const std::function<void()>& work);

// The test card as a binary PPM, fully opaque.
std::filesystem::path WritePicture(int width, int height);

struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // RGBA bytes, as a frei0r filter takes them
};

// Draws the source into a texture of its size and reads it back; in the graphics context.
Frame Draw(obs_source_t* source);

// The image source showing a picture file.
class PictureSource {
 public:
  explicit PictureSource(const std::filesystem::path& file);
  ~PictureSource();
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;

  void Show(const std::filesystem::path& file) const;
  // The image source loads its picture on OBS's threads: waits until it has the size wanted.
  bool WaitForSize(uint32_t width, uint32_t height) const;

  obs_source_t* source;
};

// The id of the effect's filter ("glitch_halmire").
std::string FilterId(const std::string& effect);

// One of the module's filters on a source, removed again with this object.
class AddedFilter {
 public:
  AddedFilter(obs_source_t* parent, const std::string& effect, obs_data_t* settings = nullptr);
  ~AddedFilter();
  AddedFilter(const AddedFilter&) = delete;
  AddedFilter& operator=(const AddedFilter&) = delete;

  obs_source_t* parent;
  obs_source_t* filter;
};

}  // namespace obs_session
