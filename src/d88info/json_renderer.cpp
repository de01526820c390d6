// d88info's listing as JSON: one object for the image, on one line,
// streamed as the walk goes.
#include <cstring>

#include "d88/sector_flags.h"
#include "d88info/renderer.h"

namespace listing {
namespace {

using d88::Problem;
using d88::ProblemKind;

// JSON Lines: objects are opened by the library's own text less the closing
// brace, so that disks, tracks and sectors stream out as they are walked.
std::string openObject(const Json& members) {
  // The caller must add the closing brace itself. The members must not be empty, as what follows
  // starts with a comma: {"track":3 and then ,"sectors":[
  std::string text = jsonText(members);
  text.pop_back();
  return text;
}

Json tracksPastSizeJson(const D88Image& image, const Problem& p) {
  Json tracks = Json::array();
  // The problem holds only which tracks are concerned; each one's table entry is asked of the
  // image here.
  for (int track : tracksOf(p.tracks))
    tracks.push_back(
        {{"track", track}, {"entry", image.getTrackOffset(track)}});
  return tracks;
}

Json countMismatchJson(const Problem& p) {
  // Only the first `countsTold` elements of the array are filled in for this problem, so no more
  // than those are copied.
  Json json = {{"counts", std::vector<int>(p.counts, p.counts + p.countsTold)},
               {"found", p.found}};
  // Present only when true; a reader must take its absence as false.
  if (p.byteSwapped) json["byte_swapped"] = true;
  return json;
}

// Each kind's members beside its "kind": one row for each.
Json problemMembers(const D88Image& image, const Problem& p) {
  // The result is merged into the object that problemJson starts with "kind", so no row may use
  // that name itself. A kind with nothing to add returns an empty object, because update does not
  // accept null.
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
    case ProblemKind::unformatted:
      return Json::object();
    case ProblemKind::blank:
      return {{"filler", p.filler}};
    case ProblemKind::mediaMismatch:
      return {{"media_type", p.mediaType},
              {"track", p.track},
              {"track_bytes", p.trackBytes}};
    case ProblemKind::missingRecord:
      return {{"r", p.first}, {"last", p.last}};
    case ProblemKind::duplicateId:
      return {{"c", p.id.c},
              {"h", p.id.h},
              {"r", p.id.r},
              {"n", p.id.n},
              {"copies", p.copies}};
    case ProblemKind::idsNotTracked:
      return {{"ids", p.ids}};
    // Both kinds carry the same members; "kind" tells which of them it is.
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
  return Json::object();
}

// The variant case leaves the switch for the return below it, so that every path returns a name
// while the switch still lists each value.
const char* byName(MatchBy by) {
  switch (by) {
    case MatchBy::sha1:
      return "sha1";
    case MatchBy::crc32:
      return "crc32";
    case MatchBy::variant:
      break;
  }
  return "variant";
}

const char* changeName(Change change) {
  switch (change) {
    case Change::writeProtect:
      return "write-protect";
    case Change::mediaType:
      return "media-type";
    case Change::trailingBytes:
      break;
  }
  return "trailing-bytes";
}

Json sameDataJson(const std::vector<SameData>& same) {
  Json array = Json::array();
  for (const SameData& data : same) {
    const KnownDisk& known = *data.disk;
    // "differs" is null when the known disk has no container to compare with, which is not the
    // same as an empty array: that one says nothing differs.
    array.push_back({{"known", known.known},
                     {"file", known.file},
                     {"disk", known.disk},
                     {"differs", known.container ? Json(partNames(data.differs))
                                                 : Json(nullptr)}});
  }
  return array;
}

Json matchesJson(const std::vector<DatMatch>& matches) {
  Json array = Json::array();
  for (const DatMatch& match : matches) {
    Json entry = {{"dat", match.dat->path},
                  {"set", textOf(match.rom->set)},
                  {"rom", textOf(match.rom->name)},
                  {"by", byName(match.by)},
                  {"status", match.rom->badDump ? "baddump" : "good"}};
    // "except" appears only for variants; a match by digest is the file as it stands and has no
    // exceptions.
    if (match.by == MatchBy::variant) {
      Json except = Json::array();
      for (const Difference& difference : match.except)
        except.push_back({{"what", changeName(difference.what)},
                          {"there", difference.there}});
      entry["except"] = except;
    }
    array.push_back(entry);
  }
  return array;
}

Json problemJson(const D88Image& image, const Problem& p) {
  // "kind" is set first so that it leads the object, with the kind's own members behind it.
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

// One JSON object for the image, on one line, streamed as the walk goes.
class JsonRenderer : public Renderer {
 public:
  using Renderer::Renderer;

  void image(const char* path, const D88Image& image, const Problems&,
             const d88::Digests* file, const DatCheck* check) override {
    // Without digests the three members are still written, as null, so the object keeps its shape.
    // The empty strings passed below only keep a null `file` from being read.
    const auto digest = [&](const char* value) {
      return file != nullptr ? Json(value) : Json(nullptr);
    };
    Json members = {{"file", path},
                    {"file_size", image.getFileSize()},
                    {"crc32", digest(file ? file->crc32 : "")},
                    {"sha1", digest(file ? file->sha1 : "")},
                    {"sha256", digest(file ? file->sha256 : "")}};
    // No "matches" member means that no DATs were checked; an empty array means that none of them
    // knew the image.
    if (check != nullptr) members["matches"] = matchesJson(check->matches);
    // Leaves the object and its "disks" array open. The disks are written into it one by one until
    // endImage or failed closes both.
    write(openObject(members) + ",\"disks\":[");
  }

  void disk(const D88Image& image, const Problems&, const std::string& dataSha1,
            const std::vector<SameData>* same) override {
    // Null for a media byte without a name; "media_type" still gives the number.
    const char* media = d88::mediaName(image.getMediaType());
    Json disk = {{"index", image.getSelectedDisk()},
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
    // As with the matches: absent when nothing was looked up, an empty array when nothing was
    // found.
    if (same != nullptr) disk["same_data"] = sameDataJson(*same);
    write((disks++ > 0 ? "," : "") + openObject(disk) + ",\"tracks\":[");
    // Starts again for each disk, so that its first track gets no comma.
    tracks = 0;
    inDisk = true;
  }

  // A missing track gets no entry among the tracks. Where a list of problems holds it,
  // problemMembers gives its track and table entry.
  void missingTrack(const D88Image&, const Problem&) override {}

  void sameTrack(const D88Image& image, int track, int sameAs,
                 const std::string& dataSha1) override {
    // Opened and closed in one write, with an empty "sectors" array and "same_as" pointing to the
    // track that has them; `inTrack` therefore stays false.
    write(openTrack(image, track, sameAs) + closeTrack(dataSha1));
  }

  void beginTrack(const D88Image& image, int track,
                  const std::string& dataSha1) override {
    // -1 stands for a track that repeats no other and leaves "same_as" out.
    write(openTrack(image, track, -1));
    // Kept until endTrack, because the digest is written after the sectors and problems.
    trackSha1 = dataSha1;
    sectors = 0;
    trackProblems = 0;
    inTrack = true;
  }

  // Every member is a number or a word of the library's, which JSON takes
  // as it is: a sector is written without building it as a JSON value.
  void sector(const d88::SectorHeader& s, std::int64_t offset,
              d88::SectorLook look) override {
    // The quotes are part of the value, because the format below puts it in bare: "flags" is
    // either a quoted string or null.
    const std::string flags =
        s.flagged() ? "\"" + flagWords(s) + "\"" : std::string("null");
    // The comma goes before every sector but the first, so the array is valid wherever it ends.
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
    // The first problem ends the "sectors" array and opens "problems"; later ones add only a
    // comma. All sectors of the track must therefore be written before its first problem. A track
    // without problems has no such member.
    write((trackProblems++ > 0 ? "," : "],\"problems\":[") +
          jsonText(problemJson(image, problem)));
  }

  void endTrack() override {
    write(closeTrack(trackSha1));
    inTrack = false;
  }

  bool endDisk(D88Image& image, const Problems& problems) override {
    // The first bracket ends the disk's "tracks". Unlike a track's, this list is written even when
    // it is empty.
    write("],\"problems\":" + jsonText(problemsJson(image, problems)) + "}");
    // From here on failed must not close the disk again.
    inDisk = false;
    return true;
  }

  void endImage(const D88Image& image, const Problems& problems) override {
    // Ends "disks" and the object; the newline makes the image one complete line.
    write("],\"problems\":" + jsonText(problemsJson(image, problems)) + "}\n");
  }

  void failed(const char* error, const Json& reason) override {
    const Json why = {{"error", error}, {"reason", reason}};
    // Closes whatever is open, from the inside out, so that a listing cut short is still valid
    // JSON. Inside a track this writes ]}]}], and then the error's members: the track's array and
    // object, the disk's, and last the "disks" array. Between two disks only the last bracket is
    // needed.
    write(std::string(inTrack ? "]}" : "") + (inDisk ? "]}" : "") + "]," +
          jsonText(why).substr(1) + "\n");
  }

 private:
  std::string openTrack(const D88Image& image, int track, int sameAs) {
    Json entry = {{"track", track}, {"offset", image.getTrackOffset(track)}};
    // Zero is a real track number, so only a negative value means none.
    if (sameAs >= 0) entry["same_as"] = sameAs;
    return (tracks++ > 0 ? "," : "") + openObject(entry) + ",\"sectors\":[";
  }

  // A track's digest comes last, and only where it has sectors: that of an
  // empty track would be the same digest of nothing on every one.
  static std::string closeTrack(const std::string& dataSha1) {
    // The first bracket closes whichever array is open, "sectors" or, after a trackProblem,
    // "problems".
    return dataSha1.empty() ? "]}" : "],\"data_sha1\":\"" + dataSha1 + "\"}";
  }

  std::string trackSha1;
  int disks = 0;
  int tracks = 0;
  long long sectors = 0;
  // Problems written for the current track; zero means that its "sectors" array is still the open
  // one.
  int trackProblems = 0;
  // This and `inTrack` tell failed how many levels are open, so they must change together with the
  // text that opens or closes a level.
  bool inDisk = false;
  bool inTrack = false;
};

}  // namespace

std::unique_ptr<Renderer> makeJsonRenderer(ListingOutput& out) {
  return std::make_unique<JsonRenderer>(out);
}

}  // namespace listing
