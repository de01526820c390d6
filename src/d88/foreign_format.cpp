#include "d88/foreign_format.h"

#include <cstring>

namespace d88 {

namespace {

struct Signature {
  int at;  // where the bytes stand from the start of the file
  const char* bytes;
  int length;
  const char* what;
};

// '?' in an LHA method stands for any one byte.
constexpr Signature kSignatures[] = {
    {0, "PK\x03\x04", 4, "a zip archive"},
    {0, "PK\x05\x06", 4, "a zip archive"},
    {0, "\x1f\x8b", 2, "a gzip file"},
    {0, "\xfd\x37\x7a\x58\x5a\x00", 6, "an xz file"},
    {0, "\x28\xb5\x2f\xfd", 4, "a zstd file"},
    {0, "\x37\x7a\xbc\xaf\x27\x1c", 6, "a 7z archive"},
    {0, "\x52\x61\x72\x21\x1a\x07", 6, "a RAR archive"},
    {2, "-lh?-", 5, "an LHA archive"},
    {2, "-lz?-", 5, "an LHA archive"},
    {0, "MESSFLOPPYIMAGE", 15, "a MAME floppy image"},
    {0, "HXCPICFE", 8, "an HFE image"},
    {0, "HXCHFEV3", 8, "an HFE image"},
    {0, "MV - CPC", 8, "a CPC disk image"},
    {0, "EXTENDED CPC DSK", 16, "a CPC disk image"},
};

bool matches(const Signature& signature, const unsigned char* bytes,
             std::size_t size) {
  if (size < static_cast<std::size_t>(signature.at + signature.length))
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
