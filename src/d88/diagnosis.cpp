/*
 * Turns what is known of a D88 image into Problem records, handed one at a time to a visitor with
 * the caller's context pointer. The free functions judge the file, the disk header with its track
 * table, and the digests taken by digestDisk. TrackDiagnosis judges one track in two steps:
 * examine walks the sectors and gathers facts, ID sets and counts, then problems reports from
 * them, walking again where it must name single sectors. So examine must come before problems, and
 * release, which empties the ID sets, after it.
 */
#include "d88/diagnosis.h"

#include <algorithm>
#include <iterator>

namespace d88 {

namespace {

// The walk's visitor over any callable.
template <typename OnSector>
D88Image::Walk walkSectors(D88Image& image, int track, OnSector& onSector) {
  // The lambda captures nothing, so it converts to a plain function pointer; the callable itself
  // travels as the context pointer and is cast back to its own type.
  return image.visitSectorHeaders(
      track,
      [](void* context, const SectorHeader& header, std::int64_t offset) {
        return (*static_cast<OnSector*>(context))(header, offset);
      },
      &onSector);
}

Problem problemOf(ProblemKind kind, int track = -1) {
  // Value-initialised, so that fields a kind does not set hold no garbage. Track -1 stands for a
  // problem that is not about one track.
  Problem problem{};
  problem.kind = kind;
  problem.track = track;
  return problem;
}

bool knownMedia(int mediaType) {
  return mediaType == 0x00 || mediaType == 0x10 || mediaType == 0x20 ||
         mediaType == 0x30 || mediaType == 0x40;
}

// The most sector data a double-density track holds: the raw bytes of one
// turn at 250 kbit/s and 300 rpm, gaps and headers not even counted.
constexpr std::int64_t kDoubleDensityTrackBytes = 6250;

// 2D, 2DD, 1D and 1DD: the media of double-density tracks.
bool doubleDensityMedia(int mediaType) {
  // 2HD and unknown media bytes are both left out, so neither can lead to a mediaMismatch.
  return mediaType == 0x00 || mediaType == 0x10 || mediaType == 0x30 ||
         mediaType == 0x40;
}

bool anyTrack(const D88Image& image) {
  for (int track = 0; track < image.getTableEntries(); ++track)
    if (image.hasTrack(track)) return true;
  return false;
}

// A double-density media byte on tracks that hold more: told once, of the
// fullest track.
void mediaMismatch(const D88Image& image, const DiskDigests& digests,
                   ProblemVisitor visit, void* context) {
  if (!doubleDensityMedia(image.getMediaType())) return;
  int fullest = -1;
  // listed is tested before dataBytes, which digestDisk leaves unset for unlisted tracks. Among
  // equally full tracks the lowest number wins.
  for (int track = 0; track < kTrackCount; ++track)
    if (digests.listed[track] &&
        (fullest < 0 || digests.dataBytes[track] > digests.dataBytes[fullest]))
      fullest = track;
  // Exactly 6250 bytes still passes. Sixteen sectors of 256 bytes (4096) fit a double-density
  // track; eight of 1024 (8192) are reported.
  if (fullest < 0 || digests.dataBytes[fullest] <= kDoubleDensityTrackBytes)
    return;
  Problem problem = problemOf(ProblemKind::mediaMismatch, fullest);
  problem.mediaType = image.getMediaType();
  problem.trackBytes = digests.dataBytes[fullest];
  visit(context, problem);
}

// A count of 16 stored high byte first reads as 4096 (0x1000); swapping gives 0x0010, which is 16
// again.
int byteSwapped(int count) { return (count & 0xFF) << 8 | count >> 8; }

// A count that is the sectors found once its bytes are swapped.
bool swappedCount(int count, std::int64_t found) {
  // The first test keeps a count that is right as stored from being called swapped, such as 257
  // (0x0101), which reads the same both ways.
  return count != found && byteSwapped(count) == found;
}

// An entry past the disk's size is told among tracksPastSize instead.
bool isMissingTrack(const D88Image& image, int track, int highest,
                    bool oddTracksUsed) {
  // Entries from the highest used track on are no gaps, just the unused end of the table.
  if (track >= highest || image.hasTrack(track) ||
      image.getTrackOffset(track) > image.getDiskExtent())
    return false;
  // Single-sided disks may leave the odd entries empty. On a 1D disk using tracks 0, 2 and 4,
  // tracks 1 and 3 are not missing; once any odd track is in use, a gap at any number counts.
  return track % 2 == 0 || oddTracksUsed || !singleSided(image.getMediaType());
}

void missingTracks(const D88Image& image, ProblemVisitor visit, void* context) {
  // The highest track and the use of odd ones must be known before any gap can be judged, hence
  // two passes. With no track at all, highest stays -1 and the second pass does nothing.
  int highest = -1;
  bool oddTracksUsed = false;
  for (int track = 0; track < image.getTableEntries(); ++track) {
    if (!image.hasTrack(track)) continue;
    highest = track;
    oddTracksUsed = oddTracksUsed || track % 2 == 1;
  }
  for (int track = 0; track < highest; ++track) {
    if (!isMissingTrack(image, track, highest, oddTracksUsed)) continue;
    Problem problem = problemOf(ProblemKind::missingTrack, track);
    // The stored entry is passed on because it need not be 0 for the track to count as absent.
    problem.entry = image.getTrackOffset(track);
    visit(context, problem);
  }
}

void sizeProblems(const D88Image& image, ProblemVisitor visit, void* context) {
  const std::uint32_t size = image.getDiskSize();
  const std::int64_t fileBytes = image.getFileSize() - image.getDiskOffset();
  // A size too small for the header says nothing about where the disk ends, so it is told alone,
  // with the extent used in its place, and not compared with the file.
  if (size < kDiskHeaderSize) {
    Problem problem = problemOf(ProblemKind::sizeBelowHeader);
    problem.size = size;
    problem.taken = image.getDiskExtent();
    visit(context, problem);
    return;
  }
  // For a disk at offset 1000 in a file of 5000 bytes, size 4000 fits and 4001 is reported.
  if (size <= fileBytes) return;
  Problem problem = problemOf(ProblemKind::sizePastFileEnd);
  problem.size = size;
  problem.fileBytes = fileBytes;
  // Lists the tracks that start at or past the file's end. One that starts inside and is cut off
  // is not among them; its own walk tells that.
  for (int track = 0; track < image.getTableEntries(); ++track)
    if (liesPastFileEnd(image, track)) problem.tracks.add(track);
  visit(context, problem);
}

void tracksPastSize(const D88Image& image, ProblemVisitor visit,
                    void* context) {
  Problem problem = problemOf(ProblemKind::tracksPastSize);
  // Uses the same comparison as isMissingTrack, so an entry is told here or as a missing track,
  // not as both. Change the two together.
  for (int track = 0; track < image.getTableEntries(); ++track)
    if (image.getTrackOffset(track) > image.getDiskExtent())
      problem.tracks.add(track);
  if (!problem.tracks.empty()) visit(context, problem);
}

}  // namespace

const char* kindName(ProblemKind kind) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // kind without a name. The empty string after the switch is for values outside the enumeration.
  switch (kind) {
    case ProblemKind::moreDisks:
      return "more-disks";
    case ProblemKind::trailingBytes:
      return "trailing-bytes";
    case ProblemKind::sizeBelowHeader:
      return "size-below-header";
    case ProblemKind::sizePastFileEnd:
      return "size-past-file-end";
    case ProblemKind::tracksPastSize:
      return "tracks-past-size";
    case ProblemKind::unknownMedia:
      return "unknown-media";
    case ProblemKind::missingTrack:
      return "missing-track";
    case ProblemKind::unformatted:
      return "unformatted";
    case ProblemKind::blank:
      return "blank";
    case ProblemKind::mediaMismatch:
      return "media-mismatch";
    case ProblemKind::missingRecord:
      return "missing-record";
    case ProblemKind::duplicateId:
      return "duplicate-id";
    case ProblemKind::idsNotTracked:
      return "ids-not-tracked";
    case ProblemKind::shortData:
      return "short-data";
    case ProblemKind::longData:
      return "long-data";
    case ProblemKind::countMismatch:
      return "count-mismatch";
    case ProblemKind::pastExtent:
      return "past-extent";
    case ProblemKind::truncated:
      return "truncated";
    case ProblemKind::outOfPlace:
      return "out-of-place";
  }
  return "";
}

