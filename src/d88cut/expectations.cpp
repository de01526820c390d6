/*
 * Keeps, for each file of the plan, a growing list of the entries expected under its name, and
 * compares digests with them. Reading fills the lists through take, and matches then goes through
 * one list until an entry fits.
 */
#include "d88cut/expectations.h"

#include <cstdlib>
#include <cstring>

namespace {

// The file by its place in the plan; -1 for a name the plan cuts no file
// of.
int planFileNamed(const char* name, int length) {
  for (int i = 0; i < kPlanFiles; ++i)
    if (std::strlen(kPlanFileNames[i]) == static_cast<std::size_t>(length) &&
        std::memcmp(kPlanFileNames[i], name,
                    static_cast<std::size_t>(length)) == 0)
      return i;
  return -1;
}

}  // namespace

Expectations::~Expectations() {
  for (ExpectedFile* list : entries) std::free(list);
}

bool Expectations::take(const char* name, int nameLength,
                        const ExpectedFile& entry) {
  const int file = planFileNamed(name, nameLength);
  // A name outside the plan is passed over as a success, so false means only that memory ran out.
  if (file < 0) return true;
  if (counts[file] == capacities[file]) {
    const int grown = capacities[file] == 0 ? 4 : 2 * capacities[file];
    // Held apart from the list, which stays valid and owned when this fails.
    void* more = std::realloc(entries[file], sizeof(ExpectedFile) * grown);
    if (more == nullptr) return false;
    entries[file] = static_cast<ExpectedFile*>(more);
    capacities[file] = grown;
  }
  entries[file][counts[file]++] = entry;
  return true;
}

// A file without entries matches nothing. An entry with a SHA-1 is judged by that alone, even if
// its CRC-32 and size agree.
bool Expectations::matches(int file, const d88::Digests& digests) const {
  for (int i = 0; i < counts[file]; ++i) {
    const ExpectedFile& entry = entries[file][i];
    if (entry.sha1[0] != '\0' ? std::strcmp(entry.sha1, digests.sha1) == 0
                              : std::strcmp(entry.crc32, digests.crc32) == 0 &&
                                    entry.size == digests.size)
      return true;
  }
  return false;
}
