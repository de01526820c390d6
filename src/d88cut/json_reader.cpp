/*
 * Turns JSON text into a linked tree of nodes by recursive descent and answers lookups in it.
 * JsonParser moves one cursor forward over the text, and readValue picks the reader by the first
 * character and recurses through readContainer. Nodes and decoded strings are carved from blocks
 * chained to the document, so they live until its destructor and the input text may go once parse
 * returns. A null from a nested reader passes straight up and fails the whole parse, so nothing is
 * rewound or freed on the way.
 */
#include "d88cut/json_reader.h"

#include <cstdlib>
#include <cstring>

// Allocations come from blocks freed with the document.
struct JsonDocument::Block {
  Block* next;
};

JsonDocument::~JsonDocument() {
  while (blocks != nullptr) {
    // The link lies inside the block being freed, so it is read first.
    Block* next = blocks->next;
    std::free(blocks);
    blocks = next;
  }
}

// Gives uninitialised memory, or null when malloc fails. The extra alignof(JsonNode) bytes leave
// room to move the start up to a node boundary: with an alignment of 8 and a remainder of 3, it
// moves 5 bytes.
void* JsonDocument::allocate(std::size_t size) {
  auto* block = static_cast<Block*>(
      std::malloc(sizeof(Block) + size + alignof(JsonNode)));
  if (block == nullptr) return nullptr;
  block->next = blocks;
  blocks = block;
  auto* bytes = reinterpret_cast<unsigned char*>(block + 1);
  const std::size_t misaligned =
      reinterpret_cast<std::size_t>(bytes) % alignof(JsonNode);
  return bytes + (misaligned == 0 ? 0 : alignof(JsonNode) - misaligned);
}

// A recursive descent over the text, nested at most kDepth deep.
struct JsonParser {
  static constexpr int kDepth = 64;

  JsonDocument& document;
  const char* at;
  const char* end;

