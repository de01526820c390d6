#include "d88info/shift_jis.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

#ifdef _WIN32

// Appends the UTF-8 of one Shift_JIS character, or returns false.
bool decodeCharacter(const unsigned char* bytes, int length, std::string* out) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(bytes),
                                        length, wide, 2);
  if (units <= 0) return false;
  char utf8[8];
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8,
                                       sizeof utf8, nullptr, nullptr);
  if (size <= 0) return false;
  out->append(utf8, size);
  return true;
}

#else

// One converter for the whole run; without one (no converter files on this
// system) only ASCII decodes.
iconv_t converter() {
  static const iconv_t shared = iconv_open("UTF-8", "CP932");
  return shared;
}

bool decodeCharacter(const unsigned char* bytes, int length, std::string* out) {
  if (converter() == reinterpret_cast<iconv_t>(-1)) {
    if (length != 1 || bytes[0] >= 0x80) return false;
    out->push_back(static_cast<char>(bytes[0]));
    return true;
  }
  char input[2] = {static_cast<char>(bytes[0]),
                   static_cast<char>(length > 1 ? bytes[1] : 0)};
  char utf8[8];
  char* in = input;
  char* put = utf8;
  std::size_t inLeft = length;
  std::size_t outLeft = sizeof utf8;
  iconv(converter(), nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter(), &in, &inLeft, &put, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      inLeft != 0)
    return false;
  out->append(utf8, put - utf8);
  return true;
}

#endif

}  // namespace

std::string shiftJisToUtf8(const unsigned char* bytes, std::size_t length) {
  std::string text;
  for (std::size_t at = 0; at < length;) {
    const int width = isLeadByte(bytes[at]) && at + 1 < length ? 2 : 1;
    if (decodeCharacter(bytes + at, width, &text)) {
      at += width;
    } else {
      text += kReplacement;
      ++at;
    }
  }
  return text;
}
