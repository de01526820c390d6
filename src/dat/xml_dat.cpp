// The XML DATs: Logiqx (datafile > game | machine > rom) and the software
// lists (softwarelist > software > part > dataarea > rom), read by a small
// XML reader that checks what it reads is well formed: every element
// closed in order, attributes quoted, entities known, one root.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dat/dat_reading.h"

namespace dat {

namespace {

constexpr int kMaxAttributes = 32;

struct Attribute {
  Text name;
  Text value;
  int line, column;  // of the value
};

struct Tag {
  int line, column;  // of its '<'
  Text name;
  Attribute attributes[kMaxAttributes];
  int count;
  bool empty;  // <name ... />
};

// The elements open, innermost last.
class OpenElements {
 public:
  OpenElements() = default;
  ~OpenElements() { std::free(names); }
  OpenElements(const OpenElements&) = delete;
  OpenElements& operator=(const OpenElements&) = delete;

  int depth() const { return count; }
  Text innermost() const { return count > 0 ? names[count - 1] : Text{"", 0}; }
  bool push(Text name) {
    if (count == capacity) {
      const int grown = capacity == 0 ? 16 : 2 * capacity;
      void* more = std::realloc(names, sizeof(Text) * grown);
      if (more == nullptr) return false;
      names = static_cast<Text*>(more);
      capacity = grown;
    }
    names[count++] = name;
    return true;
  }
  void pop() { --count; }

