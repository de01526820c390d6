/*
 * Lists an image's disks, tracks and sectors as one JSON object or as text for people, streaming
 * the output while the disks are walked. listImage opens a path and hands over to listOpenImage,
 * which refuses an image without a usable disk and picks a Renderer; listIndexed then runs a
 * DiskWalk for one disk after another. The walk asks the diagnosis for facts and problems and
 * calls the renderer in a fixed order: image, then for a disk its disk call, its tracks and
 * endDisk, and at last endImage or failed. The renderers keep open brackets, comma counts and map
 * cells between these calls, so the order matters.
 */
#include "d88info/listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <vector>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88/diagnosis.h"
#include "d88/sector_flags.h"
#include "d88info/shift_jis.h"
#include "system/image_input.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

using Json = nlohmann::ordered_json;
using d88::Problem;
using d88::ProblemKind;
using Problems = std::vector<Problem>;

// A path that is not valid UTF-8 still lists: its bad bytes become U+FFFD.
std::string jsonText(const Json& value) {
  // The indent of -1 matters as much as the replacing: a line break inside an object would break
  // the one-line form.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON Lines: objects are opened by the library's own text less the closing
// brace, so that disks, tracks and sectors stream out as they are walked.
std::string openObject(const Json& members) {
  std::string text = jsonText(members);
  // {"index":0} becomes {"index":0 without its brace. Callers go on with a comma, so members must
  // not be empty, and they owe the closing brace.
  text.pop_back();
  return text;
}

#if defined(__GNUC__)
// The pattern is argument 1 and the values to check against it start at argument 2.
__attribute__((format(printf, 1, 2)))
#endif
std::string
format(const char* pattern, ...);

// printf's own interface, so that the compiler checks every format; texts
// of a line at most (a sector's JSON with its longest flags is under 256).
// NOLINTNEXTLINE(cert-dcl50-cpp)
std::string format(const char* pattern, ...) {
  // Text past 511 characters is cut, so texts of unknown length, such as paths and disk names, are
  // joined on by the callers instead of being passed through here.
  char text[512];
  va_list arguments;
  va_start(arguments, pattern);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  std::vsnprintf(text, sizeof text, pattern, arguments);
  va_end(arguments);
  return text;
}

// One takes the singular and other counts, zero included, the plural: "1 disk", "0 disks".
std::string plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Read as unsigned, so that bytes of 0x80 and above do not turn negative when they are widened for
// printing or conversion.
const unsigned char* nameBytes(const D88Image& image) {
  return reinterpret_cast<const unsigned char*>(image.getDiskName());
}

std::string diskName(const D88Image& image) {
  return shiftJisToUtf8(nameBytes(image), std::strlen(image.getDiskName()));
}

// Two digits for each byte up to the terminating zero, the same bytes that diskName converts. An
// empty name gives an empty string.
std::string nameHex(const D88Image& image) {
  std::string hex;
  for (const unsigned char* at = nameBytes(image); *at != 0; ++at)
    hex += format("%02x", *at);
  return hex;
}

// Null for a type without a name. Both users test for it: mediaWords falls back to the number, and
// the JSON writes null.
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

// Two values have words and others are shown as a number. The JSON form instead calls a nonzero
// value protected, so 0x20 reads "write protect 20" here and true there.
std::string protectionWords(int writeProtect) {
  if (writeProtect == 0x00) return "writable";
  if (writeProtect == 0x10) return "write-protected";
  return format("write protect %02x", writeProtect);
}

// The tracks come out in ascending order, which trackRanges relies on to find neighbours.
std::vector<int> tracksOf(const d88::TrackSet& set) {
  std::vector<int> tracks;
  for (int track = 0; track < d88::kTrackCount; ++track)
    if (set.has(track)) tracks.push_back(track);
  return tracks;
}

// Track numbers in words, consecutive ones as ranges: "30, 32-35".
std::string trackRanges(const std::vector<int>& tracks) {
  std::string words;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::size_t last = i;
    // Runs last to the end of the consecutive numbers. For 30, 32, 33, 34, 35 the first round
    // stops at once and gives "30"; the second starts at 32, ends at 35 and adds ", 32-35".
    while (last + 1 < tracks.size() && tracks[last + 1] == tracks[last] + 1)
      ++last;
    words += (words.empty() ? "" : ", ") + std::to_string(tracks[i]);
    if (last > i) words += "-" + std::to_string(tracks[last]);
    // Skips the numbers the range has covered; the loop's own increment then moves to the next
    // run.
    i = last;
  }
  return words;
}

std::string idWords(const d88::SectorId& id) {
  return format("C %d H %d R %d N %d", id.c, id.h, id.r, id.n);
}

// The first countsTold entries of counts are read, and two of them give text such as "8 and 9".
std::string countsWords(const Problem& p) {
  std::string said;
  for (int i = 0; i < p.countsTold; ++i)
    said += (said.empty() ? "" : " and ") + std::to_string(p.counts[i]);
  return said;
}

// %lld needs exactly a long long, while std::int64_t is a plain long on some platforms. asUnsigned
// does the same for %lu.
long long asLong(std::int64_t value) { return static_cast<long long>(value); }