void diagnoseImage(const D88Image& image, ProblemVisitor visit, void* context) {
  const std::int64_t end = image.getIndexEnd();
  // Further disks and trailing bytes exclude each other: bytes after the index count as trailing
  // only when they are not more disks. With the index ending at 1000 in a file of 1200 bytes, the
  // problem gives offset 1000 and length 200.
  if (image.hasMoreDisks()) {
    Problem problem = problemOf(ProblemKind::moreDisks);
    problem.offset = end;
    visit(context, problem);
  } else if (end < image.getFileSize()) {
    Problem problem = problemOf(ProblemKind::trailingBytes);
    problem.offset = end;
    problem.length = image.getFileSize() - end;
    visit(context, problem);
  }
}

void diagnoseDisk(const D88Image& image, ProblemVisitor visit, void* context) {
  // Everything here is judged from the header and track table, without walking a sector. The order
  // of the calls is the order in which the visitor hears of the problems.
  sizeProblems(image, visit, context);
  tracksPastSize(image, visit, context);
  if (!knownMedia(image.getMediaType())) {
    Problem problem = problemOf(ProblemKind::unknownMedia);
    problem.mediaType = image.getMediaType();
    visit(context, problem);
  }
  if (!anyTrack(image)) visit(context, problemOf(ProblemKind::unformatted));
  missingTracks(image, visit, context);
}

