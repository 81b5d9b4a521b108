// The real program's real sound output, recorded in real time and analysed: the path is heard
// as the points lay it out, for as long as it should last.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "core_watch.h"
#include "harness.h"

namespace {

using e2e::Program;
using e2e::Window;

constexpr double kSampleHz = 441.0;  // the generated sound.wav's own note
constexpr int kWindow = 2048;

// A measure of each 10 ms window: the position as it is (a ratio of the two channels, exact in
// any window), the loudness averaged over 70 ms (one window holds only a few periods of a low
// note, so its level wavers). A centred average moves no crossing of a step or a straight fall.
std::vector<double> Series(const std::vector<Window>& w, bool loudness) {
  std::vector<double> out;
  for (size_t i = 0; i < w.size(); i++) {
    if (!loudness) {
      out.push_back(w[i].position);
      continue;
    }
    double sum = 0;
    int n = 0;
    for (size_t j = i >= 3 ? i - 3 : 0; j <= i + 3 && j < w.size(); j++, n++) sum += w[j].loudness;
    out.push_back(sum / n);
  }
  return out;
}

// The first (or last) time, from `from` seconds on, at which `v` crosses `level` going up (or
// down), interpolated between the centres of the two windows on either side.
double Crossing(const std::vector<double>& v, double from, double level, bool up,
                bool last = false) {
  double found = -1;
  for (size_t i = std::max<size_t>(from * 100, 1); i < v.size(); i++) {
    double a = v[i - 1], b = v[i];
    if (up ? (a < level && b >= level) : (a > level && b <= level)) {
      found = (i - 1 + (level - a) / (b - a) + 0.5) / 100;
      if (!last) break;
    }
  }
  return found;
}

// The analysis window of `window` samples that holds the moment `seconds`.
size_t At(double seconds, int window = kWindow) {
  return static_cast<size_t>(seconds * 44100.0 / window);
}

// A check that real time can break (a gap, a duration, the pitch or pan of a window) says which
// part of the recording it looks at, in seconds from its start; no other check does.
#define HEARD(from_s, to_s) SCOPED_TRACE(Heard(from_s, to_s))
std::string Heard(double from_s, double to_s) {
  char text[64];
  std::snprintf(text, sizeof text, "heard from %.3f s to %.3f s", from_s, to_s);
  return text;
}

// A sanitized program runs slower than real time asks, by design: it plays the same sessions, and
// its memory is checked, but what real time decides is not judged.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kTimingJudged = false;
#else
constexpr bool kTimingJudged = true;
#endif

// Plays and checks a run that is listened to in real time; `play_and_check` gives the wall-clock
// time at which its recording starts. The machines the tests run on stop every core now and then
// (10 to 100 ms), which no sound buffer of a few milliseconds rides over: where every failed check
// is one that real time can break and the machine stopped within the part of the recording that
// it looks at (give or take how far the recording's clock strays from the wall clock), the run is
// played again, up to four tries in all. So it is, too, where shorter stops, together longer than
// the sound server's period, came right at that part, on one core or one after another on each:
// the server then renders the periods it missed at once, faster than real time, and takes from
// the program more than it keeps queued. Each replay is recorded as a property of the case and
// printed; the last try's failures are the case's.
void AgainIfTheMachineStoppedWhereItFailed(const std::function<void(double&)>& play_and_check) {
  constexpr int kTries = 4;
  constexpr double kStrayMs = 300;
  // PipeWire's period here (256 frames at 48 kHz), the shorter of the two servers'; and how far
  // from the stretch such a stop still counts: a few times the recorders' latency (10 ms).
  constexpr double kServerPeriodMs = 5.3;
  constexpr double kRightAtMs = 50;
  // Shorter stops are only told, beside a failure that is not played again.
  constexpr double kToldMs = 3;
  for (int attempt = 1;; attempt++) {
    testing::TestPartResultArray results;
    std::vector<std::pair<double, double>> stops;  // when a core woke (wall ms), how late
    std::mutex stops_lock;
    double start_ms = 0;
    {
      testing::ScopedFakeTestPartResultReporter held(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      e2e::CoreWatch watch(
          [&](double wall, double late) {
            std::lock_guard<std::mutex> hold(stops_lock);
            stops.emplace_back(wall, late);
          },
          kToldMs);
      play_and_check(start_ms);
    }
    bool failed = false, explained = true;
    double behind = 0;  // the longest stop behind the failures
    std::vector<bool> judged(results.size(), true);
    for (int i = 0; i < results.size(); i++) {
      const testing::TestPartResult& r = results.GetTestPartResult(i);
      if (!r.failed()) continue;
      const char* heard = std::strstr(r.message(), "heard from ");
      double from = 0, to = 0, longest = 0;
      if (heard == nullptr || std::sscanf(heard, "heard from %lf s to %lf s", &from, &to) != 2) {
        failed = true;
        explained = false;
        continue;
      }
      if (!kTimingJudged) {
        judged[i] = false;
        std::printf("not judged in this build: %s\n", r.message());
        continue;
      }
      failed = true;
      std::string near;
      double right_at_ms = 0;  // the stops right at it, of every core, one after another
      const double from_ms = start_ms + from * 1000, to_ms = start_ms + to * 1000;
      for (const auto& [woke, late] : stops)
        if (woke >= from_ms - kStrayMs && woke - late <= to_ms + kStrayMs) {
          if (late > e2e::kStoodStillMs) longest = std::max(longest, late);
          if (woke >= from_ms - kRightAtMs && woke - late <= to_ms + kRightAtMs)
            right_at_ms += late;
          char stop[64];
          std::snprintf(stop, sizeof stop, " %.0f ms at %.3f s;", late, (woke - start_ms) / 1000);
          near += stop;
        }
      if (right_at_ms > kServerPeriodMs) longest = std::max(longest, right_at_ms);
      explained = explained && longest > 0;
      behind = std::max(behind, longest);
      if (attempt == kTries || !explained)
        std::printf("stops of a core near %.3f to %.3f s:%s\n", from, to,
                    near.empty() ? " none" : near.c_str());
    }
    if (failed && explained && attempt < kTries) {
      const std::string line = "try " + std::to_string(attempt) +
                               " failed where the machine stopped for " +
                               std::to_string(std::lround(behind)) + " ms: played again";
      testing::Test::RecordProperty("replay" + std::to_string(attempt), line);
      std::printf("[ REPLAYED ] %s\n", line.c_str());
      continue;
    }
    for (int i = 0; i < results.size(); i++) {
      const testing::TestPartResult& r = results.GetTestPartResult(i);
      if (r.failed() && judged[i])
        ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number()) << r.message();
    }
    if (failed) {
      const auto counted = std::count_if(stops.begin(), stops.end(), [](const auto& stop) {
        return stop.second > e2e::kStoodStillMs;
      });
      std::printf(
          "the machine stopped %zd times in the run for over %.0f ms, %zu for over %.0f ms\n",
          static_cast<ssize_t>(counted), e2e::kStoodStillMs, stops.size(), kToldMs);
    }
    return;
  }
}

TEST(Sound, ThePathIsHeardAsAPanSweepThenAPitchSweepThenAFadeInRealTime) {
  AgainIfTheMachineStoppedWhereItFailed([](double& start_ms) {
    Program p;
    ASSERT_TRUE(p.PlayTwoPoints());
    e2e::SleepMs(e2e::kTwoPointRun.pause_ms + 1200);  // the run's pauses, and some
    p.Key("Delete");
    e2e::SleepMs(300);
    ASSERT_EQ(p.Quit(), 0);
    start_ms = p.RecordingStartMs();

    // When, in 10 ms windows. With the library's linear pan, the two channels' levels added follow
    // the volume alone: the start at volume 100 is half as loud as the sweeps at 200, and the fade
    // is a straight fall. The position right / (left + right) is the pan over 255.
    const e2e::Capture capture = e2e::ReadCapture(p.CapturePath());
    std::vector<Window> t = e2e::Analyse(capture, 441);
    ASSERT_GT(t.size(), 1000u);
    const std::vector<double> loudness = Series(t, true), position = Series(t, false);
    double sweep = 0;
    for (double l : loudness) sweep = std::max(sweep, l);

    // The path's road: pan 63 (200 of 800) to 191 (600 of 800) is 128 steps of 10 ms, 1.28 s;
    // frequency 1700 (row 100) to 800 (row 400) is 900 steps, 9.00 s; the fade is 200 steps of
    // 20 ms, 4.00 s.
    // Across: from the first adjustment (volume 100 to 200) until the pan passes 190.
    const double start = Crossing(loudness, 0, 0.75 * sweep, true);
    ASSERT_GT(start, 0);
    const double across_end = Crossing(position, start, 190.5 / 255, true);
    ASSERT_GT(across_end, start);
    // The fade: volume 200 - k at step k, one step every 20 ms, so the level passes 150.5/200
    // at step 50 and 50.5/200 at step 150, for the last time (a gap in the sound output would
    // cross them earlier too).
    const double v150 = Crossing(loudness, across_end, 150.5 / 200 * sweep, false, true);
    const double v50 = Crossing(loudness, across_end, 50.5 / 200 * sweep, false, true);
    ASSERT_GT(v150, across_end);
    ASSERT_GT(v50, v150);
    const double fade = (v50 - v150) * 2, fade_start = v150 - fade / 4;
    const double across = across_end - start, down = fade_start - across_end;
    std::printf("heard: pan sweep %.3f s, pitch sweep %.3f s, fade %.3f s\n", across, down, fade);
    const double tolerance = e2e::TimeTolerance();
    {
      HEARD(start, fade_start + fade);
      EXPECT_NEAR(across, 1.28, 1.28 * tolerance);
      EXPECT_NEAR(down, 9.00, 9.00 * tolerance);
      EXPECT_NEAR(fade, 4.00, 4.00 * tolerance);
    }

    // Across from pan 63 to 190, never turning back.
    EXPECT_NEAR(position[At(start, 441) + 2], 63 / 255.0, 0.02);
    EXPECT_NEAR(position[At(across_end, 441) - 2], 190 / 255.0, 0.02);
    for (size_t i = At(start, 441) + 2; i < At(across_end, 441); i++) {
      HEARD(i / 100.0 - 0.01, i / 100.0 + 0.01);
      EXPECT_GE(position[i], position[i - 1] - 0.005) << "window " << i;
    }

    // What, in windows long enough for the pitch: across at the first point's pitch, 1.7 times
    // the sample's own; then down to 0.8 times at the second point's pan, 191, never rising; then
    // the fade at that pitch and pan, down to 1/200 of the level, where it stays until DEL.
    std::vector<Window> w = e2e::Analyse(capture, kWindow);
    auto heard = [](size_t i) {
      return Heard((i - 1) * kWindow / 44100.0, (i + 1) * kWindow / 44100.0);
    };
    for (size_t i = At(start) + 1; i + 1 < At(across_end); i++) {
      SCOPED_TRACE(heard(i));
      EXPECT_NEAR(w[i].pitch_hz / kSampleHz, 1.7, 0.01) << "window " << i;
    }
    for (size_t i = At(across_end) + 2; i + 1 < At(fade_start); i++) {
      SCOPED_TRACE(heard(i));
      EXPECT_LE(w[i].pitch_hz, w[i - 1].pitch_hz * 1.005) << "window " << i;
      EXPECT_NEAR(w[i].position, 191 / 255.0, 0.01) << "window " << i;
    }
    for (size_t i = At(fade_start) - 1; i < At(fade_start + fade); i++) {
      SCOPED_TRACE(heard(i));
      EXPECT_NEAR(w[i].pitch_hz / kSampleHz, 0.8, 0.015) << "window " << i;
    }
    const Window& tail = w[At(fade_start + fade + 0.5)];
    EXPECT_NEAR(tail.loudness / sweep, 1 / 200.0, 0.002) << "1/" << sweep / tail.loudness;
    EXPECT_NEAR(tail.position, 191 / 255.0, 0.05);

    // DEL stopped it: silence to the end.
    const double stopped = Crossing(loudness, fade_start + fade, 1e-5, false);
    ASSERT_GT(stopped, 0);
    EXPECT_LT(e2e::Peak(w, At(stopped) + 1, w.size()), 1e-5);
  });
}

// On a desktop, with a window manager: another program comes to the front during a run, and
// takes the keyboard. The run goes on behind it and fades at its time; no tone sticks. (Wine's
// library window then gets the keyboard back from no click, so the close button ends it.)
TEST(Sound, ARunGoesOnAndFadesBehindAnotherProgramsWindow) {
  if (!e2e::WineExe()) GTEST_SKIP() << "another Windows program in front: under Wine";
  e2e::Launch how;
  how.own_display = how.window_manager = true;
  Program p(how);
  ASSERT_TRUE(p.PlayTwoPoints());
  e2e::SleepMs(1600);
  p.StartOtherWineProgram({"notepad"});
  e2e::SleepMs(e2e::kTwoPointRun.pause_ms - 1600 + 2500);  // the rest of the run, and some
  p.CloseWindow();
  ASSERT_EQ(p.WaitForExit(3000), 0);

  std::vector<Window> t = e2e::Analyse(e2e::ReadCapture(p.CapturePath()), 441);
  const std::vector<double> loudness = Series(t, true);
  double sweep = 0;
  for (double l : loudness) sweep = std::max(sweep, l);
  // As in the path's own test: the fade passes 50.5/200 of the level, for the last time, 3 s
  // into the fade, and so 13.28 s into the run, after the sweeps' 10.28 s (a stuck tone passes
  // it only when the program ends, over 3 s later; Wine's run, beside another program, can run
  // a few % slow); a second after, the fade is over and 1/200 of the level is left.
  const double start = Crossing(loudness, 0, 0.75 * sweep, true);
  ASSERT_GT(start, 0);
  const double v50 = Crossing(loudness, start, 50.5 / 200 * sweep, false, true);
  std::printf("behind another window: 50.5/200 of the level at %.3f s into the run\n", v50 - start);
  EXPECT_NEAR(v50 - start, 13.28, 13.28 * 0.1);
  const double after = v50 + 1.5;
  ASSERT_LT(after * 100, loudness.size());
  EXPECT_LT(loudness[static_cast<size_t>(after * 100)], sweep / 50) << "a tone sticks";
}

// Processes that keep every core busy, at the program's own priority, while this lives. Each
// rests for half a millisecond in every ten: the virtual machines that the tests run on stop a
// virtual core that never rests, for 100 ms at a time, about once a second, which no sound
// output that answers within 100 ms can ride over, and which no desktop does.
class Busy {
 public:
  Busy() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); i++) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (;;) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(9500);
          while (std::chrono::steady_clock::now() < until) {
          }
          usleep(500);
        }
      }
      pids_.push_back(pid);
    }
  }
  ~Busy() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// A two-point run played while `meanwhile` goes on, recorded, and the gaps in its two sweeps
