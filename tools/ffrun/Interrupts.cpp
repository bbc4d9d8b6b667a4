#include "Interrupts.h"

#include <signal.h>

#include <atomic>

#include "Failure.h"

namespace ffrun {
namespace {

// Set in a signal handler and read by every thread of a render: a lock-free atomic is safe for
// both.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
  interrupted = true;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or a dropped remote session.
  sigaction(SIGHUP, &action, nullptr);
  // A reader of standard output that goes away shows up as a failed write.
  signal(SIGPIPE, SIG_IGN);
}

void ThrowIfInterrupted() {
  if (interrupted) throw Interruption();
}

bool Interrupted() {
  return interrupted;
}

}  // namespace ffrun
