// The program's own sound output on Windows: the library's mixer, fed by a thread of ours that
// the audio engine wakes (WASAPI, shared mode, event-driven), on the default output device. The
// sound is mixed in small chunks just before the engine needs them, and only as much waits in
// front of a change as the machine needs (QueueLength; the rule is in docs/design.md). The
// library's own DirectSound output is mixed from a timer that, when it comes late, leaves
// DirectSound's buffer empty; under Wine, DirectSound itself sits on the same audio engine with
// a buffer of its own. What every output shares is in mixer_driver.cpp; here are WASAPI's calls.
#include <allegro.h>
#include <winalleg.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "seam/sound_output.h"
#include "sound/mixer_driver.h"
#include "sound/queue_length.h"

namespace {

constexpr int kFrameBytes = kOutputChannels * 2;  // 16-bit stereo
// Mixed at a time: 128 frames are 2.9 ms.
constexpr UINT32 kChunkFrames = 128;
// Kept queued beyond one of the engine's periods, which is how long it may be until it wakes the
// feeder again, while the feeder is woken in time. Two chunks answer a press as soon as a program
// that keeps the engine's whole buffer full; each chunk more is heard later (docs/measuring.md).
constexpr UINT32 kQuietMarginFrames = 2 * kChunkFrames;
// The engine's buffer, the smallest it takes: the queue grows within it. Wine sizes its own
// stream to the sound server by this buffer, and a press waits behind all of that stream.
constexpr REFERENCE_TIME kBufferHns = 0;
constexpr REFERENCE_TIME kHnsPerSecond = 10000000;
// How long the feeder waits for the engine before it looks again whether it is to stop.
constexpr DWORD kWaitMs = 100;
// How often a feeder whose device went away mixes what is due.
constexpr DWORD kSilentWaitMs = 10;

template <class T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

// An open device, as it was set up.
struct Device {
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  UINT32 buffer_frames = 0, period_frames = 0;
};

namespace {

// Set by the engine each period, and by the output's end; made once, kept for the program's life.
HANDLE wake = nullptr;

void Release(Device& d) {
  Release(d.render);
  Release(d.client);
}

void Close(Device* d) {
  Release(*d);
  delete d;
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

// Opens the default output for 16-bit stereo at 44.1 kHz, woken by the engine each period, in
// a thread that COM serves (free-threaded, which stays for the program's life).
Device* Open(const char** why) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    *why = "COM cannot be used";
    return nullptr;
  }
  Device d;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kOutputChannels;
  format.nSamplesPerSec = kOutputRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = kFrameBytes;
  format.nAvgBytesPerSec = kOutputRate * kFrameBytes;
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
    Release(d);
    *why = "The default sound output takes no 16-bit stereo at 44.1 kHz";
    return nullptr;
  }
  d.period_frames = static_cast<UINT32>(period * kOutputRate / kHnsPerSecond);
  return new Device(d);
}

unsigned ChunkFrames(const Device*) {
  return kChunkFrames;
}

// Tops the engine's buffer up from the `padding` frames it holds to `target`, each chunk mixed
// just before it is handed over; false when the device has gone.
bool Fill(Device* d, UINT32 padding, UINT32 target) {
  for (; padding + kChunkFrames <= target; padding += kChunkFrames) {
    BYTE* data = nullptr;
    if (FAILED(d->render->GetBuffer(kChunkFrames, &data))) return false;
    const bool mixed = Mix(data, kChunkFrames);
    if (FAILED(d->render->ReleaseBuffer(kChunkFrames, mixed ? 0 : AUDCLNT_BUFFERFLAGS_SILENT)))
      return false;
    if (!mixed) break;
  }
  return true;
}

void Feed(Device* d) {
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  QueueLength length(std::min(d->buffer_frames, d->period_frames + kQuietMarginFrames),
                     d->period_frames, kChunkFrames, d->buffer_frames, kOutputRate);
  LARGE_INTEGER ticks, per_second;
  QueryPerformanceFrequency(&per_second);
  bool gone = !com || !Fill(d, 0, length.frames()) || FAILED(d->client->Start());
  while (Feeding() && !gone) {
    WaitForSingleObject(wake, kWaitMs);
    if (!Feeding()) break;
    // The engine wakes the feeder each period, and says what it has left: with nothing left it
    // ran dry. That is the only sign of it: the engine's own wakes may come late, and it then
    // plays late by as much, so the time between wakes tells nothing.
    UINT32 padding = 0;
    gone = FAILED(d->client->GetCurrentPadding(&padding));
    QueryPerformanceCounter(&ticks);
    const double now = ticks.QuadPart * 1000.0 / per_second.QuadPart;
    gone = gone || !Fill(d, padding, length.Wake(now, padding == 0));
  }
  // A device that went away (unplugged, its sound server ended) leaves the path mixed silently,
  // in time.
  std::vector<int16_t> silent_chunk(kChunkFrames * kOutputChannels);
  const DWORD silent_from = GetTickCount();
  long mixed = 0;
  while (Feeding()) {
    const long due = static_cast<long>(uint64_t{GetTickCount() - silent_from} * kOutputRate / 1000 /
                                       kChunkFrames);
    for (; mixed < due; mixed++)
      if (!Mix(silent_chunk.data(), kChunkFrames)) break;
    WaitForSingleObject(wake, kSilentWaitMs);
  }
  // Let go of the device here, where an audio engine that hangs can only hold up this thread.
  d->client->Stop();
  Close(d);
  if (com) CoUninitialize();
}

void WakeFeeder() {
  SetEvent(wake);
}

void Describe(const Device* d, bool, char* out, std::size_t size) {
  uszprintf(out, static_cast<int>(size), "WASAPI, default output, buffer %d, period %d",
            static_cast<int>(d->buffer_frames), static_cast<int>(d->period_frames));
}

const OutputApi kWasapi = {AL_ID('S', 'P', 'W', 'A'),
                           "WASAPI, low latency",
                           "The default sound output did not answer",
                           "Can not start a thread to open the sound output",
                           Open,
                           Close,
                           ChunkFrames,
                           ChunkFrames,
                           Feed,
                           WakeFeeder,
                           Describe};

DIGI_DRIVER* driver = nullptr;
// The library's outputs, found when it started, behind ours.
_DRIVER_INFO* (*library_outputs)() = nullptr;
std::vector<_DRIVER_INFO> outputs;

// Ours first; the library's behind it only where ours answers: with an engine that does not, the
// library's DirectSound devices would be looked for on the same engine, and wait on it too.
_DRIVER_INFO* OwnOutputFirst() {
  outputs.assign(1, _DRIVER_INFO{driver->id, driver, TRUE});
  DetectOwnOutput(FALSE);
  if (OwnOutputAnswered())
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
  if (wake == nullptr) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  driver = OwnOutputDriver(kWasapi);
  // On Windows the library makes its list of outputs when the sound is installed, from the
  // DirectSound devices it finds, and reads no list of the program's: ours goes in front of it,
  // through the system driver that hands the list out.
  if (system_driver == nullptr || system_driver->digi_drivers == nullptr ||
      system_driver->digi_drivers == OwnOutputFirst)
    return;
  library_outputs = system_driver->digi_drivers;
  system_driver->digi_drivers = OwnOutputFirst;
}
