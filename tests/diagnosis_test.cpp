// The diagnosis in process: the problems of damaged and quirky images as
// values, and the look of each sector, against what the builder laid out.
#include "d88/diagnosis.h"

#include <algorithm>
#include <map>
#include <vector>

#include "damaged_images.h"
#include "test_support.h"

using namespace fixture;
using d88::Problem;
using d88::ProblemKind;
using d88::SectorId;
using d88::SectorLook;
using Problems = std::vector<Problem>;

namespace d88 {

// Equality and PrintTo stand in namespace d88 because gtest and the standard containers find them
// there by argument-dependent lookup, even when they compare a whole vector or map of problems. A
// row that fills in two fields therefore also demands that the other fields compared here keep
// their defaults.
bool operator==(const Problem& a, const Problem& b) {
  // The track set is compared through has(), one track number at a time, so that the test needs
  // nothing of how the set is stored.
  for (int track = 0; track < kTrackCount; ++track)
    if (a.tracks.has(track) != b.tracks.has(track)) return false;
  // The order matters at the end: countsTold is compared before std::equal runs, so both sides
  // hold the same number of counts by then. Entries of counts past countsTold are ignored.
  return a.kind == b.kind && a.track == b.track && a.offset == b.offset &&
         a.length == b.length && a.size == b.size && a.taken == b.taken &&
         a.fileBytes == b.fileBytes && a.entry == b.entry &&
         a.mediaType == b.mediaType && a.filler == b.filler &&
         a.trackBytes == b.trackBytes && a.first == b.first &&
         a.last == b.last && a.id == b.id && a.copies == b.copies &&
         a.dataSize == b.dataSize && a.nominal == b.nominal &&
         a.countsTold == b.countsTold &&
         std::equal(a.counts, a.counts + a.countsTold, b.counts) &&
         a.found == b.found && a.byteSwapped == b.byteSwapped &&
         a.sectors == b.sectors;
}

// gtest calls this when an expectation fails. It writes the fields on one line, so that a wanted
// and a found problem can be compared by eye. Of the counts it tells how many there are, not their
// values.
void PrintTo(const Problem& p, std::ostream* out) {
  *out << kindName(p.kind) << " (track " << p.track << ", offset " << p.offset
       << ", length " << p.length << ", size " << p.size << ", taken "
       << p.taken << ", file bytes " << p.fileBytes << ", entry " << p.entry
       << ", media " << p.mediaType << ", filler " << p.filler
       << ", track bytes " << p.trackBytes << ", R " << p.first << "-" << p.last
       << ", ID " << p.id.c << " " << p.id.h << " " << p.id.r << " " << p.id.n
       << ", copies " << p.copies << ", data " << p.dataSize << " of "
       << p.nominal << ", " << p.countsTold << " counts, found " << p.found
       << (p.byteSwapped ? ", swapped" : "") << ", sectors " << p.sectors
       << ", tracks";
  for (int track = 0; track < kTrackCount; ++track)
    if (p.tracks.has(track)) *out << " " << track;
  *out << ")";
}

}  // namespace d88

