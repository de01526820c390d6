// Reading what --known names: JSON lines of d88info --json, or a record.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88info/known_disks.h"
#include "json/json_reader.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// A collection's listing is some hundreds of kilobytes an image.
constexpr long long kLargestKnown = 1LL << 30;

std::string stringOf(const json::Document& document, json::Value value) {
  char text[4096];
  return document.copyString(value, text, sizeof text) ? text : "";
}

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
      known.tracks.emplace_back(intOf(line, line.member(track, "track")),
                                entry);
    }
    if (!known.dataSha1.empty()) disks->push_back(known);
  }
  return true;
}

// A record's images, each with the disk it cut and that disk's data.
bool takeRecord(const json::Document& record, const char* path,
                KnownDisks* disks) {
  const json::Value images = record.member(record.root(), "images");
  if (record.kind(images) != json::Kind::array ||
      record.kind(record.member(record.root(), "d88cut")) != json::Kind::string)
    return false;
  for (json::Value image = record.first(images); image;
       image = record.next(image)) {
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

// The file's text whole; 0, or the system's error number.
int readText(const char* path, std::string* text) {
  std::FILE* file = openForReading(path);
  if (file == nullptr) return errno;
  char piece[1 << 16];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    text->append(piece, got);
    if (static_cast<long long>(text->size()) > kLargestKnown) {
      std::fclose(file);
      return EFBIG;
    }
  }
  const int error = std::ferror(file) ? EIO : 0;
  std::fclose(file);
  return error;
}

}  // namespace

bool loadKnownDisks(const char* path, KnownDisks* disks, std::string* problem) {
  const std::string prefix =
      "cannot read known " + escapedForTerminal(path) + ": ";
  std::string text;
  const int error = readText(path, &text);
  if (error != 0) {
    *problem = prefix + (error == EFBIG ? std::string("larger than 1 GiB")
                                        : std::strerror(error));
    return false;
  }
  json::Document whole;
  json::Error wrong{};
  if (whole.parse(text.data(), text.size(), &wrong) &&
      takeRecord(whole, path, disks))
    return true;
  // JSON lines: each a listing of one image.
  std::size_t lineNumber = 1;
  bool listings = false;
  for (std::size_t at = 0; at < text.size(); ++lineNumber) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    json::Document line;
    if (end > at && !line.parse(text.data() + at, end - at, &wrong)) {
      *problem = prefix + placeWords(wrong, lineNumber);
      return false;
    }
    if (end > at && !takeListing(line, path, disks)) {
      *problem = prefix + "line " + std::to_string(lineNumber) +
                 ": no listing of d88info --json";
      return false;
    }
    listings = listings || end > at;
    at = end + 1;
  }
  if (listings) return true;
  *problem = prefix + "neither d88info's JSON lines nor a d88cut record";
  return false;
}
