/*
 * Stands in for the library and the rest of the seam during unit tests, keeping all its state in
 * globals that Reset() restores before each run. Each recorded call is stamped with the virtual
 * clock `now_ms`. Polling functions read whichever scripted frame is current at that time. Time
 * moves only inside rest() and RestUntilWoken(): Advance() steps through each frame that begins,
 * firing the mouse and keyboard callbacks the program registered, and Deliver() then raises that
 * frame's close click or stop signal. File lookups use either the real file system or a list of
 * paths whose contents come from same-named files in the working folder.
 */
#include "fake_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "seam/complaints.h"
#include "seam/files.h"
#include "seam/library.h"
#include "seam/pause.h"
#include "seam/sound_output.h"
#include "seam/stopping.h"
#include "seam/window.h"

// The handles the fake hands out; the program only passes them back.
struct BITMAP {};
struct SAMPLE {};

namespace fake {

// Every recorded call in order, each with the virtual time it was made; tests read it directly or
// through Named().
std::vector<Call> calls;
// Moved forward only by Advance(), so every call made between two rests carries the same time.
long now_ms = 0;

namespace {

// A run that never ends its script is stopped here rather than spinning the test forever.
constexpr long kGiveUpMs = 24L * 60 * 60 * 1000;

// Expected in order of `from_ms`, as Script builds it; Now() takes the last frame that has begun.
std::vector<Frame> script;
Options options;
BITMAP crosshair;
SAMPLE sample;
// Null until the program registers them; Reset() clears them, so a run that never registers hears
// no callbacks.
void (*close_callback)() = nullptr;
void (*mouse_callback)(int) = nullptr;
void (*key_callback)(int) = nullptr;
// Set by WakeRest(); used up either by the next RestUntilWoken() or by Advance() stopping at the
// frame that set it.
bool woken = false;
// The start time of the frame whose signal was last raised, so a frame's signal comes once even
// though several rests fall inside it.
long signalled_frame = -1;
// Only CatchStopSignals() zeroes it.
int stop_signal = 0;  // the stop signal that has come, as the platform notes it

void Record(const char* name, std::vector<int> args = {}, std::string text = "") {
  calls.push_back(Call{name, std::move(args), std::move(text), now_ms});
}

// Before any frame begins, the result is Frame{0}: the pointer at (0, 0) with nothing held. With
// frames at 0, 60 and 260 and `now_ms` 100, it is the frame at 60.
Frame Now() {
  Frame current{0};
  for (const Frame& f : script)
    if (f.from_ms <= now_ms) current = f;
  // Past a day of virtual time, ESC reads as held, which ends a program whose script never presses
  // it.
  if (now_ms > kGiveUpMs) current.esc = true;
  return current;
}

// What the library's input thread says of the frame that begins now, after `before`.
void TellCallbacks(const Frame& before, const Frame& now) {
  // Index b goes with button bit b: left is bit 0, right is bit 1.
  constexpr int kDown[] = {lib::kMouseFlagLeftDown, lib::kMouseFlagRightDown};
  for (int b = 0; b < 2; b++) {
    const int bit = 1 << b;
    if (mouse_callback == nullptr) break;
    // Only a change between the two frames calls back; a button held across both frames calls
    // nothing.
    if ((now.buttons & bit) != (before.buttons & bit))
      mouse_callback(now.buttons & bit ? kDown[b] : kDown[b] << 1);  // each UP flag is DOWN's next
    // A tap is a press and a release together, coming after any edge, so a tapped button ends
    // released.
    if (now.tapped_buttons & bit) {
      mouse_callback(kDown[b]);
      mouse_callback(kDown[b] << 1);
    }
  }
  const struct {
    int code;
    bool was, is, tapped;
  } keys[] = {{lib::kKeyEsc, before.esc, now.esc, now.tapped_esc},
              {lib::kKeyDel, before.del, now.del, now.tapped_del}};
  for (const auto& k : keys) {
    if (key_callback == nullptr) break;
    // A release is the key's code with kKeyReleased set.
    if (k.was != k.is) key_callback(k.is ? k.code : k.code | lib::kKeyReleased);
    if (k.tapped) {
      key_callback(k.code);
      key_callback(k.code | lib::kKeyReleased);
    }
  }
}

// Moves the clock on to `to`, frame by frame, telling the callbacks of each frame that begins;
// a pause that a press can end stops at the frame that woke it.
void Advance(long to, bool wakeable) {
  // Frames that began at or before the current time, or that begin after `to`, are skipped, so
  // each frame's callbacks fire once.
  for (size_t i = 0; i < script.size(); i++) {
    if (script[i].from_ms <= now_ms || script[i].from_ms > to) continue;
    // The clock stands at the frame's start while its callbacks run, so whatever they record
    // carries that time.
    now_ms = script[i].from_ms;
    // The first frame is compared with a frame where nothing is held.
    TellCallbacks(i > 0 ? script[i - 1] : Frame{0}, script[i]);
    // A callback that called WakeRest() ends a wakeable pause at that frame's start. For example,
    // a tap at 55 during a 20 ms pause begun at 40 ends the pause at 55.
    if (wakeable && woken) {
      woken = false;
      return;
    }
  }
  // Otherwise the clock lands exactly on `to`, whether or not a frame begins there.
  now_ms = to;
}

// A frame's close click and its signal, once its time has come.
void Deliver() {
  // A close click calls back after every rest while its frame lasts; a signal is noted only once
  // per frame.
  Frame f = Now();
  if (f.close && close_callback) close_callback();
  if (f.signal && signalled_frame != f.from_ms) {
    signalled_frame = f.from_ms;
    stop_signal = f.signal;
  }
}

}  // namespace

void Reset(const std::vector<Frame>& new_script, const Options& new_options) {
  calls.clear();
  now_ms = 0;
  script = new_script;
  options = new_options;
  close_callback = nullptr;
  mouse_callback = nullptr;
  key_callback = nullptr;
  woken = false;
  signalled_frame = -1;
}

std::vector<Call> Named(const std::string& name) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.name == name) out.push_back(c);
  return out;
}

}  // namespace fake

