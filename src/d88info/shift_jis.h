// Disk names are Shift_JIS (code page 932); listings show them as UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Decodes the bytes one character at a time; each byte that does not decode
// becomes U+FFFD, so the result is always valid UTF-8.
std::string shiftJisToUtf8(const unsigned char* bytes, std::size_t length);
