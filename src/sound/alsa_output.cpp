// The program's own sound output on Linux: the library's mixer, fed by a thread of ours that
// ALSA's default device paces, so that PulseAudio, PipeWire and a bare card all serve it.
//
// The library's own ALSA output is fed from its background thread, one period per 10 ms tick,
// a period mixed ahead of what it writes: its periods must be longer than a tick, and about
// 35 ms of sound wait in front of any change. Here the sound is mixed just before it is
// written, as soon as the device has room for it, so periods can be a few milliseconds long.
// The voices are the library's mixer's, exactly as in the library's own drivers, so the sound
// is the same sound.
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

#include "seam/sound_output.h"
#include "sound/mixer_driver.h"

namespace {

constexpr int kRate = 44100;
constexpr unsigned kChannels = 2;
// 128 frames are 2.9 ms, and a right click or DEL waits behind the four queued. Two of them are
// mixed and written at each wake: one at a time woke the feeder 344 times a second, which cost
// a third more idle CPU than the library's own drivers. Six queued answered 5 to 9 ms later
// through PulseAudio and PipeWire alike, and had no fewer gaps with every core busy. (Four
// dropped out then only while the feeder still spun as it waited for room.)
// A device that wants other periods (a bare card's mixing plugin has its own) gets its own.
constexpr snd_pcm_uframes_t kPeriodFrames = 128;
constexpr unsigned kPeriods = 4;
constexpr unsigned kPeriodsAWake = 2;
// The feeder's real-time priority, low among the 1 to 99 there are: it need only come before
// threads that compute, not before the sound server's own.
constexpr int kFeederPriority = 5;
// How long the feeder waits for room before it looks again whether it is to stop.
constexpr int kWaitMs = 100;
// How long the program, as it ends, waits for the device to be let go of: a sound server that
// hangs holds that up for ever.
constexpr auto kExitWait = std::chrono::milliseconds(300);
const char* const kDevice = "default";

snd_pcm_t* pcm = nullptr;
snd_pcm_uframes_t period_frames = kPeriodFrames;  // what the device took
unsigned periods = kPeriods;
snd_pcm_uframes_t wake_frames = kPeriodFrames * kPeriodsAWake;  // mixed and written at a wake
std::vector<int16_t> mixed;
pthread_t feeder;
std::atomic<bool> feeding{false};   // the feeder is to go on
std::atomic<bool> mixing{false};    // the feeder is in its loop, mixing
std::atomic<bool> released{false};  // the feeder has let go of the device
char description[160];

enum class Written { kAtOnce, kAfterWaiting, kDeviceGone };

// Waits until the device has room for what a wake writes, so that it is mixed only then,
// with every change made up to that moment, rather than mixed and then held while the device
// drains. Gives the frames to write: a wake's worth, or the whole periods that a device that
// woke us early has room for. PulseAudio's plugin wakes us as soon as its server asks for any
// sound, and again at once for as long as we wait for more: waiting on for a wake's worth, the
// feeder kept a quarter of a core busy while a run played (measured: 138 of 500 ticks in 5 s;
// 11 so).
snd_pcm_uframes_t WaitForRoom(Written& how) {
  how = Written::kAtOnce;
  while (feeding) {
    const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
    if (room < 0) {
      // An underrun (the sound ran dry) or a suspend: start again where the sound is now.
      if (snd_pcm_recover(pcm, static_cast<int>(room), 1) < 0) break;
      continue;
    }
    const auto frames = static_cast<snd_pcm_uframes_t>(room);
    if (frames >= wake_frames) return wake_frames;
    if (how == Written::kAfterWaiting && frames >= period_frames)
      return frames - frames % period_frames;
    snd_pcm_wait(pcm, kWaitMs);
    how = Written::kAfterWaiting;
  }
  if (!feeding) return 0;
  how = Written::kDeviceGone;
  return wake_frames;
}

// Writes what was just mixed, waiting for room when the device has less than it said.
Written WriteMixed(snd_pcm_uframes_t frames) {
  const int16_t* from = mixed.data();
  snd_pcm_uframes_t left = frames;
  Written how = Written::kAtOnce;
  while (left > 0 && feeding) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, from, left);
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm, kWaitMs);
      how = Written::kAfterWaiting;
      continue;
    }
    if (n < 0) {
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return Written::kDeviceGone;
      continue;
    }
    from += n * kChannels;
    left -= n;
  }
  return how;
}

