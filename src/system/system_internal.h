// What posix.cpp and windows.cpp share inside the system's home: the
// temporary in progress, for the interruption handler, which may touch
// nothing but a fixed buffer and a flag.
#pragma once

#include <csignal>

// The temporary's name, in a fixed buffer: the part taken from the output's
// name is cut to fit, never the random part.
constexpr int kTemporaryNameCapacity = 64;
extern char temporaryName[kTemporaryNameCapacity];
extern volatile std::sig_atomic_t temporaryPending;

// How many names a temporary may try before the run gives up on the output.
constexpr int kTemporaryTries = 8;

// Fills the bytes from the system's random source.
void fillRandom(unsigned char* bytes, int count);

// Puts the next name to try for the output's temporary in temporaryName.
void nameTemporary(const char* name);

// The arguments of wmain as UTF-8 (Windows).
char** utf8Arguments(int argc, wchar_t** argv);

// Whether the character separates a path's components.
bool isPathSeparator(char character);

// Makes one directory, its parent already there. 0, or the system's error
// number (EEXIST when something stands under that name).
int makeOneDirectory(const char* path);
