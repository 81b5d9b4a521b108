// The program's own sound output, as every audio API shares it: a driver of the library whose
// voices are the library's mixer, exactly as in the library's own drivers, so that the sound is
// the same sound (pan law, pitch, volume, looping) whoever feeds the mixer. An output's file
// (alsa_output.cpp, wasapi_output.cpp) gives only its API's calls, in an OutputApi; the rest is
// here: the device opened under a deadline in a thread of its own, the memory of a device that
// did not answer, the driver's detect, start and its undoing, the mixing under the lock, and
// the end under one deadline. One such output a program. Platform code only: it includes the
// library's headers.
#pragma once

#include <allegro.h>

#include <cstddef>

// Every output plays 16-bit stereo at 44.1 kHz.
constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;

// A device of the output's API, as it was opened: defined by the output's file.
struct Device;

// An output's API, and its words for what comes of a device that fails.
struct OutputApi {
  int id;                 // the driver's, AL_ID(...)
  const char* name;       // the driver's name
  const char* no_answer;  // the device did not open within the deadline
  const char* no_thread;  // no thread could be started to open it
  // Opens the device, or gives null and says why not in `why`. It runs in a thread of its own,
  // which is left to itself when it does not answer in time.
  Device* (*open)(const char** why);
  // Lets go of a device that was opened and never fed.
  void (*close)(Device* device);
  // How many frames the mixer mixes at a time for this device.
  unsigned (*mix_frames)(const Device* device);
  // The frames written at a wake, for the library; `device` is null before one is opened.
  unsigned (*wake_frames)(const Device* device);
  // The feeder: keeps the device fed through Mix() while Feeding(), then lets go of it. A device
  // that goes away leaves it mixing silently, in time, until then.
  void (*feed)(Device* device);
  // Ends the feeder's wait for the device, where it waits on something other than the clock;
  // may be null.
  void (*wake_feeder)();
  // What the library tells of the driver, once it plays.
  void (*describe)(const Device* device, bool realtime, char* out, std::size_t size);
};

// The driver of `api`, kept for the program's life, to put first among the library's.
DIGI_DRIVER* OwnOutputDriver(const OutputApi& api);
// Whether the device opens, found once and remembered: the library asks as it goes through its
// outputs, and an output's file may ask before.
int DetectOwnOutput(int input);
// False once the device did not answer in time: it is not tried again, and neither are the
// library's own outputs, which would wait on the same device.
bool OwnOutputAnswered();

// For the feeder: whether it is to go on.
bool Feeding();
// Mixes `frames` (whole mixes of mix_frames) into `into`; false when the feeder is to stop, in
// which case nothing was mixed.
bool Mix(void* into, unsigned frames);
