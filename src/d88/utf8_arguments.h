// The reader takes paths in UTF-8 on every system. On Windows, where the
// narrow calls use the ANSI code page, a program starts at wmain and hands
// its arguments over through utf8Arguments, and paths reach the wide calls
// through utf8ToWide.
#pragma once

#ifdef _WIN32
// The arguments as UTF-8; never freed, they live as long as the program.
char** utf8Arguments(int argc, wchar_t** argv);

// Converts NUL-terminated UTF-8 into at most capacity UTF-16 units, NUL
// included. False when the text is not UTF-8 or does not fit.
bool utf8ToWide(const char* text, wchar_t* wide, int capacity);
#endif