// Taking the digest as a reference to an array keeps its length, so that sizeof gives the digest's
// size and not that of a pointer. The text needs two digits a byte and a terminator.
std::string hexOf(const unsigned char (&digest)[d88::Sha1::kDigestSize]) {
  char text[2 * d88::Sha1::kDigestSize + 1];
  d88::toHex(digest, sizeof digest, text);
  return text;
}

unsigned long asUnsigned(std::uint32_t value) {
  return static_cast<unsigned long>(value);
}

std::string sizePastFileEndWords(const Problem& p) {
  std::string words = format(
      "size field %lu runs past the end of the file, which holds "
      "%lld bytes of the disk: the image is truncated",
      asUnsigned(p.size), asLong(p.fileBytes));
  const std::vector<int> lost = tracksOf(p.tracks);
  // The tracks are added just when there are some, for example "; tracks 30, 32-35 lie past its
  // end".
  if (!lost.empty())
    words += std::string("; ") + (lost.size() == 1 ? "track " : "tracks ") +
             trackRanges(lost) + " lie past its end";
  return words;
}

std::string tracksPastSizeWords(const D88Image& image, const Problem& p) {
  std::string words = "track table entries past the disk's size:";
  // The first entry follows the colon after a space and later ones follow a comma.
  const char* separator = " ";
  for (int track : tracksOf(p.tracks)) {
    words += format("%strack %d (entry %lu)", separator, track,
                    asUnsigned(image.getTrackOffset(track)));
    separator = ", ";
  }
  return words;
}

// Each kind in words: one row for each.
std::string problemWords(const D88Image& image, const Problem& p) {
  // The image is needed for tracksPastSize alone, whose words quote the track table; the other
  // kinds have what they say in p.
  switch (p.kind) {
    case ProblemKind::moreDisks:
      return format("more disks follow the %d listed, from offset %lld",
                    d88::kMaxDisks, asLong(p.offset));
    case ProblemKind::trailingBytes:
      return plural(p.length, "byte", "bytes") +
             format(" at offset %lld hold no disk", asLong(p.offset));
    case ProblemKind::sizeBelowHeader:
      return format(
          "size field %lu is below one header's length; taken as %lld "
          "bytes, to the end of the file",
          asUnsigned(p.size), asLong(p.taken));
    case ProblemKind::sizePastFileEnd:
      return sizePastFileEndWords(p);
    case ProblemKind::tracksPastSize:
      return tracksPastSizeWords(image, p);
    case ProblemKind::unknownMedia:
      return format("media type %02x is none of 2D, 2DD, 2HD, 1D, 1DD",
                    p.mediaType);
    case ProblemKind::missingTrack:
      return format("track %3d: no track (entry %lu)", p.track,
                    asUnsigned(p.entry));
    case ProblemKind::missingRecord:
      // A run of one record is told as a single number, a longer one by its two ends.
      return p.first == p.last
                 ? format("missing record R %d", p.first)
                 : format("missing records R %d-%d", p.first, p.last);
    case ProblemKind::duplicateId:
      return "duplicate ID " + idWords(p.id) + ": " +
             plural(p.copies, "copy", "copies") + ", reads take the first";
    // Both kinds carry the same numbers and differ in one word: 128 bytes where 256 are nominal
    // reads "short data: R 3 holds 128 of 256 bytes".
    case ProblemKind::shortData:
    case ProblemKind::longData:
      return format("%s data: R %d holds %d of %d bytes",
                    p.kind == ProblemKind::shortData ? "short" : "long", p.id.r,
                    p.dataSize, p.nominal);
    case ProblemKind::countMismatch:
      return "sector count: the headers say " + countsWords(p) + ", " +
             std::to_string(p.found) + " found" +
             (p.byteSwapped ? " (stored byte-swapped)" : "");
    case ProblemKind::pastExtent:
      return format("headers run past the track's end, at offset %lld",
                    asLong(p.offset));
    case ProblemKind::truncated:
      return format("the file ends inside the track, at offset %lld",
                    asLong(p.offset));
    case ProblemKind::outOfPlace:
      return plural(p.sectors, "sector", "sectors") +
             " with another track's C and H";
  }
  return "";
}

Json tracksPastSizeJson(const D88Image& image, const Problem& p) {
  Json tracks = Json::array();
  for (int track : tracksOf(p.tracks))
    tracks.push_back(
        {{"track", track}, {"entry", image.getTrackOffset(track)}});
  return tracks;
}

Json countMismatchJson(const Problem& p) {
  // The two pointers limit the array to the counts that were told, as in countsWords.
  Json json = {{"counts", std::vector<int>(p.counts, p.counts + p.countsTold)},
               {"found", p.found}};
  // Present just when true; a reader must take its absence as false.
  if (p.byteSwapped) json["byte_swapped"] = true;
  return json;
}

