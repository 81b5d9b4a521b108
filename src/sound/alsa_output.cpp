// The program's own sound output on Linux: the library's mixer, fed by a thread of ours into
// ALSA's default device, so that PulseAudio, PipeWire and a bare card all serve it. The sound is
// mixed just before it is written, and only as much is kept queued as the machine needs
// (QueueLength; the rule is in docs/design.md). The library's own ALSA output mixes a period
// ahead of what it writes, and its periods must outlast a tick of its background thread. What
// every output shares is in mixer_driver.cpp; here are ALSA's calls.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

#include "seam/sound_output.h"
#include "sound/mixer_driver.h"
#include "sound/queue_length.h"

namespace {

using Clock = std::chrono::steady_clock;

// 128 frames are 2.9 ms. While the feeder is woken in time, five periods are queued after each
// write, and a right click or DEL waits behind them. The feeder writes two at a wake, since every
// wake costs the idle program, which must cost little more than the library's own. So three are
// left when it wakes: enough for a feeder at a real-time priority that wakes up to 4 ms late
// beside busy programs, with the sound server's own period in hand.
// A device that wants other periods (a bare card's mixing plugin has its own) gets its own.
constexpr snd_pcm_uframes_t kPeriodFrames = 128;
constexpr unsigned kQuietPeriods = 5;
constexpr unsigned kPeriodsAWake = 2;
// The device's buffer: the longest hold-up of the program that the queue can grow to ride out.
// Only a part of it is kept filled.
constexpr snd_pcm_uframes_t kBufferFrames = 4096;  // 93 ms
// A device that says more is queued than real time leaves, by more than this, is fed by a thread
// that is held up (PulseAudio's plugin, whose own thread runs at the normal priority): its server
// runs dry next, as after an underrun. Its reports lag by less when all is well.
constexpr snd_pcm_uframes_t kLagPeriods = 3;
const char* const kDevice = "default";

// ALSA's own messages go to stderr unless it is given somewhere else to put them; the program's
// complaints say in its own words what comes of a device that fails.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

double MsSince(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - start).count();
}

}  // namespace

// An open device, as it was set up.
struct Device {
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t period = kPeriodFrames;
  snd_pcm_uframes_t buffer = kBufferFrames;
};

