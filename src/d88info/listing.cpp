#include "d88info/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "d88/d88_image.h"
#include "d88/diagnosis.h"
#include "d88/sector_flags.h"
#include "d88info/shift_jis.h"
#include "system/image_input.h"
#include "system/system.h"

namespace {

using Json = nlohmann::ordered_json;

// A path that is not valid UTF-8 still lists: its bad bytes become U+FFFD.
std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON Lines: objects are opened by the library's own text less the closing
// brace, so that disks and tracks stream out as they are walked.
std::string openObject(const Json& members) {
  std::string text = jsonText(members);
  text.pop_back();
  return text;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format(const char* pattern, ...);

// printf's own interface, so that the compiler checks every format; short
// texts only.
// NOLINTNEXTLINE(cert-dcl50-cpp)
std::string format(const char* pattern, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, pattern);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  std::vsnprintf(text, sizeof text, pattern, arguments);
  va_end(arguments);
  return text;
}

std::string plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One finding: its JSON object, with a stable "kind", and the same in words.
struct Problem {
  Json json;
  std::string words;
};

using Problems = std::vector<Problem>;

Json jsonOf(const Problems& problems) {
  Json array = Json::array();
  for (const Problem& problem : problems) array.push_back(problem.json);
  return array;
}

const unsigned char* nameBytes(const D88Image& image) {
  return reinterpret_cast<const unsigned char*>(image.getDiskName());
}

std::string diskName(const D88Image& image) {
  return shiftJisToUtf8(nameBytes(image), std::strlen(image.getDiskName()));
}

std::string nameHex(const D88Image& image) {
  std::string hex;
  for (const unsigned char* at = nameBytes(image); *at != 0; ++at)
    hex += format("%02x", *at);
  return hex;
}

// A name from an image may hold what a terminal acts on: C0 and C1 controls
// and DEL are shown escaped, never written as they are.
std::string escapedForTerminal(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next =
        i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      out += format("\\x%02x", byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += format("\\x%02x", next);  // U+0080 to U+009F
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char* mediaName(int mediaType) {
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
      return nullptr;
  }
}

std::string mediaWords(int mediaType) {
  const char* name = mediaName(mediaType);
  return name != nullptr ? name : format("media type %02x", mediaType);
}

std::string protectionWords(int writeProtect) {
  if (writeProtect == 0x00) return "writable";
  if (writeProtect == 0x10) return "write-protected";
  return format("write protect %02x", writeProtect);
}

// The image.

Problems imageProblems(const D88Image& image) {
  const std::int64_t end = image.getIndexEnd();
  const std::int64_t size = image.getFileSize();
  if (image.hasMoreDisks())
    return {{{{"kind", "more-disks"}, {"offset", end}},
             format("more disks follow the %d listed, from offset %lld",
                    d88::kMaxDisks, static_cast<long long>(end))}};
  if (end >= size) return {};
  return {
      {{{"kind", "trailing-bytes"}, {"offset", end}, {"length", size - end}},
       plural(size - end, "byte", "bytes") +
           format(" at offset %lld hold no disk",
                  static_cast<long long>(end))}};
}

// A disk: what its header and the file's length say.

// An entry past the disk's size is told among tracksPastSize instead.
bool isMissingTrack(const D88Image& image, int track, int highest,
                    bool oddTracksUsed) {
  if (track >= highest || image.hasTrack(track) ||
      image.getTrackOffset(track) > image.getDiskExtent())
    return false;
  return track % 2 == 0 || oddTracksUsed ||
         !d88::singleSided(image.getMediaType());
}

// A track the table names whose first header lies past the end of the file:
// lost to a truncated image, told with the disk rather than track by track.
bool pastFileEnd(const D88Image& image, int track) {
  return image.hasTrack(track) &&
         image.getDiskOffset() + image.getTrackOffset(track) >=
             image.getFileSize();
}

// Track numbers in words, consecutive ones as ranges: "30, 32-35".
std::string trackRanges(const std::vector<int>& tracks) {
  std::string words;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::size_t last = i;
    while (last + 1 < tracks.size() && tracks[last + 1] == tracks[last] + 1)
      ++last;
    words += (words.empty() ? "" : ", ") + std::to_string(tracks[i]);
    if (last > i) words += "-" + std::to_string(tracks[last]);
    i = last;
  }
  return words;
}

Problems missingTracks(const D88Image& image) {
  int highest = -1;
  bool oddTracksUsed = false;
  for (int track = 0; track < image.getTableEntries(); ++track) {
    if (!image.hasTrack(track)) continue;
    highest = track;
    oddTracksUsed = oddTracksUsed || track % 2 == 1;
  }
  Problems problems;
  for (int track = 0; track < highest; ++track) {
    if (!isMissingTrack(image, track, highest, oddTracksUsed)) continue;
    const std::uint32_t entry = image.getTrackOffset(track);
    problems.push_back(
        {{{"kind", "missing-track"}, {"track", track}, {"entry", entry}},
         format("track %3d: no track (entry %lu)", track,
                static_cast<unsigned long>(entry))});
  }
  return problems;
}

Problems sizeProblems(const D88Image& image) {
  const std::uint32_t size = image.getDiskSize();
  const std::int64_t extent = image.getDiskExtent();
  const std::int64_t fileBytes = image.getFileSize() - image.getDiskOffset();
  if (size < d88::kDiskHeaderSize)
    return {{{{"kind", "size-below-header"}, {"size", size}, {"taken", extent}},
             format("size field %lu is below one header's length; taken as "
                    "%lld bytes, to the end of the file",
                    static_cast<unsigned long>(size),
                    static_cast<long long>(extent))}};
  if (size <= fileBytes) return {};
  std::vector<int> lost;
  for (int track = 0; track < image.getTableEntries(); ++track)
    if (pastFileEnd(image, track)) lost.push_back(track);
  std::string words = format(
      "size field %lu runs past the end of the file, which holds "
      "%lld bytes of the disk: the image is truncated",
      static_cast<unsigned long>(size), static_cast<long long>(fileBytes));
  if (!lost.empty())
    words += std::string("; ") + (lost.size() == 1 ? "track " : "tracks ") +
             trackRanges(lost) + " lie past its end";
  return {{{{"kind", "size-past-file-end"},
            {"size", size},
            {"file_bytes", fileBytes},
            {"tracks", lost}},
           words}};
}

Problems tracksPastSize(const D88Image& image) {
  Json tracks = Json::array();
  std::string words = "track table entries past the disk's size:";
  for (int track = 0; track < image.getTableEntries(); ++track) {
    const std::uint32_t entry = image.getTrackOffset(track);
    if (entry <= image.getDiskExtent()) continue;
    tracks.push_back({{"track", track}, {"entry", entry}});
    words += format("%s track %d (entry %lu)", tracks.size() > 1 ? "," : "",
                    track, static_cast<unsigned long>(entry));
  }
  if (tracks.empty()) return {};
  return {{{{"kind", "tracks-past-size"}, {"tracks", tracks}}, words}};
}

// The disk's own problems, and apart from them the tracks it lacks, which
// the human form shows in their place among the tracks.
struct DiskProblems {
  Problems own;
  Problems missing;
};

DiskProblems diskProblems(const D88Image& image) {
  DiskProblems found{sizeProblems(image), missingTracks(image)};
  const Problems past = tracksPastSize(image);
  found.own.insert(found.own.end(), past.begin(), past.end());
  return found;
}

// A track: its sectors as walked, and what is wrong with them.

struct ListedSector {
  d88::SectorHeader header;
  std::int64_t offset;
};

struct TrackListing {
  int track = 0;
  int sameAs = -1;  // the first track with the same entry, which is walked
  std::vector<ListedSector> sectors;
  std::vector<d88::SectorLook> looks;  // one for each sector
  D88Image::Walk walk{0, D88Image::WalkEnd::noTrack, 0};
  Problems problems;
};

bool collect(void* context, const d88::SectorHeader& header,
             std::int64_t offset) {
  static_cast<std::vector<ListedSector>*>(context)->push_back({header, offset});
  return true;
}

std::string idWords(const d88::SectorHeader& s) {
  return format("C %d H %d R %d N %d", s.c, s.h, s.r, s.n);
}

Json idJson(const d88::SectorHeader& s) {
  return {{"c", s.c}, {"h", s.h}, {"r", s.r}, {"n", s.n}};
}

void addRecordRange(Problems* problems, int first, int last) {
  problems->push_back(
      {{{"kind", "missing-record"}, {"r", first}, {"last", last}},
       first == last ? format("missing record R %d", first)
                     : format("missing records R %d-%d", first, last)});
}

int byteSwapped(int count) { return (count & 0xFF) << 8 | count >> 8; }

// The first header's count, read the right way round where it was stored
// byte-swapped (as several readers correct it), 255 at most.
int countedRecords(const TrackListing& listing) {
  const int count = listing.sectors[0].header.sectorCount;
  const auto found = static_cast<int>(listing.sectors.size());
  return std::min(count != found && byteSwapped(count) == found ? found : count,
                  255);
}

void findMissingRecords(const TrackListing& listing, Problems* problems) {
  if (listing.sectors.empty()) return;
  const int counted = countedRecords(listing);
  bool carried[256] = {};
  for (const ListedSector& s : listing.sectors) carried[s.header.r] = true;
  int first = 0;
  for (int r = 1; r <= counted + 1; ++r) {
    const bool missing = r <= counted && !carried[r];
    if (missing && first == 0) first = r;
    if (!missing && first != 0) {
      addRecordRange(problems, first, r - 1);
      first = 0;
    }
  }
}

using SectorId = std::tuple<int, int, int, int>;

SectorId idOf(const d88::SectorHeader& s) { return {s.c, s.h, s.r, s.n}; }

void findDuplicates(const TrackListing& listing, Problems* problems) {
  std::map<SectorId, int> copies;
  for (const ListedSector& s : listing.sectors) ++copies[idOf(s.header)];
  for (const ListedSector& s : listing.sectors) {
    auto found = copies.find(idOf(s.header));
    if (found->second < 2) continue;
    Json json = {{"kind", "duplicate-id"}};
    json.update(idJson(s.header));
    json["copies"] = found->second;
    problems->push_back({json, "duplicate ID " + idWords(s.header) + ": " +
                                   plural(found->second, "copy", "copies") +
                                   ", reads take the first"});
    found->second = 0;  // told once, at its first copy
  }
}

void findDataSizes(const TrackListing& listing, Problems* problems) {
  for (const ListedSector& listed : listing.sectors) {
    const d88::SectorHeader& s = listed.header;
    const int nominal = d88::nominalLength(s);
    if (nominal == 0 || s.dataSize == nominal) continue;
    const bool isShort = s.dataSize < nominal;
    const Json json = {{"kind", isShort ? "short-data" : "long-data"},
                       {"r", s.r},
                       {"n", s.n},
                       {"data_size", s.dataSize},
                       {"nominal", nominal}};
    problems->push_back(
        {json, format("%s data: R %d holds %d of %d bytes",
                      isShort ? "short" : "long", s.r, s.dataSize, nominal)});
  }
}

void findCountMismatch(const TrackListing& listing, Problems* problems) {
  // The first few distinct counts are enough to tell what went wrong.
  constexpr std::size_t kCountsTold = 8;
  std::vector<int> counts;
  for (const ListedSector& s : listing.sectors)
    if (counts.size() < kCountsTold &&
        std::find(counts.begin(), counts.end(), s.header.sectorCount) ==
            counts.end())
      counts.push_back(s.header.sectorCount);
  const int found = static_cast<int>(listing.sectors.size());
  if (counts.empty() || (counts.size() == 1 && counts[0] == found)) return;
  bool swapped = false;
  std::string said;
  for (int count : counts) {
    said += (said.empty() ? "" : " and ") + std::to_string(count);
    swapped = swapped || (count != found && byteSwapped(count) == found);
  }
  Json json = {
      {"kind", "count-mismatch"}, {"counts", counts}, {"found", found}};
  if (swapped) json["byte_swapped"] = true;
  problems->push_back({json, "sector count: the headers say " + said + ", " +
                                 std::to_string(found) + " found" +
                                 (swapped ? " (stored byte-swapped)" : "")});
}

void findWalkEnd(const TrackListing& listing, Problems* problems) {
  const auto offset = static_cast<long long>(listing.walk.endOffset);
  if (listing.walk.end == D88Image::WalkEnd::trackEnd)
    problems->push_back(
        {{{"kind", "past-extent"}, {"offset", listing.walk.endOffset}},
         format("headers run past the track's end, at offset %lld", offset)});
  if (listing.walk.end == D88Image::WalkEnd::fileEnd)
    problems->push_back(
        {{{"kind", "truncated"}, {"offset", listing.walk.endOffset}},
         format("the file ends inside the track, at offset %lld", offset)});
}

void findOutOfPlace(const TrackListing& listing, int mediaType,
                    Problems* problems) {
  const auto strays = std::count_if(
      listing.sectors.begin(), listing.sectors.end(),
      [&](const ListedSector& s) {
        return d88::outOfPlace(s.header, listing.track, mediaType);
      });
  if (strays == 0) return;
  problems->push_back(
      {{{"kind", "out-of-place"}, {"sectors", strays}},
       plural(strays, "sector", "sectors") + " with another track's C and H"});
}

// Each sector's look; a sector is a duplicate when an earlier one has its ID.
std::vector<d88::SectorLook> looksOf(const TrackListing& listing,
                                     int mediaType) {
  const std::size_t count = listing.sectors.size();
  std::vector<std::size_t> byId(count);
  for (std::size_t i = 0; i < count; ++i) byId[i] = i;
  const auto id = [&](std::size_t i) { return listing.sectors[i].header.id(); };
  std::stable_sort(byId.begin(), byId.end(),
                   [&](std::size_t a, std::size_t b) { return id(a) < id(b); });
  std::vector<bool> seenBefore(count, false);
  for (std::size_t i = 1; i < count; ++i)
    seenBefore[byId[i]] = id(byId[i]) == id(byId[i - 1]);
  std::vector<d88::SectorLook> looks;
  for (std::size_t i = 0; i < count; ++i)
    looks.push_back(d88::sectorLook(listing.sectors[i].header, listing.track,
                                    mediaType, seenBefore[i]));
  return looks;
}

// Walks the track, unless an earlier track has the same entry: that one's
// sectors are not listed again, so no image makes the listing repeat itself.
TrackListing listTrack(D88Image& image, int track) {
  TrackListing listing;
  listing.track = track;
  for (int earlier = 0; earlier < track; ++earlier)
    if (image.hasTrack(earlier) &&
        image.getTrackOffset(earlier) == image.getTrackOffset(track)) {
      listing.sameAs = earlier;
      return listing;
    }
  listing.walk = image.visitSectorHeaders(track, collect, &listing.sectors);
  findMissingRecords(listing, &listing.problems);
  findDuplicates(listing, &listing.problems);
  findDataSizes(listing, &listing.problems);
  findCountMismatch(listing, &listing.problems);
  findWalkEnd(listing, &listing.problems);
  findOutOfPlace(listing, image.getMediaType(), &listing.problems);
  listing.looks = looksOf(listing, image.getMediaType());
  return listing;
}

// The map: one character per sector, for its look.
char mapCell(d88::SectorLook look) {
  switch (look) {
    case d88::SectorLook::deleted:
      return 'd';
    case d88::SectorLook::status:
      return 'x';
    case d88::SectorLook::shortData:
      return 's';
    case d88::SectorLook::duplicate:
      return '2';
    case d88::SectorLook::outOfPlace:
      return 'o';
    case d88::SectorLook::whole:
      break;
  }
  return '.';
}

// What d88info prints of a flagged sector, or null.
Json flagsJson(const d88::SectorHeader& header) {
  if (!header.flagged()) return nullptr;
  char what[96];
  d88::describeFlags(header, what, sizeof what);
  return what;
}

constexpr char kMapLegend[] =
    "  map: . whole, d deleted, x bad status, s short data, 2 duplicate ID, "
    "o out of place\n";

// What d88info writes, in one form or the other, as the walk goes.
class Listing {
 public:
  Listing(std::FILE* out, ListingForm form, bool map)
      : out(out), json(form == ListingForm::json), map(map) {}

