// Reads a recording of the sound output (raw 16-bit stereo at 44.1 kHz, as parec writes it) and
// a list of wall-clock events, and prints how long each kind of event took to be heard.
//   delays [--path X1 Y1 X2 Y2] RECORDING EVENTS [STALLS]
//   delays --beep      writes the beep, raw in the same format, to standard output
//   delays --two-point-run [X1 Y1 X2 Y2]   prints the pauses (ms) and the adjustments of a run
//                            along the two points (by default the end-to-end tests' own), and the
//                            pauses of a fade, for the scripts
// EVENTS has one event a line: a kind and the wall-clock time in milliseconds just before it.
//   beep T     a short beep played straight into the sink at T: it ties the recording's clock
//              to the wall clock (a recorder starts some hundreds of milliseconds late)
//   sound T    something that should start a sound: the answer is the first sound after T
//   silence T  something that should silence it: the answer is the first silence after T
//   run T      a right click that starts a run along the two points (--path; by default
//              (200, 100) and (600, 400)) while every core is busy: the gaps in its two sweeps,
//              counted in 5 ms windows as the end-to-end tests count them
//   idlerun T  the same on an idle machine, its gaps counted apart ("idlegaps")
//   heldrun T  the same while the program is held still now and then, each hold a "hold T": its
//              gaps ("heldgaps"), and the hold that each gap follows ("heldat", 1 the first)
//   backsound T, backsilence T   as sound and silence, once the machine is quiet again
// STALLS, as bench/stalls.cpp writes it, has a line "T LATE" for each time a core of the machine
// stood still: for each run, the longest such stop in it is given ("stall", in ms), and an idle
// run in which a core stood still has its gaps counted apart again ("idlegaps_stalled", with its
// stop in "idlestalls"), since no sound buffer of a few milliseconds rides over a machine that
// stops. Each press is counted again apart by whether it came within 6 s of such a stop
// (KIND_afterstop) or not (KIND_quiet): the program keeps more queued for a few seconds after
// its sound ran dry.
// Each event is placed in the recording by the beeps on either side of it, and each beep between
// the first and the last shows the method's own error: where it is heard, against where its two
// neighbours place it. Each beep must fall in a silence of at least half a second.
// Prints, for each kind, one line: KIND COUNT MEDIAN_MS WORST_MS, and the delays themselves (for
// the runs, "gaps" and the counts of gaps); an answer that never came counts as -1 and fails
// (status 1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capture.h"
#include "harness.h"

namespace {

constexpr int kWindow = 44;          // 1 ms
constexpr double kHeard = 300;       // a window's peak, of 32767: the sample at volume 100 or more
constexpr double kSilent = 0.5;      // nothing at all: even the voice at volume 1 is above
constexpr int kSilentWindows = 20;   // silence must last this long to count
constexpr long kGiveUpMs = 2000;     // an answer later than this is no answer
constexpr long kBeepSearchMs = 500;  // a later beep is looked for from this long before its time
constexpr long kBeepMs = 40;         // a beep is heard for 30 ms
constexpr long kBeepAloneMs = 300;   // and the script keeps 400 ms of silence before and after it
constexpr int kGapWindow = 220;      // 5 ms
constexpr double kQueueBackMs = 6000;  // the program's queue is back to its quiet length by then

std::vector<int> Peaks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<int> peaks;
  int16_t frame[2 * kWindow];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
    int peak = 0;
    for (int16_t s : frame) peak = std::max(peak, std::abs(static_cast<int>(s)));
    peaks.push_back(peak);
  }
  return peaks;
}

// The first window at or after `from`, and before `from + within`, where the sound is heard
// (or, with `silence`, has been silent for kSilentWindows), or -1.
long Answer(const std::vector<int>& peaks, long from, bool silence, long within = kGiveUpMs) {
  int quiet = 0;
  for (long i = std::max(0L, from); i < static_cast<long>(peaks.size()) && i < from + within; i++) {
    if (!silence && peaks[i] > kHeard) return i;
    quiet = peaks[i] < kSilent ? quiet + 1 : 0;
    if (silence && quiet == kSilentWindows) return i - kSilentWindows + 1;
  }
  return -1;
}

