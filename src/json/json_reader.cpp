#include "json/json_reader.h"

#include <algorithm>
#include <cstdlib>

namespace json {

namespace {

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// What a number, true, false or null is made of.
bool isScalarByte(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || c == '+' || c == '-' ||
         c == '.' || c == 'E';
}

int hexDigit(unsigned char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the four hex digits at bytes, or -1.
long codeUnit(const unsigned char* bytes) {
  long unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigit(bytes[i]);
    if (digit < 0) return -1;
    unit = unit << 4 | digit;
  }
  return unit;
}

bool isHighSurrogate(long unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The character of a simple escape's letter, or -1.
int simpleEscape(unsigned char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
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
      return -1;
  }
}

// One pass over the text: the grammar, with the names of every object open
// at the moment kept (as their offsets) to find one given twice.
class Checker {
 public:
  Checker(const unsigned char* bytes, std::size_t length)
      : text(bytes), size(length) {}
  ~Checker() { std::free(names); }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // The offset of the value's first byte, or kNowhere with `problem` set.
  std::uint32_t document() {
    skipSpace();
    const std::size_t start = at;
    if (!value(0)) return Value::kNowhere;
    skipSpace();
    if (at < size) {
      fail(Problem::trailingBytes, at);
      return Value::kNowhere;
    }
    return static_cast<std::uint32_t>(start);
  }

  Problem problem = Problem::none;
  std::size_t where = 0;

 private:
  bool fail(Problem why, std::size_t offset) {
    problem = why;
    where = offset;
    return false;
  }

  // Out of text where more must come.
  bool ended() {
    if (at < size) return false;
    fail(Problem::endTooSoon, size);
    return true;
  }

  void skipSpace() {
    while (at < size && isSpace(text[at])) ++at;
  }

  bool value(int depth) {
    skipSpace();
    if (ended()) return false;
    const unsigned char c = text[at];
    if (c == '{') return object(depth + 1);
    if (c == '[') return array(depth + 1);
    if (c == '"') return string();
    if (c == '-' || isDigit(c)) return number();
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return fail(Problem::unexpected, at);
  }

  bool word(const char* expected) {
    for (const char* letter = expected; *letter != '\0'; ++letter, ++at) {
      if (ended()) return false;
      if (text[at] != static_cast<unsigned char>(*letter))
        return fail(Problem::unexpected, at);
    }
    return true;
  }

  bool digits() {
    if (ended()) return false;
    if (!isDigit(text[at])) return fail(Problem::badNumber, at);
    while (at < size && isDigit(text[at])) ++at;
    return true;
  }

  bool number() {
    const std::size_t start = at;
    if (text[at] == '-') ++at;
    if (ended()) return false;
    if (text[at] == '0') {
      ++at;
      if (at < size && isDigit(text[at]))
        return fail(Problem::leadingZero, start);
    } else if (!digits()) {
      return false;
    }
    if (at < size && text[at] == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (at >= size || (text[at] != 'e' && text[at] != 'E')) return true;
    ++at;
    if (at < size && (text[at] == '+' || text[at] == '-')) ++at;
    return digits();
  }

  // A \u escape at `at`, with the low half that must follow a high one.
  bool unicodeEscape() {
    const std::size_t start = at;
    if (size - at < 6) return fail(Problem::endTooSoon, size);
    const long unit = codeUnit(text + at + 2);
    if (unit < 0) return fail(Problem::badEscape, start);
    at += 6;
    if (isLowSurrogate(unit)) return fail(Problem::loneSurrogate, start);
    if (!isHighSurrogate(unit)) return true;
    if (size - at < 6 || text[at] != '\\' || text[at + 1] != 'u' ||
        !isLowSurrogate(codeUnit(text + at + 2)))
      return fail(Problem::loneSurrogate, start);
    at += 6;
    return true;
  }

  bool escape() {
    if (size - at < 2) return fail(Problem::endTooSoon, size);
    if (text[at + 1] == 'u') return unicodeEscape();
    if (simpleEscape(text[at + 1]) < 0) return fail(Problem::badEscape, at);
    at += 2;
    return true;
  }

  bool string() {
    ++at;
    for (;;) {
      if (ended()) return false;
      const unsigned char c = text[at];
      if (c == '"') break;
      if (c < 0x20) return fail(Problem::controlInString, at);
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x80) {
        ++at;
      } else if (const int length = utf8Length(text + at, size - at)) {
        at += static_cast<std::size_t>(length);
      } else {
        return fail(Problem::notUtf8, at);
      }
    }
    ++at;
    return true;
  }

