// Text from outside the program (a path, a name from an image, an argument)
// may hold what a terminal acts on: its C0 and C1 controls and DEL. Bound
// for a terminal they are shown escaped as \xNN; bound for JSON, inside a
// string, as \u00NN, so that a JSON line holds none raw either. A C1
// control is U+0080 to U+009F in UTF-8, or a byte 0x80 to 0x9F that is no
// part of a UTF-8 character; all else stays as it is.
#pragma once

#include <cstddef>
#include <string>

// Writes the text escaped into out, cut short to capacity less one bytes and
// ended with a NUL (when capacity is not 0); returns the escaped length,
// however much of it fitted.
std::size_t escapeForTerminal(const char* text, std::size_t length, char* out,
                              std::size_t capacity);

// Writes the text as the inside of a JSON string into out, as
// escapeForTerminal does: " and \ escaped, every control as \u00NN, a byte
// that is no part of a UTF-8 character as \ufffd.
std::size_t escapeForJson(const char* text, std::size_t length, char* out,
                          std::size_t capacity);

// Writes the text as XML 1.0 takes it in an element or an attribute's value
// into out: & < > " ' as entities; tab, newline, carriage return, DEL and
// the C1 controls as character references (&#x9b;); a byte that is no part
// of a UTF-8 character, the other C0 controls and U+FFFE and U+FFFF, which
// XML 1.0 cannot hold at all, as U+FFFD.
std::size_t escapeForXml(const char* text, std::size_t length, char* out,
                         std::size_t capacity);

// Writes JSON text from a library that leaves DEL and the C1 controls raw
// inside its strings (the only place they can stand) into out, as
// escapeForTerminal does, with those written as \u007f to \u009f.
std::size_t escapeJsonControls(const char* json, std::size_t length, char* out,
                               std::size_t capacity);

// One of the above over a whole string.
inline std::string escaped(const std::string& text,
                           std::size_t (*escape)(const char*, std::size_t,
                                                 char*, std::size_t)) {
  std::string out(escape(text.data(), text.size(), nullptr, 0), '\0');
  escape(text.data(), text.size(), &out[0], out.size() + 1);
  return out;
}

inline std::string escapedForTerminal(const std::string& text) {
  return escaped(text, escapeForTerminal);
}
