#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace ffrun {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kLineWidth = 60;
// A rate measured over less time than this says nothing yet.
constexpr double kShortestRateTime = 0.1;

}  // namespace

Progress::Progress(bool enabled, std::string label, std::optional<int64_t> total)
    : shown(enabled && isatty(STDERR_FILENO)),
      label(std::move(label)),
      total(total),
      start(std::chrono::steady_clock::now()),
      // The first frame is shown at once.
      lastDrawn(start - kRedrawInterval) {}

Progress::~Progress() {
  if (shown && done > 0) std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
}

void Progress::FrameDone() {
  ++done;
  const auto now = std::chrono::steady_clock::now();
  if (shown && now - lastDrawn >= kRedrawInterval) {
    lastDrawn = now;
    Draw();
  }
}

void Progress::Finish() {
  if (!shown || done == 0) return;
  const double seconds = Seconds();
  char line[160];
  std::snprintf(line, sizeof line, "%s: %lld frame%s in %.1f s, %.1f fps", label.c_str(),
                static_cast<long long>(done), done == 1 ? "" : "s", seconds,
                seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
  Show(line);
  std::fputc('\n', stderr);
  done = 0;
}

double Progress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Progress::Draw() {
  const double seconds = Seconds();
  const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char line[160];
  if (seconds < kShortestRateTime) {
    std::snprintf(line, sizeof line, "%s: frame %lld", label.c_str(), static_cast<long long>(done));
  } else if (total && *total >= done && fps > 0) {
    const auto left = static_cast<long long>(static_cast<double>(*total - done) / fps + 0.5);
    std::snprintf(line, sizeof line, "%s: frame %lld/%lld, %.1f fps, %lld:%02lld left",
                  label.c_str(), static_cast<long long>(done), static_cast<long long>(*total), fps,
                  left / 60, left % 60);
  } else {
    std::snprintf(line, sizeof line, "%s: frame %lld, %.1f fps", label.c_str(),
                  static_cast<long long>(done), fps);
  }
  Show(line);
}

void Progress::Show(const std::string& line) {
  // Pad over the remains of a longer previous line.
  std::fprintf(stderr, "\r%-*s", kLineWidth, line.c_str());
  std::fflush(stderr);
}

}  // namespace ffrun
