// Notes, until it is ended, each time a core of this machine stood still for longer than the
// sound that the program keeps queued: a line "WALL_MS LATE_MS" on standard output for each
// sleeper that woke that late. bench/bench.sh runs it beside each program it listens to, so
// that a gap can be told from a machine that stopped (bench/delays.cpp reads the lines).
#include <unistd.h>

#include <cstdio>

#include "core_watch.h"

int main() {
  e2e::CoreWatch watch(
      [](double wall_ms, double late_ms) {
        std::printf("%.0f %.1f\n", wall_ms, late_ms);
        std::fflush(stdout);
      },
      e2e::kStoodStillMs);
  for (;;) pause();
}