using Beeps = std::vector<std::pair<double, long>>;  // wall time, window

// A beep that is not where the clock puts it, as when a recorder on a busy machine lost more
// sound than kBeepSearchMs: of the sounds after window `after` that stand alone, as only a beep
// does, the one nearest to `expected`, or -1.
long BeepNear(const std::vector<int>& peaks, long after, long expected) {
  long best = -1;
  const long end = std::min(static_cast<long>(peaks.size()) - kBeepAloneMs, expected + kGiveUpMs);
  for (long i = std::max(after + kBeepAloneMs, kBeepAloneMs); i < end; i++) {
    if (peaks[i] <= kHeard || peaks[i - 1] > kHeard) continue;
    bool alone = true;
    for (long j = i - kBeepAloneMs; j < i && alone; j++) alone = peaks[j] <= kHeard;
    for (long j = i + kBeepMs; j < i + kBeepAloneMs && alone; j++) alone = peaks[j] <= kHeard;
    if (alone && (best < 0 || std::labs(i - expected) < std::labs(best - expected))) best = i;
  }
  return best;
}

// Where a wall-clock time lies in the recording: on the line through the two beeps around it.
// The recorder's clock runs a little off the wall clock, and a recorder that falls behind on a
// busy machine loses some of the sound, so the whole recording's two ends would misplace what
// lies between.
long WindowAt(const Beeps& beeps, double wall) {
  size_t i = 1;
  while (i + 1 < beeps.size() && beeps[i].first < wall) i++;
  const auto [wall0, window0] = beeps[i - 1];
  const auto [wall1, window1] = beeps[i];
  return window0 + std::lround((wall - wall0) * (window1 - window0) / (wall1 - wall0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--beep") {  // 30 ms of 1 kHz at half the full level
    for (int i = 0; i < 30 * 441 / 10; i++) {
      const int16_t v = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 1000 * i / 44100.0));
      const int16_t frame[2] = {v, v};
      std::fwrite(frame, sizeof frame, 1, stdout);
    }
    return 0;
  }
  // The two points of the runs, and how long a run along them lasts.
  POINT path[kMaxPoints];
  std::copy(std::begin(e2e::kTwoPoints), std::end(e2e::kTwoPoints), path);
  const bool two_point_run = argc >= 2 && std::string(argv[1]) == "--two-point-run";
  if ((two_point_run && argc == 6) || (argc >= 6 && std::string(argv[1]) == "--path")) {
    path[0] = POINT{std::atoi(argv[2]), std::atoi(argv[3])};
    path[1] = POINT{std::atoi(argv[4]), std::atoi(argv[5])};
    if (!two_point_run) {
      argv += 5;
      argc -= 5;
    }
  }
  const RunLength run = RunLengthOf(path, 800);
  if (two_point_run) {
    std::printf("%d %d %d\n", run.pause_ms, run.adjustments, e2e::kFadeMs);
    return 0;
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: delays [--path X1 Y1 X2 Y2] RECORDING EVENTS [STALLS]\n");
    return 2;
  }
  const long sweeps_ms = run.sweep_ms, run_ms = run.pause_ms;
  std::vector<std::pair<double, double>> stalls;  // when a core woke, how late
  if (argc == 4) {
    std::ifstream in(argv[3]);
    for (double wall, late; in >> wall >> late;) stalls.emplace_back(wall, late);
  }
  const std::vector<int> peaks = Peaks(argv[1]);
  std::ifstream events(argv[2]);
  std::vector<std::pair<std::string, double>> list;
  std::string kind;
  double at;
  while (events >> kind >> at) list.emplace_back(kind, at);

  Beeps beeps;
  std::vector<bool> loaded;  // whether a run lies between a beep and the next
  for (const auto& [name, wall] : list) {
    if (name == "run" && !loaded.empty()) loaded.back() = true;
    if (name != "beep") continue;
    const long from = beeps.empty() ? 0
                                    : beeps.back().second + std::lround(wall - beeps.back().first) -
                                          kBeepSearchMs;
    long window = Answer(peaks, from, false, beeps.empty() ? peaks.size() : kGiveUpMs);
    if (window < 0 && !beeps.empty())
      window = BeepNear(peaks, beeps.back().second, from + kBeepSearchMs);
    if (window < 0) {
      std::fprintf(stderr,
                   "delays: beep %zu (at %.0f ms of the wall clock) is not in the recording, which "
                   "holds %zu ms; the last beep found is at %ld ms of it\n",
                   beeps.size() + 1, wall, peaks.size(), beeps.empty() ? -1L : beeps.back().second);
      return 1;
    }
    beeps.emplace_back(wall, window);
    loaded.push_back(false);
  }
  if (beeps.size() < 2) {
    std::fprintf(stderr, "delays: the events need a beep before and after\n");
    return 2;
  }
  std::map<std::string, std::vector<long>> delays;
  std::vector<e2e::Window> windows;  // for the gaps, made when first needed
  // The method's own error, where the delays are measured: beside a run under load the recorder
  // may lose sound, which moves the beeps on either side apart.
  for (size_t b = 1; b + 1 < beeps.size(); b++) {
    if (loaded[b - 1] || loaded[b]) continue;
    Beeps neighbours = beeps;
    neighbours.erase(neighbours.begin() + static_cast<long>(b));
    delays["beep"].push_back(beeps[b].second - WindowAt(neighbours, beeps[b].first));
  }
  for (const auto& [name, wall] : list) {
    if (name == "beep") continue;
    const long from = WindowAt(beeps, wall);
    if (name == "hold") continue;
    if (name == "run" || name == "idlerun" || name == "heldrun") {
      if (windows.empty()) windows = e2e::Analyse(e2e::ReadCapture(argv[1]), kGapWindow);
      const long heard = Answer(peaks, from, false);
      const size_t start = (heard + 20) * kWindow / kGapWindow;  // once it is at full volume
      const long gaps =
          heard < 0 ? -1 : e2e::Gaps(windows, start, sweeps_ms * kWindow / kGapWindow).size();
      double stall = 0;
      for (const auto& [when, late] : stalls)
        if (when >= wall && when - late <= wall + run_ms) stall = std::max(stall, late);
      if (name == "heldrun") {
        delays["heldgaps"].push_back(gaps);
        for (size_t g : heard < 0 ? std::vector<size_t>{}
                                  : e2e::Gaps(windows, start, sweeps_ms * kWindow / kGapWindow)) {
          const long at = static_cast<long>((start + g) * kGapWindow / kWindow);
          long hold = 0;
          for (const auto& [other, when] : list)
            hold += other == "hold" && WindowAt(beeps, when) <= at + 100;
          delays["heldat"].push_back(hold);
        }
        continue;
      }
      if (name == "run") {
        delays["gaps"].push_back(gaps);
        delays["stall"].push_back(std::lround(stall));
      } else if (stall > 0) {
        delays["idlegaps_stalled"].push_back(gaps);
        delays["idlestalls"].push_back(std::lround(stall));
      } else {
        delays["idlegaps"].push_back(gaps);
      }
      continue;
    }
    const bool silence = name.size() >= 7 && name.compare(name.size() - 7, 7, "silence") == 0;
    const long answer = Answer(peaks, from, silence);
    // After a stop of the machine the program keeps more queued for a few seconds, by design:
    // such a press is counted again apart.
    bool after_stop = false;
    for (const auto& [when, late] : stalls)
      after_stop = after_stop || (when <= wall && when - late >= wall - kQueueBackMs);
    delays[name].push_back(answer < 0 ? -1 : answer - from);
    delays[name + (after_stop ? "_afterstop" : "_quiet")].push_back(answer < 0 ? -1
                                                                               : answer - from);
  }

  int status = 0;
  for (auto& [name, delay] : delays) {
    std::vector<long> sorted = delay;
    std::sort(sorted.begin(), sorted.end());
    const bool missed = sorted.front() < 0 && name != "beep";
    std::printf("%s %zu %ld %ld  (", name.c_str(), delay.size(), sorted[sorted.size() / 2],
                missed ? -1 : sorted.back());
    for (size_t i = 0; i < delay.size(); i++) std::printf("%s%ld", i ? " " : "", delay[i]);
    std::printf(")\n");
    if (missed) status = 1;
  }
  return status;
}