  void image(const char* path, const D88Image& image, const Problems& problems);
  void disk(const D88Image& image, const DiskProblems& problems);
  void track(const D88Image& image, const TrackListing& listing);
  void missingTrack(const Problem& problem);
  void endDisk(const DiskProblems& problems);
  void endImage(const Problems& problems);
  void failed(const std::string& error, int reason);
  static void unlisted(std::FILE* out, const char* path,
                       const std::string& error, const Json& reason);

 private:
  void write(const std::string& text) { writeText(out, text.c_str()); }
  void words(const char* indent, const Problems& problems);
  std::string cellsOf(std::size_t track) const;
  void mapRow(std::size_t first, std::size_t count, std::size_t width);

  std::FILE* out;
  bool json;
  bool map;
  int disks = 0;
  int tracks = 0;
  bool inDisk = false;
  long long problemCount = 0;
  int mediaType = 0;
  // The map of the disk being listed: the cells of each track index.
  std::vector<std::string> cells;
};

void Listing::words(const char* indent, const Problems& problems) {
  for (const Problem& problem : problems) write(indent + problem.words + "\n");
}

void Listing::image(const char* path, const D88Image& image,
                    const Problems& problems) {
  problemCount += static_cast<long long>(problems.size());
  const int count = image.getDiskCount();
  if (json) {
    write(openObject({{"file", path}, {"file_size", image.getFileSize()}}) +
          ",\"disks\":[");
    return;
  }
  write(std::string(path) + ": " + plural(count, "disk", "disks") + "\n");
  words("  ", problems);
}

void Listing::disk(const D88Image& image, const DiskProblems& problems) {
  problemCount += static_cast<long long>(problems.own.size());
  tracks = 0;
  mediaType = image.getMediaType();
  cells.assign(0, std::string());
  const char* media = mediaName(image.getMediaType());
  if (json) {
    const Json disk = {
        {"index", image.getSelectedDisk()},
        {"offset", image.getDiskOffset()},
        {"name", diskName(image)},
        {"name_bytes", nameHex(image)},
        {"write_protect", image.getWriteProtect()},
        {"write_protected", image.getWriteProtect() != 0},
        {"media_type", image.getMediaType()},
        {"media", media != nullptr ? Json(media) : Json(nullptr)},
        {"size", image.getDiskSize()},
        {"table_entries", image.getTableEntries()}};
    write((disks++ > 0 ? "," : "") + openObject(disk) + ",\"tracks\":[");
    inDisk = true;
    return;
  }
  int present = 0;
  for (int track = 0; track < d88::kTrackCount; ++track)
    present += image.hasTrack(track) ? 1 : 0;
  write(format("disk %d at offset %lld: \"", image.getSelectedDisk(),
               static_cast<long long>(image.getDiskOffset())) +
        escapedForTerminal(diskName(image)) + "\", " +
        mediaWords(image.getMediaType()) + ", " +
        protectionWords(image.getWriteProtect()) + ", " +
        format("%lu bytes, ", static_cast<unsigned long>(image.getDiskSize())) +
        plural(present, "track", "tracks") +
        (image.getTableEntries() == d88::kShortTrackCount
             ? ", track table of 160 entries"
             : "") +
        "\n");
  words("  ", problems.own);
}

void Listing::missingTrack(const Problem& problem) {
  ++problemCount;
  if (!json) write("  " + problem.words + "\n");
}

void Listing::track(const D88Image& image, const TrackListing& listing) {
  problemCount += static_cast<long long>(listing.problems.size());
  if (map) {
    cells.resize(listing.track + 1);
    for (const d88::SectorLook look : listing.looks)
      cells[listing.track] += mapCell(look);
    if (listing.sameAs >= 0)
      cells[listing.track] = format("(= %d)", listing.sameAs);
    else if (listing.sectors.empty())
      cells[listing.track] = "(empty)";
  }
  if (json) {
    Json entry = {{"track", listing.track},
                  {"offset", image.getTrackOffset(listing.track)}};
    if (listing.sameAs >= 0) entry["same_as"] = listing.sameAs;
    write((tracks++ > 0 ? "," : "") + openObject(entry) + ",\"sectors\":[");
    for (std::size_t i = 0; i < listing.sectors.size(); ++i) {
      const d88::SectorHeader& s = listing.sectors[i].header;
      Json sector = idJson(s);
      sector.update(Json{{"count", s.sectorCount},
                         {"density", s.density},
                         {"deleted", s.deletedMark},
                         {"status", s.status},
                         {"data_size", s.dataSize},
                         {"offset", listing.sectors[i].offset},
                         {"look", d88::lookName(listing.looks[i])},
                         {"flags", flagsJson(s)}});
      write((i > 0 ? "," : "") + jsonText(sector));
    }
    write(listing.problems.empty()
              ? "]}"
              : "],\"problems\":" + jsonText(jsonOf(listing.problems)) + "}");
    return;
  }
  const std::string label = format("  track %3d: ", listing.track);
  if (listing.sameAs >= 0) {
    write(label + format("same as track %d\n", listing.sameAs));
    return;
  }
  if (listing.sectors.empty()) {
    write(label + "no sectors\n");
    words("    ", listing.problems);
    return;
  }
  int lowR = 255, highR = 0, lowN = 255, highN = 0;
  bool flagged = false, strays = false;
  for (const ListedSector& listed : listing.sectors) {
    const d88::SectorHeader& s = listed.header;
    lowR = std::min(lowR, s.r);
    highR = std::max(highR, s.r);
    lowN = std::min(lowN, s.n);
    highN = std::max(highN, s.n);
    flagged = flagged || s.flagged();
    strays = strays || d88::outOfPlace(s, listing.track, mediaType);
  }
  const auto range = [](int low, int high) {
    return low == high ? std::to_string(low)
                       : std::to_string(low) + "-" + std::to_string(high);
  };
  const d88::SectorHeader& first = listing.sectors[0].header;
  write(label + format("C %d H %d, ", first.c, first.h) +
        plural(static_cast<long long>(listing.sectors.size()), "sector",
               "sectors") +
        ", R " + range(lowR, highR) + ", N " + range(lowN, highN) +
        (flagged ? ", flagged" : "") + (strays ? ", out of place" : "") + "\n");
  for (const ListedSector& listed : listing.sectors) {
    if (!listed.header.flagged()) continue;
    char what[96];
    d88::describeFlags(listed.header, what, sizeof what);
    write("    " + idWords(listed.header) + ": " + what + "\n");
  }
  words("    ", listing.problems);
}

std::string Listing::cellsOf(std::size_t track) const {
  return track < cells.size() && !cells[track].empty() ? cells[track]
                                                       : "(none)";
}

void Listing::mapRow(std::size_t first, std::size_t count, std::size_t width) {
  std::string row = format("  %3d", static_cast<int>(first));
  for (std::size_t track = first; track < first + count; ++track) {
    std::string cell = cellsOf(track);
    if (track + 1 < first + count) cell.resize(width, ' ');
    row += " " + cell;
  }
  write(row + "\n");
}

void Listing::endDisk(const DiskProblems& problems) {
  if (json) {
    Problems all = problems.own;
    all.insert(all.end(), problems.missing.begin(), problems.missing.end());
    write("],\"problems\":" + jsonText(jsonOf(all)) + "}");
    inDisk = false;
    return;
  }
  if (!map) return;
  // As many tracks to a row as fit in a terminal's 80 columns, both heads of
  // a cylinder together where two fit, each track padded to the widest.
  constexpr std::size_t kColumns = 80, kLabel = 5;
  std::size_t width = 0;
  for (std::size_t track = 0; track < cells.size(); ++track)
    width = std::max(width, cellsOf(track).size());
  std::size_t perRow =
      std::max<std::size_t>(1, (kColumns - kLabel) / (width + 1));
  if (perRow > 1) perRow -= perRow % 2;
  write(kMapLegend);
  for (std::size_t track = 0; track < cells.size(); track += perRow)
    mapRow(track, std::min(perRow, cells.size() - track), width);
}

void Listing::endImage(const Problems& problems) {
  if (json) {
    write("],\"problems\":" + jsonText(jsonOf(problems)) + "}\n");
    return;
  }
  write(problemCount == 0 ? "no problems\n"
                          : plural(problemCount, "problem", "problems") + "\n");
}

Json reasonJson(int reason) {
  return reason != 0 ? Json(std::strerror(reason)) : Json(nullptr);
}

// Closes what is open of the image's object, saying why it ends early.
void Listing::failed(const std::string& error, int reason) {
  if (!json) return;
  const Json why = {{"error", error}, {"reason", reasonJson(reason)}};
  write((inDisk ? "]}]," : "],") + jsonText(why).substr(1) + "\n");
}

void Listing::unlisted(std::FILE* out, const char* path,
                       const std::string& error, const Json& reason) {
  const Json line = {{"file", path}, {"error", error}, {"reason", reason}};
  writeText(out, (jsonText(line) + "\n").c_str());
}

// d88info's words for an image it could not list. A file that shrinks while
// it is read ends early without a system error.
std::string failureWords(const char* error, const char* path,
                         const Json& reason) {
  if (std::strcmp(error, "no disk") == 0)
    return std::string("no disk in ") + path;
  return std::string(error) + " " + path + ": " +
         (reason.is_string() ? reason.get<std::string>()
                             : std::string("the file ended early"));
}

// An image that cannot be listed: its line in JSON, and d88info's words.
bool refuse(const char* path, ListingForm form, std::FILE* out,
            const char* error, const Json& reason, std::string* problem) {
  if (form == ListingForm::json) Listing::unlisted(out, path, error, reason);
  *problem = failureWords(error, path, reason);
  return false;
}

bool refuse(const char* path, ListingForm form, std::FILE* out,
            const char* error, int reason, std::string* problem) {
  return refuse(path, form, out, error, reasonJson(reason), problem);
}

// Lists the selected disk; false when a read of the system failed on the way.
bool listDisk(D88Image& image, Listing& listing) {
  const DiskProblems problems = diskProblems(image);
  listing.disk(image, problems);
  auto missing = problems.missing.begin();
  for (int track = 0; track < image.getTableEntries(); ++track) {
    if (missing != problems.missing.end() && missing->json["track"] == track) {
      listing.missingTrack(*missing++);
      continue;
    }
    if (!image.hasTrack(track) || pastFileEnd(image, track)) continue;
    const TrackListing listed = listTrack(image, track);
    listing.track(image, listed);
    if (listed.walk.end == D88Image::WalkEnd::readError) return false;
  }
  listing.endDisk(problems);
  return true;
}

}  // namespace

