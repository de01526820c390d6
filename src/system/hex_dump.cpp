/*
 * Prints bytes as hex dump rows, either a whole buffer or only the rows in which several copies
 * disagree. Both writers format their rows through formatHexRow. The line of marks finds its
 * places with hexColumn and textColumn, so the spacing laid out here and those two functions must
 * change together.
 */
#include "system/hex_dump.h"

#include <algorithm>
#include <cstring>

namespace {

char shown(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
}

}  // namespace

int formatHexRow(const unsigned char* bytes, int count, unsigned offset,
                 char* row) {
  int at = std::snprintf(row, kHexRowCapacity, "%08x  ", offset);
  for (int i = 0; i < kHexRowBytes; ++i) {
    // Missing bytes of a short row become three blanks, which keeps the opening bar at column 60
    // and the characters from column 61.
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
  // For 20 bytes the rows start at 00000000 and 00000010, and this line reads 00000014.
  std::fprintf(out, "%08x\n", static_cast<unsigned>(length));
}

namespace {

// Under each byte of the row that differs between the copies, its marks.
void formatMarks(const unsigned char* const* copies, int count, int at,
                 int bytes, char* line) {
  // The line stops after the last mark under a character. If only byte 9 differs, the marks stand
  // at columns 38, 39 and 70, and the newline goes to 71.
  int end = 0;
  for (int i = 0; i < textColumn(kHexRowBytes); ++i) line[i] = ' ';
  for (int i = 0; i < bytes; ++i) {
    bool differs = false;
    for (int c = 1; c < count; ++c)
      differs = differs || copies[c][at + i] != copies[0][at + i];
    if (!differs) continue;
    line[hexColumn(i)] = line[hexColumn(i) + 1] = '^';
    line[textColumn(i)] = '^';
    end = textColumn(i) + 1;
  }
  line[end] = '\n';
  line[end + 1] = '\0';
}

bool rowDiffers(const unsigned char* const* copies, int count, int at,
                int bytes) {
  // Comparing with the first copy is enough, as copies that all equal it equal each other; a
  // single copy never differs.
  for (int c = 1; c < count; ++c)
    if (std::memcmp(copies[c] + at, copies[0] + at,
                    static_cast<std::size_t>(bytes)) != 0)
      return true;
  return false;
}

}  // namespace

void writeDifferingRows(std::FILE* out, const unsigned char* const* copies,
                        const char* const* labels, int count, int length) {
  int widest = 0;
  for (int c = 0; c < count; ++c)
    widest = std::max(widest, static_cast<int>(std::strlen(labels[c])));
  char row[kHexRowCapacity];
  for (int at = 0; at < length; at += kHexRowBytes) {
    const int bytes = std::min(length - at, kHexRowBytes);
    if (!rowDiffers(copies, count, at, bytes)) continue;
    for (int c = 0; c < count; ++c) {
      formatHexRow(copies[c] + at, bytes, static_cast<unsigned>(at), row);
      std::fprintf(out, "  %-*s %s", widest, labels[c], row);
    }
    // The buffer can be reused because the copies' rows are already written; the marks need at
    // most 79 bytes of it.
    formatMarks(copies, count, at, bytes, row);
    std::fprintf(out, "  %*s %s", widest, "", row);
  }
}
