// The ways the program is told to end from outside its window. Answered by src/platform/.
#pragma once

// Calls `handler` with the signal's number when the program is told to stop (SIGINT, SIGTERM),
// in place of the library's own handlers, which shut it down from inside the signal handler and
// can abort.
void CatchStopSignals(void (*handler)(int));
// Where the display can go away under the program (an X server that ends), the program then
// ends at once with one line and status 1, rather than crashing in the library's teardown.
void EndWhenDisplayLost();
