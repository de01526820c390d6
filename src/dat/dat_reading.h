// What the DAT readers share: a scanner over the DAT's text that knows the
// line and column it stands at, the list their entries go to, and each
// entry's fields read from text.
#pragma once

#include <cstdarg>

#include "dat/dat.h"

#if defined(__GNUC__)
#define DAT_PRINTF(formatAt, argumentsAt) \
  __attribute__((format(printf, formatAt, argumentsAt)))
#else
#define DAT_PRINTF(formatAt, argumentsAt)
#endif

namespace dat {

// The text between `at` and `end`, which a reader may decode in place
// behind it; its line and column are those of the text as it came.
class Scanner {
 public:
  Scanner(char* text, std::size_t size) : at(text), end(text + size) {}

  bool atEnd() const { return at >= end; }
  char peek(std::size_t ahead = 0) const {
    return at + ahead < end ? at[ahead] : '\0';
  }
  bool startsWith(const char* word) const;
  void advance(std::size_t by = 1);
  void skipSpace();

  int line() const { return lineNumber; }
  int column() const { return columnNumber; }

  // Says why reading stopped, at the line and column given; always false.
  static bool fail(ReadError* error, int line, int column, const char* format,
                   ...) DAT_PRINTF(4, 5);

  char* at;
  char* end;

 private:
  int lineNumber = 1;
  int columnNumber = 1;
};

// Where the readers put the entries, set by set: a set's name may come
// after its roms.
class RomList {
 public:
  explicit RomList(Dat& dat) : dat(dat) {}

  void beginSet();
  void nameSet(Text name) { setName = name; }
  // False when memory ran out.
  bool add(const Rom& rom);
  // Gives each rom of the set its name, and a TOSEC [b] flag in either name
  // makes it a bad dump.
  void endSet();

 private:
  Dat& dat;
  int setStart = 0;
  Text setName{"", 0};
};

// A rom with nothing given.
Rom emptyRom();

// Sets the rom's field named key from its text: name, size (decimal, or
// hexadecimal after 0x), crc, md5, sha1, status or flags ("baddump" makes
// it a bad dump); any other key is no field of a rom's. False, with why,
// when the text is not of the field's kind.
bool setRomField(Rom* rom, Text key, Text value, char* why, int capacity);

// The readers: the XML formats, the root element telling which; and
// clrmamepro's text.
bool readXml(Scanner& text, RomList& list, Format* format, ReadError* error);
bool readClrmamepro(Scanner& text, RomList& list, ReadError* error);

}  // namespace dat
