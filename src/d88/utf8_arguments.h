// The reader takes paths in UTF-8 on every system. On Windows, where the
// narrow argument vector is in the ANSI code page, a program starts at wmain
// and hands its arguments over through this.
#pragma once

#ifdef _WIN32
// The arguments as UTF-8; never freed, they live as long as the program.
char** utf8Arguments(int argc, wchar_t** argv);
#endif
