// Where the program's complaints are seen. Answered by src/platform/.
#pragma once

// False where nobody sees what the program writes to stderr (a Windows program has no
// console), so that its complaints are shown in a message box too.
extern const bool kStderrIsSeen;
