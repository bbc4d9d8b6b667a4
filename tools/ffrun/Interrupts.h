// How ffrun stops on SIGINT, SIGTERM or SIGHUP: the signal is noted, rendering stops at the next
// frame and removes what it wrote, and ffrun exits with 130.
#pragma once

namespace ffrun {

void InstallInterruptHandlers();
// Throws Interruption once a signal came.
void ThrowIfInterrupted();
bool Interrupted();

}  // namespace ffrun
