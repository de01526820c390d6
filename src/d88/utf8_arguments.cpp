/*
 * Converts program arguments to UTF-8 and UTF-8 text to UTF-16, on Windows alone.
 */
#include "d88/utf8_arguments.h"

#ifdef _WIN32

#include <windows.h>

#include <cstdlib>

char** utf8Arguments(int argc, wchar_t** argv) {
  // The extra zeroed pointer ends the list with null, as in argv.
  char** arguments = static_cast<char**>(std::calloc(argc + 1, sizeof(char*)));
  for (int i = 0; arguments != nullptr && i < argc; ++i) {
    // Without a buffer the call returns the size needed, NUL included.
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0,
                                         nullptr, nullptr);
    // A failed conversion leaves an empty string.
    arguments[i] = static_cast<char*>(std::calloc(size > 0 ? size : 1, 1));
    if (arguments[i] != nullptr && size > 0)
      WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arguments[i], size, nullptr,
                          nullptr);
  }
  return arguments;
}

bool utf8ToWide(const char* text, wchar_t* wide, int capacity) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                             capacity) > 0;
}

#endif
