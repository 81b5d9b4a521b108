// The ways the program is told to end from outside its window. Answered by src/platform/.
#pragma once

// From now on, notes the signal that tells the program to stop (SIGINT, SIGTERM), and forgets
// any noted before. This takes the place of the library's own handlers, which shut it down from
// inside the signal handler and can abort: the loop, or a run, ends at its next step instead.
void CatchStopSignals();
// The stop signal noted since CatchStopSignals(), or 0.
int StopSignal();
// Where the display can go away under the program (an X server that ends), the program then
// ends at once with one line and status 1, rather than crashing in the library's teardown.
void EndWhenDisplayLost();
