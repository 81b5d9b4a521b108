// Wine's own floor for how soon a Windows program is heard: the least a program can do to start
// and stop a tone through the same audio API as soundpath.exe (WASAPI, shared mode, woken by the
// engine), with the smallest buffer that the engine takes, kept full. bench/bench.sh times it
// exactly as it times soundpath.exe: a right click starts a tone, DEL stops it, ESC quits, in
// an 800x600 window like soundpath's.
// Copied to a name with "dsound" in it, it does the same through DirectSound: a looping secondary
// buffer of two of the engine's periods, kept full.
#include <windows.h>

#include <audioclient.h>
#include <dsound.h>
#include <mmdeviceapi.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;   // 16-bit stereo
constexpr double kToneHz = 441;  // as loud as soundpath's sample, at its own note
constexpr double kToneLevel = 12000;
constexpr double kTurn = 6.283185307179586;  // a whole period of the sine, in radians
constexpr DWORD kDsoundBytes = 1764 * 2;     // 20 ms: two of the engine's periods
constexpr DWORD kDsoundPollMs = 2;

volatile bool playing = false;
volatile bool ending = false;
double phase = 0;

void Tone(int16_t* out, UINT32 frames) {
  for (UINT32 i = 0; i < frames; i++) {
    const int16_t v = playing ? static_cast<int16_t>(kToneLevel * std::sin(phase)) : 0;
    phase = std::fmod(phase + kTurn * kToneHz / kRate, kTurn);
    out[2 * i] = out[2 * i + 1] = v;
  }
}

WAVEFORMATEX Format() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = kRate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = kFrameBytes;
  f.nAvgBytesPerSec = kRate * kFrameBytes;
  return f;
}

DWORD WINAPI Wasapi(void*) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* devices = nullptr;
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  WAVEFORMATEX format = Format();
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  UINT32 size = 0;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices))) ||
      FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) ||
      FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&client))) ||
      FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                    AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                0, 0, &format, nullptr)) ||
      FAILED(client->GetBufferSize(&size)) || FAILED(client->SetEventHandle(wake)) ||
      FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))) ||
      FAILED(client->Start())) {
    MessageBoxW(nullptr, L"WASAPI would not play", L"wine_floor", MB_OK);
    ExitProcess(1);
  }
  while (!ending) {
    UINT32 padding = 0;
    BYTE* data = nullptr;
    if (SUCCEEDED(client->GetCurrentPadding(&padding)) && padding < size &&
        SUCCEEDED(render->GetBuffer(size - padding, &data))) {
      Tone(reinterpret_cast<int16_t*>(data), size - padding);
      render->ReleaseBuffer(size - padding, 0);
    }
    WaitForSingleObject(wake, 100);
  }
  client->Stop();
  return 0;
}

DWORD WINAPI Dsound(void* window) {
  IDirectSound8* ds = nullptr;
  IDirectSoundBuffer* buffer = nullptr;
  WAVEFORMATEX format = Format();
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = kDsoundBytes;
  desc.lpwfxFormat = &format;
  if (FAILED(DirectSoundCreate8(nullptr, &ds, nullptr)) ||
      FAILED(ds->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_PRIORITY)) ||
      FAILED(ds->CreateSoundBuffer(&desc, &buffer, nullptr)) ||
      FAILED(buffer->Play(0, 0, DSBPLAY_LOOPING))) {
    MessageBoxW(nullptr, L"DirectSound would not play", L"wine_floor", MB_OK);
    ExitProcess(1);
  }
  DWORD written = 0;  // where the next byte goes
  while (!ending) {
    DWORD play = 0, write = 0;
    buffer->GetCurrentPosition(&play, &write);
    // Everything from the write cursor round to the play cursor is free.
    const DWORD free = (play + kDsoundBytes - written) % kDsoundBytes;
    void *a = nullptr, *b = nullptr;
    DWORD na = 0, nb = 0;
    if (free >= kFrameBytes &&
        SUCCEEDED(buffer->Lock(written, free / kFrameBytes * kFrameBytes, &a, &na, &b, &nb, 0))) {
      Tone(static_cast<int16_t*>(a), na / kFrameBytes);
      if (b != nullptr) Tone(static_cast<int16_t*>(b), nb / kFrameBytes);
      buffer->Unlock(a, na, b, nb);
      written = (written + na + nb) % kDsoundBytes;
    }
    Sleep(kDsoundPollMs);
  }
  return 0;
}

LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_RBUTTONDOWN:
      playing = true;
      return 0;
    case WM_KEYDOWN:
      if (w == VK_DELETE) playing = false;
      if (w == VK_ESCAPE) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW type{};
  type.lpfnWndProc = OnMessage;
  type.hInstance = instance;
  type.hCursor = LoadCursor(nullptr, IDC_ARROW);
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  type.lpszClassName = L"wine_floor";
  RegisterClassW(&type);
  const DWORD style = WS_SYSMENU | WS_CAPTION | WS_MINIMIZEBOX;
  RECT r{0, 0, 800, 600};
  AdjustWindowRect(&r, style, FALSE);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HWND window = CreateWindowExW(
      WS_EX_APPWINDOW, L"wine_floor", L"wine_floor", style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
      (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOW);
  const bool dsound = std::strstr(GetCommandLineA(), "dsound") != nullptr;
  HANDLE sound = CreateThread(nullptr, 0, dsound ? Dsound : Wasapi, window, 0, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  ending = true;
  WaitForSingleObject(sound, 1000);
  return 0;
}
