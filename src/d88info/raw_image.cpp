/*
 * Flattens one disk of an image into a plain file of equal tracks and equal sectors, without
 * headers. writeRawImage gathers each track's headers through place, has sharedGeometry settle one
 * layout, then lets laySector copy each sector into a buffer while RawReport prints and counts
 * what was not whole. The file is written only once the whole buffer is laid out, so an unreadable
 * image or a disk of mixed layouts leaves the output untouched.
 */
#include "d88info/raw_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "d88info/open_disk.h"
#include "d88info/renderer.h"
#include "system/replacement.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

using listing::format;

// The largest raw image, as large as the largest stream read whole.
constexpr std::int64_t kLargestRawImage = kLargestStream;

struct Placed {
  d88::SectorHeader header;
  std::int64_t offset;
};

// A track as the raw image takes it: the first sector of each R, and the
// sizes its sectors have.
struct RawTrack {
  std::map<int, Placed> byRecord;
  // Distinct codes in the order met, so the first one is the track's size when there is just one.
  std::vector<int> sizeCodes;
  int highestR = 0;
};

// Called back by visitSectorHeaders for a track's sectors; context must point to that track's
// RawTrack.
bool place(void* context, const d88::SectorHeader& header,
           std::int64_t offset) {
  auto& track = *static_cast<RawTrack*>(context);
  // emplace keeps the entry already there, so of R 1, 2, 2, 3 the first 2 is used. The second
  // one's size is still noted below, and a different size there makes sharedGeometry refuse the
  // track.
  track.byRecord.emplace(header.r, Placed{header, offset});
  if (std::find(track.sizeCodes.begin(), track.sizeCodes.end(), header.n) ==
      track.sizeCodes.end())
    track.sizeCodes.push_back(header.n);
  track.highestR = std::max(track.highestR, header.r);
  return true;
}

struct Geometry {
  int sectors;
  int sizeCode;
  // Orders by sectors, then size code, as a map key needs. The order also settles ties in
  // sharedGeometry.
  bool operator<(const Geometry& other) const {
    return sectors != other.sectors ? sectors < other.sectors
                                    : sizeCode < other.sizeCode;
  }
};

int sectorBytes(const Geometry& g) {
  return d88::nominalSectorLength(g.sizeCode);
}

// The full form reads "9 sectors of 512 bytes"; the short one, "16 of 256", follows a full one in
// the same sentence.
std::string geometryWords(const Geometry& g, bool full) {
  return format(full ? "%d sectors of %d bytes" : "%d of %d", g.sectors,
                sectorBytes(g));
}

// One geometry that every track holding sectors shares; otherwise the
// words that say how they differ.
bool sharedGeometry(const std::vector<RawTrack>& tracks, Geometry* shared,
                    std::string* why) {
  // Tracks are grouped by highest R and size code, not by how many sectors they hold: a track with
  // R 1, 2 and 9 counts as 9 sectors, and R 3 to 8 are filled later.
  std::map<Geometry, std::vector<int>> byGeometry;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const RawTrack& track = tracks[t];
    if (track.byRecord.empty()) continue;
    const int n = track.sizeCodes[0];
    if (track.sizeCodes.size() > 1 || n > d88::kLargestSizeCode) {
      *why = format(track.sizeCodes.size() > 1
                        ? "track %d holds sectors of more than one size"
                        : "track %d holds sectors of size code %d, which has "
                          "no length",
                    static_cast<int>(t), n);
      return false;
    }
    byGeometry[{track.highestR, n}].push_back(static_cast<int>(t));
  }
  // Must come before the search below, which dereferences the first entry.
  if (byGeometry.empty()) {
    *why = "the disk holds no sectors";
    return false;
  }
  // The geometry with the most tracks wins. Only a strictly larger group replaces the current one,
  // so on a tie the one with fewer sectors is kept, then the one with the smaller size code.
  auto most = byGeometry.begin();
  for (auto g = byGeometry.begin(); g != byGeometry.end(); ++g)
    if (g->second.size() > most->second.size()) most = g;
  *shared = most->first;
  // A track of that size that ends early has lost its last sectors: they
  // are filled as any missing one is. One of more sectors, or of another
  // size, is another geometry.
  for (const auto& [geometry, numbers] : byGeometry) {
    // With 16 sectors shared, a track ending at R 10 passes and its R 11 to 16 are filled; one
    // reaching R 17 is refused, as cutting it would lose data.
    if (geometry.sizeCode == shared->sizeCode &&
        geometry.sectors <= shared->sectors)
      continue;
    if (!why->empty()) *why += "; ";
    *why += (numbers.size() == 1 ? "track " : "tracks ") +
            listing::trackRanges(numbers) +
            (numbers.size() == 1 ? " holds " : " hold ") +
            geometryWords(geometry, true);
  }
  // An empty why doubles as the sign of success, so the caller must pass it in empty.
  if (why->empty()) return true;
  *why += ", the others " + geometryWords(*shared, false);
  return false;
}

