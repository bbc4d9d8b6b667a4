// Every plug-in of the pack run in a real host, Pure Data with Gem, headless under Xvfb. Gem
// loads the plug-in through pix_freeframe between two frame taps: the first records the frame Gem
// hands the effect and seeds rand() for it, the second records what the effect made of it. The
// test then replays the recorded frames with the same seeds in its own host and expects the same
// bytes, so any difference in how Gem drives the plug-in (geometry, call order, frame layout)
// shows up as a mismatch.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "TestPicture.h"

namespace {

namespace fs = std::filesystem;
using test::PluginHost;

constexpr int kPictureWidth = 96;
constexpr int kPictureHeight = 72;
// Gem renders this many frames before the patch quits; the first may come before the picture.
constexpr int kRenderedFrames = 6;
constexpr int kLeastProcessedFrames = 3;

struct TapFrame {
  int width = 0;
  int height = 0;
  unsigned seed = 0;
  std::vector<uint8_t> pixels;
};

std::vector<TapFrame> ReadTap(const fs::path& path) {
  std::vector<TapFrame> frames;
  std::ifstream file(path, std::ios::binary);
  std::string word;
  while (file >> word) {
    TapFrame frame;
    if (word != "frame" || !(file >> frame.width >> frame.height >> frame.seed) ||
        file.get() != '\n') {
      ADD_FAILURE() << "malformed frame record in " << path;
      break;
    }
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    if (!file.read(reinterpret_cast<char*>(frame.pixels.data()),
                   static_cast<std::streamsize>(frame.pixels.size()))) {
      ADD_FAILURE() << "truncated frame in " << path;
      break;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// A message the patch sends to an inlet of the effect's object when the frame counter reaches
// the given frame.
struct EffectMessage {
  int frame;
  int inlet;
  std::string text;
};

// The render chain runs the effect object between the two taps and reopens the picture every
// frame (Gem only hands a changed picture down the chain); a second chain counts the frames,
// sends the effect its messages and quits Pd at the last frame.
void WritePatch(const fs::path& path, const fs::path& picture, const std::string& effectObject,
                const std::vector<EffectMessage>& messages, int lastFrame) {
  const std::string tapDir = FRAME_TAP_DIR;
  std::ofstream file(path);
  file << "#N canvas 0 0 600 300 10;\n"
       << "#X obj 10 10 gemhead;\n"
       << "#X obj 10 40 pix_image;\n"
       << "#X obj 10 70 pix_freeframe " << tapDir << "/FrameTapIn;\n"
       << "#X obj 10 100 " << effectObject << ";\n"
       << "#X obj 10 130 pix_freeframe " << tapDir << "/FrameTapOut;\n"
       << "#X obj 200 10 r window;\n"
       << "#X obj 200 40 gemwin;\n"
       << "#X obj 300 10 r picture;\n"
       << "#X obj 300 40 loadbang;\n"
       << "#X msg 300 70 \\; picture thread 0 \\; window create \\; window 1 \\; picture open "
       << picture.string() << ";\n"
       << "#X obj 400 10 gemhead;\n"
       << "#X obj 400 40 t b;\n"
       << "#X obj 400 70 f;\n"
       << "#X obj 450 70 + 1;\n"
       // The frame number first goes to the selector, then the picture is reopened.
       << "#X obj 400 100 t b f;\n"
       << "#X msg 400 130 \\; picture open " << picture.string() << ";\n"
       << "#X obj 450 130 sel";
  for (const EffectMessage& message : messages) file << ' ' << message.frame;
  file << ' ' << lastFrame << ";\n"
       << "#X msg 450 160 \\; window 0 \\; window destroy \\; pd quit;\n";
  for (const EffectMessage& message : messages) file << "#X msg 500 160 " << message.text << ";\n";
  file << "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n#X connect 2 0 3 0;\n#X connect 3 0 4 0;\n"
       << "#X connect 5 0 6 0;\n#X connect 7 0 1 0;\n#X connect 8 0 9 0;\n"
       << "#X connect 10 0 11 0;\n#X connect 11 0 12 0;\n#X connect 12 0 13 0;\n"
       << "#X connect 13 0 12 1;\n#X connect 12 0 14 0;\n#X connect 14 0 15 0;\n"
       << "#X connect 14 1 16 0;\n#X connect 16 " << messages.size() << " 17 0;\n";
  constexpr std::size_t kFirstMessageObject = 18;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    file << "#X connect 16 " << i << ' ' << kFirstMessageObject + i << " 0;\n"
         << "#X connect " << kFirstMessageObject + i << " 0 3 " << messages[i].inlet << ";\n";
  }
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A folder of its own for each test's patch, picture, taps and Pd's console, kept when the test
// fails for a look.
class PdRun {
 protected:
  void MakeWorkDir(const std::string& name) {
    workDir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(workDir);
    fs::create_directories(workDir);
  }
  void RemoveWorkDirUnlessFailed() const {
    if (!testing::Test::HasFailure()) fs::remove_all(workDir);
  }

  // Runs patch.pd of the folder; the answer is Pd's exit status, its console is in console.log.
  int RunPd(int displayNumber) const {
    std::ostringstream command;
    command << "cd '" << workDir.string() << "' && FRAME_TAP_In=in.tap FRAME_TAP_Out=out.tap"
            << " timeout 60 xvfb-run -a -n " << displayNumber
            << " pd -nogui -nosound -nomidi -nrt -stderr -lib Gem -open patch.pd"
            << " > console.log 2>&1";
    const int status = std::system(command.str().c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path workDir;
};

class PdHost : public testing::TestWithParam<std::string>, protected PdRun {
 protected:
  void SetUp() override { MakeWorkDir("pd-host-" + GetParam()); }
  void TearDown() override { RemoveWorkDirUnlessFailed(); }
};

TEST_P(PdHost, GemRunsThePluginAsOurHostDoes) {
  const std::string plugin = GetParam();
  const PluginHost host(plugin);
  // Parallel runs each search for a free X display from a number of their own.
  const std::vector<std::string> names = PluginHost::AllPluginNames();
  const int displayNumber =
      100 + 10 * static_cast<int>(std::find(names.begin(), names.end(), plugin) - names.begin());

  SCOPED_TRACE("Pd ran in " + workDir.string());
  const fs::path picture = workDir / "picture.ppm";
  test::WriteTestCard(picture, kPictureWidth, kPictureHeight);
  WritePatch(workDir / "patch.pd", picture, "pix_freeframe " + PluginHost::PluginPath(plugin), {},
             kRenderedFrames);
  const int status = RunPd(displayNumber);
  const std::string console = ReadText(workDir / "console.log");
  ASSERT_EQ(status, 0) << "Pd with Gem did not run to the end (are the packages of "
                          "scripts/pd-packages.txt installed?). Console:\n"
                       << console;

  // Gem reports each plug-in it loads by its API version and its parameter names; the effect's
  // report lies between those of the two taps, which have no parameters.
  std::string expected = "FF-API: 1.0\nFF-API: 1.0\n";
  for (uint32_t i = 0; i < host.NumParameters(); ++i)
    expected += "param#" + std::to_string(i) + ": " + host.ParameterName(i) + "\n";
  expected += "FF-API: 1.0\n";
  EXPECT_NE(console.find(expected), std::string::npos) << "expected Gem to report\n"
                                                       << expected << "in its console:\n"
                                                       << console;

  const std::vector<TapFrame> given = ReadTap(workDir / "in.tap");
  const std::vector<TapFrame> made = ReadTap(workDir / "out.tap");
  ASSERT_GE(given.size(), std::size_t{kLeastProcessedFrames}) << console;
  ASSERT_EQ(made.size(), given.size());

  // Gem makes its instance when the first frame reaches the effect, just after the tap before it
  // seeded rand(), so the constructor's draws come from the first frame's seed.
  std::srand(given[0].seed);
  const test::Instance instance(host, kPictureWidth, kPictureHeight);
  bool effectChangedAFrame = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(given[i].width, kPictureWidth);
    ASSERT_EQ(given[i].height, kPictureHeight);
    ASSERT_EQ(made[i].width, kPictureWidth);
    ASSERT_EQ(made[i].height, kPictureHeight);
    std::vector<uint8_t> frame = given[i].pixels;
    if (i > 0) std::srand(given[i].seed);
    ASSERT_EQ(instance.Process(frame.data()), ff::FF_SUCCESS);
    EXPECT_TRUE(frame == made[i].pixels) << "Gem's frame differs from our host's";
    effectChangedAFrame = effectChangedAFrame || made[i].pixels != given[i].pixels;
  }
  // Frames that came through unchanged would prove nothing about the effect.
  EXPECT_TRUE(effectChangedAFrame) << "the effect left every frame as it was";
}

INSTANTIATE_TEST_SUITE_P(Pack, PdHost, testing::ValuesIn(PluginHost::AllPluginNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// Gem's pix_frei0r runs the frei0r build of an effect and sets its parameters by name and by
// inlet, the first parameter included (pix_freeframe cannot reach that one). Glimbrook's
// picture depends on its only parameter and on nothing else, so each frame Gem made must be
// what our host makes of the frame Gem gave, with the parameter as Gem had it set then: the
// default, then the value sent by name, then the value sent to the parameter's inlet.
class PixFrei0r : public testing::Test, protected PdRun {
 protected:
  void SetUp() override { MakeWorkDir("pix-frei0r"); }
  void TearDown() override { RemoveWorkDirUnlessFailed(); }
};

TEST_F(PixFrei0r, SetsTheFirstParameterByNameAndByInlet) {
  const PluginHost host("Glimbrook");
  // Values that give other cut-offs than the default's and each other's: 45 and 15 against 5.
  const std::vector<EffectMessage> messages = {{3, 0, "Value 0.9"}, {6, 1, "0.3"}};
  const std::vector<float> valuesInTurn = {test::FloatFromBits(host.ParameterDefaultBits(0)), 0.9f,
                                           0.3f};
  constexpr int kLastFrame = 9;

  SCOPED_TRACE("Pd ran in " + workDir.string());
  const fs::path picture = workDir / "picture.ppm";
  test::WriteTestCard(picture, kPictureWidth, kPictureHeight);
  WritePatch(workDir / "patch.pd", picture, std::string("pix_frei0r ") + FREI0R_DIR + "/glimbrook",
             messages, kLastFrame);
  const int status = RunPd(300);
  const std::string console = ReadText(workDir / "console.log");
  ASSERT_EQ(status, 0) << "Pd with Gem did not run to the end. Console:\n" << console;

  const std::vector<TapFrame> given = ReadTap(workDir / "in.tap");
  const std::vector<TapFrame> made = ReadTap(workDir / "out.tap");
  ASSERT_EQ(made.size(), given.size()) << console;
  // Gem may take a frame to pass a new value on; the value in force moves on, never back.
  std::size_t valueInForce = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(given[i].width, kPictureWidth);
    ASSERT_EQ(given[i].height, kPictureHeight);
    ASSERT_EQ(made[i].pixels.size(), given[i].pixels.size());
    for (;; ++valueInForce) {
      ASSERT_LT(valueInForce, valuesInTurn.size()) << "Gem's frame is none of our host's";
      const test::Instance instance(host, kPictureWidth, kPictureHeight);
      ASSERT_EQ(instance.Set(0, valuesInTurn[valueInForce]), ff::FF_SUCCESS);
      std::vector<uint8_t> frame = given[i].pixels;
      ASSERT_EQ(instance.Process(frame.data()), ff::FF_SUCCESS);
      if (frame == made[i].pixels) break;
    }
  }
  EXPECT_EQ(valueInForce, valuesInTurn.size() - 1)
      << "Gem's frames did not reach the value sent to the inlet";
}

}  // namespace
