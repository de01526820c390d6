#include "d88info/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "d88/d88_image.h"
#include "d88/sector_flags.h"
#include "d88info/shift_jis.h"

namespace {

using Json = nlohmann::ordered_json;

// A path that is not valid UTF-8 still lists: its bad bytes become U+FFFD.
std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const unsigned char* nameBytes(const D88Image& image) {
  return reinterpret_cast<const unsigned char*>(image.getDiskName());
}

std::string diskName(const D88Image& image) {
  return shiftJisToUtf8(nameBytes(image), std::strlen(image.getDiskName()));
}

std::string nameHex(const D88Image& image) {
  std::string hex;
  for (const unsigned char* at = nameBytes(image); *at != 0; ++at) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", *at);
    hex += pair;
  }
  return hex;
}

bool outOfPlace(const d88::SectorHeader& sector, int track) {
  return sector.c != track / 2 || sector.h != track % 2;
}

// JSON Lines: objects are opened by the library's own text less the closing
// brace, so that tracks and sectors stream out however many there are.
std::string openObject(const Json& members) {
  std::string text = jsonText(members);
  text.pop_back();
  return text;
}

struct JsonSectors {
  std::FILE* out;
  bool first;
};

bool writeJsonSector(void* context, const d88::SectorHeader& s) {
  auto* sectors = static_cast<JsonSectors*>(context);
  const Json sector = {{"c", s.c},
                       {"h", s.h},
                       {"r", s.r},
                       {"n", s.n},
                       {"count", s.sectorCount},
                       {"density", s.density},
                       {"deleted", s.deletedMark},
                       {"status", s.status},
                       {"data_size", s.dataSize}};
  std::fprintf(sectors->out, "%s%s", sectors->first ? "" : ",",
               jsonText(sector).c_str());
  sectors->first = false;
  return true;
}

void writeJsonDisk(D88Image& image, int index, std::FILE* out) {
  const Json disk = {{"index", index},
                     {"offset", image.getDiskOffset()},
                     {"name", diskName(image)},
                     {"name_bytes", nameHex(image)},
                     {"write_protect", image.getWriteProtect()},
                     {"media_type", image.getMediaType()},
                     {"size", image.getDiskSize()}};
  std::fprintf(out, "%s,\"tracks\":[", openObject(disk).c_str());
  bool firstTrack = true;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    if (!image.hasTrack(track)) continue;
    const Json entry = {{"track", track},
                        {"offset", image.getTrackOffset(track)}};
    std::fprintf(out, "%s%s,\"sectors\":[", firstTrack ? "" : ",",
                 openObject(entry).c_str());
    JsonSectors sectors{out, true};
    image.visitSectorHeaders(track, writeJsonSector, &sectors);
    std::fputs("]}", out);
    firstTrack = false;
  }
  std::fputs("]}", out);
}

// What one line says of a track.
struct TrackSummary {
  int track;
  int count = 0;
  int firstC = 0, firstH = 0;
  int lowR = 255, highR = 0;
  int lowN = 255, highN = 0;
  bool flagged = false;
  bool outOfPlace = false;
};

bool summarise(void* context, const d88::SectorHeader& s) {
  auto* summary = static_cast<TrackSummary*>(context);
  if (summary->count++ == 0) {
    summary->firstC = s.c;
    summary->firstH = s.h;
  }
  summary->lowR = std::min(summary->lowR, s.r);
  summary->highR = std::max(summary->highR, s.r);
  summary->lowN = std::min(summary->lowN, s.n);
  summary->highN = std::max(summary->highN, s.n);
  summary->flagged = summary->flagged || s.flagged();
  summary->outOfPlace = summary->outOfPlace || outOfPlace(s, summary->track);
  return true;
}

