// The OBS module in libobs itself, headless: one Xvfb for the run, OBS's OpenGL renderer (Mesa's
// software rasteriser here), the image source and our module and nothing else. Each filter goes
// on an image source and the test draws that source into a texture of its own on OBS's graphics
// thread, as a preview or projector would, and reads the pixels back. The frames are held up
// against the frei0r filter of the same effect run on the same input.
#include <gtest/gtest.h>
#include <obs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Frei0rHost.h"
#include "PluginHost.h"
#include "ScriptedRand.h"

namespace {

namespace fs = std::filesystem;
using test::Frei0rHost;
using Pixels = std::vector<uint32_t>;

std::atomic<uint64_t> ticks{0};

// One Xvfb, started with the display number it reports on a pipe and stopped by its process id.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int report[2];
    if (pipe(report) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(report[0]);
      const std::string fd = std::to_string(report[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(report[1]);
    std::string number;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n') number += c;
    close(report[0]);
    if (!number.empty()) name = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  pid_t pid = -1;
  std::string name;  // empty when Xvfb did not start
};

bool OpenModule(const std::string& binary, const std::string& data) {
  obs_module_t* module = nullptr;
  if (obs_open_module(&module, binary.c_str(), data.c_str()) != MODULE_SUCCESS) return false;
  return obs_init_module(module);
}

// OBS with the OpenGL renderer at a small size, the image source and our module.
class ObsSession : public ::testing::Environment {
 public:
  void SetUp() override {
    display = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display->name.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display->name.c_str(), 1);
    ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 60;
    video.fps_den = 1;
    video.base_width = video.output_width = 160;
    video.base_height = video.output_height = 120;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.colorspace = VIDEO_CS_SRGB;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_BILINEAR;
    video.adapter = 0;
    video.gpu_conversion = true;
    ASSERT_EQ(obs_reset_video(&video), OBS_VIDEO_SUCCESS);
    ASSERT_TRUE(OpenModule(OBS_PLUGIN_DIR "/image-source.so", OBS_PLUGIN_DATA_DIR "/image-source"));
    ASSERT_TRUE(OpenModule(GLITCH_OBS_MODULE, GLITCH_OBS_DATA));
    obs_post_load_modules();
    obs_add_tick_callback([](void*, float) { ++ticks; }, nullptr);
  }
  void TearDown() override {
    obs_shutdown();
    display.reset();
  }

 private:
  std::unique_ptr<VirtualDisplay> display;
};

::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new ObsSession);

// A binary PPM with gradients, dark and bright areas and speckles, fully opaque.
fs::path WritePicture(int width, int height) {
  const fs::path path = fs::temp_directory_path() / ("obs-filter-test-" + std::to_string(getpid()) +
                                                     "-" + std::to_string(width) + ".ppm");
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << width << ' ' << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool speckle = (x * 7 + y * 13) % 29 == 0;
      file.put(static_cast<char>(speckle ? 250 : x * 255 / (width - 1)));
      file.put(static_cast<char>(speckle ? 5 : y * 255 / (height - 1)));
      file.put(static_cast<char>((x * y) % 256));
    }
  }
  return path;
}

struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  Pixels pixels;  // RGBA bytes, as a frei0r filter takes them
};

// What two draws of a source in one tick show.
struct Draws {
  Frame first;
  Frame second;
};

Frame Draw(obs_source_t* source) {
  Frame frame;
  frame.width = obs_source_get_width(source);
  frame.height = obs_source_get_height(source);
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

// Waits for OBS's next video tick, then draws the source twice on the graphics thread before the
// tick after it.
Draws DrawAfterTick(obs_source_t* source) {
  const uint64_t start = ticks.load();
  while (ticks.load() == start) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  struct Task {
    obs_source_t* source;
    Draws draws;
  } task{source, {}};
  obs_queue_task(
      OBS_TASK_GRAPHICS,
      [](void* param) {
        auto& work = *static_cast<Task*>(param);
        obs_enter_graphics();
        work.draws.first = Draw(work.source);
        work.draws.second = Draw(work.source);
        obs_leave_graphics();
      },
      &task, true);
  return task.draws;
}

// The image source showing the test picture, kept active as a scene on an output channel would.
class PictureSource {
 public:
  explicit PictureSource(const fs::path& file) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "file", file.c_str());
    source = obs_source_create("image_source", "picture", settings, nullptr);
    obs_data_release(settings);
  }
  ~PictureSource() {
    obs_source_remove(source);
    obs_source_release(source);
  }
  void Show(const fs::path& file) const {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "file", file.c_str());
    obs_source_update(source, settings);
    obs_data_release(settings);
  }
  // The image source loads its picture on OBS's threads: waits until it has the size wanted.
  bool WaitForSize(uint32_t width, uint32_t height) const {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (obs_source_get_width(source) == width && obs_source_get_height(source) == height) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  obs_source_t* source;
};

