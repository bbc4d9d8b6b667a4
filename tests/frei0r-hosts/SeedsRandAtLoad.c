/* Preloaded into a frei0r host: seeds the process's rand() with the time and draws from it as
   the host starts, as some filters do when they are loaded. */
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void SeedWithTheTime(void) {
  srand((unsigned)time(NULL) ^ (unsigned)getpid());
  for (int i = 0; i < 100; ++i) rand();
}
