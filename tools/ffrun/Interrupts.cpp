#include "Interrupts.h"

#include <signal.h>

#include "Failure.h"

namespace ffrun {
namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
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
  return interrupted != 0;
}

}  // namespace ffrun