// (5 ms windows at volume 200, from the first loud window): their times, in seconds from the
// recording's start, which is given in `start_ms`.
std::vector<double> GapsInARun(double& start_ms, const std::function<void(Program&)>& meanwhile) {
  Program p;
  std::vector<double> at;
  if (!p.PlayTwoPoints()) {
    ADD_FAILURE() << "the run did not start";
    return at;
  }
  meanwhile(p);
  // A run that was slowed down may still be fading, and a press made in a run is not kept: the
  // status line follows the pointer again once the program is back in its loop.
  EXPECT_TRUE(p.PointAt(400, 500)) << "the run did not end";
  EXPECT_EQ(p.Quit(), 0);
  start_ms = p.RecordingStartMs();
  std::vector<Window> t = e2e::Analyse(e2e::ReadCapture(p.CapturePath()), 220);
  double sweep = 0;
  for (const Window& w : t) sweep = std::max(sweep, w.loudness);
  size_t start = 0;
  while (start < t.size() && t[start].loudness < 0.6 * sweep) start++;
  if (start + 2100 >= t.size()) {
    ADD_FAILURE() << "the run is not in the recording";
    return at;
  }
  for (size_t gap : e2e::Gaps(t, start + 20, e2e::kTwoPointRun.sweep_ms / 5 - 40))
    at.push_back((start + 20 + gap) * 220 / 44100.0);
  return at;
}

