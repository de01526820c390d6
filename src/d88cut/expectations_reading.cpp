// Reading what --expect names: a record, or a DAT.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88cut/expectations.h"
#include "dat/dat.h"
#include "json/json_reader.h"
#include "system/image_input.h"
#include "system/system.h"

namespace {

// A DAT of a platform's software is some megabytes, a record some tens of
// kilobytes.
constexpr std::size_t kLargestExpectations = std::size_t{512} << 20;

// The first character that is not white space decides. Blank or empty text is not JSON and so goes
// to the DAT reader, which then has to judge it.
bool isJson(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
      return text[i] == '{';
  return false;
}

}  // namespace

// A record's files: each with its name and, when it was cut, its size and
// digests.
bool Expectations::readRecord(const char* text, std::size_t size, char* why,
                              std::size_t capacity) {
  json::Document record;
  json::Error wrong;
  if (!record.parse(text, size, &wrong)) {
    std::snprintf(why, capacity, "line %llu, column %llu: %s",
                  static_cast<unsigned long long>(wrong.line),
                  static_cast<unsigned long long>(wrong.column),
                  json::describe(wrong.problem));
    return false;
  }
  // Text that parses as JSON may still be something else; an array of files is the one thing asked
  // of it here.
  const json::Value files = record.member(record.root(), "files");
  if (record.kind(files) != json::Kind::array) {
    std::snprintf(why, capacity, "neither a DAT nor a d88cut record");
    return false;
  }
  for (json::Value file = record.first(files); file; file = record.next(file)) {
    char name[16];
    ExpectedFile entry{};
    // A file whose name or SHA-1 cannot be copied is skipped without an error, so a record may
    // load and yield no entry at all.
    if (!record.copyString(record.member(file, "name"), name, sizeof name) ||
        !record.copyString(record.member(file, "sha1"), entry.sha1,
                           sizeof entry.sha1))
      continue;
    // A failure here does not lose the entry, as matches looks at neither CRC-32 nor size once
    // there is a SHA-1.
    record.copyString(record.member(file, "crc32"), entry.crc32,
                      sizeof entry.crc32);
    if (!record.integer(record.member(file, "size"), &entry.size))
      entry.size = -1;
    if (!take(name, static_cast<int>(std::strlen(name)), entry)) {
      // The one way take fails is for lack of memory, hence the fixed error. Entries taken before
      // it stay in the lists.
      std::snprintf(why, capacity, "%s", std::strerror(ENOMEM));
      return false;
    }
  }
  return true;
}

// A DAT's roms of the plan's names, whatever their sets.
bool Expectations::readDat(const char* text, std::size_t size, char* why,
                           std::size_t capacity) {
  dat::Dat list;
  dat::ReadError error{};
  if (!list.read(text, size, &error)) {
    if (error.line == 0)
      std::snprintf(why, capacity, "%s", error.why);
    else
      std::snprintf(why, capacity, "line %d, column %d: %s", error.line,
                    error.column, error.why);
    return false;
  }
  for (int i = 0; i < list.romCount(); ++i) {
    const dat::Rom& rom = list.rom(i);
    ExpectedFile entry{};
    std::memcpy(entry.sha1, rom.sha1, sizeof entry.sha1);
    std::memcpy(entry.crc32, rom.crc32, sizeof entry.crc32);
    entry.size = rom.size;
    // The name goes with its length, and take compares by that, so it need not end in a NUL.
    if (!take(rom.name.at, rom.name.length, entry)) {
      std::snprintf(why, capacity, "%s", std::strerror(ENOMEM));
      return false;
    }
  }
  return true;
}

// Adds to what the lists already hold, so a second call joins its entries to those of the first.
bool Expectations::load(const char* path, char* why, std::size_t capacity) {
  std::size_t size = 0;
  unsigned char* bytes = readFileWhole(path, kLargestExpectations, &size);
  if (bytes == nullptr) {
    // Read at once, before another call can change errno.
    std::snprintf(why, capacity, "%s", std::strerror(errno));
    return false;
  }
  const char* text = reinterpret_cast<const char*>(bytes);
  const bool read = isJson(text, size) ? readRecord(text, size, why, capacity)
                                       : readDat(text, size, why, capacity);
  // Can go now, whatever the outcome, since the lists hold copies of the digests and no names.
  std::free(bytes);
  return read;
}
