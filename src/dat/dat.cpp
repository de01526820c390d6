/*
 * Loads a DAT into an array of roms and answers lookups by digest or size. Dat::read copies the
 * bytes, picks a parser by the first character that is not white space, and lets it fill the array
 * through RomList. Only then does it build two sorted index arrays and a sorted size list, which
 * the lookups search by bisection. The names in the roms point into text or at a literal, so they
 * last until the next read or the end of the Dat.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dat/dat_reading.h"

namespace dat {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool startsWith(const char* text, const char* end, const char* word) {
  const std::size_t length = std::strlen(word);
  // The length is compared first, so memcmp does not read past end.
  return static_cast<std::size_t>(end - text) >= length &&
         std::memcmp(text, word, length) == 0;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// A digest as lower-case hexadecimal of exactly `digits` digits; the empty
// text gives none.
bool readHex(Text value, int digits, char* out, const char* field, char* why,
             int capacity) {
  if (value.length == 0) {
    out[0] = '\0';
    return true;
  }
  // The length must match exactly before any digit is looked at. The caller's out needs room for
  // digits + 1 characters.
  bool hex = value.length == digits;
  for (int i = 0; hex && i < value.length; ++i) hex = isHexDigit(value.at[i]);
  if (!hex) {
    std::snprintf(why, static_cast<std::size_t>(capacity),
                  "%s \"%.*s\" is not %d hexadecimal digits", field,
                  std::min(value.length, 64), value.at, digits);
    return false;
  }
  for (int i = 0; i < digits; ++i)
    out[i] = static_cast<char>(value.at[i] | 0x20);  // digits stay digits
  out[digits] = '\0';
  return true;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Holds for hexadecimal digits only, which callers check first: 'F' becomes 'f', and 5 + 10 is
  // 15.
  return (c | 0x20) - 'a' + 10;
}

// A size in decimal, or in hexadecimal after 0x, below 2^53.
bool readSize(Text value, long long* size, char* why, int capacity) {
  // A bare "0x" is too short to count as hexadecimal and then fails as decimal at the 'x'.
  const bool hex = value.length > 2 && value.at[0] == '0' &&
                   (value.at[1] == 'x' || value.at[1] == 'X');
  const int base = hex ? 16 : 10;
  long long number = 0;
  bool good = value.length > (hex ? 2 : 0);
  for (int i = hex ? 2 : 0; good && i < value.length; ++i) {
    const char c = value.at[i];
    good = hex ? isHexDigit(c) : c >= '0' && c <= '9';
    if (good) number = base * number + digitValue(c);
    // Checked after each digit, so the next step starts below 2^53 and stays below 2^57, well
    // inside a long long. "0x1F" goes 1, then 16 * 1 + 15 = 31.
    good = good && number < (1LL << 53);
  }
  if (!good) {
    std::snprintf(why, static_cast<std::size_t>(capacity),
                  "size \"%.*s\" is no size", std::min(value.length, 64),
                  value.at);
    return false;
  }
  *size = number;
  return true;
}

// TOSEC names a bad dump [b], or [b1], [b2] and [b ...] for several.
bool hasBadDumpFlag(Text name) {
  for (int i = 0; i + 2 < name.length; ++i) {
    if (name.at[i] != '[' || name.at[i + 1] != 'b') continue;
    // The character after the b decides: "[b1]" is a flag, "[bios]" is not.
    const char after = name.at[i + 2];
    if (after == ']' || after == ' ' || (after >= '0' && after <= '9'))
      return true;
  }
  return false;
}

bool sha1Before(const Rom& a, const Rom& b) {
  return std::strcmp(a.sha1, b.sha1) < 0;
}

bool crc32Before(const Rom& a, const Rom& b) {
  const int order = std::strcmp(a.crc32, b.crc32);
  // The size breaks ties, so roms sharing a CRC-32 but not a size form separate runs in the index.
  return order != 0 ? order < 0 : a.size < b.size;
}

// The indexes of the roms `take` keeps, sorted by `before` and then by
// their order in the DAT. Null with a count of 0 when there are none or
// memory ran out; false only for the latter.
template <typename Take, typename Before>
bool indexRoms(const Rom* roms, int count, Take take, Before before,
               int** index, int* taken) {
  *taken = 0;
  *index = static_cast<int*>(std::malloc(sizeof(int) * (count + 1)));
  // One element more than needed is asked for, so the request is never for zero bytes and null
  // means failure even with no roms.
  if (*index == nullptr) return false;
  for (int i = 0; i < count; ++i)
    if (take(roms[i])) (*index)[(*taken)++] = i;
  // Sorted in place, ties by their order: no buffer of the runtime's.
  std::sort(*index, *index + *taken, [&](int a, int b) {
    // The last test makes equal roms keep the DAT's order, which std::sort alone does not promise.
    return before(roms[a], roms[b]) || (!before(roms[b], roms[a]) && a < b);
  });
  return true;
}

template <typename Before>
int findRoms(const Rom* roms, const int* index, int count, const Rom& key,
             Before before, const int** first) {
  // The index holds rom numbers, but the key is no rom of the array, so -1 stands for it. The
  // comparison is called with the key on either side and handles both.
  const auto range =
      std::equal_range(index, index + count, -1, [&](int a, int b) {
        return before(a < 0 ? key : roms[a], b < 0 ? key : roms[b]);
      });
  *first = range.first;
  return static_cast<int>(range.second - range.first);
}

}  // namespace

bool operator==(const Text& text, const char* word) {
  // A Text has no terminator, so the lengths must agree before the bytes are compared.
  return std::strlen(word) == static_cast<std::size_t>(text.length) &&
         std::memcmp(text.at, word, static_cast<std::size_t>(text.length)) == 0;
}

bool Scanner::startsWith(const char* word) const {
  return dat::startsWith(at, end, word);
}

// Columns count characters: UTF-8 continuation bytes do not count.
void Scanner::advance(std::size_t by) {
  for (; by > 0 && at < end; --by) {
    const char c = *at++;
    if (c == '\n') {
      ++lineNumber;
      // A two-byte character such as C3 A9 moves the column once, for its first byte.
      columnNumber = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++columnNumber;
    }
  }
}

void Scanner::skipSpace() {
  while (!atEnd() && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
    advance();
}

// NOLINTNEXTLINE(cert-dcl50-cpp)
bool Scanner::fail(ReadError* error, int line, int column, const char* format,
                   ...) {
  // Returns false whatever happens, so a caller can report and give up in one return statement.
  // Messages too long for why are cut.
  error->line = line;
  error->column = column;
  va_list arguments;
  va_start(arguments, format);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  std::vsnprintf(error->why, sizeof error->why, format, arguments);
  va_end(arguments);
  return false;
}

void RomList::beginSet() {
  // Remembers where the set's roms begin, because its name may come after some of them; endSet
  // fills it in.
  setStart = dat.count;
  setName = {"", 0};
}

bool RomList::add(const Rom& rom) {
  if (dat.count == dat.capacity) {
    const int capacity = dat.capacity < 1024 ? 1024 : 2 * dat.capacity;
    void* grown = std::realloc(dat.roms, sizeof(Rom) * capacity);
    // A failed realloc leaves the old array in place, still owned by the Dat, which frees it in
    // clear.
    if (grown == nullptr) return false;
    dat.roms = static_cast<Rom*>(grown);
    dat.capacity = capacity;
  }
  dat.roms[dat.count++] = rom;
  return true;
}

void RomList::endSet() {
  const bool badSet = hasBadDumpFlag(setName);
  for (int i = setStart; i < dat.count; ++i) {
    Rom& rom = dat.roms[i];
    rom.set = setName;
    // Flags are only ever added here: a rom already marked by its status stays marked whatever the
    // names say.
    rom.badDump = rom.badDump || badSet || hasBadDumpFlag(rom.name);
  }
  setStart = dat.count;
}

Rom emptyRom() {
  Rom rom{};
  rom.set = rom.name = {"", 0};
  // Zero is a valid size, so a missing one needs a value no DAT can give; readSize accepts no
  // minus sign.
  rom.size = -1;
  return rom;
}

bool setRomField(Rom* rom, Text key, Text value, char* why, int capacity) {
  if (key == "name") {
    rom->name = value;
    return true;
  }
  if (key == "size") return readSize(value, &rom->size, why, capacity);
  if (key == "crc") return readHex(value, 8, rom->crc32, "crc", why, capacity);
  if (key == "md5") return readHex(value, 32, rom->md5, "md5", why, capacity);
  if (key == "sha1")
    return readHex(value, 40, rom->sha1, "sha1", why, capacity);
  if (key == "status" || key == "flags")
    rom->badDump = rom->badDump || value == "baddump";
  // Unknown keys are accepted, so extra fields do not make a DAT unreadable.
  return true;
}

Dat::~Dat() { clear(); }

void Dat::clear() {
  std::free(text);
  std::free(roms);
  std::free(bySha1);
  std::free(byCrc32);
  std::free(sizes);
  // The pointers are reset because read clears first and may then fail, and the destructor clears
  // again.
  text = nullptr;
  roms = nullptr;
  bySha1 = byCrc32 = nullptr;
  sizes = nullptr;
  count = capacity = sha1Count = crc32Count = sizeCount = 0;
}

bool Dat::read(const char* bytes, std::size_t size, ReadError* error) {
  clear();
  text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr)
    return Scanner::fail(error, 0, 0, "%s", std::strerror(ENOMEM));
  if (size > 0) std::memcpy(text, bytes, size);
  text[size] = '\0';
  const std::size_t bom = startsWith(text, text + size, kBom) ? 3 : 0;
  Scanner scanner(text + bom, size - bom);
  // Searches the given bytes only, not the terminator added above. It runs before parsing, since
  // the clrmamepro reader takes '\0' as the end of a word.
  const char* nul = static_cast<const char*>(std::memchr(text, '\0', size));
  if (nul != nullptr) {
    scanner.advance(static_cast<std::size_t>(nul - scanner.at));
    return Scanner::fail(error, scanner.line(), scanner.column(),
                         "a NUL byte, which no text holds");
  }
  RomList list(*this);
  // A copy looks ahead, so the parser still begins at the first character and counts lines from
  // there.
  Scanner start = scanner;
  start.skipSpace();
  readFormat = Format::clrmamepro;
  const bool read = start.peek() == '<'
                        ? readXml(scanner, list, &readFormat, error)
                        : readClrmamepro(scanner, list, error);
  if (!read) return false;
  // A rom with a SHA-1 goes into the first index alone, even if it has a CRC-32 too. One with
  // neither a SHA-1 nor both CRC-32 and size is in no index.
  if (indexRoms(
          roms, count, [](const Rom& rom) { return rom.sha1[0] != '\0'; },
          sha1Before, &bySha1, &sha1Count) &&
      indexRoms(
          roms, count,
          [](const Rom& rom) {
            return rom.sha1[0] == '\0' && rom.crc32[0] != '\0' && rom.size >= 0;
          },
          crc32Before, &byCrc32, &crc32Count) &&
      listSizes())
    return true;
  return Scanner::fail(error, 0, 0, "%s", std::strerror(ENOMEM));
}

bool Dat::listSizes() {
  sizes = static_cast<long long*>(std::malloc(sizeof(long long) * (count + 1)));
  if (sizes == nullptr) return false;
  int listed = 0;
  for (int i = 0; i < count; ++i)
    if (roms[i].size >= 0) sizes[listed++] = roms[i].size;
  std::sort(sizes, sizes + listed);
  sizeCount = listed;
  return true;
}

bool Dat::mayHoldSize(long long size) const {
  // Fewer sizes than roms means some rom gives none, and that one could match any size.
  return sizeCount < count ||
         std::binary_search(sizes, sizes + sizeCount, size);
}

int Dat::withSha1(const char* sha1, const int** first) const {
  // Only the digest matters to sha1Before. It must be in lower case, as the stored ones are, or
  // nothing is found.
  Rom key = emptyRom();
  std::snprintf(key.sha1, sizeof key.sha1, "%s", sha1);
  return findRoms(roms, bySha1, sha1Count, key, sha1Before, first);
}

int Dat::withCrc32(const char* crc32, long long size, const int** first) const {
  Rom key = emptyRom();
  std::snprintf(key.crc32, sizeof key.crc32, "%s", crc32);
  // Both fields must match: the right CRC-32 with another size finds nothing.
  key.size = size;
  return findRoms(roms, byCrc32, crc32Count, key, crc32Before, first);
}

}  // namespace dat
