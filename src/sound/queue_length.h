// How much sound the program's own outputs keep queued in front of the device, and when the
// feeder wakes to top it up. The rule is told in docs/design.md ("How much sound is queued").
#pragma once

class QueueLength {
 public:
  // Starts at `quiet` frames; the feeder writes about `wake` frames a wake. The length moves in
  // steps of `step` frames (a period) and never goes beyond `most` (the device's buffer). `rate`
  // is in frames a second.
  QueueLength(unsigned quiet, unsigned wake, unsigned step, unsigned most, unsigned rate);

  // At each wake of the feeder, before it writes: the time on a steady clock, and whether the
  // device said it ran dry. It ran dry too when more time has passed since the last write than
  // what was queued then lasts. Gives the frames to keep queued from now on.
  unsigned Wake(double now_ms, bool underrun);
  // After each wake's write (of nothing, where nothing was due): `queued` frames are in front of
  // the device now. Gives how long the feeder sleeps before its next wake: until a wake's worth
  // is left to top up. A feeder that its device wakes, and that the device tells when it has all
  // but run dry, does without it.
  double Wrote(double now_ms, unsigned queued);

  unsigned frames() const { return frames_; }

 private:
  const unsigned quiet_, wake_, step_, most_;
  const double frames_per_ms_;
  unsigned frames_;
  unsigned writes_ = 0;
  double wrote_at_ = 0;      // the last write
  double dry_at_ = -1;       // when what was queued at the last write runs out
  double due_at_ = -1;       // when the feeder is to wake next
  double last_held_up_ = 0;  // the last shortfall, or wake that came late
  double last_shrink_ = 0;
};
