// d88cut --expect FILE: what each file the plan cuts should be, by the
// entries of its name in FILE, a DAT (its roms) or an earlier run's record
// (its files). A file is as expected when its bytes' SHA-1 is an entry's,
// or, for a DAT's entry without one, its CRC-32 and size are.
#pragma once

#include <cstddef>

#include "d88/data_identity.h"
#include "d88cut/plan_files.h"

// One entry of a file's name: its digests in lower-case hexadecimal, the
// SHA-1 empty where the DAT gives none.
struct ExpectedFile {
  char sha1[41];
  char crc32[9];
  long long size;  // -1: not given
};

class Expectations {
 public:
  Expectations() = default;
  ~Expectations();
  Expectations(const Expectations&) = delete;
  Expectations& operator=(const Expectations&) = delete;

  // Reads FILE, a record when it is JSON, else a DAT. False, with why in
  // `why` (the system's words, or where the text went wrong), when it
  // cannot be opened or read, or is neither.
  bool load(const char* path, char* why, std::size_t capacity);

  // The entries of the file's name, the file by its place in the plan.
  int count(int file) const { return counts[file]; }
  const ExpectedFile& entry(int file, int index) const {
    return entries[file][index];
  }

  // Whether the bytes of these digests are an entry of the file's name.
  bool matches(int file, const d88::Digests& digests) const;

 private:
  bool take(const char* name, int nameLength, const ExpectedFile& entry);
  bool readRecord(const char* text, std::size_t size, char* why,
                  std::size_t capacity);
  bool readDat(const char* text, std::size_t size, char* why,
               std::size_t capacity);

  ExpectedFile* entries[kPlanFiles] = {};
  int counts[kPlanFiles] = {};
  int capacities[kPlanFiles] = {};
};
