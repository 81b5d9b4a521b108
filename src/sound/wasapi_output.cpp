// The program's own sound output on Windows: the library's mixer, fed by a thread of ours that
// the audio engine wakes (WASAPI, shared mode, event-driven), on the default output device.
//
// The library's own DirectSound output is mixed from a timer every 20 ms and keeps pieces of
// 5.8 ms written ahead: a timer that comes late leaves DirectSound's buffer empty, and under Wine
// DirectSound itself sits on the same audio engine with a buffer of its own. Here the sound is
// mixed in small chunks just before the engine needs them, and only as much waits in front of a
// change as the machine needs (QueueLength): a little more than one of the engine's periods while
// the feeder is woken in time, more once the engine has run dry. The voices are the library's
// mixer's, as in the library's own drivers, so the sound is the same sound.
//
// An audio engine that hangs holds up only the thread that waits on it: the device is opened in
// a thread of its own, given a deadline, and the program's end waits a bounded time for the
// feeder.
#include <allegro.h>
#include <winalleg.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <allegro/internal/aintern.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "seam/sound_output.h"
#include "sound/mixer_driver.h"
#include "sound/queue_length.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;  // 16-bit stereo
// Mixed at a time: 128 frames are 2.9 ms.
constexpr UINT32 kChunkFrames = 128;
// Kept queued beyond one of the engine's periods, which is how long it may be until it wakes the
// feeder again, while the feeder is woken in time. Under Wine (a period of 10 ms) two chunks
// answer as soon as a program that keeps the engine's whole buffer full.
constexpr UINT32 kQuietMarginFrames = 2 * kChunkFrames;
// The engine's buffer, the smallest it takes (30 ms under Wine): the queue grows within it. A
// larger one would let the queue ride out longer hold-ups, but Wine sizes its own stream to
// PulseAudio by it: a buffer of 100 ms has a right click or DEL heard 20 ms later there.
constexpr REFERENCE_TIME kBufferHns = 0;
constexpr REFERENCE_TIME kHnsPerSecond = 10000000;
// How long the feeder waits for the engine before it looks again whether it is to stop.
constexpr DWORD kWaitMs = 100;
// A device that has not opened by then does not answer (a hung audio engine or sound server):
// the program plays silently rather than wait for it.
constexpr DWORD kOpenDeadlineMs = 2000;
// What the program, as it ends, waits at most for the feeder to stop mixing and let go of the
// device.
constexpr DWORD kExitDeadlineMs = 500;

template <class T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// An open device, as it was set up.
struct Device {
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  UINT32 buffer_frames = 0, period_frames = 0;
  const char* error = nullptr;  // why it could not be opened
};

void CloseDevice(Device& d) {
  Release(d.render);
  Release(d.client);
}

IAudioClient* ActivateDefaultOutput() {
  IMMDeviceEnumerator* devices = nullptr;
  IMMDevice* device = nullptr;
  IAudioClient* audio = nullptr;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator),
                                 reinterpret_cast<void**>(&devices))) &&
      SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
    device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audio));
  Release(device);
  Release(devices);
  return audio;
}

// Set by the engine each period, and by Exit(); kept for the program's life.
HANDLE wake = nullptr;

// Opens the default output for 16-bit stereo at 44.1 kHz, woken by the engine each period, in
// a thread that COM serves (free-threaded, which stays for the program's life).
Device OpenDevice() {
  Device d;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    d.error = "COM cannot be used";
    return d;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kChannels;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = kFrameBytes;
  format.nAvgBytesPerSec = kRate * kFrameBytes;
  // An engine that mixes at another rate or in floats converts ours where it can be asked to;
  // one that knows no such request may take the format as it is.
  const DWORD converted =
      AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
  for (DWORD flags : {converted, DWORD{0}}) {
    d.client = ActivateDefaultOutput();
    if (d.client == nullptr) break;
    if (SUCCEEDED(d.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                       AUDCLNT_STREAMFLAGS_EVENTCALLBACK | flags, kBufferHns, 0,
                                       &format, nullptr)))
      break;
    Release(d.client);
  }
  REFERENCE_TIME period = 0;
  if (d.client == nullptr || wake == nullptr || FAILED(d.client->GetBufferSize(&d.buffer_frames)) ||
      FAILED(d.client->GetDevicePeriod(&period, nullptr)) ||
      FAILED(d.client->SetEventHandle(wake)) ||
      FAILED(d.client->GetService(__uuidof(IAudioRenderClient),
                                  reinterpret_cast<void**>(&d.render)))) {
    CloseDevice(d);
    d.error = "The default sound output takes no 16-bit stereo at 44.1 kHz";
    return d;
  }
  d.period_frames = static_cast<UINT32>(period * kRate / kHnsPerSecond);
  return d;
}