void* Feed(void*) {
  const auto wake_time = std::chrono::nanoseconds(wake_frames * 1000000000ull / kRate);
  unsigned at_once = 0;  // writes taken in a row without a wait
  auto due = std::chrono::steady_clock::now();
  while (feeding) {
    Written how;
    const snd_pcm_uframes_t frames = WaitForRoom(how);
    for (snd_pcm_uframes_t at = 0; at < frames; at += period_frames)
      _mix_some_samples(reinterpret_cast<uintptr_t>(mixed.data() + at * kChannels), 0, TRUE);
    if (how != Written::kDeviceGone) {
      const Written wrote = WriteMixed(frames);
      if (wrote != Written::kAtOnce) how = wrote;
    }
    at_once = how == Written::kAtOnce ? at_once + 1 : 0;
    // A device that went away (its sound server ended) leaves the path playing silently, in
    // time. So does one that takes more than its buffer without ever making us wait (ALSA's
    // null and file plugins), which would otherwise have the whole path mixed in an instant.
    if (how != Written::kDeviceGone && at_once <= periods + 2) {
      due = std::chrono::steady_clock::now();
      continue;
    }
    due += wake_time;
    std::this_thread::sleep_until(due);
  }
  // Let go of the device here, where a sound server that hangs can only hold up this thread.
  snd_pcm_t* device = pcm;
  mixing = false;
  snd_pcm_drop(device);
  snd_pcm_close(device);
  released = true;
  return nullptr;
}

// Opens the device for 16-bit stereo, in periods of our size where it takes them; false, with
// the reason in the library's error text, when it cannot.
bool OpenDevice() {
  if (snd_pcm_open(&pcm, kDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm = nullptr;
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "Can not open the ALSA device");
    return false;
  }
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  periods = kPeriods;
  period_frames = kPeriodFrames;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, kChannels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, kRate, 0) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm, hw, &period_frames, nullptr) < 0 ||
      snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr) < 0 ||
      snd_pcm_hw_params(pcm, hw) < 0 ||
      snd_pcm_hw_params_get_period_size(hw, &period_frames, nullptr) < 0) {
    snd_pcm_close(pcm);
    pcm = nullptr;
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE,
             "The ALSA device takes no 16-bit stereo at 44.1 kHz");
    return false;
  }
  // The device wakes the feeder only once a wake's worth has room; where it cannot be told so,
  // or holds too few periods, a period is written at each wake.
  wake_frames = period_frames * (periods >= 2 * kPeriodsAWake ? kPeriodsAWake : 1);
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm, sw, wake_frames) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
    wake_frames = period_frames;
  return true;
}

int Detect(int input) {
  if (input || !OpenDevice()) return FALSE;
  snd_pcm_close(pcm);
  pcm = nullptr;
  return TRUE;
}

DIGI_DRIVER driver;

int Init(int input, int voices) {
  if (input || !OpenDevice()) return -1;
  mixed.assign(wake_frames * kChannels, 0);
  driver.voices = voices;
  if (_mixer_init(static_cast<int>(period_frames * kChannels), kRate, TRUE, TRUE, &driver.voices) !=
      0) {
    snd_pcm_close(pcm);
    pcm = nullptr;
    return -1;
  }
  // The feeder takes no signals: they are the main thread's to handle.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  feeding = mixing = true;
  released = false;
  const bool started = pthread_create(&feeder, nullptr, Feed, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    feeding = mixing = false;
    _mixer_exit();
    snd_pcm_close(pcm);
    pcm = nullptr;
    return -1;
  }
  // With a few milliseconds queued, a feeder that waits its turn behind busy programs runs dry:
  // beside two busy processes, a sleeper at the normal priority woke 3.6 ms late in one wake of
  // a hundred and once 18 ms late, one at a real-time priority 0.1 ms late. Where the system
  // grants no real-time priority (to a user without a real-time limit), it runs as any thread.
  sched_param param{};
  param.sched_priority = kFeederPriority;
  const bool realtime = pthread_setschedparam(feeder, SCHED_FIFO, &param) == 0;
  uszprintf(description, sizeof description,
            "ALSA device '%s', %d frames x %d, 16-bit stereo, %s priority", kDevice,
            static_cast<int>(period_frames), periods, realtime ? "real-time" : "normal");
  driver.desc = description;
  return 0;
}

void Exit(int input) {
  if (input || pcm == nullptr) return;
  feeding = false;
  // The feeder's loop ends within one of its waits for room.
  while (mixing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  _mixer_exit();
  pcm = nullptr;
  // A feeder held up in letting go of the device (its server hangs) is left to the program's end.
  const auto give_up = std::chrono::steady_clock::now() + kExitWait;
  while (!released && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (released)
    pthread_join(feeder, nullptr);
  else
    pthread_detach(feeder);
}

int BufferSize() {
  return static_cast<int>(wake_frames);
}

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
  driver =
      MixerDriver(AL_ID('S', 'P', 'A', 'L'), "ALSA, low latency", Detect, Init, Exit, BufferSize);
  // First among the drivers that autodetection tries; the library's own follow.
  _unix_register_digi_driver(driver.id, &driver, TRUE, TRUE);
}
