// Reads the program's icon pixel map (res/soundpath.xpm) through libXpm. The build turns it into
// the icons that the program and its packages carry (tools/makeicon.cpp), and the tests check
// what the build made against it; the program itself never reads it. Its colours are #RRGGBB or
// None: the build has no display to look any other colour's name up on.
#pragma once

#include <X11/xpm.h>

#include <cstdlib>
#include <string>
#include <vector>

struct IconPixel {
  bool opaque;
  unsigned rgb;  // 0xRRGGBB where opaque
};

struct PixelMap {
  int w = 0, h = 0;
  std::vector<IconPixel> pixels;  // row by row, top to bottom
  std::string error;              // why it was refused; empty when it was read
};

// The map that libXpm read into `image`, `status` its answer; frees what it read.
inline PixelMap FromXpmImage(int status, XpmImage& image) {
  PixelMap map;
  if (status != XpmSuccess) {
    map.error = XpmGetErrorString(status);
    return map;
  }
  std::vector<IconPixel> palette;
  for (unsigned i = 0; i < image.ncolors && map.error.empty(); i++) {
    const char* colour = image.colorTable[i].c_color;
    const std::string v = colour != nullptr ? colour : "";
    char* end = nullptr;
    const unsigned long rgb =
        v.size() == 7 && v[0] == '#' ? std::strtoul(v.c_str() + 1, &end, 16) : 0;
    if (v == "None")
      palette.push_back(IconPixel{false, 0});
    else if (end != nullptr && *end == '\0')
      palette.push_back(IconPixel{true, static_cast<unsigned>(rgb)});
    else
      map.error = "colours must be #RRGGBB or None: " + v;
  }
  if (map.error.empty()) {
    map.w = static_cast<int>(image.width);
    map.h = static_cast<int>(image.height);
    for (size_t i = 0; i < size_t{image.width} * image.height; i++)
      map.pixels.push_back(palette[image.data[i]]);
  }
  XpmFreeXpmImage(&image);
  return map;
}

// The map in the file at `path`.
inline PixelMap ReadPixelMapFile(const char* path) {
  XpmImage image;
  const int status = XpmReadFileToXpmImage(const_cast<char*>(path), &image, nullptr);
  return FromXpmImage(status, image);
}

// The map as C source holds it, once the file is included (as the tests include it).
template <size_t N>
PixelMap ReadPixelMap(const char* (&xpm)[N]) {
  XpmImage image;
  const int status = XpmCreateXpmImageFromData(const_cast<char**>(xpm), &image, nullptr);
  return FromXpmImage(status, image);
}

// The pixel at (x, y) of the icon drawn `n` pixels wide, by nearest-neighbour sampling, as
// every image made from the map is made: the pixel art stays crisp.
inline IconPixel ScaledIconPixel(const PixelMap& map, int n, int x, int y) {
  return map.pixels[static_cast<size_t>(y * map.h / n * map.w + x * map.w / n)];
}