namespace lib {

using fake::options;
using fake::Record;

// A nonzero result stands for a failed start; the tests use -1.
int allegro_init() {
  Record("allegro_init");
  return options.init_result;
}
void allegro_exit() {
  Record("allegro_exit");
}
const char* allegro_error() {
  return options.error_text;
}
void allegro_message(const char* text) {
  Record("allegro_message", {}, text);
}
int install_keyboard() {
  Record("install_keyboard");
  return options.keyboard_result;
}
int install_timer() {
  Record("install_timer");
  return options.timer_result;
}
int install_mouse() {
  Record("install_mouse");
  return options.mouse_result;
}
void override_config_data(const char* text) {
  Record("override_config_data", {}, text);
}
int install_sound(int digi, int midi) {
  Record("install_sound", {digi, midi});
  return options.sound_result;
}
// Not recorded, so it does not appear in the start-up order the tests check.
bool sound_output_present() {
  return options.sound_present;
}
int set_gfx_mode(int card, int w, int h, int v_w, int v_h) {
  Record("set_gfx_mode", {card, w, h, v_w, v_h});
  return options.gfx_result;
}
int set_display_switch_mode(int mode) {
  Record("set_display_switch_mode", {mode});
  return 0;
}
int set_close_button_callback(void (*proc)()) {
  Record("set_close_button_callback");
  fake::close_callback = proc;
  return 0;
}

BITMAP* load_bitmap(const char* filename) {
  Record("load_bitmap", {}, filename);
  // The same static handle is returned every time. The file name is recorded whether or not the
  // load succeeds.
  return options.have_crosshair ? &fake::crosshair : nullptr;
}
void set_mouse_sprite(BITMAP* sprite) {
  Record("set_mouse_sprite", {}, sprite ? "crosshair" : "null");
}
void set_mouse_sprite_focus(int x, int y) {
  Record("set_mouse_sprite_focus", {x, y});
}
void enable_hardware_cursor() {
  Record("enable_hardware_cursor");
}
void show_mouse_on_screen() {
  Record("show_mouse_on_screen");
}
void scare_mouse_area(int x, int y, int w, int h) {
  Record("scare_mouse_area", {x, y, w, h});
}
void unscare_mouse() {
  Record("unscare_mouse");
}

// Polling is not recorded, so it never disturbs the order of recorded calls.
int mouse_x() {
  return fake::Now().x;
}
int mouse_y() {
  return fake::Now().y;
}
int mouse_b() {
  return fake::Now().buttons;
}
bool key(int scancode) {
  fake::Frame f = fake::Now();
  return (scancode == kKeyEsc && f.esc) || (scancode == kKeyDel && f.del);
}
void set_mouse_callback(void (*proc)(int flags)) {
  Record("set_mouse_callback");
  fake::mouse_callback = proc;
}
void set_keyboard_lowlevel_callback(void (*proc)(int scancode)) {
  Record("set_keyboard_lowlevel_callback");
  fake::key_callback = proc;
}

// The library's built-in font is 8x8 pixels a character.
int screen_w() {
  return options.screen_w;
}
// Eight pixels per byte: "5 5 " is 32 pixels wide.
int text_length(const char* text) {
  return 8 * static_cast<int>(std::string(text).size());
}
int text_height() {
  return 8;
}
void textout_ex(const char* text, int x, int y, int color, int bg) {
  Record("textout_ex", {x, y, color, bg}, text);
}
void circlefill(int x, int y, int radius, int color) {
  Record("circlefill", {x, y, radius, color});
}
void rectfill(int x1, int y1, int x2, int y2, int color) {
  Record("rectfill", {x1, y1, x2, y2, color});
}

SAMPLE* load_sample(const char* filename) {
  Record("load_sample", {}, filename);
  return options.have_sample ? &fake::sample : nullptr;
}
int play_sample(const SAMPLE*, int vol, int pan, int freq, int loop) {
  Record("play_sample", {vol, pan, freq, loop});
  return 0;
}
void adjust_sample(const SAMPLE*, int vol, int pan, int freq, int loop) {
  Record("adjust_sample", {vol, pan, freq, loop});
}
void stop_sample(const SAMPLE*) {
  Record("stop_sample");
}
// This pause cannot be woken: presses during it still reach the callbacks, but time runs on to the
// full `ms`.
void rest(unsigned int ms) {
  Record("rest", {static_cast<int>(ms)});
  fake::Advance(fake::now_ms + ms, false);
  fake::Deliver();
}
}  // namespace lib

