// The seam's answers on a POSIX system (Linux): file access and the file names that the library
// is given, the pause that a press ends, the stop signals, and where complaints are seen. The
// window's side is in x11.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include <allegro.h>

#include "seam/complaints.h"
#include "seam/files.h"
#include "seam/pause.h"
#include "seam/stopping.h"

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
