// clrmamepro's text DATs, as the TOSEC sets are kept: blocks of
// `key value` pairs and nested blocks in parentheses, the sets in `game (
// ... )` (or machine, resource), each file of a set in `rom ( ... )`.
#include <cerrno>
#include <cstring>

#include "dat/dat_reading.h"

namespace dat {

namespace {

// Used only until the first block is opened; later errors say what was expected instead.
constexpr char kNotADat[] = "not a DAT: neither XML nor clrmamepro's text";

enum class TokenKind { word, string, open, close, end };

struct Token {
  TokenKind kind;
  Text text;  // of a word or a string, without its quotes
  int line, column;
};

bool endsWord(char c) {
  // The word loop in next has no test of its own for the end of the text: '\0' stops it. A quote
  // ends a word too, so ab"c" is a word and then a string.
  return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
         c == '(' || c == ')' || c == '"';
}

// Recursive descent over the tokens: read takes the top-level blocks, readBlock one of them, and
// readPair a key with its value or nested block, calling itself for deeper ones. Values pass
// through takeValue, which uses the depth and the two flags to decide what is kept.
class ClrmameproReader {
 public:
  ClrmameproReader(Scanner& text, RomList& list, ReadError* error)
      : s(text), list(list), error(error) {}

  bool read();

 private:
  bool next(Token* token);
  bool failAt(const Token& token, const char* why) {
    return Scanner::fail(error, token.line, token.column, "%s", why);
  }
  bool readBlock(const Token& name, bool first);
  bool readPair(const Token& key, int depth);
  bool takeValue(const Token& key, const Token& value, int depth);

  Scanner& s;
  RomList& list;
  ReadError* error;
  bool inSet = false;  // the block at depth 1 is a set
  bool inRom = false;  // the block at depth 2 is one of its roms
  Rom rom{};
};

// The end of the text is a token like the others and returns true; false means an unclosed string,
// with the error filled in. For name "A B" it gives a word of length 4, then a string of length 3.
bool ClrmameproReader::next(Token* token) {
  s.skipSpace();
  token->line = s.line();
  token->column = s.column();
  token->text = {s.at, 0};
  const char c = s.peek();
  if (s.atEnd()) {
    token->kind = TokenKind::end;
  } else if (c == '(' || c == ')') {
    token->kind = c == '(' ? TokenKind::open : TokenKind::close;
    s.advance();
  } else if (c == '"') {
    token->kind = TokenKind::string;
    s.advance();
    token->text.at = s.at;
    while (!s.atEnd() && s.peek() != '"' && s.peek() != '\n') s.advance();
    // A string may not cross a line end, and a backslash in it is an ordinary character.
    if (s.peek() != '"') return failAt(*token, "a string is not closed");
    token->text.length = static_cast<int>(s.at - token->text.at);
    s.advance();
  } else {
    token->kind = TokenKind::word;
    while (!endsWord(s.peek())) s.advance();
    token->text.length = static_cast<int>(s.at - token->text.at);
  }
  return true;
}

bool ClrmameproReader::takeValue(const Token& key, const Token& value,
                                 int depth) {
  // The depth tells the names apart: at depth 1 it is the set's, at depth 2 inside a rom the
  // rom's. Values anywhere else are read and dropped.
  if (depth == 1 && inSet && key.text == "name") list.nameSet(value.text);
  if (depth != 2 || !inRom) return true;
  char why[sizeof error->why];
  return setRomField(&rom, key.text, value.text, why, sizeof why) ||
         Scanner::fail(error, value.line, value.column, "%s", why);
}

// What follows a key inside a block at this depth: a value, or a block.
bool ClrmameproReader::readPair(const Token& key, int depth) {
  if (key.kind != TokenKind::word)
    return failAt(key, "a key was expected here");
  Token value;
  if (!next(&value)) return false;
  if (value.kind == TokenKind::word || value.kind == TokenKind::string)
    return takeValue(key, value, depth);
  if (value.kind != TokenKind::open)
    return failAt(value, "the key has no value");
  const bool rom = depth == 1 && inSet && key.text == "rom";
  if (rom) {
    inRom = true;
    // Starts afresh, so a rom lacking a field does not inherit it from the one before.
    this->rom = emptyRom();
  }
  for (;;) {
    Token inner;
    if (!next(&inner)) return false;
    if (inner.kind == TokenKind::end) return failAt(value, "'(' is not closed");
    if (inner.kind == TokenKind::close) break;
    // Bounds the recursion: keys down to depth 64 are read, one at depth 65 is refused.
    if (depth + 1 > 64) return failAt(inner, "blocks nested too deep");
    if (!readPair(inner, depth + 1)) return false;
  }
  if (!rom) return true;
  inRom = false;
  // A file of the set without a name is no entry.
  return this->rom.name.length == 0 || list.add(this->rom) ||
         Scanner::fail(error, 0, 0, "%s", std::strerror(ENOMEM));
}

bool ClrmameproReader::readBlock(const Token& name, bool first) {
  Token open;
  if (!next(&open)) return false;
  if (open.kind != TokenKind::open)
    return failAt(first ? name : open,
                  first ? kNotADat : "'(' was expected here");
  // Other blocks are parsed by the same rules, but with inSet false nothing in them is kept.
  inSet =
      name.text == "game" || name.text == "machine" || name.text == "resource";
  if (inSet) list.beginSet();
  for (;;) {
    Token key;
    if (!next(&key)) return false;
    if (key.kind == TokenKind::end) return failAt(open, "'(' is not closed");
    if (key.kind == TokenKind::close) break;
    if (!readPair(key, 1)) return false;
  }
  // Comes after the last rom, since endSet gives the set's name to all those added since beginSet.
  if (inSet) list.endSet();
  inSet = false;
  return true;
}

bool ClrmameproReader::read() {
  int blocks = 0;
  for (;; ++blocks) {
    Token name;
    if (!next(&name)) return false;
    if (name.kind == TokenKind::end) break;
    if (name.kind != TokenKind::word)
      return failAt(
          name, blocks == 0 ? kNotADat : "a block's name was expected here");
    if (!readBlock(name, blocks == 0)) return false;
  }
  if (blocks > 0) return true;
  return Scanner::fail(error, s.line(), s.column(), "not a DAT: it is empty");
}

}  // namespace

bool readClrmamepro(Scanner& text, RomList& list, ReadError* error) {
  return ClrmameproReader(text, list, error).read();
}

}  // namespace dat