void diagnoseDiskData(const D88Image& image, const DiskDigests& digests,
                      ProblemVisitor visit, void* context) {
  // A filler of 0 is a real value, so the test is for -1, which stands for mixed data or none. The
  // digests must come from the disk now selected in the image.
  if (digests.filler >= 0) {
    Problem problem = problemOf(ProblemKind::blank);
    problem.filler = digests.filler;
    visit(context, problem);
  }
  mediaMismatch(image, digests, visit, context);
}

// The counterpart of listed in digestDisk: a track present in the table is either listed there or
// lies past the file's end here.
bool liesPastFileEnd(const D88Image& image, int track) {
  return image.hasTrack(track) &&
         image.getDiskOffset() + image.getTrackOffset(track) >=
             image.getFileSize();
}

// With entries 688, 5040 and 688, track 2 gives 0 and track 1 gives -1.
int firstWithEntry(const D88Image& image, int track) {
  for (int earlier = 0; earlier < track; ++earlier)
    if (image.hasTrack(earlier) &&
        image.getTrackOffset(earlier) == image.getTrackOffset(track))
      return earlier;
  return -1;
}

const char* lookName(SectorLook look) {
  switch (look) {
    case SectorLook::whole:
      return "whole";
    case SectorLook::deleted:
      return "deleted";
    case SectorLook::status:
      return "status";
    case SectorLook::shortData:
      return "short";
    case SectorLook::duplicate:
      return "duplicate";
    case SectorLook::outOfPlace:
      return "out-of-place";
  }
  return "";
}

bool singleSided(int mediaType) {
  return mediaType == 0x30 || mediaType == 0x40;
}

int nominalLength(const SectorHeader& header) {
  // N comes from the disk and can be any byte. N = 2 gives 512 and N = 23 gives 2^30, while 24
  // would overflow an int. 0 means that no length can be expected, and callers then skip the size
  // check.
  return header.n >= 0 && header.n <= kLargestSizeCode
             ? nominalSectorLength(header.n)
             : 0;
}

bool outOfPlace(const SectorHeader& header, int track, int mediaType) {
  // Entry 5 should hold C = 2, H = 1. On single-sided media C = 5, H = 0 is accepted as well, for
  // images that store one entry per cylinder.
  const bool asTwoSided = header.c == track / 2 && header.h == track % 2;
  const bool asOneEntryPerCylinder =
      singleSided(mediaType) && header.c == track && header.h == 0;
  return !asTwoSided && !asOneEntryPerCylinder;
}

SectorLook sectorLook(const SectorHeader& header, int track, int mediaType,
                      bool seenBefore) {
  // The first match wins, so a deleted sector that is also a duplicate looks deleted. Data longer
  // than nominal has no look of its own and falls through to the later tests.
  if (header.deletedMark != 0) return SectorLook::deleted;
  if (header.status != 0) return SectorLook::status;
  const int nominal = nominalLength(header);
  if (nominal != 0 && header.dataSize < nominal) return SectorLook::shortData;
  if (seenBefore) return SectorLook::duplicate;
  if (outOfPlace(header, track, mediaType)) return SectorLook::outOfPlace;
  return SectorLook::whole;
}

bool TrackDiagnosis::examine(D88Image& image, int track,
                             SectorLookVisitor visit, void* context) {
  // Everything a former track left behind is reset, so one object can serve track after track.
  found = TrackFacts{};
  found.track = track;
  // 255 is the highest byte, so the first sector's values replace it; a track without sectors
  // keeps it.
  found.lowR = found.lowN = 255;
  mediaType = image.getMediaType();
  std::fill(std::begin(carried), std::end(carried), false);
  countsTold = 0;
  wrongSizes = 0;
  release();
  bool enough = true;
  auto onSector = [&](const SectorHeader& header, std::int64_t offset) {
    SectorLook look = SectorLook::whole;
    // False means that memory for the ID sets ran out, which stops the walk. A read error is not
    // reported this way but stays in found.walk.end.
    enough = take(header, &look);
    if (enough && visit != nullptr) visit(context, header, offset, look);
    return enough;
  };
  // During the walk, take counts in found.walk.visited to recognise the first sector; the walk's
  // own result then replaces it.
  found.walk = walkSectors(image, track, onSector);
  return enough;
}