std::string FilterId(const std::string& effect) {
  std::string id = "glitch_" + effect;
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// One of our filters on a source, removed again at the end of the test.
class AddedFilter {
 public:
  AddedFilter(obs_source_t* parent, const std::string& effect, obs_data_t* settings = nullptr)
      : parent(parent),
        filter(obs_source_create(FilterId(effect).c_str(), "filter", settings, nullptr)) {
    if (filter != nullptr) obs_source_filter_add(parent, filter);
  }
  ~AddedFilter() {
    if (filter == nullptr) return;
    obs_source_filter_remove(parent, filter);
    obs_source_release(filter);
  }

  obs_source_t* parent;
  obs_source_t* filter;
};

// The frei0r filter of the same effect on the same input, frame after frame.
class Frei0rRun {
 public:
  Frei0rRun(const std::string& effect, const Frame& input, const std::vector<double>& values = {})
      : host(effect), input(input) {
    host.init();
    instance = host.construct(input.width, input.height);
    for (std::size_t index = 0; index < values.size(); ++index) {
      host.Set(instance, static_cast<int>(index), values[index]);
    }
  }
  ~Frei0rRun() {
    host.destruct(instance);
    host.deinit();
  }
  Pixels Next() {
    Pixels output(input.pixels.size());
    host.update(instance, 0.0, input.pixels.data(), output.data());
    return output;
  }

  Frei0rHost host;
  const Frame& input;
  f0r_instance_t instance;
};

class ObsFilter : public ::testing::TestWithParam<std::string> {
 protected:
  static constexpr int kWidth = 96;
  static constexpr int kHeight = 72;
  static constexpr int kFrames = 6;

  void SetUp() override {
    ASSERT_NE(picture.source, nullptr);
    ASSERT_TRUE(picture.WaitForSize(kWidth, kHeight)) << "the image source did not load";
    input = DrawAfterTick(picture.source).first;
    ASSERT_EQ(input.pixels.size(), std::size_t{kWidth} * kHeight) << "no picture read back";
  }

  const std::string effect = GetParam();
  PictureSource picture{WritePicture(kWidth, kHeight)};
  Frame input;  // the source without the filter, as the filter stages it
};

// Listed under the effect's name with the frei0r filter's parameters, explanations and defaults,
// as sliders from 0 to 1.
TEST_P(ObsFilter, IsListedWithTheEffectsParameters) {
  const std::string id = FilterId(effect);
  bool listed = false;
  const char* listedId = nullptr;
  for (size_t index = 0; obs_enum_filter_types(index, &listedId); ++index) {
    listed = listed || id == listedId;
  }
  ASSERT_TRUE(listed) << id;
  EXPECT_STREQ(obs_source_get_display_name(id.c_str()), ("Glitch: " + effect).c_str());
  EXPECT_EQ(obs_get_source_output_flags(id.c_str()) & OBS_SOURCE_ASYNC, 0u);

  Frei0rHost filter(effect);
  filter.init();
  f0r_instance_t instance = filter.construct(8, 8);
  obs_data_t* defaults = obs_get_source_defaults(id.c_str());
  obs_properties_t* properties = obs_get_source_properties(id.c_str());
  const int count = filter.Info().num_params;
  int sliders = 0;
  for (obs_property_t* property = obs_properties_first(properties); property != nullptr;
       obs_property_next(&property), ++sliders) {
    ASSERT_LT(sliders, count) << "more sliders than parameters";
    f0r_param_info_t info{};
    filter.getParamInfo(&info, sliders);
    SCOPED_TRACE(info.name);
    EXPECT_STREQ(obs_property_name(property), info.name);
    EXPECT_STREQ(obs_property_description(property), info.name);
    EXPECT_STREQ(obs_property_long_description(property), info.explanation);
    ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_FLOAT);
    EXPECT_EQ(obs_property_float_type(property), OBS_NUMBER_SLIDER);
    EXPECT_EQ(obs_property_float_min(property), 0.0);
    EXPECT_EQ(obs_property_float_max(property), 1.0);
    EXPECT_EQ(obs_data_get_default_double(defaults, info.name), filter.Get(instance, sliders));
  }
  EXPECT_EQ(sliders, count);
  obs_properties_destroy(properties);
  obs_data_release(defaults);
  filter.destruct(instance);
  filter.deinit();
}

