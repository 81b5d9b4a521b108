// The program's own sound output, which answers a press sooner than the library's. Answered by
// src/sound/ (alsa_output.cpp or wasapi_output.cpp).
#pragma once

// Before the sound is installed: puts the program's own output first among those that the
// library tries. Where it cannot play, the library's own are tried as before; where the device
// does not answer, none is, and the program plays silently.
void RegisterOwnSoundOutput();

// The settings of the library's own outputs, the fallback, held in memory so that no
// configuration file is read for them or written.
extern const char* const kLibrarySoundSettings;
