/*
 * Rewrites text so that control characters and malformed UTF-8 cannot act in a terminal, a JSON
 * string or XML. One loop, escapeEach, cuts the text into characters, classifies each and passes
 * it to the format's own function, which appends to a bounded Output. The result is the full
 * escaped length without the terminator, so a value not below the capacity tells the caller that
 * the text was cut.
 */
#include "system/terminal_text.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 character at text, or 1 for a byte that starts
// none: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t characterLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  // C0 and C1 could only begin overlong forms, and F5 upward would pass U+10FFFF, so these count
  // as single bytes.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 1;
  if (length > left) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if (!isContinuation(text[i])) return 1;
  const unsigned char second = length > 1 ? text[1] : 0;
  // The second byte settles these cases: ED A0 80 would be the surrogate U+D800, so ED is returned
  // alone and the two bytes after it are then taken singly too.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 1;
  return length;
}

// The control a character is, or -1 for one shown as it is.
int controlOf(const unsigned char* character, std::size_t length) {
  const unsigned char first = character[0];
  if (length == 1 && (first < 0x20 || first == 0x7F)) return first;
  if (length == 1 && first >= 0x80 && first <= 0x9F) return first;
  // C2 contributes 0x80 to the code point, so the second byte equals it: C2 9B is U+009B.
  if (length == 2 && first == 0xC2 && character[1] <= 0x9F) return character[1];
  return -1;
}

// Counts every byte but stores only what fits, keeping one place for the terminator. With capacity
// 4, "abcdef" stores "abc", and finish ends it at out[3] and returns 6. Capacity 0 writes nothing.
// A cut may fall inside an escape or a character.
class Output {
 public:
  Output(char* out, std::size_t capacity) : out(out), capacity(capacity) {}
  void put(char byte) {
    if (length + 1 < capacity) out[length] = byte;
    ++length;
  }
  void put(const char* text) {
    while (*text != '\0') put(*text++);
  }
  void put(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) put(text[i]);
  }
  // Highest digit first: digits has already dropped by one when the shift uses it, so 0x1b with
  // two digits shifts by 4, then by 0.
  void putHex(const char* prefix, unsigned value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    put(prefix);
    while (digits-- > 0) put(kHex[(value >> (4 * digits)) & 15]);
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

// What one character becomes: its control is -1 for none.
using PutCharacter = void (*)(Output* escaped, const char* character,
                              std::size_t size, int control);

void putForTerminal(Output* escaped, const char* character, std::size_t size,
                    int control) {
  if (control >= 0)
    escaped->putHex("\\x", control, 2);
  else
    escaped->put(character, size);
}

void putForJson(Output* escaped, const char* character, std::size_t size,
                int control) {
  // Tested before the control, because controlOf also reports a lone byte from 0x80 to 0x9F, which
  // is malformed here and not a C1 character.
  const bool utf8 = size > 1 || static_cast<unsigned char>(*character) < 0x80;
  if (!utf8) {
    escaped->put("\\ufffd");
  } else if (control >= 0) {
    escaped->putHex("\\u", control, 4);
  } else {
    if (*character == '"' || *character == '\\') escaped->put('\\');
    escaped->put(character, size);
  }
}

// What XML 1.0 has no character for, not even as a reference.
bool outsideXml(const unsigned char* character, std::size_t size, int control) {
  const bool lone = size == 1 && character[0] >= 0x80;
  const bool c0 = control >= 0 && control < 0x20 && control != '\t' &&
                  control != '\n' && control != '\r';
  // EF BF BE and EF BF BF, that is U+FFFE and U+FFFF.
  const bool nonCharacter = size == 3 && character[0] == 0xEF &&
                            character[1] == 0xBF && character[2] >= 0xBE;
  return lone || c0 || nonCharacter;
}

const char* xmlEntityOf(char character) {
  switch (character) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return nullptr;
  }
}

void putForXml(Output* escaped, const char* character, std::size_t size,
               int control) {
  const char* entity = xmlEntityOf(*character);
  // Has to come before the control branch, which would otherwise write a forbidden control such as
  // 0x01 as a reference. Tab, LF, CR, DEL and the C1 controls pass on to it; a tab becomes &#x09;
  // and so survives attribute normalization.
  if (outsideXml(reinterpret_cast<const unsigned char*>(character), size,
                 control)) {
    escaped->put("\xEF\xBF\xBD");
  } else if (control >= 0) {
    escaped->putHex("&#x", control, 2);
    escaped->put(';');
  } else if (entity != nullptr) {
    escaped->put(entity);
  } else {
    escaped->put(character, size);
  }
}

// JSON's own escapes stand as they are; only DEL and the C1 controls are
// raw in it.
void putJsonControl(Output* escaped, const char* character, std::size_t size,
                    int control) {
  // The input is already JSON, so quotes, backslashes and the line breaks between its tokens must
  // pass unchanged; escaping them again would break it.
  if (control == 0x7F || control >= 0x80)
    escaped->putHex("\\u", control, 4);
  else
    escaped->put(character, size);
}

std::size_t escapeEach(const char* text, std::size_t length, char* out,
                       std::size_t capacity, PutCharacter put) {
  Output escaped(out, capacity);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // Runs by length, not to a NUL, so an embedded NUL is handled as a control. The size is at least
  // 1, so the loop always advances.
  for (std::size_t at = 0; at < length;) {
    const std::size_t size = characterLength(bytes + at, length - at);
    put(&escaped, text + at, size, controlOf(bytes + at, size));
    at += size;
  }
  return escaped.finish();
}

}  // namespace

std::size_t escapeForTerminal(const char* text, std::size_t length, char* out,
                              std::size_t capacity) {
  return escapeEach(text, length, out, capacity, putForTerminal);
}

std::size_t escapeForJson(const char* text, std::size_t length, char* out,
                          std::size_t capacity) {
  return escapeEach(text, length, out, capacity, putForJson);
}

std::size_t escapeForXml(const char* text, std::size_t length, char* out,
                         std::size_t capacity) {
  return escapeEach(text, length, out, capacity, putForXml);
}

std::size_t escapeJsonControls(const char* json, std::size_t length, char* out,
                               std::size_t capacity) {
  return escapeEach(json, length, out, capacity, putJsonControl);
}