namespace {

// Starts from a value-initialized Problem, so a row sets just the fields its kind uses and the
// others compare equal to what the diagnosis left at their defaults. A track of -1 stands for a
// problem of the image or the disk rather than of one track.
Problem problemOf(ProblemKind kind, int track = -1) {
  Problem problem{};
  problem.kind = kind;
  problem.track = track;
  return problem;
}

// The offset counts from the start of the image, as the builder's Layout does, since rows pass
// positions from there unchanged.
Problem atOffset(ProblemKind kind, int track, std::int64_t offset) {
  Problem problem = problemOf(kind, track);
  problem.offset = offset;
  return problem;
}

// Both ends of the range belong to it: 17 to 18 means two records, 17 to 17 just one.
Problem missingRecords(int track, int first, int last) {
  Problem problem = problemOf(ProblemKind::missingRecord, track);
  problem.first = first;
  problem.last = last;
  return problem;
}

// Serves shortData and longData alike. The size is what the sector holds and the nominal what its
// size code calls for: N 1 gives 128 << 1 = 256 bytes.
Problem dataSize(ProblemKind kind, int track, SectorId id, int size,
                 int nominal) {
  Problem problem = problemOf(kind, track);
  problem.id = id;
  problem.dataSize = size;
  problem.nominal = nominal;
  return problem;
}

// The counts are what the sector headers say and found is how many sectors were read. Swapped
// tells that the count makes sense with its two bytes exchanged.
Problem countMismatch(int track, std::vector<int> counts, int found,
                      bool swapped = false) {
  Problem problem = problemOf(ProblemKind::countMismatch, track);
  // Copies into the array inside Problem, which must have room for the whole list. The rows here
  // pass one count.
  std::copy(counts.begin(), counts.end(), problem.counts);
  problem.countsTold = static_cast<int>(counts.size());
  problem.found = found;
  problem.byteSwapped = swapped;
  return problem;
}

// Takes the problem by value and hands back the changed copy, so a row can wrap it around
// problemOf() in a single expression.
Problem withTracks(Problem problem, std::initializer_list<int> tracks) {
  for (int track : tracks) problem.tracks.add(track);
  return problem;
}

// What must be found: the image's problems, the first disk's, and each
// track's.
struct Findings {
  Problems image;
  Problems disk;
  // Holds a key only for a track with problems. Comparing two of these maps therefore also catches
  // a problem on a track that should have none.
  std::map<int, Problems> tracks;
};

// The callback for image, disk and track problems alike. The context must point to a Problems,
// because the cast from void* checks nothing. Problems are appended as they come, so the tests
// also fix their order.
void gather(void* context, const Problem& problem) {
  static_cast<Problems*>(context)->push_back(problem);
}

// The diagnosis of the image and its first disk, track by track, as a
// listing asks it.
Findings diagnose(const Bytes& bytes) {
  D88Image image;
  image.openMemory(bytes.data(), bytes.size());
  Findings found;
  d88::diagnoseImage(image, gather, &found.image);
  // Without a first disk there is nothing more to ask, and the result holds the image's problems
  // alone.
  if (!image.selectDisk(0)) return found;
  // The disk's problems come from two calls that append to the same list: first those of its
  // header and table, then those that need the digests of its data. Swapping the calls would
  // change the order the rows expect.
  d88::diagnoseDisk(image, gather, &found.disk);
  d88::DiskDigests digests;
  d88::digestDisk(image, &digests);
  d88::diagnoseDiskData(image, digests, gather, &found.disk);
  d88::TrackDiagnosis diagnosis;
  // Goes as far as the disk's own table reaches, which is 160 entries in the row
  // TableOf160Entries.
  for (int track = 0; track < image.getTableEntries(); ++track) {
    // Tracks that are absent, lie past the file's end or share an entry are not examined. What is
    // wrong with them belongs to the disk: in FileEndsInsideATrack track 3 is named by the disk's
    // problem and has no key in the map.
    if (!image.hasTrack(track) || d88::liesPastFileEnd(image, track) ||
        d88::firstWithEntry(image, track) >= 0)
      continue;
    // One diagnosis object serves all tracks in turn. examine() has to come before problems(),
    // which reports on the track examined last. The two nulls mean that no look of a sector is
    // asked for here.
    EXPECT_TRUE(diagnosis.examine(image, track, nullptr, nullptr));
    Problems problems;
    EXPECT_TRUE(diagnosis.problems(image, gather, &problems));
    // An empty list must not be stored: a map with an empty entry for track 0 differs from a map
    // without one, and a good image would then fail.
    if (!problems.empty()) found.tracks[track] = problems;
  }
  return found;
}

// A row builds its image and writes down what must be found in the same function, so that offsets
// known only after building can go into the expectation. The make member is a plain function
// pointer, which a lambda converts to only if it captures nothing.
struct FindingCase {
  const char* name;
  Bytes (*make)(Findings* want);

