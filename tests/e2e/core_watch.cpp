#include "core_watch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace e2e {

constexpr int kWatchPriority = 5;  // the program's feeder's

CoreWatch::CoreWatch(Report report, double report_ms)
    : latest_(std::max(1u, std::thread::hardware_concurrency()), 0) {
  for (unsigned i = 0; i < latest_.size(); i++)
    threads_.emplace_back([this, i, report, report_ms] {
      cpu_set_t core;
      CPU_ZERO(&core);
      CPU_SET(i, &core);
      pthread_setaffinity_np(pthread_self(), sizeof core, &core);
      // Ahead of busy programs, as the program's feeder is, where the system grants it: what is
      // noted is then the machine stopping the core, not the sleeper waiting its turn.
      sched_param param{};
      param.sched_priority = kWatchPriority;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      constexpr auto kNap = std::chrono::milliseconds(2);
      while (!stop_) {
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kNap);
        const double late = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - before - kNap)
                                .count();
        latest_[i] = std::max(latest_[i], late);
        if (report && late > report_ms)
          report(std::chrono::duration<double, std::milli>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count(),
                 late);
      }
    });
}

double CoreWatch::Stop() {
  stop_ = true;
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return *std::max_element(latest_.begin(), latest_.end());
}

}  // namespace e2e
