// The DAT files that collections of disk images are checked against, read
// into their entries: a multi-system emulator's software lists (XML:
// softwarelist > software > part > dataarea > rom), Logiqx XML (datafile >
// game | machine > rom) and clrmamepro's text (game ( name "..." rom ( name
// "..." size N crc H md5 H sha1 H ) )), each told by its content. Like the
// reader library it prints nothing and throws nothing; memory comes from
// malloc, and its failure is returned.
#pragma once

#include <cstddef>

namespace dat {

// Bytes of the DAT's text, decoded: no NUL ends them.
struct Text {
  const char* at;
  int length;
};

bool operator==(const Text& text, const char* word);

// One file a DAT names: the set it belongs to (a game, machine or software)
// and its own name, size and digests in lower-case hexadecimal, each empty
// when the DAT does not give it.
struct Rom {
  Text set;
  Text name;
  long long size;  // -1: not given
  char crc32[9];
  char md5[33];
  char sha1[41];
  // Named a bad dump: status "baddump", or a TOSEC [b] flag in its name or
  // its set's.
  bool badDump;
};

enum class Format { softwareList, logiqx, clrmamepro };

// Why a DAT could not be read, and where: line and column from 1, or 0 for
// what concerns no place in it.
struct ReadError {
  int line;
  int column;
  char why[192];
};

class Dat {
 public:
  Dat() = default;
  ~Dat();
  Dat(const Dat&) = delete;
  Dat& operator=(const Dat&) = delete;

  // Reads the DAT whose bytes these are, in the format their content shows
  // (XML, with its root element naming which; else clrmamepro's text),
  // replacing whatever was read before. False, with the reason, when they
  // are no DAT of these formats or memory runs out.
  bool read(const char* bytes, std::size_t size, ReadError* error);

  Format format() const { return readFormat; }
  int romCount() const { return count; }
  const Rom& rom(int index) const { return roms[index]; }

  // The roms whose SHA-1 is this one (lower-case hexadecimal): how many, and
  // their indexes from *first on, in the order the DAT gives them.
  int withSha1(const char* sha1, const int** first) const;
  // The same for the roms without a SHA-1 of this CRC-32 and size.
  int withCrc32(const char* crc32, long long size, const int** first) const;
  // Whether a file of this size may be one of the roms: one has that size,
  // or one gives none.
  bool mayHoldSize(long long size) const;

 private:
  friend class RomList;

  void clear();
  bool listSizes();

  char* text = nullptr;  // the DAT's bytes, decoded in place
  Rom* roms = nullptr;
  int count = 0;
  int capacity = 0;
  int* bySha1 = nullptr;  // rom indexes by SHA-1, then order
  int sha1Count = 0;
  int* byCrc32 = nullptr;  // those without a SHA-1, by CRC-32 and size
  int crc32Count = 0;
  long long* sizes = nullptr;  // of every rom that gives one, ascending
  int sizeCount = 0;
  Format readFormat = Format::logiqx;
};

}  // namespace dat