  void skipSpace() {
    while (at < end &&
           (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
      ++at;
  }

  bool take(char wanted) {
    skipSpace();
    if (at == end || *at != wanted) return false;
    ++at;
    return true;
  }

  // Skips no space first, which readEscape relies on: the second half of a surrogate pair must
  // follow directly. Nor does it look at what comes after the word; in "nullx" the x is left to
  // make the caller fail.
  bool takeWord(const char* word) {
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(end - at) < length ||
        std::memcmp(at, word, length) != 0)
      return false;
    at += length;
    return true;
  }

  JsonNode* node(JsonNode::Kind kind) {
    auto* made = static_cast<JsonNode*>(document.allocate(sizeof(JsonNode)));
    if (made != nullptr) *made = {kind, 0, nullptr, nullptr, nullptr, nullptr};
    return made;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A quote is no hex digit, so an escape with too few digits fails at the string's closing quote
  // instead of reading on past it.
  bool readCodeUnit(unsigned* unit) {
    if (end - at < 4) return false;
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(*at++);
      if (digit < 0) return false;
      *unit = *unit << 4 | static_cast<unsigned>(digit);
    }
    return true;
  }

  static char* putUtf8(char* out, unsigned code) {
    if (code < 0x80) {
      *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
      *out++ = static_cast<char>(0xC0 | code >> 6);
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out++ = static_cast<char>(0xE0 | code >> 12);
      *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | code >> 18);
      *out++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
      *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
  }

  // NUL can stand for an unknown escape because no one-letter escape yields it.
  static char simpleEscape(char escaped) {
    switch (escaped) {
      case '"':
      case '\\':
      case '/':
        return escaped;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return '\0';
    }
  }

  // An escape after its backslash; a surrogate pair makes one character.
  bool readEscape(char** out) {
    if (at == end) return false;
    const char escaped = *at++;
    if (escaped != 'u') {
      const char simple = simpleEscape(escaped);
      if (simple == '\0') return false;
      *(*out)++ = simple;
      return true;
    }
    unsigned code;
    if (!readCodeUnit(&code)) return false;
    if (code >= 0xD800 && code < 0xDC00) {
      unsigned low;
      if (!takeWord("\\u") || !readCodeUnit(&low) || low < 0xDC00 ||
          low >= 0xE000)
        return false;
      // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = 1F600, all in hex.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code < 0xE000) {
      return false;
    }
    *out = putUtf8(*out, code);
    return true;
  }

  // A string after its opening quote; decoded UTF-8 is never longer than
  // its JSON text.
  const char* readString() {
    // Finds the closing quote before decoding, to size the copy. A backslash takes the next
    // character with it, so an escaped quote does not end the string.
    const char* close = at;
    while (close < end && *close != '"') close += *close == '\\' ? 2 : 1;
    if (close >= end) return nullptr;
    auto* text = static_cast<char*>(document.allocate(close - at + 1));
    if (text == nullptr) return nullptr;
    char* out = text;
    while (at < close) {
      const char c = *at++;
      // Raw control characters must be escaped in JSON. Without the cast, bytes of multibyte UTF-8
      // would be negative where char is signed and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return nullptr;
      if (c != '\\') {
        *out++ = c;
      } else if (!readEscape(&out)) {
        return nullptr;
      }
    }
    *out = '\0';
    ++at;
    return text;
  }

  // Also the last resort of readValue, so a character that starts no value ends here with no
  // digits and gives null. A fraction or exponent is left unread, and the caller then fails on it.
  JsonNode* readInteger() {
    JsonNode* made = node(JsonNode::Kind::integer);
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* digits = at;
    long long value = 0;
    while (at < end && *at >= '0' && *at <= '9') {
      // Checked before multiplying, so that ten times the value plus a digit of 9 still fits. The
      // largest magnitude accepted is 9223372036854775799.
      if (value > (0x7FFFFFFFFFFFFFFFLL - 9) / 10) return nullptr;
      value = 10 * value + (*at++ - '0');
    }
    if (made == nullptr || at == digits) return nullptr;
    made->integer = negative ? -value : value;
    return made;
  }

  // Elements up to the closing bracket, each after a comma but the first;
  // an object's each after its name and a colon.
  JsonNode* readContainer(JsonNode::Kind kind, char close, int depth) {
    JsonNode* made = node(kind);
    if (made == nullptr) return nullptr;
    if (take(close)) return made;
    // Points at the null link that ends the list, so each element is appended in text order
    // without walking the list.
    JsonNode** link = &made->first;
    do {
      const char* key = nullptr;
      if (kind == JsonNode::Kind::object &&
          (!take('"') || (key = readString()) == nullptr || !take(':')))
        return nullptr;
      // A comma before the closing bracket fails here, since the bracket starts no value.
      JsonNode* element = readValue(depth + 1);
      if (element == nullptr) return nullptr;
      element->key = key;
      *link = element;
      link = &element->next;
    } while (take(','));
    return take(close) ? made : nullptr;
  }

  JsonNode* readValue(int depth) {
    skipSpace();
    // The limit bounds the recursion and so the stack. The top value has depth 0; a container at
    // depth 64 can only be empty, as its elements would be at 65.
    if (at == end || depth > kDepth) return nullptr;
    if (*at == '{') {
      ++at;
      return readContainer(JsonNode::Kind::object, '}', depth);
    }
    if (*at == '[') {
      ++at;
      return readContainer(JsonNode::Kind::array, ']', depth);
    }
    if (*at == '"') {
      ++at;
      JsonNode* made = node(JsonNode::Kind::string);
      if (made == nullptr || (made->text = readString()) == nullptr)
        return nullptr;
      return made;
    }
    if (takeWord("null")) return node(JsonNode::Kind::null);
    const bool isTrue = takeWord("true");
    if (isTrue || takeWord("false")) {
      JsonNode* made = node(JsonNode::Kind::boolean);
      if (made != nullptr) made->integer = isTrue ? 1 : 0;
      return made;
    }
    return readInteger();
  }
};

// Text after the value makes this false though top is set, so success is told by the result and
// not by root(). Blocks of an earlier parse stay until the document is destroyed.
bool JsonDocument::parse(const char* text, std::size_t size) {
  JsonParser parser{*this, text, text + size};
  top = parser.readValue(0);
  parser.skipSpace();
  return top != nullptr && parser.at == parser.end;
}

// Takes null or a node of another kind and gives null, so lookups can be nested without checks
// between them. Of members with the same name, the first in the text is found.
const JsonNode* jsonMember(const JsonNode* object, const char* key) {
  if (object == nullptr || object->kind != JsonNode::Kind::object)
    return nullptr;
  for (const JsonNode* member = object->first; member != nullptr;
       member = member->next)
    if (std::strcmp(member->key, key) == 0) return member;
  return nullptr;
}

const JsonNode* jsonOfKind(const JsonNode* node, JsonNode::Kind kind) {
  return node != nullptr && node->kind == kind ? node : nullptr;
}
