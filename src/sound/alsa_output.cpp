// The program's own sound output on Linux: the library's mixer, fed by a thread of ours into
// ALSA's default device, so that PulseAudio, PipeWire and a bare card all serve it.
//
// The library's own ALSA output is fed from its background thread, one period per 10 ms tick, a
// period mixed ahead of what it writes: its periods must be longer than a tick, and about 35 ms
// of sound wait in front of any change. Here the sound is mixed just before it is written, and
// only as much is kept queued as the machine needs (QueueLength): a few milliseconds while the
// feeder is woken in time, more once the device has run dry. The voices are the library's
// mixer's, exactly as in the library's own drivers, so the sound is the same sound.
//
// A device or a sound server that hangs holds up only the thread that waits on it: the device
// is opened in a thread of its own, given a deadline, and the program's end waits a bounded time
// for the feeder.
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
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

constexpr int kRate = 44100;
constexpr unsigned kChannels = 2;
// 128 frames are 2.9 ms. While the feeder is woken in time, five of them are queued after each
// write and a right click or DEL waits behind them; two are mixed and written at each wake, since
// one at a time woke the feeder so often that the idle program cost a third more than the
// library's own. So three are left when the feeder wakes: a feeder at a real-time priority beside
// busy programs still wakes up to 4 ms late now and then, and the sound server wants its own
// period of it in hand.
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
// The feeder's real-time priority, low among the 1 to 99 there are: it need only come before
// threads that compute, not before the sound server's own.
constexpr int kFeederPriority = 5;
// A device that has not opened by then does not answer (a hung sound server, a pipe that nobody
// reads): the program plays silently rather than wait for it.
constexpr auto kOpenDeadline = std::chrono::seconds(2);
// What the program, as it ends, waits at most for the feeder to stop mixing and let go of the
// device: a device that hangs holds that up for ever.
constexpr auto kExitDeadline = std::chrono::milliseconds(500);
const char* const kDevice = "default";

// ALSA's own messages go to stderr unless it is given somewhere else to put them; the program's
// complaints say in its own words what comes of a device that fails.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// An open device, as it was set up.
struct Device {
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t period = kPeriodFrames;
  snd_pcm_uframes_t buffer = kBufferFrames;
  const char* error = nullptr;  // why it could not be opened
};

