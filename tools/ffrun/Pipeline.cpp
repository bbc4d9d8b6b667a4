#include "Pipeline.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Interrupts.h"

namespace ffrun {
namespace {

// Frames handed from one stage of the render to the next. A frame is handed over only when the
// next stage takes it, so that each stage holds one frame at a time and memory stays as low as
// frame by frame. Either side may abandon the handoff.
class Handoff {
 public:
  // Waits until the next stage takes the frame; false when the handoff was abandoned.
  bool Push(Frame&& frame) {
    std::unique_lock<std::mutex> lock(mutex);
    if (abandoned) return false;
    waiting = std::move(frame);
    changed.notify_all();
    changed.wait(lock, [&] { return abandoned || !waiting; });
    return !abandoned;
  }
  // For a stage that makes a frame only when asked: waits until the next stage asks; false when
  // the handoff was abandoned.
  bool WaitUntilAsked() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return abandoned || asked; });
    return !abandoned;
  }
  // Asks for the next frame and waits for it; nothing once the handoff is ended or abandoned.
  std::optional<Frame> Pop() {
    std::unique_lock<std::mutex> lock(mutex);
    asked = true;
    changed.notify_all();
    // Woken now and then to notice an interruption while the stage before is busy.
    while (!changed.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return abandoned || ended || waiting; }))
      if (Interrupted()) return std::nullopt;
    if (abandoned || !waiting) return std::nullopt;
    std::optional<Frame> frame = std::move(waiting);
    waiting.reset();
    asked = false;
    changed.notify_all();
    return frame;
  }
  void End() {
    const std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }
  void Abandon() {
    const std::lock_guard<std::mutex> lock(mutex);
    abandoned = true;
    waiting.reset();
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Frame> waiting;
  bool asked = false, ended = false, abandoned = false;
};

// The pixels of a written frame, given back to be read into again: a frame's worth of memory
// is then neither allocated nor cleared for every frame.
class SparePictures {
 public:
  void GiveBack(Image&& picture) {
    const std::lock_guard<std::mutex> lock(mutex);
    spare = std::move(picture);
  }
  Image Take() {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::move(spare);
  }

 private:
  std::mutex mutex;
  Image spare;
};

// The failure a render reports when stages fail at once: the one a render of one frame after
// the other would have met first, by frame and then by stage.
class FirstFailure {
 public:
  enum Stage { kReading, kEffects, kWriting };
  void Record(int64_t frame, Stage stage) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (failure && std::make_pair(frame, stage) >= std::make_pair(frameOfFailure, stageOfFailure))
      return;
    failure = std::current_exception();
    frameOfFailure = frame;
    stageOfFailure = stage;
  }
  void ThrowIfAny() const {
    if (failure) std::rethrow_exception(failure);
  }

 private:
  std::mutex mutex;
  std::exception_ptr failure;
  int64_t frameOfFailure = 0;
  Stage stageOfFailure = kReading;
};

// Names the calling thread as `top -H`, `ps -L` and debuggers show it: at most 15 characters.
void NameThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

int64_t RunPipeline(FrameSource& source, const std::function<void(Frame&)>& effects,
                    FrameSink& sink, Progress& progress) {
  Handoff read, processed;
  SparePictures spares;
  FirstFailure failure;
  int64_t written = 0;
  std::thread reader([&] {
    NameThisThread("ffrun read");
    int64_t number = 0;
    try {
      // A frame is read once the effects ask for it, while the one before is written: reading
      // further ahead would hold one more frame and gain nothing, as writing takes longer.
      for (; !Interrupted() && read.WaitUntilAsked(); ++number) {
        Frame frame;
        frame.number = number;
        frame.picture = spares.Take();
        if (!source.Next(frame) || !read.Push(std::move(frame))) break;
      }
    } catch (...) {
      failure.Record(number, FirstFailure::kReading);
    }
    read.End();
  });
  std::thread writer([&] {
    NameThisThread("ffrun write");
    int64_t number = 0;
    try {
      while (std::optional<Frame> frame = processed.Pop()) {
        number = frame->number;
        sink.Write(*frame);
        spares.GiveBack(std::move(frame->picture));
        ++written;
        progress.FrameDone(sink.Pending());
      }
    } catch (...) {
      failure.Record(number, FirstFailure::kWriting);
    }
    processed.Abandon();
  });
  int64_t number = 0;
  try {
    while (std::optional<Frame> frame = read.Pop()) {
      ThrowIfInterrupted();
      number = frame->number;
      effects(*frame);
      if (!processed.Push(std::move(*frame))) break;
    }
  } catch (...) {
    failure.Record(number, FirstFailure::kEffects);
  }
  read.Abandon();
  processed.End();
  reader.join();
  writer.join();
  failure.ThrowIfAny();
  return written;
}

}  // namespace ffrun
