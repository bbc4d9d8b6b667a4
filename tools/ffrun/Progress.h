// The progress line of multi-frame work: frames done (and the total when known), frames per
// second and the time left, redrawn in place on a terminal a few times a second (cut to the
// terminal's width, the rest of the line cleared) and replaced by a summary when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ffrun {

class Progress {
 public:
  // Shown only when enabled and stderr is a terminal.
  Progress(bool enabled, std::string label, std::optional<int64_t> total);
  // Clears the line of unfinished work, so that the error that ended it stands alone.
  ~Progress();
  // pending: frames handed on but still held by the encoder, which the time left counts.
  void FrameDone(int64_t pending = 0);
  // Says that the encoder is finishing the file.
  void Finishing();
  // Leaves a line of frames, time and frames per second in place of the progress line.
  void Finish();

 private:
  void Draw();
  void Show(const std::string& line);
  double Seconds() const;
  bool shown;
  std::string label;
  std::optional<int64_t> total;
  int64_t done = 0, pending = 0;
  std::chrono::steady_clock::time_point start, lastDrawn;
};

}  // namespace ffrun
