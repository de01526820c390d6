/*
 * Steps through the text one character at a time: characterLength finds its extent, controlOf
 * decides whether it is escaped, and Output stores what fits while counting everything. That count
 * lets a caller measure with no buffer first, then write.
 */
#include "system/terminal_text.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 character at text, or 1 for a byte that starts
// none.
std::size_t characterLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 1;
  // A character cut off by the end of the text is taken byte by byte, so nothing past the end is
  // read.
  if (length > left) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if (!isContinuation(text[i])) return 1;
  return length;
}

// The control a character is, or -1 for one shown as it is.
int controlOf(const unsigned char* character, std::size_t length) {
  const unsigned char first = character[0];
  if (length == 1 && (first < 0x20 || first == 0x7F)) return first;
  if (length == 1 && first >= 0x80 && first <= 0x9F) return first;
  // The bytes C2 85 (U+0085) give 0x85 and come out as \x85, while C2 A0 lies above the range and
  // passes unchanged.
  if (length == 2 && first == 0xC2 && character[1] <= 0x9F) return character[1];
  return -1;
}

class Output {
 public:
  Output(char* out, std::size_t capacity) : out(out), capacity(capacity) {}
  void put(char byte) {
    // Keeps one byte for the NUL: with capacity 4, three bytes are stored and later ones only
    // counted. With capacity 0 nothing is stored, so out may be null.
    if (length + 1 < capacity) out[length] = byte;
    ++length;
  }
  std::size_t finish() {
    if (capacity > 0) out[length < capacity ? length : capacity - 1] = '\0';
    return length;
  }

 private:
  char* out;
  std::size_t capacity;
  std::size_t length = 0;
};

}  // namespace

std::size_t escapeForTerminal(const char* text, std::size_t length, char* out,
                              std::size_t capacity) {
  static const char kHex[] = "0123456789abcdef";
  Output escaped(out, capacity);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t at = 0; at < length;) {
    const std::size_t size = characterLength(bytes + at, length - at);
    const int control = controlOf(bytes + at, size);
    if (control >= 0) {
      for (char byte : {'\\', 'x', kHex[control >> 4], kHex[control & 15]})
        escaped.put(byte);
    } else {
      for (std::size_t i = 0; i < size; ++i) escaped.put(text[at + i]);
    }
    at += size;
  }
  return escaped.finish();
}
