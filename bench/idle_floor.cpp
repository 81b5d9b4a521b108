// The library's own idle cost: opens the same 800x600 window with the same drivers and pointer
// as soundpath, though with the sound output at the library's default settings (soundpath holds
// a shorter buffer), then does nothing but wait for ESC. Whatever CPU this uses is the floor that
// soundpath's idle loop is measured against. Like soundpath, it names its process on its window
// under X11 (_NET_WM_PID), by which the benchmark tells its window from any other.
#include <allegro.h>
#ifdef ALLEGRO_WITH_XWINDOWS
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
// The library's X11 port: its display and managed window, and the lock around its X calls.
#include <xalleg.h>
// (after the two above, which it needs)
#include <allegro/platform/aintunix.h>
#endif

namespace {

// Sets _NET_WM_PID on the window that the library's X11 port made, which the window manager
// sees (not its inner window), as soundpath does; Wine sets it on its own windows.
void NameProcessOnWindow() {
#ifdef ALLEGRO_WITH_XWINDOWS
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XLOCK();
  if (_xwin.display != nullptr && _xwin.wm_window != None) {
    XChangeProperty(_xwin.display, _xwin.wm_window,
                    XInternAtom(_xwin.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XFlush(_xwin.display);
  }
  XUNLOCK();
#endif
}

}  // namespace

int main() {
  if (allegro_init() != 0) return 1;
  install_keyboard();
  install_timer();
  install_mouse();
  install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) != 0) return 1;
  NameProcessOnWindow();
  set_mouse_sprite(load_bitmap("crosshair.bmp", nullptr));
  set_mouse_sprite_focus(15, 15);
  enable_hardware_cursor();
  show_mouse(screen);
  while (!key[KEY_ESC]) rest(100);
  return 0;
}
END_OF_MAIN()
