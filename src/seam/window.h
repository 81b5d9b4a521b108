// The window's identity, as a desktop reads it. Answered by src/platform/.
#pragma once

// Where the window system learns a window's owner only from the program (X11): gives the window
// the program's name, class and icon before the library makes it, so that a desktop can match
// it to the program's desktop entry...
void NameWindowBeforeItIsMade();
// ...and, once it is open, the name, process, machine and icons that a taskbar, a dock or a
// window manager reads from it.
void IntroduceWindow();

// What keeps the library from opening its window when it gives no reason of its own: it could
// not reach the window system.
extern const char* const kNoWindowSystem;
