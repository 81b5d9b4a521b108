// The main loop's idle pause, which a press ends at once. Answered by src/platform/; the unit
// tests answer on their virtual clock.
#pragma once

// A pause like the library's rest() that ends early once WakeRest() is called, from any thread;
// a call made while no such pause runs ends the next one at once.
void RestUntilWoken(unsigned int ms);
void WakeRest();