// One opening of the device in a thread of its own, which the caller waits for until a deadline.
// An opening that comes back after the caller has gone closes what it opened; the last of the
// two to be done with it frees it.
struct Opening {
  HANDLE done = nullptr;
  std::atomic<int> holders{2};
  std::atomic<bool> given_up{false};
  Device device;
};

void LetGo(Opening* o) {
  if (--o->holders == 0) {
    if (o->given_up) CloseDevice(o->device);
    CloseHandle(o->done);
    delete o;
  }
}

DWORD WINAPI Open(void* arg) {
  Opening* o = static_cast<Opening*>(arg);
  o->device = OpenDevice();
  SetEvent(o->done);
  LetGo(o);
  return 0;
}

enum class Opened { kYes, kNo, kNoAnswer };

// Opens the device within kOpenDeadlineMs; the open device is in `device` when kYes.
Opened OpenInTime(Device& device) {
  if (wake == nullptr) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Opening* o = new Opening;
  o->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = o->done != nullptr ? CreateThread(nullptr, 0, Open, o, 0, nullptr) : nullptr;
  if (thread == nullptr) {
    if (o->done != nullptr) CloseHandle(o->done);
    delete o;
    device.error = "Can not start a thread to open the sound output";
    return Opened::kNo;
  }
  CloseHandle(thread);  // left to itself; never waited for beyond the deadline
  const bool done = WaitForSingleObject(o->done, kOpenDeadlineMs) == WAIT_OBJECT_0;
  if (done) {
    device = o->device;
    o->device = Device{};
  } else {
    o->given_up = true;
    device.error = "The default sound output did not answer";
  }
  LetGo(o);
  if (!done) return Opened::kNoAnswer;
  return device.client != nullptr ? Opened::kYes : Opened::kNo;
}

// ---- the feeder --------------------------------------------------------------------------------

Device device;
bool answered = true;     // false once the device has not answered in time: it is not tried again
HANDLE feeder = nullptr;  // the thread
std::atomic<bool> feeding{false};  // the feeder is to go on
// Held while the feeder mixes; the program's end takes it to know that no more mixing comes.
// A slim lock: a wait on a kernel object costs a round trip to Wine's server, several hundred
// times a second here.
SRWLOCK mixer_in_use = SRWLOCK_INIT;
std::vector<int16_t> silent_chunk(kChunkFrames* kChannels);
char description[128];

// Mixes a chunk into `into`; false when the feeder is to stop, in which case nothing was mixed.
bool Mix(void* into) {
  AcquireSRWLockExclusive(&mixer_in_use);
  const bool go_on = feeding;
  if (go_on) _mix_some_samples(reinterpret_cast<uintptr_t>(into), 0, TRUE);
  ReleaseSRWLockExclusive(&mixer_in_use);
  return go_on;
}

// Tops the engine's buffer up from the `padding` frames it holds to `target`, each chunk mixed
// just before it is handed over; false when the device has gone.
bool Fill(UINT32 padding, UINT32 target) {
  for (; padding + kChunkFrames <= target; padding += kChunkFrames) {
    BYTE* data = nullptr;
    if (FAILED(device.render->GetBuffer(kChunkFrames, &data))) return false;
    const bool mixed = Mix(data);
    if (FAILED(device.render->ReleaseBuffer(kChunkFrames, mixed ? 0 : AUDCLNT_BUFFERFLAGS_SILENT)))
      return false;
    if (!mixed) break;
  }
  return true;
}

DWORD WINAPI Feed(void*) {
  // Fed late, the engine plays a gap: the feeder goes before the program's ordinary threads.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  QueueLength length(std::min(device.buffer_frames, device.period_frames + kQuietMarginFrames),
                     device.period_frames, kChunkFrames, device.buffer_frames, kRate);
  LARGE_INTEGER ticks, per_second;
  QueryPerformanceFrequency(&per_second);
  bool gone = !com || !Fill(0, length.frames()) || FAILED(device.client->Start());
  while (feeding && !gone) {
    WaitForSingleObject(wake, kWaitMs);
    if (!feeding) break;
    // The engine wakes the feeder each period, and says what it has left: with nothing left it
    // ran dry. (Under Wine the engine's own wakes come late now and then, and it plays late by
    // as much: the time between wakes tells nothing here.)
    UINT32 padding = 0;
    gone = FAILED(device.client->GetCurrentPadding(&padding));
    QueryPerformanceCounter(&ticks);
    const double now = ticks.QuadPart * 1000.0 / per_second.QuadPart;
    gone = gone || !Fill(padding, length.Wake(now, padding == 0));
  }
  // A device that went away (unplugged, its sound server ended) leaves the path mixed silently,
  // in time.
  const DWORD silent_from = GetTickCount();
  long mixed = 0;
  while (feeding) {
    const long due =
        static_cast<long>(uint64_t{GetTickCount() - silent_from} * kRate / 1000 / kChunkFrames);
    for (; mixed < due; mixed++)
      if (!Mix(silent_chunk.data())) break;
    WaitForSingleObject(wake, 10);
  }
  // Let go of the device here, where an audio engine that hangs can only hold up this thread.
  device.client->Stop();
  CloseDevice(device);
  if (com) CoUninitialize();
  return 0;
}