// Says how each sector that is not whole went into the raw image, and
// counts them.
class RawReport {
 public:
  explicit RawReport(std::FILE* out) : out(out) {}

  void filled(int track, int r, const std::string& why) {
    ++filledCount;
    line(track, r, why + ", filled");
  }
  void cut(int track, int r, int dataSize, int bytes) {
    ++cutCount;
    line(track, r,
         format("data %d of %d bytes, cut to %d", dataSize, bytes, bytes));
  }
  void flagged(int track, int r, const d88::SectorHeader& header) {
    ++flaggedCount;
    line(track, r, listing::flagWords(header) + ", as read");
  }
  // Printed after the file is written, so this line also tells that the output exists.
  void total(const char* name, int tracks, const Geometry& g) const {
    std::string words = format("raw ... ") + escapedForTerminal(name) +
                        format(": %d tracks of ", tracks) +
                        geometryWords(g, true);
    if (filledCount + cutCount + flaggedCount == 0)
      words += ", every sector whole";
    else
      words += format("; %d filled, %d cut, %d flagged", filledCount, cutCount,
                      flaggedCount);
    writeText(out, (words + "\n").c_str());
  }
  bool anyFilled() const { return filledCount > 0; }

 private:
  void line(int track, int r, const std::string& what) {
    std::fprintf(out, "raw ... track %d R %d: %s\n", track, r, what.c_str());
  }

  std::FILE* out;
  // A sector may be counted twice, as filled or cut and also as flagged, so the three counts need
  // not add up to a number of sectors.
  int filledCount = 0;
  int cutCount = 0;
  int flaggedCount = 0;
};

// Lays out one sector at its place; false when the file cannot be read.
bool laySector(D88Image& image, const RawTrack& track, int number, int r,
               int bytes, unsigned char* place, RawReport* report) {
  const auto found = track.byRecord.find(r);
  // Nothing is written to the place, which keeps the fill byte the buffer began with.
  if (found == track.byRecord.end()) {
    report->filled(number, r, "missing");
    return true;
  }
  const d88::SectorHeader& header = found->second.header;
  d88::SectorHeader read;
  // Never asks for more than the place holds, or a long sector would run into the next one.
  const int wanted = std::min(header.dataSize, bytes);
  const int got =
      image.readSectorAt(found->second.offset, &read, place, wanted);
  // A short read without a system error means the file ended; that is reported as a filled sector
  // and the work goes on.
  if (got < wanted && image.getLastError() != 0) return false;
  // For places of 256 bytes, a sector of 128 read whole is "short (128 of 256 bytes)", one of 512
  // that yields 100 adds "the file ends", and one of 512 that yields 256 is reported as cut.
  if (got < bytes) {
    const bool cutShort = got < header.dataSize;
    report->filled(number, r,
                   format("short (%d of %d bytes%s)", got, bytes,
                          cutShort ? ", the file ends" : ""));
  } else if (header.dataSize > bytes) {
    report->cut(number, r, header.dataSize, bytes);
  }
  if (header.flagged()) report->flagged(number, r, header);
  return true;
}

