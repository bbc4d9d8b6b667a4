#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace ffrun {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Clears from the cursor to the end of the line.
constexpr const char* kClearToEnd = "\x1b[K";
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
  if (shown && done > 0) std::fprintf(stderr, "\r%s", kClearToEnd);
}

void Progress::FrameDone(int64_t held) {
  ++done;
  pending = held;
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

void Progress::Finishing() {
  if (!shown || done == 0) return;
  char line[160];
  std::snprintf(line, sizeof line, "%s: %lld frame%s, finishing the file", label.c_str(),
                static_cast<long long>(done), done == 1 ? "" : "s");
  Show(line);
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
    // The encoder's tail: frames it holds are still to be encoded after the last is read.
    const long long left = std::llround(static_cast<double>(*total - done + pending) / fps);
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
  // Cut to the terminal's width, so that the line never wraps, and clear the remains of a longer
  // previous line.
  std::string text = line;
  struct winsize window {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 1 &&
      text.size() > static_cast<std::size_t>(window.ws_col - 1))
    text.resize(static_cast<std::size_t>(window.ws_col - 1));
  std::fprintf(stderr, "\r%s%s", text.c_str(), kClearToEnd);
  std::fflush(stderr);
}

}  // namespace ffrun
