/*
 * Runs a headless OBS on a private Xvfb display, loads the image source and the glitch module, and
 * gives tests helpers that draw a source into a texture and read its pixels back. Start has to run
 * first: it starts the display, points DISPLAY at it, sets up 160x120 BGRA video at the given rate
 * and registers a callback that counts ticks. AfterTick waits for that count to move, then runs
 * its work on OBS's graphics thread inside the graphics context, which is where Draw belongs.
 * PictureSource and AddedFilter each own one OBS object and release it when destroyed. Stop shuts
 * OBS down before the display goes.
 */
#include "ObsSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "TestPicture.h"

namespace obs_session {

namespace fs = std::filesystem;

namespace {

// Bumped on OBS's tick thread by the callback that Start registers, and read from the test thread,
// hence atomic.
std::atomic<uint64_t> ticks{0};

bool OpenModule(const std::string& binary, const std::string& data) {
  obs_module_t* module = nullptr;
  if (obs_open_module(&module, binary.c_str(), data.c_str()) != MODULE_SUCCESS) return false;
  return obs_init_module(module);
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int report[2];
  // With -displayfd, Xvfb writes the display number it picked, ended by a newline, to this pipe's
  // write end.
  if (pipe(report) != 0) return;
  pid = fork();
  if (pid == 0) {
    close(report[0]);
    const std::string fd = std::to_string(report[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    // Reached only if exec failed, so the forked child never runs on into the test code.
    _exit(127);
  }
  close(report[1]);
  std::string number;
  char c;
  while (pid > 0 && read(report[0], &c, 1) == 1 && c != '\n') number += c;
  close(report[0]);
  // Stays empty if Xvfb failed or closed the pipe without writing a number, which Start reports.
  // For example, "99\n" gives ":99".
  if (!number.empty()) name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  // No child to stop when fork failed.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string Start(std::unique_ptr<VirtualDisplay>& display, int fps) {
  display = std::make_unique<VirtualDisplay>();
  if (display->Name().empty()) return "Xvfb did not start";
  // Set before obs_reset_video so the OpenGL graphics module opens its context on the virtual
  // display.
  setenv("DISPLAY", display->Name().c_str(), 1);
  if (!obs_startup("en-US", nullptr, nullptr)) return "obs_startup failed";
  obs_video_info video{};
  video.graphics_module = "libobs-opengl";
  video.fps_num = static_cast<uint32_t>(fps);
  video.fps_den = 1;
  // 160x120 is the size the scene test expects its composite to have.
  video.base_width = video.output_width = 160;
  video.base_height = video.output_height = 120;
  video.output_format = VIDEO_FORMAT_BGRA;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.scale_type = OBS_SCALE_BILINEAR;
  video.gpu_conversion = true;
  if (obs_reset_video(&video) != OBS_VIDEO_SUCCESS) return "obs_reset_video failed";
  if (!OpenModule(OBS_PLUGIN_DIR "/image-source.so", OBS_PLUGIN_DATA_DIR "/image-source")) {
    return "the image source did not load";
  }
  if (!OpenModule(GLITCH_OBS_MODULE, GLITCH_OBS_DATA)) return "the module did not load";
  obs_post_load_modules();
  obs_add_tick_callback([](void*, float) { ++ticks; }, nullptr);
  return "";
}

bool LoadObsModule(const std::string& name) {
  return OpenModule(OBS_PLUGIN_DIR "/" + name + ".so", OBS_PLUGIN_DATA_DIR "/" + name);
}

void Stop(std::unique_ptr<VirtualDisplay>& display) {
  obs_shutdown();
  display.reset();
}

uint64_t Ticks() {
  return ticks.load();
}

void AfterTick(const std::function<void()>& work) {
  // Any tick after this snapshot will do. Waiting for one means sources have been ticked since the
  // caller last changed them.
  const uint64_t start = Ticks();
  while (Ticks() == start) std::this_thread::sleep_for(std::chrono::microseconds(500));
  // The final true makes obs_queue_task block until the task has run, which keeps work and
  // everything it captures by reference alive.
  obs_queue_task(
      OBS_TASK_GRAPHICS,
      [](void* param) {
        obs_enter_graphics();
        (*static_cast<const std::function<void()>*>(param))();
        obs_leave_graphics();
      },
      const_cast<std::function<void()>*>(&work), true);
}

fs::path WritePicture(int width, int height) {
  const fs::path path =
      fs::temp_directory_path() / ("obs-filter-picture-" + std::to_string(getpid()) + "-" +
                                   std::to_string(width) + "x" + std::to_string(height) + ".ppm");
  test::WriteTestCard(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  return path;
}

Frame Draw(obs_source_t* source) {
  Frame frame;
  frame.width = obs_source_get_width(source);
  frame.height = obs_source_get_height(source);
  // A source with no size gives an empty frame and never touches graphics.
  if (frame.width == 0 || frame.height == 0) return frame;
  gs_texrender_t* texture = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
  gs_stagesurf_t* surface = gs_stagesurface_create(frame.width, frame.height, GS_RGBA);
  if (gs_texrender_begin(texture, frame.width, frame.height)) {
    vec4 transparent;
    vec4_zero(&transparent);
    gs_clear(GS_CLEAR_COLOR, &transparent, 0.0f, 0);
    gs_ortho(0.0f, static_cast<float>(frame.width), 0.0f, static_cast<float>(frame.height), -100.0f,
             100.0f);
    gs_blend_state_push();
    // ONE/ZERO writes the source's colour and alpha unchanged, so nothing is blended with the
    // cleared transparent background.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    obs_source_video_render(source);
    gs_blend_state_pop();
    gs_texrender_end(texture);
    gs_stage_texture(surface, gs_texrender_get_texture(texture));
    uint8_t* data = nullptr;
    uint32_t lineBytes = 0;
    if (gs_stagesurface_map(surface, &data, &lineBytes)) {
      frame.pixels.resize(std::size_t{frame.width} * frame.height);
      for (uint32_t y = 0; y < frame.height; ++y) {
        // Rows are copied one at a time because the mapped row stride lineBytes can be wider than
        // width times four bytes.
        std::memcpy(frame.pixels.data() + std::size_t{y} * frame.width,
                    data + std::size_t{y} * lineBytes, frame.width * sizeof(uint32_t));
      }
      gs_stagesurface_unmap(surface);
    }
  }
  gs_stagesurface_destroy(surface);
  gs_texrender_destroy(texture);
  return frame;
}

PictureSource::PictureSource(const fs::path& file) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "file", file.c_str());
  source = obs_source_create("image_source", "picture", settings, nullptr);
  obs_data_release(settings);
}

PictureSource::~PictureSource() {
  obs_source_remove(source);
  obs_source_release(source);
}

void PictureSource::Show(const fs::path& file) const {
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "file", file.c_str());
  obs_source_update(source, settings);
  obs_data_release(settings);
}

bool PictureSource::WaitForSize(uint32_t width, uint32_t height) const {
  // Polls for about 2.5 seconds (500 tries, 5 ms apart), because the image source picks up its
  // file asynchronously.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (obs_source_get_width(source) == width && obs_source_get_height(source) == height) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string FilterId(const std::string& effect) {
  std::string id = "glitch_" + effect;
  // For example, "Glimbrook" becomes "glitch_glimbrook".
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

AddedFilter::AddedFilter(obs_source_t* parent, const std::string& effect, obs_data_t* settings)
    : parent(parent),
      filter(obs_source_create(FilterId(effect).c_str(), "filter", settings, nullptr)) {
  // Filter is null when OBS has no filter of that id. Nothing is attached in that case, and the
  // destructor does nothing.
  if (filter != nullptr) obs_source_filter_add(parent, filter);
}

AddedFilter::~AddedFilter() {
  if (filter == nullptr) return;
  obs_source_filter_remove(parent, filter);
  obs_source_release(filter);
}

}  // namespace obs_session
