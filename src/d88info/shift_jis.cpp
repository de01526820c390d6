/*
 * Turns Shift_JIS bytes into UTF-8 by table lookup. The loop in shiftJisToUtf8 picks a width of
 * one or two bytes, decodeCharacter looks the code point up and appendUtf8 writes it in one to
 * three bytes. A table entry of 0 means no character.
 */
#include "d88info/shift_jis.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A CP932 converter, captured as a table: the same decoding everywhere, and
// no converter files needed where the program runs.
#include "d88info/shift_jis_table.inc"

// Closes the gap between the two lead ranges: 0x9F gives row 30 and 0xE0 row 31. Other bytes must
// not come here.
int leadIndex(unsigned char lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

void appendUtf8(unsigned long codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out->push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

bool decodeCharacter(const unsigned char* bytes, int length, std::string* out) {
  const unsigned codePoint = length == 1
                                 ? kSingleBytes[bytes[0]]
                                 : kDoubleBytes[leadIndex(bytes[0])][bytes[1]];
  if (codePoint == 0) return false;
  appendUtf8(codePoint, out);
  return true;
}

}  // namespace

std::string shiftJisToUtf8(const unsigned char* bytes, std::size_t length) {
  std::string text;
  for (std::size_t at = 0; at < length;) {
    // A lead byte at the very end is tried alone, so bytes[1] is never read past the input.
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