// Writes the bytes as `out`, the image's own file never.
int replaceOut(const char* out, const InputIdentity& input,
               const std::vector<unsigned char>& bytes) {
  const char* name;
  const int entered = enterDirectoryOf(out, &name);
  if (entered != 0) return entered;
  // The size fits an int because writeRawImage has already refused anything above
  // kLargestRawImage.
  const int error = replaceFile(name, input.known ? &input.file : nullptr,
                                input.known ? 1 : 0, bytes.data(),
                                static_cast<int>(bytes.size()));
  return error != 0 ? error : syncCurrentDirectory();
}

// The two named codes are not system errors and must be told apart before strerror is asked.
std::string writeWords(const char* out, int error) {
  const char* why = error == kInputImage       ? "it is the input image"
                    : error == kNotRegularFile ? "not a regular file"
                                               : std::strerror(error);
  return std::string("cannot write ") + out + ": " + why;
}

}  // namespace

int writeRawImage(const char* path, const RawImageRequest& request,
                  std::FILE* reportTo, std::string* problem) {
  const auto image = std::make_unique<D88Image>();
  Trouble trouble{};
  InputIdentity input{};
  if (!openDisk(*image, path, request.disk, &trouble, &input)) {
    *problem = trouble.words;
    return 1;
  }
  std::vector<RawTrack> tracks(d88::kTrackCount);
  int last = -1;
  for (int t = 0; t < d88::kTrackCount; ++t) {
    image->visitSectorHeaders(t, place, &tracks[t]);
    if (!tracks[t].byRecord.empty()) last = t;
  }
  // Tracks after the last one with sectors are dropped, while empty ones before it stay and are
  // filled, so later tracks keep their offsets. With no sectors at all the list becomes empty and
  // sharedGeometry refuses it.
  tracks.resize(static_cast<std::size_t>(last) + 1);
  Geometry geometry{};
  std::string why;
  if (!sharedGeometry(tracks, &geometry, &why)) {
    *problem = std::string("cannot make a raw image of ") + path + ": " + why;
    return 1;
  }
  const int bytes = sectorBytes(geometry);
  // The first factor is 64 bits wide so that the product cannot overflow an int before it is
  // compared with the limit.
  const std::int64_t size = std::int64_t{last + 1} * geometry.sectors * bytes;
  if (size > kLargestRawImage) {
    *problem = std::string("cannot make a raw image of ") + path +
               format(": it would hold %lld bytes, more than 256 MiB",
                      listing::asLong(size));
    return 1;
  }
  std::vector<unsigned char> raw(static_cast<std::size_t>(size),
                                 static_cast<unsigned char>(request.fill));
  RawReport report(reportTo);
  for (int t = 0; t <= last; ++t)
    for (int r = 1; r <= geometry.sectors; ++r) {
      // R counts from 1: with 16 sectors of 256 bytes, track 2 R 3 starts at (2 * 16 + 3 - 1) *
      // 256 = 8704.
      unsigned char* at =
          raw.data() + (std::int64_t{t} * geometry.sectors + r - 1) * bytes;
      if (!laySector(*image, tracks[t], t, r, bytes, at, &report)) {
        *problem = std::string("cannot read ") + path + ": " +
                   reasonOf(image->getLastError());
        return 1;
      }
    }
  prepareRun();
  const int error = replaceOut(request.out, input, raw);
  if (error != 0) {
    *problem = writeWords(request.out, error);
    return 1;
  }
  report.total(request.out, last + 1, geometry);
  // A filled sector gives status 1 although the file was written, and problem is then left as it
  // was. Cut or flagged sectors alone give 0.
  return report.anyFilled() ? 1 : 0;
}