// Each kind's members beside its "kind": one row for each.
Json problemMembers(const D88Image& image, const Problem& p) {
  switch (p.kind) {
    case ProblemKind::moreDisks:
    case ProblemKind::pastExtent:
    case ProblemKind::truncated:
      return {{"offset", p.offset}};
    case ProblemKind::trailingBytes:
      return {{"offset", p.offset}, {"length", p.length}};
    case ProblemKind::sizeBelowHeader:
      return {{"size", p.size}, {"taken", p.taken}};
    case ProblemKind::sizePastFileEnd:
      return {{"size", p.size},
              {"file_bytes", p.fileBytes},
              {"tracks", tracksOf(p.tracks)}};
    case ProblemKind::tracksPastSize:
      return {{"tracks", tracksPastSizeJson(image, p)}};
    case ProblemKind::unknownMedia:
      return {{"media_type", p.mediaType}};
    case ProblemKind::missingTrack:
      return {{"track", p.track}, {"entry", p.entry}};
    case ProblemKind::missingRecord:
      return {{"r", p.first}, {"last", p.last}};
    case ProblemKind::duplicateId:
      return {{"c", p.id.c},
              {"h", p.id.h},
              {"r", p.id.r},
              {"n", p.id.n},
              {"copies", p.copies}};
    case ProblemKind::shortData:
    case ProblemKind::longData:
      return {{"r", p.id.r},
              {"n", p.id.n},
              {"data_size", p.dataSize},
              {"nominal", p.nominal}};
    case ProblemKind::countMismatch:
      return countMismatchJson(p);
    case ProblemKind::outOfPlace:
      return {{"sectors", p.sectors}};
  }
  // An object and not null, because problemJson passes the result to update, which accepts
  // objects.
  return Json::object();
}

Json problemJson(const D88Image& image, const Problem& p) {
  // Set first so that "kind" leads the object, as ordered_json keeps the order of insertion.
  Json json = {{"kind", d88::kindName(p.kind)}};
  json.update(problemMembers(image, p));
  return json;
}

Json problemsJson(const D88Image& image, const Problems& problems) {
  Json array = Json::array();
  for (const Problem& problem : problems)
    array.push_back(problemJson(image, problem));
  return array;
}

// The words d88info prints for a flagged sector.
std::string flagWords(const d88::SectorHeader& header) {
  char what[96];
  d88::describeFlags(header, what, sizeof what);
  return what;
}

// Zero means that no system error is on record and becomes null, which failureWords later turns
// into "the file ended early".
Json reasonJson(int reason) {
  return reason != 0 ? Json(std::strerror(reason)) : Json(nullptr);
}

// What d88info writes as its walk goes, in one form or another.
class Renderer {
 public:
  explicit Renderer(std::FILE* out) : out(out) {}
  // Virtual because the renderer is owned and destroyed through a pointer to this base.
  virtual ~Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The file's digests are null when it could not be read to its end.
  virtual void image(const char* path, const D88Image& image,
                     const Problems& problems, const d88::Digests* file) = 0;
  // Each data digest in lower-case hexadecimal.
  virtual void disk(const D88Image& image, const Problems& own,
                    const std::string& dataSha1) = 0;
  // Stands alone, as sameTrack does: no beginTrack comes before it and no endTrack after it.
  virtual void missingTrack(const D88Image& image, const Problem& problem) = 0;
  // A track whose entry is that of an earlier one, which is not walked again.
  virtual void sameTrack(const D88Image& image, int track, int sameAs,
                         const std::string& dataSha1) = 0;
  // Opens a track. Its sectors follow, then trackFacts, the flagged sectors if wanted, the
  // problems and endTrack. When memory runs out within the track, endTrack is not called and
  // failed must deal with the open track.
  virtual void beginTrack(const D88Image& image, int track,
                          const std::string& dataSha1) = 0;
  virtual void sector(const d88::SectorHeader& header, std::int64_t offset,
                      d88::SectorLook look) = 0;
  // Comes after the track's last sector, and not at all when the examination failed.
  virtual void trackFacts(const d88::TrackFacts& facts) = 0;
  // Whether each flagged sector is to be handed to flaggedSector after the
  // track's facts.
  virtual bool listsFlaggedSectors() const { return false; }
  virtual void flaggedSector(const d88::SectorHeader&) {}
  virtual void trackProblem(const D88Image& image, const Problem& problem) = 0;
  virtual void endTrack() = 0;
  // False when memory ran out.
  virtual bool endDisk(D88Image& image, const Problems& problems) = 0;
  // Ends a complete listing; a listing that breaks off gets failed instead.
  virtual void endImage(const D88Image& image, const Problems& problems) = 0;
  // Ends what is open of the image, saying why.
  virtual void failed(const char* error, const Json& reason) = 0;

 protected:
  void write(const std::string& text) { writeText(out, text.c_str()); }

 private:
  std::FILE* out;
};

// One JSON object for the image, on one line, streamed as the walk goes.
class JsonRenderer : public Renderer {
 public:
  using Renderer::Renderer;

  void image(const char* path, const D88Image& image, const Problems&,
             const d88::Digests* file) override {
    // The calls below test file again because their arguments are evaluated before this lambda can
    // look at the pointer.
    const auto digest = [&](const char* value) {
      return file != nullptr ? Json(value) : Json(nullptr);
    };
    // Leaves the image's object and its "disks" array open, for endImage or failed to close. The
    // image's problems are left to endImage.
    write(openObject({{"file", path},
                      {"file_size", image.getFileSize()},
                      {"crc32", digest(file ? file->crc32 : "")},
                      {"sha1", digest(file ? file->sha1 : "")},
                      {"sha256", digest(file ? file->sha256 : "")}}) +
          ",\"disks\":[");
  }

