// File access, as the core needs it to find and check its two data files. Paths are UTF-8
// everywhere, as the library's loaders take them. Answered by src/platform/ (posix.cpp with
// x11.cpp, or windows.cpp); the unit tests answer with a file system of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The characters that end a folder's name in a path.
extern const char* const kPathSeparators;
// Where an installed program's data files are, under the prefix that holds its bin/ folder;
// null where they are kept beside the program.
extern const char* const kInstalledDataFolder;
// Right after the library starts: file names are passed to it as UTF-8.
void UseUtf8FileNames();

// The program's own path, or "" when it cannot be told.
std::string ExecutablePath();
// False only when the path surely names nothing; an entry that cannot be looked at (a folder
// without permission) counts as there, so that it is reported rather than passed over.
bool FileExists(const char* path);
// Opens `path` for reading, binary; null when it cannot be opened.
std::FILE* OpenFile(const char* path);
// The size of the open file `f`, or -1 when it is not a regular file (a folder, a device).
int64_t RegularFileSize(std::FILE* f);
// Reads up to `n` bytes at `offset` of the open file `f` into `out`; returns how many it read.
size_t ReadFileAt(std::FILE* f, uint64_t offset, uint8_t* out, size_t n);
