#include "d88/diagnosis.h"

namespace d88 {

const char* lookName(SectorLook look) {
  switch (look) {
    case SectorLook::whole:
      return "whole";
    case SectorLook::deleted:
      return "deleted";
    case SectorLook::status:
      return "status";
    case SectorLook::shortData:
      return "short";
    case SectorLook::duplicate:
      return "duplicate";
    case SectorLook::outOfPlace:
      return "out-of-place";
  }
  return "";
}

bool singleSided(int mediaType) {
  return mediaType == 0x30 || mediaType == 0x40;
}

int nominalLength(const SectorHeader& header) {
  return header.n >= 0 && header.n <= kLargestSizeCode
             ? nominalSectorLength(header.n)
             : 0;
}

bool outOfPlace(const SectorHeader& header, int track, int mediaType) {
  const bool asTwoSided = header.c == track / 2 && header.h == track % 2;
  const bool asOneEntryPerCylinder =
      singleSided(mediaType) && header.c == track && header.h == 0;
  return !asTwoSided && !asOneEntryPerCylinder;
}

SectorLook sectorLook(const SectorHeader& header, int track, int mediaType,
                      bool seenBefore) {
  if (header.deletedMark != 0) return SectorLook::deleted;
  if (header.status != 0) return SectorLook::status;
  const int nominal = nominalLength(header);
  if (nominal != 0 && header.dataSize < nominal) return SectorLook::shortData;
  if (seenBefore) return SectorLook::duplicate;
  if (outOfPlace(header, track, mediaType)) return SectorLook::outOfPlace;
  return SectorLook::whole;
}

}  // namespace d88