  void disk(const D88Image& image, const Problems&,
            const std::string& dataSha1) override {
    const char* media = mediaName(image.getMediaType());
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
        {"table_entries", image.getTableEntries()},
        {"data_sha1", dataSha1}};
    // Leaves the disk's object and its "tracks" array open until endDisk. The count before this
    // disk decides the comma.
    write((disks++ > 0 ? "," : "") + openObject(disk) + ",\"tracks\":[");
    // Starts again with each disk; otherwise the first track of a second disk would follow a stray
    // comma.
    tracks = 0;
    inDisk = true;
  }

  // Nothing is lost here: the same problem is in the list that endDisk receives and writes.
  void missingTrack(const D88Image&, const Problem&) override {}

  void sameTrack(const D88Image& image, int track, int sameAs,
                 const std::string& dataSha1) override {
    // Opened and closed in one step with an empty "sectors" array, so inTrack stays false.
    write(openTrack(image, track, sameAs) + closeTrack(dataSha1));
  }

  void beginTrack(const D88Image& image, int track,
                  const std::string& dataSha1) override {
    write(openTrack(image, track, -1));
    // Held until endTrack, because the digest is written after the sectors and problems.
    trackSha1 = dataSha1;
    sectors = 0;
    trackProblems = 0;
    inTrack = true;
  }

  // Every member is a number or a word of the library's, which JSON takes
  // as it is: a sector is written without building it as a JSON value.
  void sector(const d88::SectorHeader& s, std::int64_t offset,
              d88::SectorLook look) override {
    // The quotes are part of this text, so that an unflagged sector can give a bare null in the
    // same place of the format.
    const std::string flags =
        s.flagged() ? "\"" + flagWords(s) + "\"" : std::string("null");
    write(
        format("%s{\"c\":%d,\"h\":%d,\"r\":%d,\"n\":%d,\"count\":%d,"
               "\"density\":%d,\"deleted\":%d,\"status\":%d,"
               "\"data_size\":%d,\"offset\":%lld,\"look\":\"%s\","
               "\"flags\":%s}",
               sectors++ > 0 ? "," : "", s.c, s.h, s.r, s.n, s.sectorCount,
               s.density, s.deletedMark, s.status, s.dataSize, asLong(offset),
               d88::lookName(look), flags.c_str()));
  }

  void trackFacts(const d88::TrackFacts&) override {}

  void trackProblem(const D88Image& image, const Problem& problem) override {
    // The first problem closes the "sectors" array and opens "problems"; later ones just add a
    // comma. No sector may follow a problem, as it would land in the wrong array. The "]" from
    // closeTrack fits either case, since one array is open at that point.
    write((trackProblems++ > 0 ? "," : "],\"problems\":[") +
          jsonText(problemJson(image, problem)));
  }

  void endTrack() override {
    write(closeTrack(trackSha1));
    inTrack = false;
  }

  bool endDisk(D88Image& image, const Problems& problems) override {
    // Closes the "tracks" array, adds the disk's problems, those of missing tracks included, and
    // closes the disk.
    write("],\"problems\":" + jsonText(problemsJson(image, problems)) + "}");
    inDisk = false;
    return true;
  }

  void endImage(const D88Image& image, const Problems& problems) override {
    write("],\"problems\":" + jsonText(problemsJson(image, problems)) + "}\n");
  }

  void failed(const char* error, const Json& reason) override {
    const Json why = {{"error", error}, {"reason", reason}};
    // Closes from the inside out: "]}" for an open track, "]}" for an open disk, then "]" for the
    // disks. Within a track this gives "]}]}]," and the error's members, whose own last brace
    // closes the image. The track's digest is left out.
    write(std::string(inTrack ? "]}" : "") + (inDisk ? "]}" : "") + "]," +
          jsonText(why).substr(1) + "\n");
  }

 private:
  std::string openTrack(const D88Image& image, int track, int sameAs) {
    Json entry = {{"track", track}, {"offset", image.getTrackOffset(track)}};
    // beginTrack passes -1 for a track that repeats no other, so the member is absent there. Track
    // 0 is a valid value.
    if (sameAs >= 0) entry["same_as"] = sameAs;
    return (tracks++ > 0 ? "," : "") + openObject(entry) + ",\"sectors\":[";
  }

  // A track's digest comes last, and only where it has sectors: that of an
  // empty track would be the same digest of nothing on every one.
  static std::string closeTrack(const std::string& dataSha1) {
    return dataSha1.empty() ? "]}" : "],\"data_sha1\":\"" + dataSha1 + "\"}";
  }

  std::string trackSha1;
  int disks = 0;
  int tracks = 0;
  long long sectors = 0;
  int trackProblems = 0;
  // These two tell failed which brackets are still open.
  bool inDisk = false;
  bool inTrack = false;
};

