#include "d88/foreign_format.h"

#include <cstring>

namespace d88 {

namespace {

struct Signature {
  const char* bytes;
  const char* what;
  int length;
  int at;  // where the bytes stand from the start of the file
};

// '?' in an LHA method stands for any one byte.
// bytes, what they say the file is, their length, their offset
constexpr Signature kSignatures[] = {
    {"PK\x03\x04", "a zip archive", 4, 0},
    {"PK\x05\x06", "a zip archive", 4, 0},
    {"\x1f\x8b", "a gzip file", 2, 0},
    {"\xfd\x37\x7a\x58\x5a\x00", "an xz file", 6, 0},
    {"\x28\xb5\x2f\xfd", "a zstd file", 4, 0},
    {"\x37\x7a\xbc\xaf\x27\x1c", "a 7z archive", 6, 0},
    {"\x52\x61\x72\x21\x1a\x07", "a RAR archive", 6, 0},
    {"-lh?-", "an LHA archive", 5, 2},
    {"-lz?-", "an LHA archive", 5, 2},
    {"MESSFLOPPYIMAGE", "a MAME floppy image", 15, 0},
    {"HXCPICFE", "an HFE image", 8, 0},
    {"HXCHFEV3", "an HFE image", 8, 0},
    {"MV - CPC", "a CPC disk image", 8, 0},
    {"EXTENDED CPC DSK", "a CPC disk image", 16, 0},
};

bool matches(const Signature& signature, const unsigned char* bytes,
             std::size_t size) {
  if (size < static_cast<std::size_t>(signature.at) + signature.length)
    return false;
  for (int i = 0; i < signature.length; ++i) {
    const char want = signature.bytes[i];
    if (want != '?' &&
        bytes[signature.at + i] != static_cast<unsigned char>(want))
      return false;
  }
  return true;
}

bool isDigit(unsigned char byte, char lowest) {
  return byte >= lowest && byte <= '9';
}

// "BZh", a block size 1 to 9, then the first block's magic number.
bool isBzip2(const unsigned char* bytes, std::size_t size) {
  return size >= 10 && std::memcmp(bytes, "BZh", 3) == 0 &&
         isDigit(bytes[3], '1') &&
         std::memcmp(bytes + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0;
}

bool isImageDisk(const unsigned char* bytes, std::size_t size) {
  return size >= 5 && std::memcmp(bytes, "IMD ", 4) == 0 &&
         isDigit(bytes[4], '0');
}

}  // namespace

const char* foreignFormat(const unsigned char* bytes, std::size_t size) {
  for (const Signature& signature : kSignatures)
    if (matches(signature, bytes, size)) return signature.what;
  if (isBzip2(bytes, size)) return "a bzip2 file";
  if (isImageDisk(bytes, size)) return "an ImageDisk image";
  return nullptr;
}

}  // namespace d88
