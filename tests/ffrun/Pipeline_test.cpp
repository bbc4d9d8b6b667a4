// The render's pipeline of threads with a source, effects and a sink the tests control: frames
// in order through the effects on the calling thread, few frames alive at once, and failures
// reported where a render of one frame after the other would meet them.
#include "Pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Failure.h"

namespace ffrun {
namespace {

// Frames of one pixel whose red byte is the frame's number; throws at failAt.
class NumberedSource : public FrameSource {
 public:
  NumberedSource(int64_t count, std::optional<int64_t> failAt = std::nullopt)
      : count(count), failAt(failAt) {
    size = {1, 1};
  }
  bool Next(Frame& frame) override {
    if (failAt && frame.number == *failAt)
      throw Failure("cannot read frame " + std::to_string(frame.number));
    if (frame.number == count) return false;
    frame.picture = Image(size);
    frame.picture.pixels[0] = static_cast<uint8_t>(frame.number);
    ++read;
    return true;
  }
  std::atomic<int64_t> read{0};

 private:
  int64_t count;
  std::optional<int64_t> failAt;
};

// Keeps what it is given, and how many frames had been read but not yet written at most.
class RecordingSink : public FrameSink {
 public:
  RecordingSink(const NumberedSource& source, std::optional<int64_t> failAt = std::nullopt)
      : source(source), failAt(failAt) {}
  void Write(Frame& frame) override {
    mostInFlight = std::max(mostInFlight, source.read - static_cast<int64_t>(numbers.size()));
    if (failAt && frame.number == *failAt)
      throw OutputFailure("cannot write frame " + std::to_string(frame.number));
    numbers.push_back(frame.number);
    pixels.push_back(frame.picture.pixels.at(0));
    // A slow encoder, so that the stages before it fill up.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void Finish(Packets) override {}
  std::vector<int64_t> numbers;
  std::vector<uint8_t> pixels;
  int64_t mostInFlight = 0;

 private:
  const NumberedSource& source;
  std::optional<int64_t> failAt;
};

std::vector<int64_t> Numbers(int64_t count) {
  std::vector<int64_t> numbers;
  for (int64_t number = 0; number < count; ++number) numbers.push_back(number);
  return numbers;
}

TEST(Pipeline, EveryFrameGoesThroughTheEffectsInOrderOnTheCallingThreadAndFewAreAliveAtOnce) {
  NumberedSource source(200);
  RecordingSink sink(source);
  Progress progress(false, "test", 200);
  std::vector<int64_t> effected;
  bool allOnThisThread = true;
  const std::thread::id caller = std::this_thread::get_id();
  const int64_t written = RunPipeline(
      source,
      [&](Frame& frame) {
        allOnThisThread = allOnThisThread && std::this_thread::get_id() == caller;
        effected.push_back(frame.number);
        frame.picture.pixels[0] = static_cast<uint8_t>(frame.picture.pixels[0] ^ 0xff);
      },
      sink, progress);
  EXPECT_EQ(written, 200);
  EXPECT_TRUE(allOnThisThread);
  EXPECT_EQ(effected, Numbers(200));
  EXPECT_EQ(sink.numbers, Numbers(200));
  for (int64_t number = 0; number < 200; ++number)
    EXPECT_EQ(sink.pixels[number], static_cast<uint8_t>(number ^ 0xff)) << "frame " << number;
  // One frame being read or in the effects, and one being written.
  EXPECT_LE(sink.mostInFlight, 2);
  EXPECT_GE(sink.mostInFlight, 1);
}

TEST(Pipeline, AFailureIsTheOneAFrameByFrameRenderMeetsFirstAndStopsTheRest) {
  struct Case {
    const char* name;
    std::optional<int64_t> sourceFails, effectsFail, sinkFails;
    std::string message;
    int64_t framesWritten;
  };
  const Case cases[] = {
      {"reading", 5, std::nullopt, std::nullopt, "cannot read frame 5", 5},
      {"the effects", std::nullopt, 4, std::nullopt, "effect fails at frame 4", 4},
      {"writing", std::nullopt, std::nullopt, 3, "cannot write frame 3", 3},
      // Where a later frame's failure can come first in time, the earlier frame's is reported.
      {"writing before the effects", std::nullopt, 3, 1, "cannot write frame 1", 1},
      {"the effects before reading", 3, 2, std::nullopt, "effect fails at frame 2", 2},
      {"writing before reading", 2, std::nullopt, 1, "cannot write frame 1", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    NumberedSource source(10000, test.sourceFails);
    RecordingSink sink(source, test.sinkFails);
    Progress progress(false, "test", std::nullopt);
    try {
      RunPipeline(
          source,
          [&](Frame& frame) {
            if (test.effectsFail && frame.number == *test.effectsFail)
              throw Failure("effect fails at frame " + std::to_string(frame.number));
          },
          sink, progress);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), test.message);
    }
    EXPECT_EQ(sink.numbers, Numbers(test.framesWritten));
    // The stages stopped soon after, not at the end of the source.
    EXPECT_LT(source.read.load(), test.framesWritten + 8);
  }
}

}  // namespace
}  // namespace ffrun