// The first frame passes the source through while its read-back is under way; from then on each
// tick shows the next frame the effect makes of the source, and a second draw in the same tick
// shows the same picture. Effects that draw no random numbers must show the frei0r filter's
// frames exactly; the others must change the picture and animate where the frei0r filter does.
TEST_P(ObsFilter, ShowsTheEffectsFramesOncePerTick) {
  AddedFilter added(picture.source, effect);
  ASSERT_NE(added.filter, nullptr);
  Frei0rRun reference(effect, input);
  rand_script::Reset();
  std::vector<Pixels> expected;
  for (int frame = 0; frame < kFrames; ++frame) expected.push_back(reference.Next());
  const bool drawsRandomNumbers = rand_script::Calls() > 0;
  bool animates = false;
  for (int frame = 1; frame < kFrames; ++frame) animates |= expected[frame] != expected[0];

  std::vector<Pixels> shown;
  for (int frame = 0; frame <= kFrames; ++frame) {
    const Draws draws = DrawAfterTick(picture.source);
    ASSERT_EQ(draws.first.width, input.width);
    ASSERT_EQ(draws.first.height, input.height);
    EXPECT_EQ(draws.first.pixels, draws.second.pixels) << "frame " << frame << " drawn twice";
    shown.push_back(draws.first.pixels);
  }
  EXPECT_EQ(shown[0], input.pixels) << "the first frame is not the source";
  bool changed = false;
  bool animated = false;
  for (int frame = 1; frame <= kFrames; ++frame) {
    changed |= shown[frame] != input.pixels;
    animated |= frame > 1 && shown[frame] != shown[frame - 1];
    if (!drawsRandomNumbers) {
      EXPECT_EQ(shown[frame], expected[frame - 1]) << "frame " << frame;
    }
  }
  EXPECT_TRUE(changed) << "the picture never changed";
  EXPECT_EQ(animated, animates);
}

// The frames shown once the first read-back of a picture is through (two ticks after it reached
// the filter).
Frame ProcessedFrame(obs_source_t* source) {
  DrawAfterTick(source);
  return DrawAfterTick(source).first;
}

// A source that changes size gets frames of its new size from the effect made anew for it; a
// source with no picture (size 0) draws nothing, and the filter takes up the next picture.
TEST(ObsFilterSizes, FollowTheSource) {
  const std::string effect = "Glimbrook";  // draws no random numbers and keeps no state
  const struct {
    int width;
    int height;
  } sizes[] = {{96, 72}, {150, 40}, {33, 91}, {0, 0}, {64, 48}};
  PictureSource picture(WritePicture(sizes[0].width, sizes[0].height));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  AddedFilter added(picture.source, effect);
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    picture.Show(size.width > 0 ? WritePicture(size.width, size.height)
                                : fs::path("/nonexistent/picture.ppm"));
    ASSERT_TRUE(
        picture.WaitForSize(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)));
    const Frame shown = ProcessedFrame(picture.source);
    if (size.width == 0) {
      EXPECT_TRUE(shown.pixels.empty());
      continue;
    }
    obs_source_set_enabled(added.filter, false);
    const Frame input = DrawAfterTick(picture.source).first;
    obs_source_set_enabled(added.filter, true);
    ASSERT_EQ(shown.width, input.width);
    ASSERT_EQ(shown.height, input.height);
    Frei0rRun reference(effect, input);
    EXPECT_EQ(shown.pixels, reference.Next());
  }
}

// Settings reach the effect clamped to the sliders' range; a value that is no number (a
// hand-edited scene collection) leaves the parameter as it was.
TEST(ObsFilterSettings, AreClampedAndNaNIsRefused) {
  const std::string effect = "Glimbrook";
  PictureSource picture(WritePicture(96, 72));
  ASSERT_TRUE(picture.WaitForSize(96, 72));
  const Frame input = DrawAfterTick(picture.source).first;
  Frei0rHost info(effect);
  f0r_param_info_t parameter{};
  info.getParamInfo(&parameter, 0);
  const std::string name = parameter.name;

  AddedFilter added(picture.source, effect);
  const struct {
    double set;
    double reaching;
  } cases[] = {{0.3, 0.3},
               {7.0, 1.0},
               {-2.0, 0.0},
               {0.8, 0.8},
               {std::numeric_limits<double>::quiet_NaN(), 0.8},
               {std::numeric_limits<double>::infinity(), 0.8},
               {0.05, 0.05}};
  for (const auto& setting : cases) {
    SCOPED_TRACE(std::to_string(setting.set));
    obs_data_t* settings = obs_data_create();
    obs_data_set_double(settings, name.c_str(), setting.set);
    obs_source_update(added.filter, settings);
    obs_data_release(settings);
    const Frame shown = ProcessedFrame(picture.source);
    Frei0rRun reference(effect, input, {setting.reaching});
    EXPECT_EQ(shown.pixels, reference.Next());
  }
}

INSTANTIATE_TEST_SUITE_P(Pack, ObsFilter, ::testing::ValuesIn(test::PluginHost::AllPluginNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
