// The seam's answers on Windows, and the threads, lock and clock of the program's own sound
// output. A Windows program keeps its data files beside itself, has no console, and owns its
// window through its executable. Paths are UTF-8 in the program and in the library (which opens
// files through the wide API); here they go through the wide calls too, since the narrow ones
// take the ANSI code page, in which a folder named "王芳" or "Zoë" may have no spelling at all.
// Windows has a BITMAP of its own; the library's is the one the core means.
#define BITMAP WINDOWS_BITMAP
#include <windows.h>
#undef BITMAP

#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "seam/complaints.h"
#include "seam/files.h"
#include "seam/pause.h"
#include "seam/stopping.h"
#include "seam/window.h"
#include "sound/threads.h"

const char* const kPathSeparators = "/\\";
const char* const kInstalledDataFolder = nullptr;
const bool kStderrIsSeen = false;
// The library then could not make the window that it starts with.
const char* const kNoWindowSystem = "Windows would not make it";

// ---- files -----------------------------------------------------------------------------------

namespace {

std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.resize(n > 0 ? n - 1 : 0);
  return w;
}

}  // namespace

// The library takes UTF-8 names already, and opens files through the wide API.
void UseUtf8FileNames() {}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n;
  while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
             path.size() &&
         path.size() < 32768)
    path.resize(path.size() * 2);
  if (n == 0 || n == path.size()) return "";
  const int len = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(n), nullptr, 0,
                                      nullptr, nullptr);
  std::string utf8(len, '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(n), utf8.data(), len, nullptr,
                      nullptr);
  return utf8;
}

bool FileExists(const char* path) {
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD e = GetLastError();
  return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

std::FILE* OpenFile(const char* path) {
  return _wfopen(Wide(path).c_str(), L"rb");
}

// The 64-bit calls: a plain off_t is 32 bits here.
int64_t RegularFileSize(std::FILE* f) {
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
  return st.st_size;
}

size_t ReadFileAt(std::FILE* f, uint64_t offset, uint8_t* out, size_t n) {
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      _fseeki64(f, static_cast<int64_t>(offset), SEEK_SET) != 0)
    return 0;
  return std::fread(out, 1, n, f);
}

// ---- the pause that a press ends -------------------------------------------------------------
// It waits on an event that resets itself once it has ended a wait.

namespace {
HANDLE WakeEvent() {
  static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}
}  // namespace

void RestUntilWoken(unsigned int ms) {
  const HANDLE event = WakeEvent();
  if (event != nullptr)
    WaitForSingleObject(event, ms);
  else
    Sleep(ms);
}

void WakeRest() {
  const HANDLE event = WakeEvent();
  if (event != nullptr) SetEvent(event);
}

// ---- stopping and the window -------------------------------------------------------------------

namespace {

volatile std::sig_atomic_t stop_signal = 0;

// Only notes the signal: a handler runs in the middle of whatever the program was doing, where
// next to nothing is safe to do.
extern "C" void OnStopSignal(int sig) {
  stop_signal = sig;
}

}  // namespace

void CatchStopSignals() {
  stop_signal = 0;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

int StopSignal() {
  return stop_signal;
}

// A Windows program's desktop does not go away under it.
void EndWhenDisplayLost() {}

// Windows knows a window's program by its executable, and the library gives the window the
// executable's icon.
void NameWindowBeforeItIsMade() {}
void IntroduceWindow() {}

// ---- the sound output's threads ---------------------------------------------------------------

namespace {

struct Start {
  void (*run)(void*);
  void* arg;
};

DWORD WINAPI RunThread(void* arg) {
  const Start start = *static_cast<Start*>(arg);
  delete static_cast<Start*>(arg);
  start.run(start.arg);
  return 0;
}

// A slim lock: a wait on a kernel object is a round trip to Wine's server, and the feeder takes
// the lock for every chunk it mixes.
SRWLOCK mixer_in_use = SRWLOCK_INIT;

}  // namespace

// A Windows program's threads take no signals but those its main thread raises: a Thread is its
// handle, a Notice an event that stays set.
Thread* StartThread(void (*run)(void*), void* arg) {
  Start* start = new Start{run, arg};
  const HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  if (thread == nullptr) delete start;
  return static_cast<Thread*>(thread);
}

void LetThreadGo(Thread* thread) {
  CloseHandle(static_cast<HANDLE>(thread));
}

bool EndThreadWithin(Thread* thread, unsigned ms) {
  const bool ended = WaitForSingleObject(static_cast<HANDLE>(thread), ms) == WAIT_OBJECT_0;
  CloseHandle(static_cast<HANDLE>(thread));
  return ended;
}

bool RaiseFeederPriority(Thread* feeder) {
  // Fed late, the engine plays a gap: the feeder goes before the program's ordinary threads.
  return SetThreadPriority(static_cast<HANDLE>(feeder), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

Notice* NewNotice() {
  return static_cast<Notice*>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void Give(Notice* notice) {
  SetEvent(static_cast<HANDLE>(notice));
}

bool WaitFor(Notice* notice, unsigned ms) {
  return WaitForSingleObject(static_cast<HANDLE>(notice), ms) == WAIT_OBJECT_0;
}

void FreeNotice(Notice* notice) {
  CloseHandle(static_cast<HANDLE>(notice));
}

void LockMixer() {
  AcquireSRWLockExclusive(&mixer_in_use);
}

void UnlockMixer() {
  ReleaseSRWLockExclusive(&mixer_in_use);
}

bool LockMixerWithin(unsigned ms) {
  const DWORD began = GetTickCount();
  while (!TryAcquireSRWLockExclusive(&mixer_in_use)) {
    if (GetTickCount() - began >= ms) return false;
    Sleep(1);
  }
  return true;
}

double SteadyMs() {
  LARGE_INTEGER ticks, per_second;
  QueryPerformanceFrequency(&per_second);
  QueryPerformanceCounter(&ticks);
  return ticks.QuadPart * 1000.0 / per_second.QuadPart;
}