  // Gives gtest the row's name to print in place of a dump of the object's bytes.
  friend void PrintTo(const FindingCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class DiagnosisTest : public ::testing::TestWithParam<FindingCase> {};

TEST_P(DiagnosisTest, NamesEachProblemWhereItLies) {
  // Starts empty, so a row that leaves it untouched demands an image without any problem.
  Findings want;
  const Findings got = diagnose(GetParam().make(&want));
  // Three separate expectations that do not stop the test, so a failure shows at once whether the
  // image, the disk and the tracks agree.
  EXPECT_EQ(got.image, want.image);
  EXPECT_EQ(got.disk, want.disk);
  EXPECT_EQ(got.tracks, want.tracks);
}

// Where a sector's header starts in the image, for disk 0 and the sector's position in stored
// order, not its record number. at() throws for a track or position the layout does not hold,
// which fails the test instead of yielding a stray offset.
std::size_t headerAt(const Layout& layout, int track, int position) {
  return layout.sectorHeaderStart[0].at(track).at(position);
}

INSTANTIATE_TEST_SUITE_P(
    Diagnosis, DiagnosisTest,
    ::testing::Values(
        FindingCase{"GoodImageHasNone",
                    [](Findings*) { return build({standardDisk(2)}); }},
        FindingCase{
            "ShortLongAndDuplicateSectors",
            [](Findings* want) {
              // The sectors have N 1, for 256 bytes. One holds half of that and the other twice as
              // much, and both are told with the size found and the size called for.
              want->tracks[1] = {
                  dataSize(ProblemKind::shortData, 1, {0, 1, 5, 1}, 128, 256),
                  dataSize(ProblemKind::longData, 1, {0, 1, 6, 1}, 512, 256)};
              // The copy is stored first, so its headers count 17.
              Problem duplicate = problemOf(ProblemKind::duplicateId, 2);
              // Track 2 is cylinder 1, head 0, hence C 1 and H 0 in the ID. Both sectors are
              // counted in copies, the first one included.
              duplicate.id = {1, 0, 9, 1};
              duplicate.copies = 2;
              want->tracks[2] = {missingRecords(2, 17, 17), duplicate};
              return shortLongAndDuplicateSectors();
            }},
        FindingCase{"ThreeCopiesToldOnceAtTheFirst",
                    [](Findings* want) {
                      Disk disk = standardDisk(1);
                      // Copied out by value, because push_back and insert may move the vector's
                      // elements and a reference into it would dangle.
                      const Sector copy = disk.tracks[0][3];
                      disk.tracks[0].push_back(copy);
                      // This copy now stands before the sector it was taken from, at position 1,
                      // while the other one is last. The three are still one problem with a count
                      // of 3, not one for each repetition.
                      disk.tracks[0].insert(disk.tracks[0].begin() + 1, copy);
                      Problem duplicate =
                          problemOf(ProblemKind::duplicateId, 0);
                      duplicate.id = {copy.c, copy.h, copy.r, copy.n};
                      duplicate.copies = 3;
                      // The 16 sectors and two copies make 18 headers that name records 1 to 18.
                      // The track carries 1 to 16, so 17 and 18 are missing.
                      want->tracks[0] = {missingRecords(0, 17, 18), duplicate};
                      return build({disk});
                    }},
        FindingCase{"MissingTrackBelowTheLastOne",
                    [](Findings* want) {
                      Disk disk = standardDisk(2);
                      disk.withTrackAbsent(1);
                      // Two cylinders make tracks 0 to 3, so track 1 is a gap below tracks in use.
                      // The problem names the track but is the disk's, because an absent track is
                      // not examined.
                      Problem missing = problemOf(ProblemKind::missingTrack, 1);
                      want->disk = {missing};
                      return build({disk});
                    }},
        FindingCase{
            "CountsByteSwappedAndOneTooBig",
            [](Findings* want) {
              Layout layout;
              const Bytes bytes = countsByteSwappedAndOneTooBig(&layout);
              // The count of 16 is 0x0010 and reads 0x1000 = 4096 with its bytes exchanged. No
              // records are wanted as missing here, since the count of 4096 is not believed. The
              // track's extent ends where track 1's first header starts.
              want->tracks[0] = {
                  countMismatch(0, {4096}, 16, true),
                  atOffset(ProblemKind::pastExtent, 0, headerAt(layout, 1, 0))};
              // A count of 17 is taken at its word: record 17 is missing, 16 sectors are found,
              // and the seventeenth would start where track 3 begins.
              want->tracks[2] = {
                  missingRecords(2, 17, 17), countMismatch(2, {17}, 16),
                  atOffset(ProblemKind::pastExtent, 2, headerAt(layout, 3, 0))};
              return bytes;
            }},
        FindingCase{"FileEndsInsideATrack",
                    [](Findings* want) {
                      std::size_t size, cut;
                      const Bytes bytes = fileEndsInsideATrack(&size, &cut);
                      Problems& track = want->tracks[2];
                      // What the cut took is a list of ranges, since the records lost need not be
                      // consecutive numbers. Each range is a problem of its own, and these come
                      // before the count and the cut.
                      for (const auto& [first, last] : recordsLostByTheCut())
                        track.push_back(missingRecords(2, first, last));
                      track.push_back(countMismatch(2, {16}, 6));
                      track.push_back(atOffset(ProblemKind::truncated, 2, cut));
                      Problem disk = problemOf(ProblemKind::sizePastFileEnd);
                      // The size the header gives goes beside the real length of the file, which
                      // is the cut. Track 3 lies wholly past the cut and is named here.
                      disk.size = static_cast<std::uint32_t>(size);
                      disk.fileBytes = cut;
                      want->disk = {withTracks(disk, {3})};
                      return bytes;
                    }},
        FindingCase{"SizeFieldOfZero",
                    [](Findings* want) {
                      const Bytes bytes = sizeFieldOfZero();
                      Problem size = problemOf(ProblemKind::sizeBelowHeader);
                      // The size field itself stays at 0 in the expectation. With no usable size,
                      // the disk is taken to reach to the end of the file.
                      size.taken = bytes.size();
                      want->disk = {size};
                      return bytes;
                    }},
        FindingCase{"SizeFieldOf2To31PastTheFile",
                    [](Findings* want) {
                      const Bytes bytes = sizeFieldOf2To31();
                      Problem size = problemOf(ProblemKind::sizePastFileEnd);
                      // This is 2 to the power of 31, the first value that a signed 32-bit integer
                      // cannot hold. It must come back as a large positive size.
                      size.size = 2147483648u;
                      size.fileBytes = bytes.size();
                      want->disk = {size};
                      return bytes;
                    }},
        FindingCase{"EntriesPastTheSize",
                    [](Findings* want) {
                      // Both tracks go into one problem's set, rather than into a problem for
                      // each.
                      want->disk = {withTracks(
                          problemOf(ProblemKind::tracksPastSize), {5, 9})};
                      return entriesPastTheSize();
                    }},
        FindingCase{"MediaOfNoKnownKind",
                    [](Findings* want) {
                      Problem media = problemOf(ProblemKind::unknownMedia);
                      media.mediaType = 0x6B;
                      want->disk = {media};
                      return mediaOfNoKnownKind();
                    }},
        // Formatted and never written: every sector holds the filler.
        FindingCase{"BlankDisk",
                    [](Findings* want) {
                      const Disk disk = standardDisk(80).withEveryByte(0x40);
                      Problem blank = problemOf(ProblemKind::blank);
                      blank.filler = 0x40;
                      want->disk = {blank};
                      return build({disk});
                    }},
        FindingCase{"BlankButOneByte",
                    [](Findings*) {
                      Disk disk = standardDisk(80).withEveryByte(0xE5);
                      // Track 83 is cylinder 41, head 1, about half way through the disk. One
                      // differing byte at the end of one sector is enough to make the disk not
                      // blank, so a look at its first sectors or first bytes would not do.
                      disk.sector(83, 16).data.back() = 0xE4;
                      return build({disk});
                    }},
        FindingCase{"ZeroPaddingAfterTheLastDisk",
                    [](Findings* want) {
                      std::size_t disk;
                      const Bytes bytes = zeroPaddingAfterTheLastDisk(&disk);
                      // The variable disk holds the length of the one disk, which is also where
                      // the padding starts.
                      Problem trailing =
                          atOffset(ProblemKind::trailingBytes, -1, disk);
                      trailing.length = 1024;
                      want->image = {trailing};
                      return bytes;
                    }},
        FindingCase{"SixtyFiveDisks",
                    [](Findings* want) {
                      Layout layout;
                      const Bytes bytes = sixtyFiveDisks(&layout);
                      // Index 64 counts from zero and so is the sixty-fifth disk, the first one
                      // past the 64 that are read. The problem gives its offset, not its number.
                      want->image = {atOffset(ProblemKind::moreDisks, -1,
                                              layout.diskStart[64])};
                      want->disk = {problemOf(ProblemKind::unformatted)};
                      return bytes;
                    }},
        FindingCase{"NoTrackAtAll",
                    [](Findings* want) {
                      want->disk = {problemOf(ProblemKind::unformatted)};
                      return noTrackAtAll();
                    }},
        // A 2D byte on tracks of 8192 bytes: told of the fullest track.
        FindingCase{"HighDensityTracksUnderA2DByte",
                    [](Findings* want) {
                      // The problem names a track as an example but is told once for the disk, so
                      // it belongs in want->disk.
                      Problem media = problemOf(ProblemKind::mediaMismatch, 1);
                      media.mediaType = 0x00;
                      media.trackBytes = 8 * 1024;
                      want->disk = {media};
                      return highDensityTracks(0x00);
                    }},
        FindingCase{"HighDensityTracksUnderA2HDByte",
                    [](Findings*) { return highDensityTracks(0x20); }},
        FindingCase{"SectorsOfAnotherTrack",
                    [](Findings* want) {
                      Problem strays = problemOf(ProblemKind::outOfPlace, 3);
                      // All 16 sectors belong elsewhere, which is one problem with a count rather
                      // than 16 problems.
                      strays.sectors = 16;
                      want->tracks[3] = {strays};
                      return sectorsOfAnotherTrack();
                    }},
        // A header that would end past its track's end is not read: here
        // eight bytes are left after the sixteenth record of seventeen.
        FindingCase{"AHeaderAcrossTheTrackEnd",
                    [](Findings* want) {
                      Disk disk;
                      disk.tracks[0] = standardDisk(1).tracks[0];
                      disk.withSectorCount(0, 17);
                      // Built once without the size override to learn where the sixteenth record
                      // ends. That offset is where the seventeenth header would start.
                      const std::size_t end = build({disk}).size();
                      disk.diskSizeOverride = end + 8;
                      want->tracks[0] = {
                          missingRecords(0, 17, 17), countMismatch(0, {17}, 16),
                          atOffset(ProblemKind::pastExtent, 0, end)};
                      // The eight bytes are really appended, so that the file is as long as the
                      // size field says. Without them the size would run past the file's end and
                      // the disk would have a problem too.
                      return concat({build({disk}), Bytes(8, 0)});
                    }},
        // Neither is damage: an older tool's header, and a single-sided disk
        // laid out one entry per cylinder.
        FindingCase{"TableOf160Entries",
                    [](Findings*) {
                      Disk disk = standardDisk(80);
                      disk.tableEntries = 160;
                      return build({disk});
                    }},
        FindingCase{"OneEntryPerCylinderOnOneSide",
                    [](Findings*) { return build({singleSidedDisk(40)}); }},
        FindingCase{"UnusedEntriesAtTheDiskEnd",
                    [](Findings*) {
                      Disk disk = standardDisk(2);
                      disk.absentEntriesAtDiskEnd = true;
                      // A second disk follows, so the offset at the first disk's end is not the
                      // end of the file. Such entries must still count as absent, not as tracks
                      // past the size.
                      return build({disk, standardDisk(2, 1)});
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// One track's damage and the looks it gives, position by position; every
// position not named looks whole. The map shows each look by its legend's
// character.
struct LookCase {
  const char* name;
  // Gets track 0's sectors in stored order and may change, add or remove them. Positions in looks
  // are those after the damage, so a copy appended to 16 sectors is at position 16.
  void (*damage)(std::vector<Sector>* track);
  std::map<int, SectorLook> looks;

  friend void PrintTo(const LookCase& row, std::ostream* out) {
    *out << row.name;
  }
};

// Written out here apart from the tool, so the map's characters are checked against a second
// source. The switch has no default: a look without a case of its own comes out as '?'.
char legendOf(SectorLook look) {
  switch (look) {
    case SectorLook::whole:
      return '.';
    case SectorLook::deleted:
      return 'd';
    case SectorLook::status:
      return 'x';
    case SectorLook::shortData:
      return 's';
    case SectorLook::duplicate:
      return '2';
    case SectorLook::outOfPlace:
      return 'o';
  }
  return '?';
}

// Takes no notice of the header and the offset. The looks line up with the sectors by position
// alone, so examine() has to call this once for each sector, in stored order.
void gatherLook(void* context, const d88::SectorHeader&, std::int64_t,
                SectorLook look) {
  static_cast<std::vector<SectorLook>*>(context)->push_back(look);
}

class LookTest : public ::testing::TestWithParam<LookCase> {
 protected:
  // Track 0 of a one-cylinder disk, damaged as the row says.
  Disk damaged() {
    Disk disk = standardDisk(1);
    GetParam().damage(&disk.tracks[0]);
    return disk;
  }

  std::vector<SectorLook> wanted(const Disk& disk) {
    // Sized from the damaged disk, not from a fixed 16, so that an added copy has a place: 17
    // entries for the rows with a copy. at() throws if a row names a position the track does not
    // have.
    std::vector<SectorLook> looks(disk.tracks.at(0).size(), SectorLook::whole);
    for (const auto& [position, look] : GetParam().looks)
      looks.at(position) = look;
    return looks;
  }
};

TEST_P(LookTest, EachSectorLooksAsItsFirstDamage) {
  const Disk disk = damaged();
  const Bytes bytes = build({disk});
  D88Image reader;
  reader.openMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(reader.selectDisk(0));
  d88::TrackDiagnosis diagnosis;
  std::vector<SectorLook> looks;
  ASSERT_TRUE(diagnosis.examine(reader, 0, gatherLook, &looks));
  // Comparing whole vectors also checks that no sector was passed over or told twice.
  EXPECT_EQ(looks, wanted(disk));
}

TEST_P(LookTest, TheMapDrawsEachLook) {
  if (infoPath().empty()) GTEST_SKIP() << "d88info is not built";
  const Disk disk = damaged();
  TempDir dir;
  const std::string path = (dir.root / "looks.d88").string();
  writeFile(path, build({disk}));
  RunOptions options;
  options.program = infoPath();
  const ToolRun result = runTool(dir, {"--map", path}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string cells;
  // For the row Status this gives two dots, an x and thirteen dots, as position 2 is the third
  // cell.
  for (SectorLook look : wanted(disk)) cells += legendOf(look);
  // The row of tracks 0 and 1 starts with track 0's cells.
  const std::string row = "\n    0 " + cells + " ";
  // The newline before the row ties it to the start of a line, and the space after the cells makes
  // a row with a cell too many fail.
  EXPECT_NE(result.out.find(row), std::string::npos) << result.out;
}

// A diagnosis whose memory holds the table and four IDs: the fifth and
// sixth are not told apart, so that a later copy of the first is a
// duplicate and one of the sixth is not, and the track's problems say how
// many IDs were.
TEST(TrackDiagnosisTest, SaysHowManyIdsItToldApartWhenItsMemoryIsFull) {
  Disk disk;
  // Eight sectors with six different IDs. R 1 comes back at position 6 and R 6 at position 7.
  for (int r : {1, 2, 3, 4, 5, 6, 1, 6})
    disk.tracks[0].push_back({0, 0, r, 1, Bytes(256, 0), {}, {}});
  const Bytes bytes = build({disk});
  D88Image reader;
  reader.openMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(reader.selectDisk(0));
  // An ID takes one 16-bit value beside the table, so this budget has room for R 1 to R 4 and no
  // more.
  d88::TrackDiagnosis diagnosis(d88::SectorIdSet::tableBytes() +
                                4 * sizeof(std::uint16_t));
  std::vector<SectorLook> looks;
  ASSERT_TRUE(diagnosis.examine(reader, 0, gatherLook, &looks));
  std::vector<SectorLook> want(8, SectorLook::whole);
  // Position 6 repeats R 1, which is held. Position 7 repeats R 6, which found no room, so it
  // looks whole.
  want[6] = SectorLook::duplicate;
  EXPECT_EQ(looks, want);
  std::vector<Problem> problems;
  ASSERT_TRUE(diagnosis.problems(
      reader,
      [](void* to, const Problem& problem) {
        static_cast<std::vector<Problem>*>(to)->push_back(problem);
      },
      &problems));
  // The records the count of 8 names and no sector carries, then the IDs:
  // no memory was left to tell the first one's copies.
  ASSERT_EQ(problems.size(), 2u);
  // R 5 and R 6 are not told as missing although their IDs were not held: the check for records
  // does not depend on the memory for IDs.
  EXPECT_EQ(problems[0].kind, ProblemKind::missingRecord);
  EXPECT_EQ(problems[0].first, 7);
  EXPECT_EQ(problems[0].last, 8);
  EXPECT_EQ(problems[1].kind, ProblemKind::idsNotTracked);
  EXPECT_EQ(problems[1].ids, 4);
}

// Stores a copy of a sector after the track's others.
void addCopy(std::vector<Sector>* track, Sector copy) {
  // The sector comes in by value, so callers may pass an element of this same vector even though
  // push_back can move its storage.
  track->push_back(copy);
}

// The rows with two kinds of damage fix the order in which one look wins over another: deleted,
// status, short data, duplicate, out of place. For sizes the limit is exact: 255 of 256 bytes is
// short and 257 is whole. A size code of 24 gives no length to hold the data against, so nothing
// counts as short.
INSTANTIATE_TEST_SUITE_P(
    Looks, LookTest,
    ::testing::Values(
        LookCase{"Whole", [](std::vector<Sector>*) {}, {}},
        LookCase{"Deleted",
                 [](std::vector<Sector>* t) { t->at(2).deletedMark = 0x10; },
                 {{2, SectorLook::deleted}}},
        LookCase{"DeletedBeforeStatus",
                 [](std::vector<Sector>* t) {
                   t->at(2).deletedMark = 0x10;
                   t->at(2).status = 0xB0;
                 },
                 {{2, SectorLook::deleted}}},
        LookCase{"Status",
                 [](std::vector<Sector>* t) { t->at(2).status = 0xA0; },
                 {{2, SectorLook::status}}},
        LookCase{"StatusBeforeShortData",
                 [](std::vector<Sector>* t) {
                   t->at(2).status = 0xB0;
                   t->at(2).data.resize(100);
                 },
                 {{2, SectorLook::status}}},
        LookCase{"ShortData",
                 [](std::vector<Sector>* t) { t->at(2).data.resize(255); },
                 {{2, SectorLook::shortData}}},
        LookCase{"LongDataIsWhole",
                 [](std::vector<Sector>* t) { t->at(2).data.resize(257); },
                 {}},
        LookCase{"ShortDataBeforeDuplicate",
                 [](std::vector<Sector>* t) {
                   // The copy keeps the ID of position 1 and holds half the data. It is both short
                   // and a duplicate, and short wins, while the sector at position 1 stays whole.
                   Sector copy = t->at(1);
                   copy.data.resize(128);
                   addCopy(t, copy);
                 },
                 {{16, SectorLook::shortData}}},
        LookCase{"ALaterCopyIsTheDuplicate",
                 [](std::vector<Sector>* t) { addCopy(t, t->at(1)); },
                 {{16, SectorLook::duplicate}}},
        LookCase{"DuplicateBeforeOutOfPlace",
                 [](std::vector<Sector>* t) {
                   // C is changed before the copy is made, so both sectors carry the same wrong
                   // ID. The first is merely out of place; the later one is out of place and a
                   // duplicate, and duplicate wins.
                   t->at(1).c = 9;
                   addCopy(t, t->at(1));
                 },
                 {{1, SectorLook::outOfPlace}, {16, SectorLook::duplicate}}},
        LookCase{"OutOfPlace",
                 [](std::vector<Sector>* t) { t->at(2).h = 1; },
                 {{2, SectorLook::outOfPlace}}},
        LookCase{"SizeCodeOfNoLengthIsWhole",
                 [](std::vector<Sector>* t) { t->at(2).n = 24; },
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