// Whether the device opens, found once: before the list of outputs is made, and asked again by
// the library as it goes through the list.
int detected = -1;

int Detect(int input) {
  if (input) return FALSE;
  if (detected >= 0) return detected;
  Device d;
  switch (OpenInTime(d)) {
    case Opened::kYes:
      CloseDevice(d);
      return detected = TRUE;
    case Opened::kNo:
      return detected = FALSE;  // the library's own outputs are tried next
    case Opened::kNoAnswer:
      // Neither are they: they would wait on the same engine. The driver is taken, its Init
      // fails, and the program plays silently.
      answered = false;
      return detected = TRUE;
  }
  return detected = FALSE;
}

DIGI_DRIVER driver;

int Init(int input, int voices) {
  if (input) return -1;
  device = Device{};
  const Opened opened = answered ? OpenInTime(device) : Opened::kNoAnswer;
  if (opened != Opened::kYes) {
    answered = opened != Opened::kNoAnswer;
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE,
             device.error != nullptr ? device.error : "The default sound output did not answer");
    return -1;
  }
  driver.voices = voices;
  if (_mixer_init(kChunkFrames * kChannels, kRate, TRUE, TRUE, &driver.voices) != 0) {
    CloseDevice(device);
    return -1;
  }
  feeding = true;
  feeder = CreateThread(nullptr, 0, Feed, nullptr, 0, nullptr);
  if (feeder == nullptr) {
    feeding = false;
    _mixer_exit();
    CloseDevice(device);
    return -1;
  }
  uszprintf(description, sizeof description, "WASAPI, default output, buffer %d, period %d",
            static_cast<int>(device.buffer_frames), static_cast<int>(device.period_frames));
  driver.desc = description;
  return 0;
}

// One deadline covers the whole of the output's end: the feeder stops mixing before the mixer
// goes, and is left to the program's end where it is held up inside the engine.
void Exit(int input) {
  if (input || feeder == nullptr) return;
  const DWORD began = GetTickCount();
  const auto left = [began] {
    const DWORD spent = GetTickCount() - began;
    return spent < kExitDeadlineMs ? kExitDeadlineMs - spent : 0;
  };
  feeding = false;
  SetEvent(wake);
  bool held = false;
  while (!(held = TryAcquireSRWLockExclusive(&mixer_in_use)) && left() > 0) Sleep(1);
  if (held) {
    _mixer_exit();
    ReleaseSRWLockExclusive(&mixer_in_use);
  }
  if (WaitForSingleObject(feeder, left()) == WAIT_OBJECT_0) CloseHandle(feeder);
  feeder = nullptr;
}

int BufferSize() {
  return static_cast<int>(kChunkFrames);
}

// The library's outputs, found when it started, behind ours.
_DRIVER_INFO* (*library_outputs)() = nullptr;
std::vector<_DRIVER_INFO> outputs;

// Ours first; the library's behind it only where ours answers: with an engine that does not, the
// library's DirectSound devices would be looked for on the same engine, and wait on it too.
_DRIVER_INFO* OwnOutputFirst() {
  outputs.assign(1, _DRIVER_INFO{driver.id, &driver, TRUE});
  if (Detect(FALSE) != TRUE || answered)
    for (_DRIVER_INFO* d = library_outputs(); d->driver != nullptr; d++) outputs.push_back(*d);
  outputs.push_back(_DRIVER_INFO{0, nullptr, 0});
  return outputs.data();
}

}  // namespace

// For the library's DirectSound output, the fallback: its mixer, fed every 20 ms, keeps (8 mod
// pieces) of the buffer's pieces of 1024 bytes (5.8 ms each) written ahead of DirectSound's write
// cursor. Six keep two; five would keep three, and seven a single piece, less than a feed's worth.
const char* const kLibrarySoundSettings =
    "[sound]\n"
    "dsound_numfrags = 6\n";

void RegisterOwnSoundOutput() {
  driver =
      MixerDriver(AL_ID('S', 'P', 'W', 'A'), "WASAPI, low latency", Detect, Init, Exit, BufferSize);
  // On Windows the library makes its list of outputs when the sound is installed, from the
  // DirectSound devices it finds, and reads no list of the program's: ours goes in front of it,
  // through the system driver that hands the list out.
  if (system_driver == nullptr || system_driver->digi_drivers == nullptr ||
      system_driver->digi_drivers == OwnOutputFirst)
    return;
  library_outputs = system_driver->digi_drivers;
  system_driver->digi_drivers = OwnOutputFirst;
}