bool TrackDiagnosis::looks(D88Image& image, const TrackFacts& facts,
                           SectorLookVisitor visit, void* context) {
  // Only duplicates need the ID sets. Without copies each look follows from its header alone, so
  // the cheaper walk below does and leaves this object's state as it was. With copies, examine
  // runs again and overwrites that state.
  if (facts.copies > 0) return examine(image, facts.track, visit, context);
  const int media = image.getMediaType();
  std::int64_t left = facts.walk.visited;
  auto onSector = [&](const SectorHeader& header, std::int64_t offset) {
    visit(context, header, offset,
          sectorLook(header, facts.track, media, false));
    return --left > 0;
  };
  // The visitor counts down after its visit, so a start at 0 would still show one sector; hence
  // the test.
  if (left > 0) walkSectors(image, facts.track, onSector);
  return true;
}

// Keeps what the track's problems need of one more sector, and gives its
// look.
bool TrackDiagnosis::take(const SectorHeader& header, SectorLook* look) {
  const Added added = seen.add(header.id());
  if (added == Added::outOfMemory) return false;
  if (added == Added::full) noteFull();
  // seen holds each ID once and repeated gets each further copy. Three sectors with one ID make
  // copies 2 and add the ID to repeated twice.
  if (added == Added::present) {
    ++found.copies;
    const Added again = repeated.add(header.id());
    if (again == Added::outOfMemory) return false;
    if (again == Added::full) noteFull();
  }
  if (found.walk.visited++ == 0) found.first = header;
  // The mask keeps the index within 0 to 255.
  carried[header.r & 0xFF] = true;
  found.lowR = std::min(found.lowR, header.r);
  found.highR = std::max(found.highR, header.r);
  found.lowN = std::min(found.lowN, header.n);
  found.highN = std::max(found.highN, header.n);
  found.flagged += header.flagged() ? 1 : 0;
  const bool stray = outOfPlace(header, found.track, mediaType);
  // Strays, flags and wrong sizes are counted on their own, whatever single look the sector gets
  // in the end.
  found.strays += stray ? 1 : 0;
  const int nominal = nominalLength(header);
  // Must stay the same test as in dataSizes, which ends its walk after this many wrong sizes.
  wrongSizes += nominal != 0 && header.dataSize != nominal ? 1 : 0;
  noteCount(header.sectorCount);
  *look = sectorLook(header, found.track, mediaType, added == Added::present);
  return true;
}

// The first ID the budget had no room for: those held so far are the ones
// told apart.
void TrackDiagnosis::noteFull() {
  // 0 means not noted yet, so later calls keep the first figure. It is taken from seen even when
  // repeated was the set that was full.
  if (found.idsTracked == 0)
    found.idsTracked = static_cast<std::int64_t>(seen.size());
}

void TrackDiagnosis::release() {
  // The facts in found stay, but duplicates has nothing left to tell after this.
  seen.clear();
  repeated.clear();
}

void TrackDiagnosis::noteCount(int count) {
  // Keeps distinct counts in the order met, up to kCountsTold of them: headers saying 16, 16, 17
  // leave 16 and 17.
  if (countsTold == kCountsTold ||
      std::find(counts, counts + countsTold, count) != counts + countsTold)
    return;
  counts[countsTold++] = count;
}

bool TrackDiagnosis::problems(D88Image& image, ProblemVisitor visit,
                              void* context) {
  // Reports from what examine left behind, so it must run after it and for the same selected disk.
  missingRecords(visit, context);
  if (!duplicates(image, visit, context)) return false;
  idsNotTracked(visit, context);
  dataSizes(image, visit, context);
  countMismatch(visit, context);
  walkEnd(visit, context);
  strays(visit, context);
  return true;
}

// The first header's count, read the right way round where it was stored
// byte-swapped (as several readers correct it), 255 at most.
int TrackDiagnosis::countedRecords() const {
  const int count = found.first.sectorCount;
  const std::int64_t sectors = found.walk.visited;
  // A first count of 4096 on a track of 16 sectors gives 16. The cap fits R, which is one byte,
  // and keeps missingRecords inside carried.
  return std::min(swappedCount(count, sectors) ? found.walk.visited : count,
                  255);
}

