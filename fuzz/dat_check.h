// What the DAT fuzz targets check of every DAT that reads: each entry with
// a SHA-1, or else a CRC-32 and a size, is found by it, and its texts lie
// within what was read.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "dat/dat.h"

inline void checkDat(const std::string& text) {
  dat::Dat list;
  dat::ReadError error{};
  if (!list.read(text.data(), text.size(), &error)) {
    if (error.line < 0 || error.column < 0 ||
        std::strlen(error.why) >= sizeof error.why)
      std::abort();
    return;
  }
  for (int i = 0; i < list.romCount(); ++i) {
    const dat::Rom& rom = list.rom(i);
    if (rom.name.length <= 0 || rom.name.length > static_cast<int>(text.size()))
      std::abort();
    const int* first;
    const int found = rom.sha1[0] != '\0'
                          ? list.withSha1(rom.sha1, &first)
                          : list.withCrc32(rom.crc32, rom.size, &first);
    const bool indexed =
        rom.sha1[0] != '\0' || (rom.crc32[0] != '\0' && rom.size >= 0);
    bool self = false;
    for (int j = 0; j < found; ++j) self = self || first[j] == i;
    if (indexed != self || !list.mayHoldSize(rom.size)) std::abort();
  }
}
