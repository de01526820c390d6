// Reading JSON text strictly and in place: the text is checked whole once,
// then read through small handles into it, so that no value is allocated and
// a document costs little beyond its text. What RFC 8259 refuses is refused
// (bytes that are no UTF-8, a lone surrogate, a number with a leading zero,
// bytes after the value), and so are a member name given twice in one object
// and nesting deeper than kMaxDepth: a document read here is one reading
// only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace json {

// The deepest nesting of arrays and objects a document may have.
constexpr int kMaxDepth = 64;

// Why a text is no document.
enum class Problem {
  none,
  tooLarge,         // 4 GiB or more
  outOfMemory,      // the check's own small memory could not be had
  notUtf8,          // a byte of a string that is no UTF-8
  controlInString,  // a byte below 0x20 inside a string
  badEscape,        // a backslash that starts no escape JSON has
  loneSurrogate,    // a \u escape of half a surrogate pair
  leadingZero,      // 01, -01
  badNumber,        // a sign, point or exponent without its digits
  unexpected,       // a byte where the grammar allows none such
  endTooSoon,       // the text ends inside a value
  trailingBytes,    // more than white space after the value
  duplicateName,    // a member name that the object already has
  tooDeep,          // nested deeper than kMaxDepth
};

// Where a text went wrong: the offset of the byte, counted from 0, and the
// same as a line and a column of bytes, each counted from 1.
struct Error {
  Problem problem;
  std::size_t offset;
  std::size_t line;
  std::size_t column;
};

// The problem in a few words, as a message goes on after "line L, column C: ".
const char* describe(Problem problem);

// The length of the UTF-8 sequence that starts the `left` bytes, or 0 when
// it is none: no overlong form, no surrogate, nothing past U+10FFFF.
int utf8Length(const unsigned char* bytes, std::size_t left);

enum class Kind { none, null, boolean, number, string, array, object };

// A value of the document, by where its text starts; none() is no value (the
// result of a member not there, or past the last element).
struct Value {
  static constexpr std::uint32_t kNowhere = 0xFFFFFFFF;
  std::uint32_t at = kNowhere;
  explicit operator bool() const { return at != kNowhere; }
};

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Checks the text, which the document then reads in place: it must stay
  // as it is while the document is used. False, with *error set, when it is
  // no document; the document then holds nothing.
  bool parse(const char* text, std::size_t size, Error* error);

  Value root() const;
  Kind kind(Value value) const;

  // The elements of an array in order; for an object, its members' names
  // in order, each a string whose member's value valueOf gives. Not a value:
  // past the last.
  Value first(Value container) const;
  Value next(Value item) const;
  Value valueOf(Value name) const;

  // The member's value; not a value when the object has no such member or
  // `object` is no object.
  Value member(Value object, const char* name) const;

  // A number with neither fraction nor exponent that a long long holds.
  bool integer(Value value, long long* number) const;
  bool boolean(Value value, bool* truth) const;

  // Whether the string is the NUL-terminated UTF-8 `text`.
  bool stringIs(Value value, const char* text) const;
  // Copies the string as NUL-terminated UTF-8; false when it is no string,
  // holds a NUL of its own (U+0000), or does not fit in capacity.
  bool copyString(Value value, char* out, std::size_t capacity) const;

 private:
  const char* text = nullptr;
  std::uint32_t size = 0;
  std::uint32_t start = 0;  // where the value begins, past white space
};

}  // namespace json
