#include "system/hex_dump.h"

namespace {

char shown(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
}

}  // namespace

int formatHexRow(const unsigned char* bytes, int count, unsigned offset,
                 char* row) {
  int at = std::snprintf(row, kHexRowCapacity, "%08x  ", offset);
  for (int i = 0; i < kHexRowBytes; ++i) {
    if (i < count)
      at += std::snprintf(row + at, kHexRowCapacity - at, "%02x ", bytes[i]);
    else
      at += std::snprintf(row + at, kHexRowCapacity - at, "   ");
    if (i == kHexRowBytes / 2 - 1) row[at++] = ' ';
  }
  row[at++] = ' ';
  row[at++] = '|';
  for (int i = 0; i < count; ++i) row[at++] = shown(bytes[i]);
  row[at++] = '|';
  row[at++] = '\n';
  row[at] = '\0';
  return at;
}

void writeHexDump(std::FILE* out, const unsigned char* bytes, int length) {
  if (length <= 0) return;
  char row[kHexRowCapacity];
  for (int at = 0; at < length; at += kHexRowBytes) {
    const int count = length - at < kHexRowBytes ? length - at : kHexRowBytes;
    const int rowLength =
        formatHexRow(bytes + at, count, static_cast<unsigned>(at), row);
    std::fwrite(row, 1, static_cast<std::size_t>(rowLength), out);
  }
  std::fprintf(out, "%08x\n", static_cast<unsigned>(length));
}
