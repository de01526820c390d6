// d88info's listing as compact text for people, with a map of each disk's
// sectors when asked.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "d88/sector_flags.h"
#include "d88info/renderer.h"
#include "system/terminal_text.h"

namespace listing {
namespace {

using d88::Problem;
using d88::ProblemKind;

// Only a count of exactly 1 takes the singular: "0 tracks", "1 track", "2 tracks".
std::string plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string mediaWords(int mediaType) {
  const char* name = d88::mediaName(mediaType);
  // A media byte without a name is shown in hex, so that its value is not lost.
  return name != nullptr ? name : format("media type %02x", mediaType);
}

std::string protectionWords(int writeProtect) {
  if (writeProtect == 0x00) return "writable";
  if (writeProtect == 0x10) return "write-protected";
  // Values other than the two known ones are shown as they are rather than taken for either.
  return format("write protect %02x", writeProtect);
}

std::string idWords(const d88::SectorId& id) {
  return format("C %d H %d R %d N %d", id.c, id.h, id.r, id.n);
}

// Joins the differing counts the headers gave: 8 and 9 become "8 and 9". Only the first countsTold
// entries are filled.
std::string countsWords(const Problem& p) {
  std::string said;
  for (int i = 0; i < p.countsTold; ++i)
    said += (said.empty() ? "" : " and ") + std::to_string(p.counts[i]);
  return said;
}

// Matches the argument to %lu, as the type behind uint32_t and the width of unsigned long vary by
// platform.
unsigned long asUnsigned(std::uint32_t value) {
  return static_cast<unsigned long>(value);
}

std::string sizePastFileEndWords(const Problem& p) {
  std::string words = format(
      "size field %lu runs past the end of the file, which holds "
      "%lld bytes of the disk: the image is truncated",
      asUnsigned(p.size), asLong(p.fileBytes));
  const std::vector<int> lost = tracksOf(p.tracks);
  // The tracks lost are added only when there are some: 70, 71 and 72 give "; tracks 70-72 lie
  // past its end".
  if (!lost.empty())
    words += std::string("; ") + (lost.size() == 1 ? "track " : "tracks ") +
             trackRanges(lost) + " lie past its end";
  return words;
}

std::string tracksPastSizeWords(const D88Image& image, const Problem& p) {
  std::string words = "track table entries past the disk's size:";
  const char* separator = " ";
  // Reads each entry from the image's selected disk, so the problem must belong to that disk.
  for (int track : tracksOf(p.tracks)) {
    words += format("%strack %d (entry %lu)", separator, track,
                    asUnsigned(image.getTrackOffset(track)));
    separator = ", ";
  }
  return words;
}

// Each kind in words: one row for each.
std::string problemWords(const D88Image& image, const Problem& p) {
  // There is no default, so that a compiler warning on unhandled values can point at a kind left
  // out; the empty string after the switch is for a value outside the enum.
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
    case ProblemKind::unformatted:
      return "no tracks: the disk was never formatted";
    case ProblemKind::missingTrack:
      return format("track %3d: no track (entry %lu)", p.track,
                    asUnsigned(p.entry));
    case ProblemKind::blank:
      return format(
          "blank: every byte of every sector is %02x, as formatted and "
          "never written",
          p.filler);
    case ProblemKind::mediaMismatch:
      return format(
          "media mismatch: the media byte says %s, but track %d holds %lld "
          "bytes of sectors, more than a %s track can",
          d88::mediaName(p.mediaType), p.track, asLong(p.trackBytes),
          d88::mediaName(p.mediaType));
    case ProblemKind::missingRecord:
      // One gap is one problem: first 5 and last 5 say "record R 5", first 5 and last 7 say
      // "records R 5-7".
      return p.first == p.last
                 ? format("missing record R %d", p.first)
                 : format("missing records R %d-%d", p.first, p.last);
    case ProblemKind::duplicateId:
      return "duplicate ID " + idWords(p.id) + ": " +
             plural(p.copies, "copy", "copies") + ", reads take the first";
    case ProblemKind::idsNotTracked:
      return format(
          "more than %lld IDs on track %d: duplicates past that are not told "
          "apart",
          asLong(p.ids), p.track);
    // Both kinds share one sentence and differ in its first word: a sector of nominal 256 bytes
    // with 128 stored reads "short data: R 3 holds 128 of 256 bytes".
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

// The map's character for each look.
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

constexpr char kMapLegend[] =
    "  map: . whole, d deleted, x bad status, s short data, 2 duplicate ID, "
    "o out of place\n";

// Compact text for people, with a map of each disk when asked.
class HumanRenderer : public Renderer {
 public:
  HumanRenderer(ListingOutput& out, bool map) : Renderer(out), map(map) {}

  void image(const char* path, const D88Image& image, const Problems& problems,
             const d88::Digests* file, const DatCheck* check) override {
    // The digests are left out when the file could not be read to its end.
    write(escapedForTerminal(path) + ": " +
          plural(image.getDiskCount(), "disk", "disks") +
          (file != nullptr
               ? std::string(", crc32 ") + file->crc32 + ", sha1 " + file->sha1
               : std::string()) +
          "\n");
    if (check != nullptr) matchLines(*check);
    words(image, "  ", problems);
  }

  void disk(const D88Image& image, const Problems& own,
            const std::string& dataSha1,
            const std::vector<SameData>* same) override {
    int present = 0;
    // Counts the tracks listed in the track table, those that share an entry with an earlier one
    // included.
    for (int track = 0; track < d88::kTrackCount; ++track)
      present += image.hasTrack(track) ? 1 : 0;
    // One line for the disk. The track table is mentioned only when it has the short length.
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
    if (same != nullptr) sameDataLines(image, *same);
    words(image, "  ", own);
    // Forgets the disk before. Without this a track missing here would show the last disk's
    // sectors in the map.
    std::fill(std::begin(cells), std::end(cells), Cell{});
    mapTracks = 0;
  }

  // Notes no cell: the track keeps the kind none that disk() gave it, and the map shows "(none)"
  // if a later track makes it reach that far.
  void missingTrack(const D88Image& image, const Problem& problem) override {
    words(image, "  ", {problem});
  }

  void sameTrack(const D88Image&, int track, int sameAs,
                 const std::string&) override {
    write(format("  track %3d: same as track %d\n", track, sameAs));
    // The cell holds the number of the earlier track, for "(= 3)" in the map.
    noteCell(track, {Cell::same, sameAs, {}});
  }

  void beginTrack(const D88Image&, int, const std::string&) override {}

  // Nothing for a single sector: trackFacts sums the track up in one line, and only flagged
  // sectors get their own.
  void sector(const d88::SectorHeader&, std::int64_t,
              d88::SectorLook) override {}

  void trackFacts(const d88::TrackFacts& facts) override {
    const std::string label = format("  track %3d: ", facts.track);
    const int sectors = facts.walk.visited;
    // Noted before the early return below, so that a track without sectors still appears in the
    // map as "(empty)".
    noteCell(facts.track,
             {sectors == 0 ? Cell::empty : Cell::sectors, sectors, facts});
    if (sectors == 0) {
      write(label + "no sectors\n");
      return;
    }
    // A single value stands alone: 1 and 16 give "1-16", 2 and 2 give "2".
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

  // Asks for the flagged sectors, which flaggedSector then writes indented under the track's line.
  bool listsFlaggedSectors() const override { return true; }

  void flaggedSector(const d88::SectorHeader& header) override {
    write("    " + idWords(header.id()) + ": " + flagWords(header) + "\n");
  }

  void trackProblem(const D88Image& image, const Problem& problem) override {
    words(image, "    ", {problem});
  }

  void endTrack() override {}

  // Without a map there is nothing left to do. The disk's problems are not written again, since
  // each was told when it came.
  bool endDisk(D88Image& image, const Problems&) override {
    return !map || drawMap(image);
  }

  // Uses its own count rather than the list handed in, so the total is of the problem lines
  // written for the whole image.
  void endImage(const D88Image&, const Problems&) override {
    write(problemCount == 0
              ? "no problems\n"
              : plural(problemCount, "problem", "problems") + "\n");
  }

  // Each line is complete once written, so nothing is open that would need closing.
  void failed(const char*, const Json&) override {}

 private:
  // What the map shows of a track: its sectors, the track it is the same
  // as, "(empty)", or "(none)" for a track that is not listed.
  struct Cell {
    // none comes first and is the default, so that Cell{} means a track not listed.
    enum Kind { none, sectors, same, empty } kind = none;
    int number = 0;           // the sectors, or the track it is the same as
    d88::TrackFacts facts{};  // of a track of sectors
  };

  // Each known disk whose data the disk's is, and what differs in the
  // container where the known listing says.
  void sameDataLines(const D88Image& image, const std::vector<SameData>& same) {
    for (const SameData& data : same) {
      std::string differs;
      // The first part opens with "; its container differs in ", the later ones follow after
      // commas.
      for (const char* part : partWords(data.differs))
        differs += (differs.empty() ? "; its container differs in " : ", ") +
                   std::string(part);
      // The differences are added only when the known listing has a container to compare with;
      // otherwise only the equal data are told.
      write(format("  disk %d equals disk %d of ", image.getSelectedDisk(),
                   data.disk->disk) +
            escapedForTerminal(data.disk->file) + " by data" +
            (data.disk->container ? differs : std::string()) + "\n");
    }
  }

  // Each entry the image is, and each DAT it is in no entry of.
  void matchLines(const DatCheck& check) {
    const std::vector<DatMatch>& matches = check.matches;
    for (const DatMatch& match : matches)
      write("  matches \"" + escapedForTerminal(textOf(match.rom->set)) +
            "\" (\"" + escapedForTerminal(textOf(match.rom->name)) + "\") in " +
            escapedForTerminal(match.dat->path) + exceptWords(match) +
            (match.rom->badDump ? " (a bad dump by its DAT)" : "") + "\n");
    // Compares addresses, not paths: a match must point at the very entry of check.dats, or its
    // DAT would also be called one the image is not in.
    for (const NamedDat& named : *check.dats)
      if (std::none_of(
              matches.begin(), matches.end(),
              [&](const DatMatch& match) { return match.dat == &named; }))
        write("  not in " + escapedForTerminal(named.path) + "\n");
  }

  static std::string exceptWords(const DatMatch& match) {
    std::string words;
    // An exact match has no differences and adds nothing; two read " except ... and ...".
    for (const Difference& difference : match.except)
      words += (words.empty() ? " except " : " and ") + changeWords(difference);
    return words;
  }

  static std::string changeWords(const Difference& difference) {
    switch (difference.what) {
      case Change::writeProtect:
        return format("the write-protect byte (%02x there)", difference.there);
      case Change::mediaType:
        return format("the media byte (%02x there)", difference.there);
      case Change::trailingBytes:
        // Leaves the switch for the sentence below, which has no byte value to show.
        break;
    }
    return "the bytes after the last disk (none there)";
  }

  // Every problem line goes through here, which keeps the count at the end equal to the lines
  // written. A problem written elsewhere would have to be counted there.
  void words(const D88Image& image, const char* indent,
             const Problems& problems) {
    problemCount += static_cast<long long>(problems.size());
    for (const Problem& problem : problems)
      write(indent + problemWords(image, problem) + "\n");
  }

  void noteCell(int track, const Cell& cell) {
    // The track indexes the array directly and must be below kTrackCount.
    cells[track] = cell;
    // Takes the highest track noted, so the map ends at the last track with something to show and
    // does not trail off in "(none)".
    mapTracks = std::max(mapTracks, track + 1);
  }

  // Sectors give no text here, as drawCell asks for their looks and draws them one by one.
  static std::string cellText(const Cell& cell) {
    switch (cell.kind) {
      case Cell::sectors:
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

  // Must equal the number of characters drawCell adds: one for each sector, or the length of the
  // text. drawRow subtracts it from the common width to pad.
  static std::size_t cellWidth(const Cell& cell) {
    return cell.kind == Cell::sectors ? static_cast<std::size_t>(cell.number)
                                      : cellText(cell).size();
  }

  bool drawMap(D88Image& image);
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
  constexpr std::size_t kColumns = 80, kLabel = 5;
  std::size_t width = 0;
  // The width is taken over all tracks before the first row is drawn, so that the columns line up
  // from row to row.
  for (int track = 0; track < mapTracks; ++track)
    width = std::max(width, cellWidth(cells[track]));
  std::size_t perRow =
      std::max<std::size_t>(1, (kColumns - kLabel) / (width + 1));
  if (perRow > 1) perRow -= perRow % 2;
  write(kMapLegend);
  const auto step = static_cast<int>(perRow);
  // The last row may be shorter: the count handed on is what is left up to mapTracks.
  for (int track = 0; track < mapTracks; track += step)
    if (!drawRow(image, track, std::min(step, mapTracks - track), width))
      return false;
  return true;
}

// Draws count tracks from first on, labelled with the first one's number. False as soon as a
// track's looks cannot be had, and the rest of the row is then not written.
bool HumanRenderer::drawRow(D88Image& image, int first, int count,
                            std::size_t width) {
  pending = format("  %3d", first);
  for (int track = first; track < first + count; ++track) {
    pending += ' ';
    if (!drawCell(image, track)) return false;
    // The last track is not padded, so lines end without spaces. The subtraction cannot go below
    // zero, since width is the largest of all cells' widths.
    if (track + 1 < first + count)
      pending.append(width - cellWidth(cells[track]), ' ');
  }
  // Writes whatever drawCell has not flushed yet, and with it the line's end.
  write(pending + "\n");
  pending.clear();
  return true;
}

// Adds one track to the pending row. Tracks without sectors have their text at hand; the others
// are asked of the image again, with the facts noted in the cell, so the disk must still be
// selected.
bool HumanRenderer::drawCell(D88Image& image, int track) {
  if (cells[track].kind != Cell::sectors) {
    pending += cellText(cells[track]);
    return true;
  }
  // A track may hold a great many sectors. Writing the text out whenever it reaches this size
  // keeps pending small, and the row goes on where it stopped.
  constexpr std::size_t kFlushAt = 4096;
  // Captures nothing and gets the renderer through the context pointer, which is why this is
  // passed along below.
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

}  // namespace

std::unique_ptr<Renderer> makeTextRenderer(ListingOutput& out, bool map) {
  return std::make_unique<HumanRenderer>(out, map);
}

}  // namespace listing