// The map's character for each look.
char mapCell(d88::SectorLook look) {
  // One character for a sector, which cellWidth counts on. The characters must agree with
  // kMapLegend.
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

constexpr char kMapLegend[] =
    "  map: . whole, d deleted, x bad status, s short data, 2 duplicate ID, "
    "o out of place\n";

// Compact text for people, with a map of each disk when asked.
class HumanRenderer : public Renderer {
 public:
  HumanRenderer(std::FILE* out, bool map) : Renderer(out), map(map) {}

  void image(const char* path, const D88Image& image, const Problems& problems,
             const d88::Digests* file) override {
    write(escapedForTerminal(path) + ": " +
          plural(image.getDiskCount(), "disk", "disks") +
          (file != nullptr
               ? std::string(", crc32 ") + file->crc32 + ", sha1 " + file->sha1
               : std::string()) +
          "\n");
    // The image's own problems come right under its heading, and words counts them for the total
    // in endImage.
    words(image, "  ", problems);
  }

  void disk(const D88Image& image, const Problems& own,
            const std::string& dataSha1) override {
    int present = 0;
    // Goes by hasTrack alone over the full range of track numbers, not by what the walk will list.
    for (int track = 0; track < d88::kTrackCount; ++track)
      present += image.hasTrack(track) ? 1 : 0;
    // The name is joined on between two format calls, so that a long name cannot be cut by
    // format's buffer.
    write(format("disk %d at offset %lld: \"", image.getSelectedDisk(),
                 asLong(image.getDiskOffset())) +
          escapedForTerminal(diskName(image)) + "\", " +
          mediaWords(image.getMediaType()) + ", " +
          protectionWords(image.getWriteProtect()) + ", " +
          format("%lu bytes, ", asUnsigned(image.getDiskSize())) +
          plural(present, "track", "tracks") +
          (image.getTableEntries() == d88::kShortTrackCount
               ? ", track table of 160 entries"
               : "") +
          ", data sha1 " + dataSha1 + "\n");
    words(image, "  ", own);
    // Cleared for each disk, or tracks of the disk before would show up in this one's map.
    std::fill(std::begin(cells), std::end(cells), Cell{});
    mapTracks = 0;
  }

  void missingTrack(const D88Image& image, const Problem& problem) override {
    // The braces make a list of one, so that this problem is written and counted in the same way
    // as the others.
    words(image, "  ", {problem});
  }

  void sameTrack(const D88Image&, int track, int sameAs,
                 const std::string&) override {
    write(format("  track %3d: same as track %d\n", track, sameAs));
    // The number here is the track it repeats, which the map shows as "(= 12)".
    noteCell(track, {Cell::same, sameAs, {}});
  }

  // Nothing to write yet: the track's line needs counts and ranges that are not known until
  // trackFacts.
  void beginTrack(const D88Image&, int, const std::string&) override {}

  void sector(const d88::SectorHeader&, std::int64_t,
              d88::SectorLook) override {}

  void trackFacts(const d88::TrackFacts& facts) override {
    const std::string label = format("  track %3d: ", facts.track);
    const int sectors = facts.walk.visited;
    // The cell keeps a copy of the facts, because the map is drawn after the walk has moved on to
    // other tracks. It is noted before the early return, so that a track without sectors shows as
    // "(empty)".
    noteCell(facts.track,
             {sectors == 0 ? Cell::empty : Cell::sectors, sectors, facts});
    if (sectors == 0) {
      write(label + "no sectors\n");
      return;
    }
    // Equal bounds give one number, such as "N 1", and others a range, such as "R 1-16".
    const auto range = [](int low, int high) {
      return low == high ? std::to_string(low)
                         : std::to_string(low) + "-" + std::to_string(high);
    };
    write(label + format("C %d H %d, ", facts.first.c, facts.first.h) +
          plural(sectors, "sector", "sectors") + ", R " +
          range(facts.lowR, facts.highR) + ", N " +
          range(facts.lowN, facts.highN) +
          (facts.flagged > 0 ? ", flagged" : "") +
          (facts.strays > 0 ? ", out of place" : "") + "\n");
  }

  bool listsFlaggedSectors() const override { return true; }

  void flaggedSector(const d88::SectorHeader& header) override {
    write("    " + idWords(header.id()) + ": " + flagWords(header) + "\n");
  }

  void trackProblem(const D88Image& image, const Problem& problem) override {
    words(image, "    ", {problem});
  }

  void endTrack() override {}

  // The problems passed here were written and counted as the disk was walked; handling them again
  // would double the total. Without a map there is nothing that can fail.
  bool endDisk(D88Image& image, const Problems&) override {
    return !map || drawMap(image);
  }

  void endImage(const D88Image&, const Problems&) override {
    // The total covers the problems of the image, its disks and their tracks. The list passed in
    // is not used, since image has already told it.
    write(problemCount == 0
              ? "no problems\n"
              : plural(problemCount, "problem", "problems") + "\n");
  }

  // The text form adds nothing to its output; the caller gets the words through problem.
  void failed(const char*, const Json&) override {}

 private:
  // What the map shows of a track: its sectors, the track it is the same
  // as, "(empty)", or "(none)" for a track that is not listed.
  struct Cell {
    // A track that is not noted keeps this default and is drawn as "(none)" when a later track
    // makes the map reach it.
    enum Kind { none, sectors, same, empty } kind = none;
    int number = 0;           // the sectors, or the track it is the same as
    d88::TrackFacts facts{};  // of a track of sectors
  };

  void words(const D88Image& image, const char* indent,
             const Problems& problems) {
    // The one place where problems are counted, so a problem must pass through here once and no
    // more.
    problemCount += static_cast<long long>(problems.size());
    for (const Problem& problem : problems)
      write(indent + problemWords(image, problem) + "\n");
  }

  void noteCell(int track, const Cell& cell) {
    cells[track] = cell;
    // Noting track 39 makes this at least 40. Tracks after the last noted one are left off the
    // map.
    mapTracks = std::max(mapTracks, track + 1);
  }

  static std::string cellText(const Cell& cell) {
    switch (cell.kind) {
      case Cell::sectors:
        // Empty because drawCell draws these cells sector by sector.
        return "";
      case Cell::same:
        return format("(= %d)", cell.number);
      case Cell::empty:
        return "(empty)";
      case Cell::none:
        break;
    }
    return "(none)";
  }

  // A track of sectors takes one column a sector, and another cell the length of its text: 6 for
  // "(= 12)".
  static std::size_t cellWidth(const Cell& cell) {
    return cell.kind == Cell::sectors ? static_cast<std::size_t>(cell.number)
                                      : cellText(cell).size();
  }

  bool drawMap(D88Image& image);
  // False from these passes up to endDisk when a track's looks could not be asked again.
  bool drawRow(D88Image& image, int first, int count, std::size_t width);
  bool drawCell(D88Image& image, int track);

  bool map;
  long long problemCount = 0;
  Cell cells[d88::kTrackCount];
  int mapTracks = 0;  // one past the last track the map shows
  // The looks of the sectors the map draws, asked again track by track, so
  // that no track's looks are held.
  d88::TrackDiagnosis looks;
  std::string pending;  // the map's text not yet written
};

// As many tracks to a row as fit in a terminal's 80 columns, both heads of
// a cylinder together where two fit, each track padded to the widest.
bool HumanRenderer::drawMap(D88Image& image) {
  // The label's five columns are the two spaces and three digits that drawRow writes first.
  constexpr std::size_t kColumns = 80, kLabel = 5;
  std::size_t width = 0;
  for (int track = 0; track < mapTracks; ++track)
    width = std::max(width, cellWidth(cells[track]));
  // A cell takes its width and one space: a width of 20 gives 75 / 21 = 3 tracks, made 2 below. A
  // width of 80 gives 0, and the lower bound of 1 keeps the loop's step from being zero.
  std::size_t perRow =
      std::max<std::size_t>(1, (kColumns - kLabel) / (width + 1));
  // An odd number above one is lowered to the even number below it, which keeps pairs of tracks in
  // one row.
  if (perRow > 1) perRow -= perRow % 2;
  write(kMapLegend);
  const auto step = static_cast<int>(perRow);
  // The last row may be short, so its count is limited to the tracks that remain.
  for (int track = 0; track < mapTracks; track += step)
    if (!drawRow(image, track, std::min(step, mapTracks - track), width))
      return false;
  return true;
}

bool HumanRenderer::drawRow(D88Image& image, int first, int count,
                            std::size_t width) {
  pending = format("  %3d", first);
  for (int track = first; track < first + count; ++track) {
    pending += ' ';
    if (!drawCell(image, track)) return false;
    // Padding goes between cells and not after the last, so rows have no trailing blanks. It is
    // reckoned from the cell and not from pending, which drawCell may have emptied meanwhile. The
    // subtraction cannot wrap, as width is the widest cell's.
    if (track + 1 < first + count)
      pending.append(width - cellWidth(cells[track]), ' ');
  }
  write(pending + "\n");
  pending.clear();
  return true;
}

bool HumanRenderer::drawCell(D88Image& image, int track) {
  if (cells[track].kind != Cell::sectors) {
    pending += cellText(cells[track]);
    return true;
  }
  // A track with very many sectors is written in pieces of about this size, so that pending stays
  // small.
  constexpr std::size_t kFlushAt = 4096;
  // A lambda without captures can serve as a plain function pointer, so the renderer travels in
  // the context.
  auto onSector = [](void* context, const d88::SectorHeader&, std::int64_t,
                     d88::SectorLook look) {
    auto* self = static_cast<HumanRenderer*>(context);
    self->pending += mapCell(look);
    if (self->pending.size() >= kFlushAt) {
      self->write(self->pending);
      self->pending.clear();
    }
  };
  return looks.looks(image, cells[track].facts, onSector, this);
}

// The image's, a disk's or a track's problems, gathered.
void gather(void* context, const Problem& problem) {
  // The context must point to a Problems list; the problem is copied into it.
  static_cast<Problems*>(context)->push_back(problem);
}

// Why a listing ended early.
struct ListingFailure {
  // Null stands for no failure, which is how listIndexed tells a complete listing from a broken
  // one.
  const char* error;
  Json reason;
};

ListingFailure outOfMemory() { return {"cannot list", "out of memory"}; }

// d88info's walk of one disk: the diagnosis asked track by track, each
// answer handed to the renderer as it comes.
class DiskWalk {
 public:
  // Both are kept as references and must outlive the walk. The disk to list must already be
  // selected in the image.
  DiskWalk(D88Image& image, Renderer& renderer)
      : image(image), renderer(renderer) {}

  // False, with the failure, when the disk could not be listed whole.
  bool list(ListingFailure* failure);

 private:
  bool listTrack(int track, ListingFailure* failure);
  // The track's data digest in hexadecimal; empty for a track without
  // sectors.
  std::string trackDigest(int track) const {
    // Reads what list has put into digests, so it has no use before digestDisk has run.
    return digests.sectors[track] > 0 ? hexOf(digests.tracks[track])
                                      : std::string();
  }
  void listFlaggedSectors(int track);

  D88Image& image;
  Renderer& renderer;
  d88::TrackDiagnosis diagnosis;
  d88::DiskDigests digests{};
};

bool DiskWalk::list(ListingFailure* failure) {
  Problems problems;
  // Problems and digests are worked out before anything is written, because the disk's heading
  // shows both.
  d88::diagnoseDisk(image, gather, &problems);
  d88::digestDisk(image, &digests);
  // Splits the list at the first missing track: what stands before it goes under the disk's
  // heading, and the rest is told in its place among the tracks. This counts on missing tracks
  // being reported last.
  const auto missing = std::find_if(
      problems.begin(), problems.end(), [](const Problem& problem) {
        return problem.kind == ProblemKind::missingTrack;
      });
  renderer.disk(image, Problems(problems.begin(), missing),
                hexOf(digests.disk));
  auto nextMissing = missing;
  for (int track = 0; track < image.getTableEntries(); ++track) {
    // One pass over both lists, which needs the missing tracks in ascending order. With 5 and 9
    // missing, track 5 matches and moves the iterator on to 9.
    if (nextMissing != problems.end() && nextMissing->track == track) {
      renderer.missingTrack(image, *nextMissing++);
      continue;
    }
    // A track that is absent, or that starts beyond the file's data, gets no entry in the listing.
    if (!image.hasTrack(track) || d88::liesPastFileEnd(image, track)) continue;
    if (!listTrack(track, failure)) return false;
  }
  // The whole list goes here, missing tracks included, since the JSON form writes a disk's
  // problems at its end.
  if (renderer.endDisk(image, problems)) return true;
  *failure = outOfMemory();
  return false;
}

bool DiskWalk::listTrack(int track, ListingFailure* failure) {
  // Negative when no earlier track has the same entry.
  const int sameAs = d88::firstWithEntry(image, track);
  if (sameAs >= 0) {
    renderer.sameTrack(image, track, sameAs, trackDigest(track));
    return true;
  }
  renderer.beginTrack(image, track, trackDigest(track));
  auto onSector = [](void* context, const d88::SectorHeader& header,
                     std::int64_t offset, d88::SectorLook look) {
    static_cast<Renderer*>(context)->sector(header, offset, look);
  };
  // The sectors reach the renderer while the examination runs, so they are already written when it
  // turns out to have failed.
  const bool examined = diagnosis.examine(image, track, onSector, &renderer);
  const d88::TrackFacts& facts = diagnosis.facts();
  if (examined) {
    renderer.trackFacts(facts);
    if (facts.flagged > 0 && renderer.listsFlaggedSectors())
      listFlaggedSectors(track);
  }
  // The callback takes a single pointer but needs the renderer and the image, so both are bundled
  // here.
  struct Context {
    Renderer& renderer;
    const D88Image& image;
  } context{renderer, image};
  auto onProblem = [](void* to, const Problem& problem) {
    auto* c = static_cast<Context*>(to);
    c->renderer.trackProblem(c->image, problem);
  };
  // When the examination failed, the problems are not asked for. The track is left open here, and
  // the JSON form closes it in failed.
  if (!examined || !diagnosis.problems(image, onProblem, &context)) {
    *failure = outOfMemory();
    return false;
  }
  renderer.endTrack();
  // A read error is looked at after endTrack, so that the sectors read and the problems found are
  // still listed as a closed track before the listing stops.
  if (facts.walk.end != D88Image::WalkEnd::readError) return true;
  *failure = {"cannot read", reasonJson(image.getLastError())};
  return false;
}

void DiskWalk::listFlaggedSectors(int track) {
  struct Context {
    Renderer& renderer;
    // Keeps this second pass within the sectors of the first: with 16 walked, the callback returns
    // false at the sixteenth and the visit ends.
    int left;  // the sectors the diagnosis walked
  } context{renderer, diagnosis.facts().walk.visited};
  image.visitSectorHeaders(
      track,
      [](void* to, const d88::SectorHeader& header, std::int64_t) {
        auto* c = static_cast<Context*>(to);
        if (header.flagged()) c->renderer.flaggedSector(header);
        return --c->left > 0;
      },
      &context);
}

// d88info's words for an image it could not list. A file that shrinks while
// it is read ends early without a system error.
std::string failureWords(const char* error, const char* path,
                         const Json& reason) {
  // This failure has no further reason to tell, so the one passed in is ignored.
  if (std::strcmp(error, "no disk") == 0)
    return "no disk in " + escapedForTerminal(path);
  // The reason must be a string here, as get throws on a null; listOpenImage passes the foreign
  // format's name.
  if (std::strcmp(error, "not a D88 image") == 0)
    return "cannot read " + escapedForTerminal(path) + ": not a D88 image (" +
           reason.get<std::string>() + ")";
  return std::string(error) + " " + escapedForTerminal(path) + ": " +
         (reason.is_string() ? reason.get<std::string>()
                             : std::string("the file ended early"));
}

// An image that cannot be listed: its line in JSON, and d88info's words.
bool refuse(const char* path, ListingForm form, std::FILE* out,
            const char* error, const Json& reason, std::string* problem) {
  // For images refused before a renderer has written anything: the line is complete in itself,
  // whereas failed has to finish one already begun.
  if (form == ListingForm::json) {
    const Json line = {{"file", path}, {"error", error}, {"reason", reason}};
    writeText(out, (jsonText(line) + "\n").c_str());
  }
  *problem = failureWords(error, path, reason);
  // The constant result lets callers refuse and return in one statement.
  return false;
}

std::unique_ptr<Renderer> rendererFor(ListingForm form, std::FILE* out,
                                      bool map) {
  // The map has no JSON form, so the option is dropped here.
  if (form == ListingForm::json) return std::make_unique<JsonRenderer>(out);
  return std::make_unique<HumanRenderer>(out, map);
}

bool listIndexed(D88Image& image, const char* name, Renderer& renderer,
                 bool fileDigests, std::string* problem) {
  // Kept for the whole walk, because the JSON form writes the image's problems after its last
  // disk.
  Problems problems;
  d88::diagnoseImage(image, gather, &problems);
  d88::Digests file;
  // The file is digested just when asked. If that fails, the listing still goes on, with null
  // digests in JSON and none in the text.
  const bool digested = fileDigests && d88::digestImage(image, &file);
  renderer.image(name, image, problems, digested ? &file : nullptr);
  ListingFailure failure{};
  for (int index = 0; index < image.getDiskCount(); ++index) {
    // The first failure stops the loop, and the disks after it are not listed.
    if (!image.selectDisk(index)) {
      failure = {"cannot read", reasonJson(image.getLastError())};
      break;
    }
    // A new walk for each disk starts with empty digests and a fresh diagnosis.
    if (!DiskWalk(image, renderer).list(&failure)) break;
  }
  if (failure.error == nullptr) {
    renderer.endImage(image, problems);
    return true;
  }
  renderer.failed(failure.error, failure.reason);
  *problem = failureWords(failure.error, name, failure.reason);
  return false;
}

}  // namespace