  // After an element or member: true with `more` when a comma follows,
  // true without when the closing bracket does.
  bool separator(unsigned char close, bool* more) {
    skipSpace();
    if (ended()) return false;
    *more = text[at] == ',';
    if (!*more && text[at] != close) return fail(Problem::unexpected, at);
    ++at;
    return true;
  }

  // The opening bracket: nesting within bounds, and whether the container
  // is empty (its closing bracket then taken).
  bool open(int depth, unsigned char close, bool* empty) {
    if (depth > kMaxDepth) return fail(Problem::tooDeep, at);
    ++at;
    skipSpace();
    *empty = at < size && text[at] == close;
    if (*empty) ++at;
    return true;
  }

  bool array(int depth) {
    bool empty;
    if (!open(depth, ']', &empty)) return false;
    for (bool more = !empty; more;)
      if (!value(depth) || !separator(']', &more)) return false;
    return true;
  }

  bool object(int depth) {
    bool empty;
    if (!open(depth, '}', &empty)) return false;
    const std::size_t mark = nameCount;
    for (bool more = !empty; more;) {
      skipSpace();
      if (ended()) return false;
      if (text[at] != '"') return fail(Problem::unexpected, at);
      if (!keepName() || !string()) return false;
      skipSpace();
      if (ended()) return false;
      if (text[at] != ':') return fail(Problem::unexpected, at);
      ++at;
      if (!value(depth) || !separator('}', &more)) return false;
    }
    const bool distinct = namesDistinct(mark);
    nameCount = mark;
    return distinct;
  }

  // Each member takes four bytes at least ("":0), so a quarter of the
  // text's bytes bounds the names open at once.
  bool keepName() {
    if (names == nullptr) {
      nameCapacity = size / 4 + 1;
      names = static_cast<std::uint32_t*>(
          std::malloc(nameCapacity * sizeof *names));
      if (names == nullptr) return fail(Problem::outOfMemory, at);
    }
    names[nameCount++] = static_cast<std::uint32_t>(at);
    return true;
  }

  // The object's names, from mark on, each unlike every other once
  // decoded; else the second of the first pair alike is the fault.
  bool namesDistinct(std::size_t mark);

  const unsigned char* text;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t* names = nullptr;
  std::size_t nameCount = 0;
  std::size_t nameCapacity = 0;
};

// The decoded bytes of a checked string in turn, from its opening quote.
class StringBytes {
 public:
  explicit StringBytes(const unsigned char* quote) : at(quote + 1) {}

  // The next byte, or -1 at the closing quote.
  int next() {
    if (index < count) return pending[index++];
    if (*at == '"') return -1;
    if (*at != '\\') return *at++;
    const unsigned char letter = at[1];
    at += 2;
    if (letter != 'u') return simpleEscape(letter);
    long code = codeUnit(at);
    at += 4;
    if (isHighSurrogate(code)) {
      code = 0x10000 + ((code - 0xD800) << 10) + (codeUnit(at + 2) - 0xDC00);
      at += 6;
    }
    encode(code);
    index = 1;
    return pending[0];
  }