// The short sound buffer is fed in time while other programs keep every core busy.
TEST(Load, ARunHasNoGapInItsSoundWhileEveryCoreIsBusy) {
  // Wine runs every thread at one priority, its own PulseAudio driver's among them: under this
  // load a run drops out now and then there, as a program that keeps Wine's whole buffer full
  // does too. What that measures is Wine, and the benchmark counts it beside that program's.
  if (e2e::WineExe()) GTEST_SKIP() << "Wine's own sound path drops out under this load";
  AgainIfTheMachineStoppedWhereItFailed([](double& start_ms) {
    for (double gap : GapsInARun(start_ms, [](Program&) {
           Busy busy;
           e2e::SleepMs(e2e::kTwoPointRun.pause_ms + 600);
         })) {
      HEARD(gap, gap + 0.005);
      ADD_FAILURE() << "a gap " << gap << " s into the recording";
    }
  });
}

// The program held still, as a busy desktop holds a player (SIGSTOP for 40 ms, twenty times, 0.3
// to 0.8 s apart), its sound server playing on: the queue grows at the first holds, and no hole
// follows the second.
TEST(Load, ARunHeldStillTwentyTimesHasNoHoleAfterTheSecondHold) {
  if (e2e::WineExe()) GTEST_SKIP() << "POSIX signals reach Wine's loader, not the Windows program";
  // PipeWire's ALSA plugin hands the sound over from a thread of its own inside the program,
  // which is held too: no queue on the program's side of it rides out a hold.
  if (std::getenv("SOUNDPATH_E2E_PIPEWIRE"))
    GTEST_SKIP() << "PipeWire takes the sound from the held program";
  AgainIfTheMachineStoppedWhereItFailed([](double& start_ms) {
    std::vector<double> holds;  // wall ms
    const std::vector<double> gaps = GapsInARun(start_ms, [&](Program& p) {
      const double until = e2e::WallMs() + e2e::kTwoPointRun.pause_ms + 600;
      for (int i = 0; i < 20; i++) {
        e2e::SleepMs(300 + (i * 7919) % 500);
        holds.push_back(e2e::WallMs());
        p.Signal(SIGSTOP);
        e2e::SleepMs(40);
        p.Signal(SIGCONT);
      }
      e2e::SleepMs(static_cast<int>(std::max(0.0, until - e2e::WallMs())));
    });
    ASSERT_EQ(holds.size(), 20u);
    // Each gap is put down to the last hold that began before it (give or take how far the
    // recording's clock strays, here well under the 300 ms between two holds).
    for (double gap : gaps) {
      const double wall = start_ms + gap * 1000;
      const long hold =
          std::count_if(holds.begin(), holds.end(), [&](double h) { return h <= wall + 100; });
      std::printf("a gap %.3f s into the recording, at hold %ld\n", gap, hold);
      if (hold == 1 || hold == 2) continue;
      HEARD(gap, gap + 0.005);
      ADD_FAILURE() << "a hole " << gap << " s into the recording, at hold " << hold;
    }
  });
}

TEST(Sound, ASecondRunLeavesNoToneBehindOnceItsFadeIsOver) {
  Program p;
  ASSERT_TRUE(p.WaitForWindow());
  ASSERT_TRUE(p.PointAt(400, 300));
  p.Click(1);  // one point: each run is only a fade
  p.Click(3);
  e2e::SleepMs(e2e::kFadeMs + 600);
  p.Click(3);
  e2e::SleepMs(e2e::kFadeMs + 600);
  ASSERT_EQ(p.Quit(), 0);

  std::vector<Window> w = e2e::Analyse(e2e::ReadCapture(p.CapturePath()), kWindow);
  ASSERT_GT(w.size(), 20u);
  const double loud = e2e::Peak(w, 0, w.size());
  static_assert(kWindow == 2048, "kRunsApart counts windows of 2048 samples");
  EXPECT_EQ(e2e::CountRises(w, 0.1, 0.4, e2e::kRunsApart), 2) << "two runs, each starting loud";
  // What is left at the end is the faded voice alone, not a second one at its start volume.
  double end = e2e::LastAudible(w);
  EXPECT_GT(end, 0);
  EXPECT_LT(end, loud / 100) << "a tone is left at " << end / loud << " of the peak";
}

}  // namespace
