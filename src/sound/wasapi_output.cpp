// The program's own sound output on Windows: the library's mixer, fed by a thread of ours that
// the audio engine wakes (WASAPI, shared mode, event-driven), on the default output device.
//
// The library's own DirectSound output is mixed from a timer every 20 ms and keeps pieces of
// 5.8 ms written ahead: a timer that comes late leaves DirectSound's buffer empty, and under Wine
// DirectSound itself sits on the same audio engine with a buffer of its own. Here the sound is
// mixed in small chunks just before the engine needs them, and only a little more than one of
// the engine's periods waits in front of a change. The voices are the library's mixer's, as in
// the library's own drivers, so the sound is the same sound.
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

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;  // 16-bit stereo
// Mixed at a time: 128 frames are 2.9 ms.
constexpr UINT32 kChunkFrames = 128;
// Kept queued beyond one of the engine's periods, which is how long it may be until it wakes the
// feeder again. Under Wine (a period of 10 ms) two chunks answer as soon as a program that keeps
// the engine's whole buffer (30 ms) full; three answered later, and neither three nor six had
// fewer gaps: what drops out there is Wine's own stream to PulseAudio, which underflows now and
// then whatever is queued in front of it.
constexpr UINT32 kMarginFrames = 2 * kChunkFrames;
// How long the feeder waits for the engine before it looks again whether it is to stop.
constexpr DWORD kWaitMs = 100;
// How long the program waits, as it ends, for a feeder held up inside a stalled audio engine.
constexpr DWORD kExitWaitMs = 300;
constexpr REFERENCE_TIME kHnsPerSecond = 10000000;  // the engine's unit of time, 100 ns

IAudioClient* client = nullptr;
IAudioRenderClient* render = nullptr;
// Set by the engine each period, and by Exit(); kept for the program's life.
HANDLE wake = nullptr;
HANDLE feeder = nullptr;           // the thread
std::atomic<bool> feeding{false};  // the feeder is to go on
std::atomic<bool> mixing{false};   // the feeder is in its loop, mixing
UINT32 queued_frames = 0;          // what the feeder keeps queued
std::vector<int16_t> silent_chunk(kChunkFrames* kChannels);
char description[128];

template <class T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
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

void CloseDevice() {
  Release(render);
  Release(client);
}

// Opens the default output for 16-bit stereo at 44.1 kHz, woken by the engine each period;
// false, with the reason in the library's error text, when it cannot.
bool OpenDevice() {
  // The library has already joined this thread to COM's free-threaded apartment, or another;
  // either way COM is there to use, and it stays for the program's life.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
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
    client = ActivateDefaultOutput();
    if (client == nullptr) break;
    // A buffer of 0 is the smallest that the engine takes.
    if (SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                     AUDCLNT_STREAMFLAGS_EVENTCALLBACK | flags, 0, 0, &format,
                                     nullptr)))
      break;
    Release(client);
  }
  UINT32 buffer_frames = 0;
  REFERENCE_TIME period = 0;
  if (wake == nullptr) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (client == nullptr || wake == nullptr || FAILED(client->GetBufferSize(&buffer_frames)) ||
      FAILED(client->GetDevicePeriod(&period, nullptr)) || FAILED(client->SetEventHandle(wake)) ||
      FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render)))) {
    CloseDevice();
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE,
             "The default sound output takes no 16-bit stereo at 44.1 kHz");
    return false;
  }
  const UINT32 period_frames = static_cast<UINT32>(period * kRate / kHnsPerSecond);
  queued_frames = std::min(buffer_frames, period_frames + kMarginFrames);
  uszprintf(description, sizeof description,
            "WASAPI, default output, %d frames queued of %d, period %d",
            static_cast<int>(queued_frames), static_cast<int>(buffer_frames),
            static_cast<int>(period_frames));
  return true;
}

// Tops the engine's buffer up to what the feeder keeps queued, each chunk mixed just before it
// is handed over; false when the device has gone.
bool Fill() {
  UINT32 padding = 0;
  if (FAILED(client->GetCurrentPadding(&padding))) return false;
  while (feeding && padding + kChunkFrames <= queued_frames) {
    BYTE* data = nullptr;
    if (FAILED(render->GetBuffer(kChunkFrames, &data))) return false;
    _mix_some_samples(reinterpret_cast<uintptr_t>(data), 0, TRUE);
    if (FAILED(render->ReleaseBuffer(kChunkFrames, 0))) return false;
    padding += kChunkFrames;
  }
  return true;
}

DWORD WINAPI Feed(void*) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Fed late, the engine plays a gap: the feeder goes before the program's ordinary threads.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  bool gone = !Fill() || FAILED(client->Start());
  while (feeding && !gone) {
    WaitForSingleObject(wake, kWaitMs);
    gone = !Fill();
  }
  // A device that went away (unplugged, its sound server ended) leaves the path playing
  // silently, in time.
  const DWORD started = GetTickCount();
  long mixed = 0;
  while (feeding) {
    const long due =
        static_cast<long>(uint64_t{GetTickCount() - started} * kRate / 1000 / kChunkFrames);
    for (; mixed < due; mixed++)
      _mix_some_samples(reinterpret_cast<uintptr_t>(silent_chunk.data()), 0, TRUE);
    WaitForSingleObject(wake, 10);
  }
  // Let go of the device here, where an audio engine that hangs can only hold up this thread.
  mixing = false;
  client->Stop();
  CloseDevice();
  CoUninitialize();
  return 0;
}

int Detect(int input) {
  if (input || !OpenDevice()) return FALSE;
  CloseDevice();
  return TRUE;
}

DIGI_DRIVER driver;

int Init(int input, int voices) {
  if (input || !OpenDevice()) return -1;
  driver.voices = voices;
  if (_mixer_init(kChunkFrames * kChannels, kRate, TRUE, TRUE, &driver.voices) != 0) {
    CloseDevice();
    return -1;
  }
  feeding = mixing = true;
  feeder = CreateThread(nullptr, 0, Feed, nullptr, 0, nullptr);
  if (feeder == nullptr) {
    feeding = mixing = false;
    _mixer_exit();
    CloseDevice();
    return -1;
  }
  driver.desc = description;
  return 0;
}

void Exit(int input) {
  if (input || feeder == nullptr) return;
  feeding = false;
  SetEvent(wake);
  // The feeder's loop ends within one of its waits.
  while (mixing) Sleep(1);
  _mixer_exit();
  // A feeder held up in letting go of the device (its engine hangs) is left to the program's
  // end.
  if (WaitForSingleObject(feeder, kExitWaitMs) == WAIT_OBJECT_0) CloseHandle(feeder);
  feeder = nullptr;
}

int BufferSize() {
  return static_cast<int>(kChunkFrames);
}

// The library's outputs, found when it started, behind ours.
_DRIVER_INFO* (*library_outputs)() = nullptr;
std::vector<_DRIVER_INFO> outputs;

_DRIVER_INFO* OwnOutputFirst() {
  outputs.assign(1, _DRIVER_INFO{driver.id, &driver, TRUE});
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
