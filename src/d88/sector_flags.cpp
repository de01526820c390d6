/*
 * Puts a sector header's deleted-data mark and status into words. describeFlags words each in its
 * own buffer, taking status names from statusName, then joins them.
 */
#include "d88/sector_flags.h"

#include <cstdio>

namespace d88 {

const char* statusName(int status) {
  switch (status) {
    case 0xA0:
      return "ID CRC error";
    case 0xB0:
      return "data CRC error";
    case 0xE0:
      return "no address mark";
    case 0xF0:
      return "no data mark";
    default:
      return nullptr;
  }
}

void describeFlags(const SectorHeader& header, char* text, int capacity) {
  char deleted[32] = "";
  if (header.deletedMark == 0x10)
    std::snprintf(deleted, sizeof deleted, "deleted data");
  else if (header.deletedMark != 0)
    std::snprintf(deleted, sizeof deleted, "deleted-data mark %02x",
                  static_cast<unsigned>(header.deletedMark));
  char status[48] = "";
  const char* name = statusName(header.status);
  if (name != nullptr)
    std::snprintf(status, sizeof status, "%s (status %02x)", name,
                  static_cast<unsigned>(header.status));
  else if (header.status != 0)
    std::snprintf(status, sizeof status, "status %02x",
                  static_cast<unsigned>(header.status));
  // An empty buffer means nothing to report, so the comma appears just between two parts: mark
  // 0x10 with status 0xB0 gives "deleted data, data CRC error (status b0)".
  const bool both = deleted[0] != '\0' && status[0] != '\0';
  std::snprintf(text, capacity, "%s%s%s", deleted, both ? ", " : "", status);
}

}  // namespace d88