 private:
  void encode(long code) {
    if (code < 0x80) {
      pending[0] = static_cast<unsigned char>(code);
      count = 1;
      return;
    }
    count = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = count - 1; i > 0; --i, code >>= 6)
      pending[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    pending[0] = static_cast<unsigned char>(kLead[count] | code);
  }

  const unsigned char* at;
  unsigned char pending[4] = {};
  int count = 0;
  int index = 0;
};

// Decoded strings in byte order: negative, 0 or positive.
int compareStrings(const unsigned char* a, const unsigned char* b) {
  StringBytes left(a);
  StringBytes right(b);
  for (;;) {
    const int x = left.next();
    const int y = right.next();
    if (x != y || x < 0) return x - y;
  }
}

bool Checker::namesDistinct(std::size_t mark) {
  std::uint32_t* begin = names + mark;
  std::uint32_t* end = names + nameCount;
  if (end - begin < 2) return true;
  // Alike names in text order, so that the later of each pair follows.
  std::sort(begin, end, [this](std::uint32_t a, std::uint32_t b) {
    const int order = compareStrings(text + a, text + b);
    return order != 0 ? order < 0 : a < b;
  });
  std::uint32_t second = Value::kNowhere;
  for (const std::uint32_t* name = begin + 1; name < end; ++name)
    if (compareStrings(text + name[-1], text + *name) == 0)
      second = std::min(second, *name);
  return second == Value::kNowhere || fail(Problem::duplicateName, second);
}

}  // namespace

int utf8Length(const unsigned char* bytes, std::size_t left) {
  if (left == 0) return 0;
  const int lead = bytes[0];
  if (lead < 0x80) return 1;
  const int length = lead < 0xC2   ? 0
                     : lead < 0xE0 ? 2
                     : lead < 0xF0 ? 3
                     : lead < 0xF5 ? 4
                                   : 0;
  if (length == 0 || left < static_cast<std::size_t>(length)) return 0;
  for (int i = 1; i < length; ++i)
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  const int second = bytes[1];
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

const char* describe(Problem problem) {
  switch (problem) {
    case Problem::none:
      return "no problem";
    case Problem::tooLarge:
      return "larger than 4 GiB";
    case Problem::outOfMemory:
      return "out of memory";
    case Problem::notUtf8:
      return "a byte that is no UTF-8";
    case Problem::controlInString:
      return "a control character inside a string";
    case Problem::badEscape:
      return "an escape that JSON does not have";
    case Problem::loneSurrogate:
      return "half a surrogate pair";
    case Problem::leadingZero:
      return "a number with a leading zero";
    case Problem::badNumber:
      return "a number without its digits";
    case Problem::unexpected:
      return "a byte that JSON does not allow there";
    case Problem::endTooSoon:
      return "the text ends inside a value";
    case Problem::trailingBytes:
      return "more after the value";
    case Problem::duplicateName:
      return "a member name given twice";
    case Problem::tooDeep:
      return "nested more than 64 deep";
  }
  return "";
}

bool Document::parse(const char* bytes, std::size_t length, Error* error) {
  text = nullptr;
  size = 0;
  *error = {Problem::none, 0, 1, 1};
  std::uint32_t found = Value::kNowhere;
  if (length >= Value::kNowhere) {
    error->problem = Problem::tooLarge;
  } else {
    Checker checker(reinterpret_cast<const unsigned char*>(bytes), length);
    found = checker.document();
    error->problem = checker.problem;
    error->offset = checker.where;
  }
  if (found == Value::kNowhere) {
    for (std::size_t i = 0; i < error->offset; ++i) {
      const bool newline = bytes[i] == '\n';
      error->line += newline ? 1 : 0;
      error->column = newline ? 1 : error->column + 1;
    }
    return false;
  }
  text = bytes;
  size = static_cast<std::uint32_t>(length);
  start = found;
  return true;
}

namespace {

// Walking checked text: where a value or white space ends.
std::uint32_t pastSpace(const char* text, std::uint32_t at, std::uint32_t end) {
  while (at < end && isSpace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

std::uint32_t pastString(const char* text, std::uint32_t at) {
  for (++at; text[at] != '"'; at += text[at] == '\\' ? 2 : 1) {
  }
  return at + 1;
}

std::uint32_t pastValue(const char* text, std::uint32_t at, std::uint32_t end) {
  int depth = 0;
  do {
    const char c = text[at];
    if (c == '"') {
      at = pastString(text, at);
    } else if (c == '[' || c == '{' || c == ']' || c == '}') {
      depth += c == '[' || c == '{' ? 1 : -1;
      ++at;
    } else if (c == ',' || c == ':' || isSpace(static_cast<unsigned char>(c))) {
      ++at;
    } else {
      while (at < end && isScalarByte(static_cast<unsigned char>(text[at])))
        ++at;
    }
  } while (depth > 0);
  return at;
}

}  // namespace

Value Document::root() const {
  return text != nullptr ? Value{start} : Value{};
}

Kind Document::kind(Value value) const {
  if (!value) return Kind::none;
  switch (text[value.at]) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    default:
      return Kind::number;
  }
}

Value Document::first(Value container) const {
  const Kind of = kind(container);
  if (of != Kind::array && of != Kind::object) return {};
  const std::uint32_t at = pastSpace(text, container.at + 1, size);
  return text[at] == ']' || text[at] == '}' ? Value{} : Value{at};
}

Value Document::next(Value item) const {
  if (!item) return {};
  std::uint32_t at = pastSpace(text, pastValue(text, item.at, size), size);
  if (text[at] == ':')
    at = pastSpace(text, pastValue(text, pastSpace(text, at + 1, size), size),
                   size);
  return at < size && text[at] == ',' ? Value{pastSpace(text, at + 1, size)}
                                      : Value{};
}

Value Document::valueOf(Value name) const {
  if (kind(name) != Kind::string) return {};
  const std::uint32_t at = pastSpace(text, pastString(text, name.at), size);
  return text[at] == ':' ? Value{pastSpace(text, at + 1, size)} : Value{};
}

Value Document::member(Value object, const char* name) const {
  if (kind(object) != Kind::object) return {};
  for (Value item = first(object); item; item = next(item))
    if (stringIs(item, name)) return valueOf(item);
  return {};
}

bool Document::integer(Value value, long long* number) const {
  if (kind(value) != Kind::number) return false;
  std::uint32_t at = value.at;
  const bool negative = text[at] == '-';
  if (negative) ++at;
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
  for (; at < size && isDigit(static_cast<unsigned char>(text[at])); ++at) {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = 10 * magnitude + digit;
  }
  if (at < size && isScalarByte(static_cast<unsigned char>(text[at])))
    return false;
  *number = negative ? static_cast<long long>(0 - magnitude)
                     : static_cast<long long>(magnitude);
  return true;
}

bool Document::boolean(Value value, bool* truth) const {
  if (kind(value) != Kind::boolean) return false;
  *truth = text[value.at] == 't';
  return true;
}

bool Document::stringIs(Value value, const char* wanted) const {
  if (kind(value) != Kind::string) return false;
  StringBytes bytes(reinterpret_cast<const unsigned char*>(text + value.at));
  for (const char* at = wanted;; ++at) {
    const int got = bytes.next();
    if (got < 0 || *at == '\0') return got < 0 && *at == '\0';
    if (got != static_cast<unsigned char>(*at)) return false;
  }
}

bool Document::copyString(Value value, char* out, std::size_t capacity) const {
  if (kind(value) != Kind::string || capacity == 0) return false;
  StringBytes bytes(reinterpret_cast<const unsigned char*>(text + value.at));
  for (std::size_t length = 0; length < capacity; ++length) {
    const int got = bytes.next();
    if (got == 0) return false;
    out[length] = static_cast<char>(got < 0 ? 0 : got);
    if (got < 0) return true;
  }
  return false;
}

}  // namespace json
