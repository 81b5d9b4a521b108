#include "sound/mixer_driver.h"

#include <allegro/internal/aintern.h>

#include <atomic>
#include <cstdint>

#include "sound/threads.h"

namespace {

// A device that has not opened by then does not answer (a hung sound server or audio engine, a
// pipe that nobody reads): the program plays silently rather than wait for it.
constexpr unsigned kOpenDeadlineMs = 2000;
// What the program, as it ends, waits at most for the feeder to stop mixing and let go of the
// device: a device that hangs holds that up for ever.
constexpr unsigned kExitDeadlineMs = 500;

const OutputApi* api = nullptr;
DIGI_DRIVER driver;
char description[160];

// ---- the device opened under a deadline ---------------------------------------------------------

// One opening of the device in a thread of its own, which the caller waits for until a deadline.
// An opening that comes back after the caller has gone closes what it opened; the last of the
// two to be done with it frees it.
struct Opening {
  Notice* done = nullptr;
  std::atomic<int> holders{2};
  std::atomic<bool> given_up{false};
  Device* device = nullptr;
  const char* why = nullptr;
};

void LetGo(Opening* o) {
  if (--o->holders == 0) {
    if (o->given_up && o->device != nullptr) api->close(o->device);
    FreeNotice(o->done);
    delete o;
  }
}

void Open(void* arg) {
  Opening* o = static_cast<Opening*>(arg);
  o->device = api->open(&o->why);
  Give(o->done);
  LetGo(o);
}

enum class Opened { kYes, kNo, kNoAnswer };

// Opens the device within kOpenDeadlineMs; the open device is in `device` when kYes, else why not
// is in `why`.
Opened OpenInTime(Device*& device, const char*& why) {
  Opening* o = new Opening;
  o->done = NewNotice();
  Thread* thread = o->done != nullptr ? StartThread(Open, o) : nullptr;
  if (thread == nullptr) {
    if (o->done != nullptr) FreeNotice(o->done);
    delete o;
    why = api->no_thread;
    return Opened::kNo;
  }
  LetThreadGo(thread);  // never waited for beyond the deadline
  const bool done = WaitFor(o->done, kOpenDeadlineMs);
  if (done) {
    device = o->device;
    why = o->why;
    o->device = nullptr;
  } else {
    o->given_up = true;
    why = api->no_answer;
  }
  LetGo(o);
  if (!done) return Opened::kNoAnswer;
  return device != nullptr ? Opened::kYes : Opened::kNo;
}

// ---- the driver --------------------------------------------------------------------------------

unsigned mix_frames = 0;
unsigned wake_frames = 0;
bool answered = true;
int detected = -1;  // what Detect found, once it has
Thread* feeder = nullptr;
std::atomic<bool> feeding{false};

void Feed(void* device) {
  api->feed(static_cast<Device*>(device));
}

int Detect(int input) {
  if (input) return FALSE;
  if (detected >= 0) return detected;
  Device* d = nullptr;
  const char* why = nullptr;
  switch (OpenInTime(d, why)) {
    case Opened::kYes:
      api->close(d);
      return detected = TRUE;
    case Opened::kNo:
      return detected = FALSE;  // the library's own outputs are tried next
    case Opened::kNoAnswer:
      // Neither are they: they would wait on the same device. The driver is taken, its Init
      // fails, and the program plays silently.
      answered = false;
      return detected = TRUE;
  }
  return detected = FALSE;
}

int Init(int input, int voices) {
  if (input) return -1;
  Device* d = nullptr;
  const char* why = api->no_answer;
  const Opened opened = answered ? OpenInTime(d, why) : Opened::kNoAnswer;
  if (opened != Opened::kYes) {
    answered = opened != Opened::kNoAnswer;
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, why != nullptr ? why : api->no_answer);
    return -1;
  }
  mix_frames = api->mix_frames(d);
  wake_frames = api->wake_frames(d);
  driver.voices = voices;
  if (_mixer_init(static_cast<int>(mix_frames * kOutputChannels), kOutputRate, TRUE, TRUE,
                  &driver.voices) != 0) {
    api->close(d);
    return -1;
  }
  feeding = true;
  feeder = StartThread(Feed, d);
  if (feeder == nullptr) {
    feeding = false;
    _mixer_exit();
    api->close(d);
    return -1;
  }
  const bool realtime = RaiseFeederPriority(feeder);
  api->describe(d, realtime, description, sizeof description);
  driver.desc = description;
  return 0;
}

// One deadline covers the whole of the output's end: the feeder stops mixing before the mixer
// goes, and is left to the program's end where it is held up inside the device.
void Exit(int input) {
  if (input || feeder == nullptr) return;
  const double give_up = SteadyMs() + kExitDeadlineMs;
  const auto left = [give_up] {
    const double ms = give_up - SteadyMs();
    return ms > 0 ? static_cast<unsigned>(ms) : 0u;
  };
  feeding = false;
  if (api->wake_feeder != nullptr) api->wake_feeder();
  if (LockMixerWithin(left())) {
    _mixer_exit();
    UnlockMixer();
  }
  EndThreadWithin(feeder, left());
  feeder = nullptr;
}

int BufferSize() {
  return static_cast<int>(wake_frames);
}

}  // namespace

DIGI_DRIVER* OwnOutputDriver(const OutputApi& output) {
  api = &output;
  wake_frames = output.wake_frames(nullptr);
  driver = DIGI_DRIVER{};
  driver.id = output.id;
  driver.name = driver.desc = driver.ascii_name = output.name;
  driver.detect = Detect;
  driver.init = Init;
  driver.exit = Exit;
  driver.buffer_size = BufferSize;
  driver.max_voices = MIXER_MAX_SFX;
  driver.def_voices = MIXER_DEF_SFX;
  driver.init_voice = _mixer_init_voice;
  driver.release_voice = _mixer_release_voice;
  driver.start_voice = _mixer_start_voice;
  driver.stop_voice = _mixer_stop_voice;
  driver.loop_voice = _mixer_loop_voice;
  driver.get_position = _mixer_get_position;
  driver.set_position = _mixer_set_position;
  driver.get_volume = _mixer_get_volume;
  driver.set_volume = _mixer_set_volume;
  driver.ramp_volume = _mixer_ramp_volume;
  driver.stop_volume_ramp = _mixer_stop_volume_ramp;
  driver.get_frequency = _mixer_get_frequency;
  driver.set_frequency = _mixer_set_frequency;
  driver.sweep_frequency = _mixer_sweep_frequency;
  driver.stop_frequency_sweep = _mixer_stop_frequency_sweep;
  driver.get_pan = _mixer_get_pan;
  driver.set_pan = _mixer_set_pan;
  driver.sweep_pan = _mixer_sweep_pan;
  driver.stop_pan_sweep = _mixer_stop_pan_sweep;
  driver.set_echo = _mixer_set_echo;
  driver.set_tremolo = _mixer_set_tremolo;
  driver.set_vibrato = _mixer_set_vibrato;
  return &driver;
}

int DetectOwnOutput(int input) {
  return Detect(input);
}

bool OwnOutputAnswered() {
  return answered;
}

bool Feeding() {
  return feeding;
}

bool Mix(void* into, unsigned frames) {
  LockMixer();
  const bool go_on = feeding;
  for (unsigned at = 0; go_on && at < frames; at += mix_frames)
    _mix_some_samples(
        reinterpret_cast<uintptr_t>(static_cast<int16_t*>(into) + at * kOutputChannels), 0, TRUE);
  UnlockMixer();
  return go_on;
}
