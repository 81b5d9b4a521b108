// What the program's own sound outputs share: each is a driver of the library whose voices are
// the library's mixer, exactly as in the library's own drivers, so that the sound is the same
// sound (pan law, pitch, volume, looping) whoever feeds the mixer. Platform code only: it
// includes the library's headers.
#pragma once

#include <allegro.h>

// Gives `driver` the library's mixer for every voice function, and the mixer's limits on voices.
void UseLibraryMixer(DIGI_DRIVER& driver);
