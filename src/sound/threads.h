// The threads, the lock and the clock of the program's own sound output: what differs between
// systems in it. Answered by src/platform/ (posix.cpp, windows.cpp).
#pragma once

// A thread of the output's. Each one takes no signals: they are the main thread's to handle.
struct Thread;

// Starts `run(arg)` in a thread of its own; null when no thread could be started. Each thread
// is handed on once, to LetThreadGo or EndThreadWithin.
Thread* StartThread(void (*run)(void*), void* arg);
// Leaves the thread to end by itself.
void LetThreadGo(Thread* thread);
// Waits up to `ms` for the thread to end; false when it is left to end by itself.
bool EndThreadWithin(Thread* thread, unsigned ms);
// Puts the feeder ahead of the program's ordinary threads where the system lets it; whether it
// runs at a real-time priority.
bool RaiseFeederPriority(Thread* feeder);

// A one-shot notice from one thread to another.
struct Notice;

// Null when none could be made.
Notice* NewNotice();
void Give(Notice* notice);
// Whether the notice was given within `ms`.
bool WaitFor(Notice* notice, unsigned ms);
void FreeNotice(Notice* notice);

// Held while the feeder mixes; the output's end takes it to know that no more mixing comes.
void LockMixer();
void UnlockMixer();
// Whether the lock was taken within `ms`.
bool LockMixerWithin(unsigned ms);

// A steady clock, in milliseconds from any start.
double SteadyMs();
