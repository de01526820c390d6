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

namespace {

// Under each byte of the row that differs between a and b, its marks.
void formatMarks(const unsigned char* a, const unsigned char* b, int count,
                 char* line) {
  int end = 0;
  for (int i = 0; i < textColumn(kHexRowBytes); ++i) line[i] = ' ';
  for (int i = 0; i < count; ++i) {
    if (a[i] == b[i]) continue;
    line[hexColumn(i)] = line[hexColumn(i) + 1] = '^';
    line[textColumn(i)] = '^';
    end = textColumn(i) + 1;
  }
  line[end] = '\n';
  line[end + 1] = '\0';
}

bool rowsDiffer(const unsigned char* a, const unsigned char* b, int count) {
  for (int i = 0; i < count; ++i)
    if (a[i] != b[i]) return true;
  return false;
}

}  // namespace

void writeDifferingRows(std::FILE* out, const unsigned char* a,
                        const unsigned char* b, int length) {
  char row[kHexRowCapacity];
  for (int at = 0; at < length; at += kHexRowBytes) {
    const int count = length - at < kHexRowBytes ? length - at : kHexRowBytes;
    if (!rowsDiffer(a + at, b + at, count)) continue;
    formatHexRow(a + at, count, static_cast<unsigned>(at), row);
    std::fprintf(out, "  A %s", row);
    formatHexRow(b + at, count, static_cast<unsigned>(at), row);
    std::fprintf(out, "  B %s", row);
    formatMarks(a + at, b + at, count, row);
    std::fprintf(out, "    %s", row);
  }
}
