// Text from outside the program bound for a terminal (a path, a name from an
// image) may hold what a terminal acts on: its C0 and C1 controls and DEL
// are shown escaped as \xNN, never written as they are. A C1 control is
// U+0080 to U+009F in UTF-8, or a byte 0x80 to 0x9F that is no part of a
// UTF-8 character; all else stays as it is.
#pragma once

#include <cstddef>
#include <string>

// Writes the text escaped into out, cut short to capacity less one bytes and
// ended with a NUL (when capacity is not 0); returns the escaped length,
// however much of it fitted.
std::size_t escapeForTerminal(const char* text, std::size_t length, char* out,
                              std::size_t capacity);

inline std::string escapedForTerminal(const std::string& text) {
  std::string out(escapeForTerminal(text.data(), text.size(), nullptr, 0),
                  '\0');
  escapeForTerminal(text.data(), text.size(), &out[0], out.size() + 1);
  return out;
}