namespace {

void Close(Device* d) {
  snd_pcm_close(d->pcm);
  delete d;
}

// Opens the device for 16-bit stereo at 44.1 kHz, in periods of our size where it takes them.
Device* Open(const char** why) {
  Device d;
  if (snd_pcm_open(&d.pcm, kDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    *why = "Can not open the ALSA device";
    return nullptr;
  }
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_hw_params_any(d.pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(d.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(d.pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels(d.pcm, hw, kOutputChannels) < 0 ||
      snd_pcm_hw_params_set_rate(d.pcm, hw, kOutputRate, 0) < 0 ||
      snd_pcm_hw_params_set_period_size_near(d.pcm, hw, &d.period, nullptr) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(d.pcm, hw, &d.buffer) < 0 ||
      snd_pcm_hw_params(d.pcm, hw) < 0 ||
      snd_pcm_hw_params_get_period_size(hw, &d.period, nullptr) < 0 ||
      snd_pcm_hw_params_get_buffer_size(hw, &d.buffer) < 0 || d.buffer < kQuietPeriods * d.period) {
    snd_pcm_close(d.pcm);
    *why = "The ALSA device takes no 16-bit stereo at 44.1 kHz";
    return nullptr;
  }
  // The device is asked to wake no one: the feeder keeps its own time. What it is given it
  // starts playing at once.
  if (snd_pcm_sw_params_current(d.pcm, sw) == 0 &&
      snd_pcm_sw_params_set_avail_min(d.pcm, sw, kPeriodsAWake * d.period) == 0 &&
      snd_pcm_sw_params_set_start_threshold(d.pcm, sw, d.period) == 0)
    snd_pcm_sw_params(d.pcm, sw);
  return new Device(d);
}

unsigned MixFrames(const Device* d) {
  return static_cast<unsigned>(d->period);
}

unsigned WakeFrames(const Device* d) {
  return static_cast<unsigned>(kPeriodsAWake * (d != nullptr ? d->period : kPeriodFrames));
}

// Writes `frames` of `mixed`; how many the device took, or -1 when it has gone.
long Write(Device* d, const std::vector<int16_t>& mixed, snd_pcm_uframes_t frames) {
  const snd_pcm_sframes_t n = snd_pcm_writei(d->pcm, mixed.data(), frames);
  if (n >= 0 || n == -EAGAIN) return n > 0 ? n : 0;
  return snd_pcm_recover(d->pcm, static_cast<int>(n), 1) < 0 ? -1 : 0;
}

void Feed(Device* d) {
  const auto start = Clock::now();
  const snd_pcm_uframes_t wake_frames = WakeFrames(d);
  std::vector<int16_t> mixed(kQuietPeriods * d->period * kOutputChannels, 0);
  QueueLength length(kQuietPeriods * d->period, wake_frames, d->period, d->buffer, kOutputRate);
  double queued_after = 0, wrote_at = 0;  // what was queued after the last write, and when
  bool gone = false;
  bool lagging = false;  // the device's report lags: a hold-up, counted once
  while (Feeding()) {
    const double now = MsSince(start, Clock::now());
    snd_pcm_uframes_t frames = wake_frames;
    double queued = 0;
    if (!gone) {
      // An underrun (the sound ran dry) or a suspend: start again where the sound is now.
      snd_pcm_sframes_t room = snd_pcm_avail_update(d->pcm);
      const bool underrun = room < 0;
      if (underrun) {
        gone = snd_pcm_recover(d->pcm, static_cast<int>(room), 1) < 0;
        room = static_cast<snd_pcm_sframes_t>(d->buffer);
      }
      // What is left of what was queued at the last write, had the device played it in real
      // time since. A device that takes whatever it is given at once (ALSA's null and file
      // plugins) says nothing is queued, and is fed at the pace of the clock. One that says more
      // is queued than real time leaves (PulseAudio's plugin, held up) is believed for no more
      // than a period beyond it (docs/design.md); a device whose clock runs slow is caught up
      // with a period a wake.
      const double left =
          underrun ? 0 : std::max(0.0, queued_after - (now - wrote_at) * kOutputRate / 1000.0);
      const bool reported = room < static_cast<snd_pcm_sframes_t>(d->buffer);
      const double said = static_cast<double>(d->buffer - room);
      queued = reported ? std::min(said, left + d->period) : left;
      const bool lags = reported && said > left + kLagPeriods * d->period;
      const snd_pcm_uframes_t target = length.Wake(now, underrun || (lags && !lagging));
      lagging = lags;
      frames = queued < target ? static_cast<snd_pcm_uframes_t>(target - queued) : 0;
      frames -= frames % d->period;
    }
    if (frames > mixed.size() / kOutputChannels) mixed.resize(frames * kOutputChannels);
    if (frames > 0 && !Mix(mixed.data(), static_cast<unsigned>(frames))) break;
    // A device that went away (its sound server ended) leaves the path mixed silently, in time.
    double sleep_ms = wake_frames * 1000.0 / kOutputRate;
    if (!gone) {
      const long took = frames > 0 ? Write(d, mixed, frames) : 0;
      gone = took < 0;
      queued_after = queued + std::max(0L, took);
      wrote_at = now;
      sleep_ms = length.Wrote(now, static_cast<unsigned>(queued_after));
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(sleep_ms));
  }
  // Let go of the device here, where a sound server that hangs can only hold up this thread.
  snd_pcm_drop(d->pcm);
  Close(d);
}

void Describe(const Device* d, bool realtime, char* out, std::size_t size) {
  uszprintf(out, static_cast<int>(size),
            "ALSA device '%s', %d frames x %d, 16-bit stereo, %s priority", kDevice,
            static_cast<int>(d->period), static_cast<int>(d->buffer / d->period),
            realtime ? "real-time" : "normal");
}

const OutputApi kAlsa = {AL_ID('S', 'P', 'A', 'L'),
                         "ALSA, low latency",
                         "The ALSA device did not answer",
                         "Can not start a thread to open the ALSA device",
                         Open,
                         Close,
                         MixFrames,
                         WakeFrames,
                         Feed,
                         nullptr,
                         Describe};

}  // namespace

// For the library's own ALSA output, which plays where the program's own could not open the
// device. It is fed from a thread that runs every 10 ms, one period at a time, a period ahead of
// what plays: a period must hold a little more than 10 ms of sound (512 frames at 44.1 kHz are
// 11.6 ms), and three of them keep the sound going while every core is busy. The library's
// default buffer is about 116 ms, which a right click or DEL would wait for.
const char* const kLibrarySoundSettings =
    "[sound]\n"
    "alsa_fragsize = 512\n"
    "alsa_numfrags = 3\n";

void RegisterOwnSoundOutput() {
  snd_lib_error_set_handler(QuietAlsa);
  DIGI_DRIVER* driver = OwnOutputDriver(kAlsa);
  // First among the drivers that autodetection tries; the library's own follow.
  _unix_register_digi_driver(driver->id, driver, TRUE, TRUE);
}
