// Reading what --known names: JSON lines of d88info --json, or a record.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "d88info/known_disks.h"
#include "json/json_reader.h"
#include "system/image_input.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// A collection's listing is some hundreds of kilobytes an image.
constexpr std::size_t kLargestKnown = std::size_t{1} << 30;

// Text that copyString refuses for the 4096-byte buffer becomes an empty string, which for
// data_sha1 leaves the disk out.
std::string stringOf(const json::Document& document, json::Value value) {
  char text[4096];
  return document.copyString(value, text, sizeof text) ? text : "";
}

// -1 stands for a value that is no integer.
int intOf(const json::Document& document, json::Value value) {
  long long number = -1;
  return document.integer(value, &number) ? static_cast<int>(number) : -1;
}

// The disks of one listing line; a line of an image that could not be
// listed names none. False for a line that is no listing.
bool takeListing(const json::Document& line, const char* path,
                 KnownDisks* disks) {
  const json::Value root = line.root();
  if (line.kind(line.member(root, "file")) != json::Kind::string) return false;
  const std::string file = stringOf(line, line.member(root, "file"));
  const json::Value listed = line.member(root, "disks");
  // A line with a file but no array of disks is what a refused image leaves in the JSON, so it is
  // accepted and adds nothing.
  if (line.kind(listed) != json::Kind::array) return true;
  for (json::Value disk = line.first(listed); disk; disk = line.next(disk)) {
    KnownDisk known{path,
                    file,
                    intOf(line, line.member(disk, "index")),
                    stringOf(line, line.member(disk, "data_sha1")),
                    true,
                    stringOf(line, line.member(disk, "name_bytes")),
                    intOf(line, line.member(disk, "write_protect")),
                    intOf(line, line.member(disk, "media_type")),
                    intOf(line, line.member(disk, "table_entries")),
                    {}};
    const json::Value tracks = line.member(disk, "tracks");
    for (json::Value track = line.first(tracks); track;
         track = line.next(track)) {
      long long entry = -1;
      line.integer(line.member(track, "offset"), &entry);
      // Kept in the order of the line, since the comparison with an image's own tracks goes pair
      // by pair.
      known.tracks.emplace_back(intOf(line, line.member(track, "track")),
                                entry);
    }
    // Disks are matched by this digest alone, so one without it could match nothing and is left
    // out.
    if (!known.dataSha1.empty()) disks->push_back(known);
  }
  return true;
}

// A record's images, each with the disk it cut and that disk's data.
bool takeRecord(const json::Document& record, const char* path,
                KnownDisks* disks) {
  const json::Value images = record.member(record.root(), "images");
  // Both members are asked for before any disk is added. A listing of one image is a whole JSON
  // document too, and this is what tells it from a record.
  if (record.kind(images) != json::Kind::array ||
      record.kind(record.member(record.root(), "d88cut")) != json::Kind::string)
    return false;
  for (json::Value image = record.first(images); image;
       image = record.next(image)) {
    // The false says that a record gives no container; the empty and zero values after it only
    // fill the fields, and sameDataAs does not compare them.
    KnownDisk known{path,
                    stringOf(record, record.member(image, "path")),
                    intOf(record, record.member(image, "disk")),
                    stringOf(record, record.member(image, "data_sha1")),
                    false,
                    {},
                    0,
                    0,
                    0,
                    {}};
    if (!known.dataSha1.empty()) disks->push_back(known);
  }
  return true;
}

std::string placeWords(const json::Error& error, std::size_t line) {
  return "line " + std::to_string(line + error.line - 1) + ", column " +
         std::to_string(error.column) + ": " + json::describe(error.problem);
}

// The JSON lines, each a listing of one image. False, with why, when one
// is no JSON or no listing, or there is none.
bool takeListings(const char* text, std::size_t size, const char* path,
                  KnownDisks* disks, std::string* why) {
  std::size_t lineNumber = 1;
  bool listings = false;
  for (std::size_t at = 0; at < size; ++lineNumber) {
    const void* newline = std::memchr(text + at, '\n', size - at);
    const std::size_t end =
        newline != nullptr ? static_cast<const char*>(newline) - text : size;
    json::Document line;
    json::Error wrong{};
    // An empty line is passed over but still counted, so later messages name the right line.
    if (end > at && !line.parse(text + at, end - at, &wrong)) {
      *why = placeWords(wrong, lineNumber);
      return false;
    }
    if (end > at && !takeListing(line, path, disks)) {
      *why = "line " + std::to_string(lineNumber) +
             ": no listing of d88info --json";
      return false;
    }
    listings = listings || end > at;
    // Steps over the newline. A last line without one ends at size, so at becomes size + 1 and the
    // loop stops.
    at = end + 1;
  }
  if (!listings) *why = "neither d88info's JSON lines nor a d88cut record";
  return listings;
}

}  // namespace

// Tries the file as one JSON document first, since a record may span many lines, then line by
// line. The first parse's error is dropped, because several JSON lines fail it as a matter of
// course. On false, *disks may already hold disks from the lines before the bad one.
bool loadKnownDisks(const char* path, KnownDisks* disks, std::string* problem) {
  // Built before the read, so that this string work cannot change errno between a failed read and
  // its use below.
  const std::string prefix =
      "cannot read known " + escapedForTerminal(path) + ": ";
  std::size_t size = 0;
  const std::unique_ptr<unsigned char, decltype(&std::free)> bytes(
      readFileWhole(path, kLargestKnown, &size), &std::free);
  if (bytes == nullptr) {
    *problem = prefix + (errno == EFBIG ? std::string("larger than 1 GiB")
                                        : std::strerror(errno));
    return false;
  }
  const char* text = reinterpret_cast<const char*>(bytes.get());
  json::Document whole;
  json::Error wrong{};
  // takeRecord adds nothing when it says no, so takeListings starts with *disks as the caller gave
  // it.
  if (whole.parse(text, size, &wrong) && takeRecord(whole, path, disks))
    return true;
  std::string why;
  if (takeListings(text, size, path, disks, &why)) return true;
  *problem = prefix + why;
  return false;
}