// Opens the device for 16-bit stereo at 44.1 kHz, in periods of our size where it takes them.
Device OpenDevice() {
  Device d;
  if (snd_pcm_open(&d.pcm, kDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    d.pcm = nullptr;
    d.error = "Can not open the ALSA device";
    return d;
  }
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_hw_params_any(d.pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(d.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(d.pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels(d.pcm, hw, kChannels) < 0 ||
      snd_pcm_hw_params_set_rate(d.pcm, hw, kRate, 0) < 0 ||
      snd_pcm_hw_params_set_period_size_near(d.pcm, hw, &d.period, nullptr) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(d.pcm, hw, &d.buffer) < 0 ||
      snd_pcm_hw_params(d.pcm, hw) < 0 ||
      snd_pcm_hw_params_get_period_size(hw, &d.period, nullptr) < 0 ||
      snd_pcm_hw_params_get_buffer_size(hw, &d.buffer) < 0 || d.buffer < kQuietPeriods * d.period) {
    snd_pcm_close(d.pcm);
    d.pcm = nullptr;
    d.error = "The ALSA device takes no 16-bit stereo at 44.1 kHz";
    return d;
  }
  // The device is asked to wake no one: the feeder keeps its own time. What it is given it
  // starts playing at once.
  if (snd_pcm_sw_params_current(d.pcm, sw) == 0 &&
      snd_pcm_sw_params_set_avail_min(d.pcm, sw, kPeriodsAWake * d.period) == 0 &&
      snd_pcm_sw_params_set_start_threshold(d.pcm, sw, d.period) == 0)
    snd_pcm_sw_params(d.pcm, sw);
  return d;
}

// One opening of the device in a thread of its own, which the caller waits for until a deadline.
// An opening that comes back after the caller has gone closes what it opened.
struct Opening {
  std::mutex lock;
  std::condition_variable done_or_given_up;
  bool done = false, given_up = false;
  Device device;
};

enum class Opened { kYes, kNo, kNoAnswer };

// Opens the device within kOpenDeadline; the open device is in `device` when kYes.
Opened OpenInTime(Device& device) {
  auto opening = std::make_shared<Opening>();
  // The thread takes no signals: they are the main thread's to handle.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread([opening] {
      Device d = OpenDevice();
      std::lock_guard<std::mutex> hold(opening->lock);
      if (opening->given_up && d.pcm != nullptr) snd_pcm_close(d.pcm);
      opening->device = d;
      opening->done = true;
      opening->done_or_given_up.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    device.error = "Can not start a thread to open the ALSA device";
    return Opened::kNo;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::unique_lock<std::mutex> hold(opening->lock);
  if (!opening->done_or_given_up.wait_for(hold, kOpenDeadline, [&] { return opening->done; })) {
    opening->given_up = true;  // left waiting; never joined
    device.error = "The ALSA device did not answer";
    return Opened::kNoAnswer;
  }
  device = opening->device;
  return device.pcm != nullptr ? Opened::kYes : Opened::kNo;
}

// ---- the feeder --------------------------------------------------------------------------------

Device device;
snd_pcm_uframes_t wake_frames = kPeriodsAWake * kPeriodFrames;  // mixed and written at a wake
bool answered = true;  // false once the device has not answered in time: it is not tried again
std::vector<int16_t>* mixed = nullptr;  // kept for the program's life: a feeder left behind may
                                        // still be writing from it
pthread_t feeder;
std::atomic<bool> feeding{false};  // the feeder is to go on
// Held while the feeder mixes; the program's end takes it to know that no more mixing comes.
std::timed_mutex mixer_in_use;
std::atomic<bool> released{false};  // the feeder has let go of the device
char description[160];

double MsSince(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - start).count();
}

// Mixes `frames` into `mixed`, a period at a time; false when the feeder is to stop, in which
// case nothing was mixed.
bool Mix(snd_pcm_uframes_t frames) {
  std::lock_guard<std::timed_mutex> hold(mixer_in_use);
  if (!feeding) return false;
  for (snd_pcm_uframes_t at = 0; at < frames; at += device.period)
    _mix_some_samples(reinterpret_cast<uintptr_t>(mixed->data() + at * kChannels), 0, TRUE);
  return true;
}

// Writes `frames` of what was just mixed; how many the device took, or -1 when it has gone.
long Write(snd_pcm_uframes_t frames) {
  const snd_pcm_sframes_t n = snd_pcm_writei(device.pcm, mixed->data(), frames);
  if (n >= 0 || n == -EAGAIN) return n > 0 ? n : 0;
  return snd_pcm_recover(device.pcm, static_cast<int>(n), 1) < 0 ? -1 : 0;
}

void* Feed(void*) {
  const auto start = Clock::now();
  QueueLength length(kQuietPeriods * device.period, wake_frames, device.period, device.buffer,
                     kRate);
  double queued_after = 0, wrote_at = 0;  // what was queued after the last write, and when
  bool gone = false;
  bool lagging = false;  // the device's report lags: a hold-up, counted once
  while (feeding) {
    const double now = MsSince(start, Clock::now());
    snd_pcm_uframes_t frames = wake_frames;
    double queued = 0;
    if (!gone) {
      // An underrun (the sound ran dry) or a suspend: start again where the sound is now.
      snd_pcm_sframes_t room = snd_pcm_avail_update(device.pcm);
      const bool underrun = room < 0;
      if (underrun) {
        gone = snd_pcm_recover(device.pcm, static_cast<int>(room), 1) < 0;
        room = static_cast<snd_pcm_sframes_t>(device.buffer);
      }
      // What is left of what was queued at the last write, had the device played it in real
      // time since. A device that takes whatever it is given at once (ALSA's null and file
      // plugins) says nothing is queued: it is fed at the pace of the clock instead. One can say
      // more is queued than is: PulseAudio's plugin learns what its server has played from a
      // thread of its own at the normal priority, which busy programs hold up, and a feeder that
      // believed it would leave the server to run dry. So no more than a period beyond what
      // real time leaves is believed; a device whose clock runs slow is caught up with a period
      // a wake.
      const double left =
          underrun ? 0 : std::max(0.0, queued_after - (now - wrote_at) * kRate / 1000.0);
      const bool reported = room < static_cast<snd_pcm_sframes_t>(device.buffer);
      const double said = static_cast<double>(device.buffer - room);
      queued = reported ? std::min(said, left + device.period) : left;
      const bool lags = reported && said > left + kLagPeriods * device.period;
      const snd_pcm_uframes_t target = length.Wake(now, underrun || (lags && !lagging));
      lagging = lags;
      frames = queued < target ? static_cast<snd_pcm_uframes_t>(target - queued) : 0;
      frames -= frames % device.period;
    }
    if (frames > mixed->size() / kChannels) mixed->resize(frames * kChannels);
    if (frames > 0 && !Mix(frames)) break;
    // A device that went away (its sound server ended) leaves the path mixed silently, in time.
    double sleep_ms = wake_frames * 1000.0 / kRate;
    if (!gone) {
      const long took = frames > 0 ? Write(frames) : 0;
      gone = took < 0;
      queued_after = queued + std::max(0L, took);
      wrote_at = now;
      sleep_ms = length.Wrote(now, static_cast<unsigned>(queued_after));
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(sleep_ms));
  }
  // Let go of the device here, where a sound server that hangs can only hold up this thread.
  snd_pcm_drop(device.pcm);
  snd_pcm_close(device.pcm);
  released = true;
  return nullptr;
}

int Detect(int input) {
  if (input) return FALSE;
  if (!answered) return TRUE;
  Device d;
  switch (OpenInTime(d)) {
    case Opened::kYes:
      snd_pcm_close(d.pcm);
      return TRUE;
    case Opened::kNo:
      return FALSE;  // the library's own outputs are tried next
    case Opened::kNoAnswer:
      // Neither are they: they would wait on the same device. The driver is taken, its Init
      // fails, and the program plays silently.
      answered = false;
      return TRUE;
  }
  return FALSE;
}

DIGI_DRIVER driver;

int Init(int input, int voices) {
  if (input) return -1;
  device = Device{};
  const Opened opened = answered ? OpenInTime(device) : Opened::kNoAnswer;
  if (opened != Opened::kYes) {
    answered = opened != Opened::kNoAnswer;
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE,
             device.error != nullptr ? device.error : "The ALSA device did not answer");
    return -1;
  }
  wake_frames = kPeriodsAWake * device.period;
  if (mixed == nullptr) mixed = new std::vector<int16_t>;
  mixed->assign(kQuietPeriods * device.period * kChannels, 0);
  driver.voices = voices;
  if (_mixer_init(static_cast<int>(device.period * kChannels), kRate, TRUE, TRUE, &driver.voices) !=
      0) {
    snd_pcm_close(device.pcm);
    return -1;
  }
  // The feeder takes no signals: they are the main thread's to handle.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  feeding = true;
  released = false;
  const bool started = pthread_create(&feeder, nullptr, Feed, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    feeding = false;
    _mixer_exit();
    snd_pcm_close(device.pcm);
    return -1;
  }
  // With a few milliseconds queued, a feeder that waits its turn behind busy programs runs
  // dry: it goes before them. Where the system grants no real-time priority (to a user without
  // a real-time limit), it runs as any thread.
  sched_param param{};
  param.sched_priority = kFeederPriority;
  const bool realtime = pthread_setschedparam(feeder, SCHED_FIFO, &param) == 0;
  uszprintf(description, sizeof description,
            "ALSA device '%s', %d frames x %d, 16-bit stereo, %s priority", kDevice,
            static_cast<int>(device.period), static_cast<int>(device.buffer / device.period),
            realtime ? "real-time" : "normal");
  driver.desc = description;
  return 0;
}

// One deadline covers the whole of the output's end: the feeder stops mixing before the mixer
// goes, and is left to the program's end where it is held up inside the device.
void Exit(int input) {
  if (input || !feeding) return;
  const auto give_up = Clock::now() + kExitDeadline;
  feeding = false;
  if (mixer_in_use.try_lock_until(give_up)) {
    _mixer_exit();
    mixer_in_use.unlock();
  }
  while (!released && Clock::now() < give_up)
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
  snd_lib_error_set_handler(QuietAlsa);
  driver =
      MixerDriver(AL_ID('S', 'P', 'A', 'L'), "ALSA, low latency", Detect, Init, Exit, BufferSize);
  // First among the drivers that autodetection tries; the library's own follow.
  _unix_register_digi_driver(driver.id, &driver, TRUE, TRUE);
}
