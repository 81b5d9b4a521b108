#include "sound/mixer_driver.h"

#include <allegro/internal/aintern.h>

DIGI_DRIVER MixerDriver(int id, const char* name, int (*detect)(int input),
                        int (*init)(int input, int voices), void (*exit)(int input),
                        int (*buffer_size)()) {
  DIGI_DRIVER driver{};
  driver.id = id;
  driver.name = driver.desc = driver.ascii_name = name;
  driver.detect = detect;
  driver.init = init;
  driver.exit = exit;
  driver.buffer_size = buffer_size;
  driver.max_voices = MIXER_MAX_SFX;
  driver.def_voices = MIXER_DEF_SFX;
  driver.init_voice = _mixer_init_voice;
  driver.release_voice = _mixer_release_voice;
  driver.start_voice = _mixer_start_voice;
  driver.stop_voice = _mixer_stop_voice;
  driver.loop_voice = _mixer_loop_voice;
  driver.get_position = _mixer_get_position;
  driver.set_position = _mixer_set_position;
  driver.get_volume = _mixer_get_volume;
  driver.set_volume = _mixer_set_volume;
  driver.ramp_volume = _mixer_ramp_volume;
  driver.stop_volume_ramp = _mixer_stop_volume_ramp;
  driver.get_frequency = _mixer_get_frequency;
  driver.set_frequency = _mixer_set_frequency;
  driver.sweep_frequency = _mixer_sweep_frequency;
  driver.stop_frequency_sweep = _mixer_stop_frequency_sweep;
  driver.get_pan = _mixer_get_pan;
  driver.set_pan = _mixer_set_pan;
  driver.sweep_pan = _mixer_sweep_pan;
  driver.stop_pan_sweep = _mixer_stop_pan_sweep;
  driver.set_echo = _mixer_set_echo;
  driver.set_tremolo = _mixer_set_tremolo;
  driver.set_vibrato = _mixer_set_vibrato;
  return driver;
}