// The rest of the seam. The files are the real ones, unless the test lays out its own.
const char* const kPathSeparators = "/";
const char* const kInstalledDataFolder = "share/soundpath/";
const bool kStderrIsSeen = true;
const char* const kNoWindowSystem = "no display to connect to";
const char* const kLibrarySoundSettings = "[sound]\n";

std::string ExecutablePath() {
  return fake::options.exe_path;
}
bool FileExists(const char* path) {
  const fake::Options& o = fake::options;
  // Without virtual files, the real file system is asked.
  if (!o.virtual_files) return access(path, F_OK) == 0;
  // A virtual file exists only if its full path matches an entry exactly.
  return std::find(o.files.begin(), o.files.end(), path) != o.files.end();
}
std::FILE* OpenFile(const char* path) {
  if (!fake::options.virtual_files) return std::fopen(path, "rb");
  if (!FileExists(path)) return nullptr;
  const std::string name = path;
  // The file is read from the working folder under its base name: "/opt/sp/bin/sound.wav" opens
  // "sound.wav". With no slash, npos + 1 wraps to 0 and the whole name is used.
  return std::fopen(name.substr(name.find_last_of('/') + 1).c_str(), "rb");
}
int64_t RegularFileSize(std::FILE* f) {
  struct stat st;
  // Anything other than a regular file, such as a directory opened as ".", gives -1, as does a
  // failed fstat.
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}
size_t ReadFileAt(std::FILE* f, uint64_t offset, uint8_t* out, size_t n) {
  // A failed seek reads nothing and returns 0; otherwise the return value is the count fread()
  // actually read.
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 ? std::fread(out, 1, n, f) : 0;
}

void RestUntilWoken(unsigned int ms) {
  fake::Record("RestUntilWoken", {static_cast<int>(ms)});
  // A wake that came before this pause ends it at once, without moving the clock; close clicks and
  // signals are still delivered.
  if (fake::woken)
    fake::woken = false;
  else
    fake::Advance(fake::now_ms + ms, true);
  fake::Deliver();
}
void WakeRest() {
  fake::woken = true;
}
void CatchStopSignals() {
  // No real handler is installed; a signal arrives only from a scripted frame, through Deliver().
  fake::stop_signal = 0;
}
int StopSignal() {
  return fake::stop_signal;
}

void UseUtf8FileNames() {
  fake::Record("UseUtf8FileNames");
}
void RegisterOwnSoundOutput() {
  fake::Record("RegisterOwnSoundOutput");
}
void EndWhenDisplayLost() {
  fake::Record("EndWhenDisplayLost");
}
void NameWindowBeforeItIsMade() {
  fake::Record("NameWindowBeforeItIsMade");
}
void IntroduceWindow() {
  fake::Record("IntroduceWindow");
}
