// The seam's answers on a POSIX system (Linux): file access and the file names that the library
// is given, the pause that a press ends, the stop signals, and where complaints are seen; and the
// threads, lock and clock of the program's own sound output. The window's side is in x11.cpp.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <allegro.h>

#include "seam/complaints.h"
#include "seam/files.h"
#include "seam/pause.h"
#include "seam/stopping.h"
#include "sound/threads.h"

const char* const kPathSeparators = "/";
const char* const kInstalledDataFolder = "share/soundpath/";  // beside bin/, under the prefix
const bool kStderrIsSeen = true;

// ---- files -----------------------------------------------------------------------------------

void UseUtf8FileNames() {
  // File names are bytes here, and the program's are UTF-8. Unless the locale says UTF-8, the
  // library would turn every non-ASCII character of a path (a folder named "Zoë") into '^'.
  set_filename_encoding(U_UTF8);
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  return n > 0 && n < static_cast<ssize_t>(sizeof path) ? std::string(path, n) : "";
}

bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::FILE* OpenFile(const char* path) {
  return std::fopen(path, "rb");
}

int64_t RegularFileSize(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

size_t ReadFileAt(std::FILE* f, uint64_t offset, uint8_t* out, size_t n) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(f, static_cast<off_t>(offset), SEEK_SET))
    return 0;
  return std::fread(out, 1, n, f);
}

// ---- the pause that a press ends -------------------------------------------------------------
// It waits on a pipe, which WakeRest() writes a byte into: write() is safe from any thread, and
// the waiting costs nothing until the pipe is written or the time is up.

namespace {
int* WakePipe() {
  static int ends[2] = {-1, -1};
  static const bool made = pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
  return made ? ends : nullptr;
}
}  // namespace

void RestUntilWoken(unsigned int ms) {
  int* ends = WakePipe();
  pollfd wait{ends != nullptr ? ends[0] : -1, POLLIN, 0};
  poll(&wait, ends != nullptr ? 1 : 0, static_cast<int>(ms));  // a signal may end it early too
  char drained[64];
  while (ends != nullptr && read(ends[0], drained, sizeof drained) > 0) {
  }
}

void WakeRest() {
  int* ends = WakePipe();
  const char byte = 1;
  if (ends != nullptr && write(ends[1], &byte, 1) < 0) {
    // full: a wake-up is pending already
  }
}

// ---- stopping ---------------------------------------------------------------------------------

namespace {

volatile sig_atomic_t stop_signal = 0;

// Only notes the signal: a handler runs in the middle of whatever the program was doing, where
// next to nothing is safe to do.
extern "C" void OnStopSignal(int sig) {
  stop_signal = sig;
}

}  // namespace

void CatchStopSignals() {
  stop_signal = 0;
  // sigaction rather than signal(), whose meaning differs between systems (whether the handler
  // stays, whether an interrupted call restarts): it stays, and calls restart.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() {
  return stop_signal;
}

// ---- the sound output's threads ---------------------------------------------------------------

namespace {

// The feeder's real-time priority, low among the 1 to 99 there are: it need only come before
// threads that compute, not before the sound server's own.
constexpr int kFeederPriority = 5;

}  // namespace

// Freed by the last of the thread and its starter to be done with it.
struct Thread {
  pthread_t id;
  void (*run)(void*);
  void* arg;
  std::atomic<bool> ended{false};
  std::atomic<int> holders{2};
};

namespace {

void LetGo(Thread* t) {
  if (--t->holders == 0) delete t;
}

void* RunThread(void* arg) {
  Thread* t = static_cast<Thread*>(arg);
  t->run(t->arg);
  t->ended = true;
  LetGo(t);
  return nullptr;
}

std::timed_mutex mixer_in_use;

}  // namespace

Thread* StartThread(void (*run)(void*), void* arg) {
  Thread* t = new Thread;
  t->run = run;
  t->arg = arg;
  // The thread takes the signal mask of the one that starts it.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&t->id, nullptr, RunThread, t) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    delete t;
    return nullptr;
  }
  return t;
}

void LetThreadGo(Thread* thread) {
  pthread_detach(thread->id);
  LetGo(thread);
}

bool EndThreadWithin(Thread* thread, unsigned ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!thread->ended && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool ended = thread->ended;
  if (ended)
    pthread_join(thread->id, nullptr);
  else
    pthread_detach(thread->id);
  LetGo(thread);
  return ended;
}

bool RaiseFeederPriority(Thread* feeder) {
  // With a few milliseconds queued, a feeder that waits its turn behind busy programs runs
  // dry: it goes before them. Where the system grants no real-time priority (to a user without
  // a real-time limit), it runs as any thread.
  sched_param param{};
  param.sched_priority = kFeederPriority;
  return pthread_setschedparam(feeder->id, SCHED_FIFO, &param) == 0;
}

struct Notice {
  std::mutex lock;
  std::condition_variable given;
  bool done = false;
};

Notice* NewNotice() {
  return new Notice;
}

void Give(Notice* notice) {
  std::lock_guard<std::mutex> hold(notice->lock);
  notice->done = true;
  notice->given.notify_all();
}

bool WaitFor(Notice* notice, unsigned ms) {
  std::unique_lock<std::mutex> hold(notice->lock);
  return notice->given.wait_for(hold, std::chrono::milliseconds(ms), [&] { return notice->done; });
}

void FreeNotice(Notice* notice) {
  delete notice;
}

void LockMixer() {
  mixer_in_use.lock();
}

void UnlockMixer() {
  mixer_in_use.unlock();
}

bool LockMixerWithin(unsigned ms) {
  return mixer_in_use.try_lock_for(std::chrono::milliseconds(ms));
}

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
