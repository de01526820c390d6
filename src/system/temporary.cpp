#include <cstdio>

#include "system/system_internal.h"

char temporaryName[64];
volatile std::sig_atomic_t temporaryPending = 0;

// The output's name, hidden, with 48 random bits: nobody who may write the
// directory can plant the names a run will take.
void nameTemporary(const char* name) {
  unsigned char random[6];
  fillRandom(random, sizeof random);
  std::snprintf(temporaryName, sizeof temporaryName,
                ".%s.d88cut-%02x%02x%02x%02x%02x%02x", name, random[0],
                random[1], random[2], random[3], random[4], random[5]);
}
