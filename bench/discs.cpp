// Counts the white discs that the program's window shows at the given places: how many of the
// taps there it saw. The window is the program's own, as the scripts found it by its process.
//   discs WINDOW X Y [X Y ...]      (WINDOW an X window's id; window coordinates; prints the count)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "discs: no display\n");
    return 2;
  }
  const Window window = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0;
  XImage* image =
      window != 0 ? XGetImage(dpy, window, 0, 0, 800, 600, AllPlanes, ZPixmap) : nullptr;
  if (image == nullptr) {
    std::fprintf(stderr, "discs: no 800x600 window %s\n", argc > 1 ? argv[1] : "given");
    return 2;
  }
  int seen = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const int x = std::atoi(argv[i]), y = std::atoi(argv[i + 1]);
    constexpr int kAround[][2] = {{0, 0}, {15, 0}, {-15, 0}, {0, 15}, {0, -15}};
    bool white = true;  // the centre and four points 15 pixels out
    for (const auto& d : kAround)
      white = white && (XGetPixel(image, x + d[0], y + d[1]) & 0xffffff) == 0xffffff;
    seen += white;
  }
  std::printf("%d\n", seen);
  XDestroyImage(image);
  XCloseDisplay(dpy);
  return 0;
}