void TrackDiagnosis::missingRecords(ProblemVisitor visit, void* context) const {
  if (found.walk.visited == 0) return;
  const int counted = countedRecords();
  int first = 0;
  // Runs one past the last record so that a gap at the end gets closed; r <= counted is tested
  // first, so carried is not read there. With a count of 5 and records 1, 2, 5 the gap 3 to 4 is
  // told at r = 5; with 1 to 3 present, 4 to 5 is told at r = 6.
  for (int r = 1; r <= counted + 1; ++r) {
    const bool missing = r <= counted && !carried[r];
    if (missing && first == 0) first = r;
    if (!missing && first != 0) {
      Problem problem = problemOf(ProblemKind::missingRecord, found.track);
      problem.first = first;
      problem.last = r - 1;
      visit(context, problem);
      first = 0;
    }
  }
}

// Each ID of several copies, told once, at its first copy.
bool TrackDiagnosis::duplicates(D88Image& image, ProblemVisitor visit,
                                void* context) {
  if (repeated.empty()) return true;
  auto onSector = [&](const SectorHeader& header, std::int64_t) {
    // The set was given every copy after the first.
    const std::uint32_t later = repeated.timesAdded(header.id());
    if (later == 0) return true;
    // Removing the ID makes its later copies pass in silence and lets the walk stop once the set
    // is empty. It also uses the set up: a second call tells nothing until examine has run again.
    repeated.remove(header.id());
    Problem problem = problemOf(ProblemKind::duplicateId, found.track);
    problem.id = header.id();
    // The first copy is not in the set, hence the 1: three copies were added twice.
    problem.copies = later + 1;
    visit(context, problem);
    return !repeated.empty();
  };
  walkSectors(image, found.track, onSector);
  return true;
}

void TrackDiagnosis::idsNotTracked(ProblemVisitor visit, void* context) const {
  // Told after the duplicates because it limits them: copies of IDs beyond this number may have
  // gone unnoticed.
  if (found.idsTracked == 0) return;
  Problem problem = problemOf(ProblemKind::idsNotTracked, found.track);
  problem.ids = found.idsTracked;
  visit(context, problem);
}

void TrackDiagnosis::dataSizes(D88Image& image, ProblemVisitor visit,
                               void* context) {
  if (wrongSizes == 0) return;
  std::int64_t left = wrongSizes;
  std::int64_t position = 0;
  auto onSector = [&](const SectorHeader& header, std::int64_t) {
    // Only the sectors the first walk met.
    if (position++ == found.walk.visited) return false;
    const int nominal = nominalLength(header);
    if (nominal == 0 || header.dataSize == nominal) return true;
    Problem problem =
        problemOf(header.dataSize < nominal ? ProblemKind::shortData
                                            : ProblemKind::longData,
                  found.track);
    problem.id = header.id();
    problem.dataSize = header.dataSize;
    problem.nominal = nominal;
    visit(context, problem);
    // Stops at the last wrong size counted by take, sparing the rest of the track.
    return --left > 0;
  };
  walkSectors(image, found.track, onSector);
}

void TrackDiagnosis::countMismatch(ProblemVisitor visit, void* context) const {
  const std::int64_t sectors = found.walk.visited;
  // Nothing is told for a track without sectors or when the one distinct count is right. Headers
  // that disagree are reported even if one of them is right.
  if (countsTold == 0 || (countsTold == 1 && counts[0] == sectors)) return;
  Problem problem = problemOf(ProblemKind::countMismatch, found.track);
  std::copy(counts, counts + countsTold, problem.counts);
  problem.countsTold = countsTold;
  problem.found = sectors;
  // One count that fits after swapping is enough: 4096 with 16 sectors found sets the flag.
  for (int i = 0; i < countsTold; ++i)
    problem.byteSwapped =
        problem.byteSwapped || swappedCount(counts[i], sectors);
  visit(context, problem);
}

void TrackDiagnosis::walkEnd(ProblemVisitor visit, void* context) const {
  const D88Image::WalkEnd end = found.walk.end;
  // Other ends, a read error among them, make no problem here.
  if (end != D88Image::WalkEnd::trackEnd && end != D88Image::WalkEnd::fileEnd)
    return;
  Problem problem =
      problemOf(end == D88Image::WalkEnd::trackEnd ? ProblemKind::pastExtent
                                                   : ProblemKind::truncated,
                found.track);
  problem.offset = found.walk.endOffset;
  visit(context, problem);
}

void TrackDiagnosis::strays(ProblemVisitor visit, void* context) const {
  if (found.strays == 0) return;
  Problem problem = problemOf(ProblemKind::outOfPlace, found.track);
  // One problem for the whole track with the number of stray sectors, rather than one for each.
  problem.sectors = found.strays;
  visit(context, problem);
}

}  // namespace d88