bool writeFlaggedSector(void* context, const d88::SectorHeader& s) {
  if (!s.flagged()) return true;
  char what[96];
  d88::describeFlags(s, what, sizeof what);
  std::fprintf(static_cast<std::FILE*>(context),
               "    C %d H %d R %d N %d: %s\n", s.c, s.h, s.r, s.n, what);
  return true;
}

std::string range(int low, int high) {
  return low == high ? std::to_string(low)
                     : std::to_string(low) + "-" + std::to_string(high);
}

void writeTrackLine(D88Image& image, int track, std::FILE* out) {
  TrackSummary summary;
  summary.track = track;
  image.visitSectorHeaders(track, summarise, &summary);
  if (summary.count == 0) {
    std::fprintf(out, "  track %3d: no sectors\n", track);
    return;
  }
  std::fprintf(out, "  track %3d: C %d H %d, %d sector%s, R %s, N %s%s%s\n",
               track, summary.firstC, summary.firstH, summary.count,
               summary.count == 1 ? "" : "s",
               range(summary.lowR, summary.highR).c_str(),
               range(summary.lowN, summary.highN).c_str(),
               summary.flagged ? ", flagged" : "",
               summary.outOfPlace ? ", out of place" : "");
  if (summary.flagged) image.visitSectorHeaders(track, writeFlaggedSector, out);
}

std::string mediaName(int mediaType) {
  switch (mediaType) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      char other[24];
      std::snprintf(other, sizeof other, "media type %02x",
                    static_cast<unsigned>(mediaType));
      return other;
  }
}

std::string protectionName(int writeProtect) {
  if (writeProtect == 0x00) return "writable";
  if (writeProtect == 0x10) return "write-protected";
  char other[24];
  std::snprintf(other, sizeof other, "write protect %02x",
                static_cast<unsigned>(writeProtect));
  return other;
}

void writeHumanDisk(D88Image& image, int index, std::FILE* out) {
  int tracks = 0;
  for (int track = 0; track < d88::kTrackCount; ++track)
    tracks += image.hasTrack(track) ? 1 : 0;
  std::fprintf(out,
               "disk %d at offset %d: \"%s\", %s, %s, %d bytes, %d track%s\n",
               index, image.getDiskOffset(), diskName(image).c_str(),
               mediaName(image.getMediaType()).c_str(),
               protectionName(image.getWriteProtect()).c_str(),
               image.getDiskSize(), tracks, tracks == 1 ? "" : "s");
  for (int track = 0; track < d88::kTrackCount; ++track)
    if (image.hasTrack(track)) writeTrackLine(image, track, out);
}

// A file that shrinks while it is read ends early without a system error.
std::string reasonOf(const char* what, const char* path, int error) {
  return std::string(what) + " " + path + ": " +
         (error != 0 ? std::strerror(error) : "the file ended early");
}

}  // namespace

bool listImage(const char* path, ListingForm form, std::FILE* out,
               std::string* problem) {
  D88Image image;
  if (!image.open(path)) {
    *problem = reasonOf("cannot open", path, image.getLastError());
    return false;
  }
  const int disks = image.getDiskCount();
  if (disks == 0) {
    *problem = image.getLastError() != 0
                   ? reasonOf("cannot read", path, image.getLastError())
                   : std::string("no disk in ") + path;
    return false;
  }
  if (form == ListingForm::json)
    std::fprintf(out, "{\"file\":%s,\"disks\":[", jsonText(path).c_str());
  else
    std::fprintf(out, "%s: %d disk%s\n", path, disks, disks == 1 ? "" : "s");
  for (int index = 0; index < disks; ++index) {
    if (!image.selectDisk(index)) {
      *problem = reasonOf("cannot read", path, image.getLastError());
      return false;
    }
    if (form == ListingForm::json) {
      if (index > 0) std::fputc(',', out);
      writeJsonDisk(image, index, out);
    } else {
      writeHumanDisk(image, index, out);
    }
  }
  if (form == ListingForm::json) std::fputs("]}\n", out);
  return true;
}
