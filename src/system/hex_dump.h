// Bytes as people read them in a disk editor, row for row as `hexdump -C -v`
// prints them: each row the offset in eight hex digits, sixteen bytes in
// hex in two groups of eight, then the same bytes as ASCII with '.' for the
// others; then a line with the offset past the last byte. Nothing for none.
#pragma once

#include <cstdio>

constexpr int kHexRowBytes = 16;
// The longest row, its newline and NUL included.
constexpr int kHexRowCapacity = 96;

// Formats the row of up to 16 bytes that starts at `offset` into row;
// returns its length.
int formatHexRow(const unsigned char* bytes, int count, unsigned offset,
                 char* row);

// Writes every row of the bytes and the closing offset line.
void writeHexDump(std::FILE* out, const unsigned char* bytes, int length);

// The columns of a row where byte i of it is shown: its hex digits, and its
// character between the bars.
constexpr int hexColumn(int i) { return 10 + 3 * i + (i >= 8 ? 1 : 0); }
constexpr int textColumn(int i) { return 61 + i; }

// The rows of copies of some bytes where any differs from the first: each
// copy's row after its label ("  A "), then a line with "^^" under each
// byte that differs from the first copy's hex digits and "^" under its
// character; over the first `length` bytes of every copy.
void writeDifferingRows(std::FILE* out, const unsigned char* const* copies,
                        const char* const* labels, int count, int length);