bool listOpenImage(D88Image& image, const char* name, ListingForm form,
                   std::FILE* out, std::string* problem,
                   const ListingOptions& options) {
  // Comes before the disk count, so that a file of another format is refused by its name.
  if (image.getForeignFormat() != nullptr)
    return refuse(name, form, out, "not a D88 image", image.getForeignFormat(),
                  problem);
  // The last error separates a file that could not be read from one that simply holds no disk,
  // whose reason is then null.
  if (image.getDiskCount() == 0)
    return refuse(name, form, out,
                  image.getLastError() != 0 ? "cannot read" : "no disk",
                  reasonJson(image.getLastError()), problem);
  // Declared outside the try block so that the handler can still reach it and close the output it
  // began.
  std::unique_ptr<Renderer> renderer;
  try {
    renderer = rendererFor(form, out, options.map);
    return listIndexed(image, name, *renderer, options.fileDigests, problem);
  } catch (const std::bad_alloc&) {
    const ListingFailure failure = outOfMemory();
    // Null when memory ran out while the renderer itself was being made; then there is no output
    // to close.
    if (renderer != nullptr) renderer->failed(failure.error, failure.reason);
    *problem = failureWords(failure.error, name, failure.reason);
    return false;
  }
}

bool listImage(const char* path, ListingForm form, std::FILE* out,
               std::string* problem, const ListingOptions& options) {
  try {
    // The reader and its window are large: they live on the heap, not on a
    // stack that may be small (the page's).
    const auto image = std::make_unique<D88Image>();
    int error;
    switch (openImage(image.get(), path, &error)) {
      case ImageOpening::cannotOpen:
        return refuse(path, form, out, "cannot open", reasonJson(error),
                      problem);
      case ImageOpening::cannotRead:
        return refuse(path, form, out, "cannot read", reasonJson(error),
                      problem);
      case ImageOpening::tooLarge:
        // This refusal has no system error behind it, so the reason is given in words.
        return refuse(path, form, out, "cannot read",
                      Json("larger than 256 MiB"), problem);
      case ImageOpening::opened:
        break;
    }
    // The image is lent for the call and freed when this function returns.
    return listOpenImage(*image, path, form, out, problem, options);
  } catch (const std::bad_alloc&) {
    // Memory can run out while the reader is made or the file opened. No listing has begun then,
    // so a complete refusal line is written.
    const ListingFailure failure = outOfMemory();
    return refuse(path, form, out, failure.error, failure.reason, problem);
  }
}
