#include "sound/queue_length.h"

#include <algorithm>
#include <cmath>

namespace {

// After a shortfall the queue at least doubles, and holds at least the time since the last
// write and a tenth more: a hold-up as long as the last one, or a little longer, is ridden out.
constexpr unsigned kGrowth = 2;
constexpr double kHeadroom = 1.1;
// A wake later than half of what the quiet queue has left at a wake is a hold-up that would
// soon leave a hole with the quiet queue: the queue does not shrink for a while after one.
constexpr double kLateShare = 0.5;
// After this long with no hold-up, the queue shrinks a step at a time, one step every
// kShrinkEveryMs: the machine's stops come in bursts a few seconds long, which the queue rides
// out whole, and after a burst a press waits behind the quiet queue again.
constexpr double kQuietMs = 3000;
constexpr double kShrinkEveryMs = 50;
// What a wake may come later than the queue lasts without counting as a shortfall: the device
// holds a little of its own beyond what it reports queued.
constexpr double kSlackMs = 1;

}  // namespace

QueueLength::QueueLength(unsigned quiet, unsigned wake, unsigned step, unsigned most, unsigned rate)
    : quiet_(std::min(quiet, most)),
      wake_(std::min(wake, quiet_)),
      step_(std::max(step, 1u)),
      most_(most),
      frames_per_ms_(rate / 1000.0),
      frames_(quiet_) {}

unsigned QueueLength::Wake(double now_ms, bool underrun) {
  const bool ran_dry = underrun || (dry_at_ >= 0 && now_ms > dry_at_ + kSlackMs);
  const bool late =
      due_at_ >= 0 && now_ms - due_at_ > kLateShare * (quiet_ - wake_) / frames_per_ms_;
  if (ran_dry) {
    const double needed = (now_ms - wrote_at_) * frames_per_ms_ * kHeadroom + step_;
    const unsigned steps = static_cast<unsigned>(std::ceil(needed / step_));
    frames_ = std::min(most_, std::max(frames_ * kGrowth, steps * step_));
    last_held_up_ = last_shrink_ = now_ms;
  } else if (late) {
    last_held_up_ = now_ms;
  } else if (frames_ > quiet_ && now_ms - last_held_up_ >= kQuietMs &&
             now_ms - last_shrink_ >= kShrinkEveryMs) {
    frames_ = std::max(quiet_, frames_ - std::min(frames_, step_));
    last_shrink_ = now_ms;
  }
  return frames_;
}

double QueueLength::Wrote(double now_ms, unsigned queued) {
  // The device starts playing at the first write, whenever that is: only the wakes after the
  // second are held to what was queued.
  if (writes_++ > 0) dry_at_ = now_ms + queued / frames_per_ms_;
  wrote_at_ = now_ms;
  const double above = static_cast<double>(queued) - (static_cast<double>(frames_) - wake_);
  const double sleep_ms =
      std::clamp(above, static_cast<double>(step_), static_cast<double>(frames_)) / frames_per_ms_;
  if (writes_ > 1) due_at_ = now_ms + sleep_ms;
  return sleep_ms;
}
