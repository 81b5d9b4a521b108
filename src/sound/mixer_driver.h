// What the program's own sound outputs share: each is a driver of the library whose voices are
// the library's mixer, exactly as in the library's own drivers, so that the sound is the same
// sound (pan law, pitch, volume, looping) whoever feeds the mixer. Platform code only: it
// includes the library's headers.
#pragma once

#include <allegro.h>

// A driver named `name`, whose device the functions given detect, open (starting what feeds
// it), close and size, and whose voices are the library's mixer, within the mixer's limits.
DIGI_DRIVER MixerDriver(int id, const char* name, int (*detect)(int input),
                        int (*init)(int input, int voices), void (*exit)(int input),
                        int (*buffer_size)());