bool listOpenImage(D88Image& image, const char* name, ListingForm form,
                   std::FILE* out, std::string* problem, bool map) {
  if (image.getDiskCount() == 0)
    return refuse(name, form, out,
                  image.getLastError() != 0 ? "cannot read" : "no disk",
                  image.getLastError(), problem);
  Listing listing(out, form, map);
  const Problems problems = imageProblems(image);
  listing.image(name, image, problems);
  for (int index = 0; index < image.getDiskCount(); ++index) {
    if (!image.selectDisk(index) || !listDisk(image, listing)) {
      listing.failed("cannot read", image.getLastError());
      *problem =
          failureWords("cannot read", name, reasonJson(image.getLastError()));
      return false;
    }
  }
  listing.endImage(problems);
  return true;
}

bool listImage(const char* path, ListingForm form, std::FILE* out,
               std::string* problem, bool map) {
  // The reader and its window are large: they live on the heap, not on a
  // stack that may be small (the page's).
  const auto image = std::make_unique<D88Image>();
  int error;
  switch (openImage(image.get(), path, &error)) {
    case ImageOpening::cannotOpen:
      return refuse(path, form, out, "cannot open", error, problem);
    case ImageOpening::cannotRead:
      return refuse(path, form, out, "cannot read", error, problem);
    case ImageOpening::tooLarge:
      return refuse(path, form, out, "cannot read", Json("larger than 256 MiB"),
                    problem);
    case ImageOpening::opened:
      break;
  }
  return listOpenImage(*image, path, form, out, problem, map);
}
