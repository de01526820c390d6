#include <cstdio>

#include "system/system_internal.h"

char temporaryName[kTemporaryNameCapacity];
volatile std::sig_atomic_t temporaryPending = 0;

namespace {

constexpr char kTemporaryMark[] = ".d88cut-";
constexpr int kRandomBytes = 6;
constexpr int kRandomDigits = 2 * kRandomBytes;

// What of the name fits in a temporary beside its dot, mark and random
// part, cut before a UTF-8 character that does not fit whole.
int keptLength(const char* name) {
  constexpr int kRoom = kTemporaryNameCapacity - 1 - 1 -
                        static_cast<int>(sizeof kTemporaryMark - 1) -
                        kRandomDigits;
  int kept = 0;
  while (kept < kRoom && name[kept] != '\0') ++kept;
  if (name[kept] == '\0') return kept;
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
    --kept;
  return kept;
}

}  // namespace

// The output's name, hidden, with 48 random bits: nobody who may write the
// directory can plant the names a run will take. A long name is shortened,
// never the random part.
void nameTemporary(const char* name) {
  unsigned char random[kRandomBytes];
  fillRandom(random, sizeof random);
  std::snprintf(temporaryName, sizeof temporaryName,
                ".%.*s%s%02x%02x%02x%02x%02x%02x", keptLength(name), name,
                kTemporaryMark, random[0], random[1], random[2], random[3],
                random[4], random[5]);
}