 private:
  Text* names = nullptr;
  int count = 0;
  int capacity = 0;
};

bool sameText(const Text& a, const Text& b) {
  return a.length == b.length &&
         std::memcmp(a.at, b.at, static_cast<std::size_t>(a.length)) == 0;
}

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == ':' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool isNameByte(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class XmlReader {
 public:
  XmlReader(Scanner& text, RomList& list, Format* format, ReadError* error)
      : s(text), list(list), format(format), error(error) {}

  bool read();

 private:
  bool failHere(const char* why) {
    return Scanner::fail(error, s.line(), s.column(), "%s", why);
  }
  bool skipPast(const char* end, const char* unterminated);
  bool skipMisc(bool* skipped);
  bool skipDoctype();
  bool readName(Text* name);
  bool readValue(Attribute* attribute);
  bool decodeEntity(char** to);
  bool readTag(Tag* tag);
  bool readEndTag();
  bool startElement(const Tag& tag);
  bool takeRom(const Tag& tag);
  bool readContent();
  bool enter(const Tag& tag) {
    return tag.empty || open.push(tag.name) ||
           Scanner::fail(error, 0, 0, "%s", std::strerror(ENOMEM));
  }

  Scanner& s;
  RomList& list;
  Format* format;
  ReadError* error;
  OpenElements open;
  int setDepth = -1;  // the depth of the set element open, if any
};

bool XmlReader::skipPast(const char* end, const char* unterminated) {
  const int line = s.line(), column = s.column();
  while (!s.atEnd() && !s.startsWith(end)) s.advance();
  if (s.atEnd()) return Scanner::fail(error, line, column, "%s", unterminated);
  s.advance(std::strlen(end));
  return true;
}

// A document type declaration, with its internal subset in brackets, whose
// declarations hold '>' of their own.
bool XmlReader::skipDoctype() {
  const int line = s.line(), column = s.column();
  int brackets = 0;
  char quote = '\0';
  for (; !s.atEnd(); s.advance()) {
    const char c = s.peek();
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      s.advance();
      return true;
    }
  }
  return Scanner::fail(error, line, column,
                       "the document type declaration is not closed");
}

// Space, comments and processing instructions; *skipped says whether any
// was there.
bool XmlReader::skipMisc(bool* skipped) {
  const char* from = s.at;
  s.skipSpace();
  bool good = true;
  if (s.startsWith("<!--"))
    good = skipPast("-->", "a comment is not closed");
  else if (s.startsWith("<?"))
    good = skipPast("?>", "a processing instruction is not closed");
  *skipped = s.at != from;
  return good;
}

bool XmlReader::readName(Text* name) {
  if (!isNameStart(s.peek())) return failHere("a name was expected here");
  name->at = s.at;
  while (isNameByte(s.peek())) s.advance();
  name->length = static_cast<int>(s.at - name->at);
  return true;
}

// Appends the character of the entity at s.at (after its '&') at *to.
bool XmlReader::decodeEntity(char** to) {
  static const struct {
    const char* name;
    char character;
  } kNamed[] = {{"amp;", '&'},
                {"lt;", '<'},
                {"gt;", '>'},
                {"quot;", '"'},
                {"apos;", '\''}};
  for (const auto& entity : kNamed) {
    if (!s.startsWith(entity.name)) continue;
    s.advance(std::strlen(entity.name));
    *(*to)++ = entity.character;
    return true;
  }
  const bool hex = s.startsWith("#x");
  if (!hex && !s.startsWith("#")) return failHere("an unknown entity");
  s.advance(hex ? 2 : 1);
  unsigned long code = 0;
  int digits = 0;
  for (char c = s.peek(); c != ';'; c = s.peek(), ++digits) {
    const bool decimal = c >= '0' && c <= '9';
    const bool letter = hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    if ((!decimal && !letter) || code > 0x10FFFF)
      return failHere("a character reference that is no character");
    code =
        code * (hex ? 16 : 10) +
        static_cast<unsigned long>(decimal ? c - '0' : (c | 0x20) - 'a' + 10);
    s.advance();
  }
  if (digits == 0 || code == 0 || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return failHere("a character reference that is no character");
  s.advance();
  // UTF-8, never longer than the reference itself ("&#x80;" is 6 bytes).
  char* out = *to;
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
  *to = out;
  return true;
}

// A quoted value, its entities decoded where it stands.
bool XmlReader::readValue(Attribute* attribute) {
  const char quote = s.peek();
  if (quote != '"' && quote != '\'')
    return failHere("an attribute's value must be in quotes");
  attribute->line = s.line();
  attribute->column = s.column();
  s.advance();
  char* to = s.at;
  attribute->value.at = to;
  while (s.peek() != quote) {
    if (s.atEnd())
      return Scanner::fail(error, attribute->line, attribute->column,
                           "an attribute's value is not closed");
    if (s.peek() == '<') return failHere("'<' inside an attribute's value");
    if (s.peek() != '&') {
      *to++ = s.peek();
      s.advance();
      continue;
    }
    s.advance();
    if (!decodeEntity(&to)) return false;
  }
  attribute->value.length = static_cast<int>(to - attribute->value.at);
  s.advance();
  return true;
}

// A start tag from its '<' on.
bool XmlReader::readTag(Tag* tag) {
  tag->line = s.line();
  tag->column = s.column();
  s.advance();
  tag->count = 0;
  if (!readName(&tag->name)) return false;
  for (;;) {
    const char* before = s.at;
    s.skipSpace();
    if (s.startsWith("/>") || s.startsWith(">")) break;
    if (s.at == before) return failHere("space was expected before a name");
    if (tag->count == kMaxAttributes)
      return failHere("more attributes than any DAT's element has");
    Attribute& attribute = tag->attributes[tag->count++];
    if (!readName(&attribute.name)) return false;
    s.skipSpace();
    if (s.peek() != '=') return failHere("an attribute without a value");
    s.advance();
    s.skipSpace();
    if (!readValue(&attribute)) return false;
  }
  tag->empty = s.peek() == '/';
  s.advance(tag->empty ? 2 : 1);
  return true;
}

bool XmlReader::readEndTag() {
  s.advance(2);
  const int line = s.line(), column = s.column();
  Text name{"", 0};
  if (!readName(&name)) return false;
  s.skipSpace();
  if (s.peek() != '>') return failHere("'>' was expected here");
  s.advance();
  if (!sameText(name, open.innermost()))
    return Scanner::fail(error, line, column, "</%.*s> closes <%.*s>",
                         name.length, name.at, open.innermost().length,
                         open.innermost().at);
  open.pop();
  if (open.depth() == setDepth) {
    list.endSet();
    setDepth = -1;
  }
  return true;
}

bool XmlReader::takeRom(const Tag& tag) {
  Rom rom = emptyRom();
  for (int i = 0; i < tag.count; ++i) {
    const Attribute& attribute = tag.attributes[i];
    char why[sizeof error->why];
    if (!setRomField(&rom, attribute.name, attribute.value, why, sizeof why))
      return Scanner::fail(error, attribute.line, attribute.column, "%s", why);
  }
  // A piece that continues the rom before it has no name of its own.
  if (rom.name.length == 0 || list.add(rom)) return true;
  return Scanner::fail(error, 0, 0, "%s", std::strerror(ENOMEM));
}

bool XmlReader::startElement(const Tag& tag) {
  if (open.depth() == 0) {
    if (tag.name == "datafile") {
      *format = Format::logiqx;
      return true;
    }
    if (tag.name == "softwarelist") {
      *format = Format::softwareList;
      return true;
    }
    return Scanner::fail(error, tag.line, tag.column,
                         "the root element is <%.*s>, not a DAT's "
                         "<datafile> or <softwarelist>",
                         tag.name.length, tag.name.at);
  }
  const bool setElement = *format == Format::softwareList
                              ? tag.name == "software"
                              : tag.name == "game" || tag.name == "machine";
  if (open.depth() == 1 && setElement) {
    list.beginSet();
    for (int i = 0; i < tag.count; ++i)
      if (tag.attributes[i].name == "name")
        list.nameSet(tag.attributes[i].value);
    setDepth = 1;
    if (!tag.empty) return true;
    list.endSet();
    setDepth = -1;
    return true;
  }
  if (setDepth >= 0 && tag.name == "rom") return takeRom(tag);
  return true;
}

// Everything from the root's start tag to its end tag.
bool XmlReader::readContent() {
  do {
    while (!s.atEnd() && s.peek() != '<') s.advance();
    if (s.atEnd()) {
      const Text name = open.innermost();
      return Scanner::fail(error, s.line(), s.column(),
                           "the file ends inside <%.*s>", name.length, name.at);
    }
    bool good;
    if (s.startsWith("<!--")) {
      good = skipPast("-->", "a comment is not closed");
    } else if (s.startsWith("<![CDATA[")) {
      good = skipPast("]]>", "a CDATA section is not closed");
    } else if (s.startsWith("<?")) {
      good = skipPast("?>", "a processing instruction is not closed");
    } else if (s.startsWith("</")) {
      good = readEndTag();
    } else if (s.startsWith("<!")) {
      good = failHere("a declaration inside an element");
    } else {
      Tag tag;
      good = readTag(&tag) && startElement(tag) && enter(tag);
    }
    if (!good) return false;
  } while (open.depth() > 0);
  return true;
}

bool XmlReader::read() {
  bool skipped = true;
  bool doctype = false;
  while (skipped) {
    if (!skipMisc(&skipped)) return false;
    if (!doctype && s.startsWith("<!DOCTYPE")) {
      if (!skipDoctype()) return false;
      doctype = skipped = true;
    }
  }
  if (s.peek() != '<' || !isNameStart(s.peek(1)))
    return failHere("a DAT's root element was expected here");
  Tag root;
  if (!readTag(&root) || !startElement(root)) return false;
  if (!enter(root) || (!root.empty && !readContent())) return false;
  for (skipped = true; skipped;)
    if (!skipMisc(&skipped)) return false;
  return s.atEnd() || failHere("text after the root element");
}

}  // namespace

bool readXml(Scanner& text, RomList& list, Format* format, ReadError* error) {
  return XmlReader(text, list, format, error).read();
}

}  // namespace dat
