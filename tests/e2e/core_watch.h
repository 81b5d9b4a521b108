// Watches whether the machine stops its cores: beside a sound test or the benchmark, it tells a
// gap in the sound from a machine that stood still.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace e2e {

// One thread on each core, each sleeping 2 ms at a time and noting how late it woke, until Stop
// gives the latest in ms; each wake later than `report_ms` is also passed to `report`, from the
// core's thread, with its wall-clock time (ms since 1970) and how late it came (ms). Each runs at
// the real-time priority that the program's feeder asks for, where the system grants it, so that
// what it notes is the machine stopping a core, not busy programs taking their turn.
// A core that stood still longer than this outlasts what the program's feeder has in hand when
// it wakes on a quiet machine (three periods, 8.7 ms), and the sound server's own period.
constexpr double kStoodStillMs = 10;

class CoreWatch {
 public:
  using Report = std::function<void(double wall_ms, double late_ms)>;
  explicit CoreWatch(Report report = nullptr, double report_ms = 0);
  double Stop();
  ~CoreWatch() { Stop(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<double> latest_;  // each written by its own thread alone
  std::vector<std::thread> threads_;
};

}  // namespace e2e
