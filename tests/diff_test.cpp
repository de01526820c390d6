// d88info --diff as a process. Every expected difference is one the test
// planted in the builder's description of the second image.
#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "d88/d88_layout.h"
#include "d88/disk_diff.h"
#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// Builds on InfoRun, which supplies the directory and the running of d88info. The images go
// through real files and a real process, so exit status, standard output and standard error are
// all checked.
class DiffTest : public InfoRun {
 protected:
  // Both forms of the comparison of a and b: the human one, and the JSON
  // object parsed.
  struct Compared {
    ToolRun human, json;
    Json object;
  };
  Compared compare(const Bytes& a, const Bytes& b,
                   const std::vector<std::string>& options = {}) {
    // The names are the same on each call, so a second comparison in one test overwrites the first
    // one's files. Their paths appear in the JSON, which is why a test can rebuild them from dir.
    const std::string pathA = save("a.d88", a), pathB = save("b.d88", b);
    std::vector<std::string> args = options;
    // The options go before --diff and the two paths after it, and the JSON run then gets the same
    // arguments with --json in front. The two forms thus answer the same question.
    args.insert(args.end(), {"--diff", pathA, pathB});
    Compared result{info(args), {}, {}};
    args.insert(args.begin(), "--json");
    result.json = info(args);
    // With exceptions turned off, output that is not JSON gives a discarded value, which equals no
    // expected object. The test then fails at its own check instead of here.
    result.object = Json::parse(result.json.out, nullptr, false);
    return result;
  }
};

constexpr int kCylinders = 4;  // tracks 0 to 7

// The human form less its line on the containers, which a planted
// difference in a track's length changes too.
std::string sectorLines(const std::string& out) {
  const std::string containers = "containers differ: ";
  // rfind with position 0 tests for a prefix. Output that starts otherwise is returned unchanged,
  // and a containers line further down would stay in and fail the comparison.
  if (out.rfind(containers, 0) != 0) return out;
  // Drops the first line with its newline. If there is no newline, find gives npos, npos + 1 wraps
  // to 0 and the whole text is returned.
  return out.substr(out.find('\n') + 1);
}

// The tracks as stored in reverse, 100 bytes apart, each track's sectors in
// another order, under another name, on another medium, write-protected,
// with an older tool's table of 160 entries.
Disk inAnotherContainer(Disk disk) {
  // The disk came in by value, so the caller's description stays as it was and can be built beside
  // the changed one.
  disk.name = "OTHER NAME";
  disk.mediaType = 0x20;
  disk.writeProtect = 0x10;
  disk.tableEntries = 160;
  disk.tracksStoredBackwards = true;
  disk.paddingAfterTrack = 100;
  // Sectors are matched by their ID and not by their position, so reversing them must not show up
  // at all, not even among the container differences.
  for (auto& [track, sectors] : disk.tracks)
    std::reverse(sectors.begin(), sectors.end());
  return disk;
}

TEST_F(DiffTest, TheSameDiskInAnotherContainerHasTheSameSectors) {
  const Disk disk = standardDisk(kCylinders);
  const Compared same = compare(build({disk}), build({disk}));
  EXPECT_EQ(same.human.status, 0);
  EXPECT_EQ(same.human.err, "");
  EXPECT_EQ(same.human.out, "the same sectors\n");
  // Json::array() is an empty list, whereas a default Json is null. The keys must be there even
  // with nothing to tell.
  EXPECT_EQ(same.object["differences"], Json::array());
  EXPECT_EQ(same.object["container"], Json::array());

  const Compared other =
      compare(build({disk}), build({inAnotherContainer(disk)}));
  // Differences between containers do not count: the status stays 0 as long as the sectors agree.
  EXPECT_EQ(other.human.status, 0);
  EXPECT_EQ(other.human.err, "");
  EXPECT_EQ(other.human.out,
            "containers differ: name, write protection, media type, table "
            "size, track offsets, disk size\n"
            "the same sectors\n");
  EXPECT_EQ(other.json.status, 0);
  // The whole object is compared, so an additional key would fail as well. The parentheses around
  // the literal keep the macro from splitting it at its commas.
  EXPECT_EQ(other.object,
            (Json{{"a", (dir.root / "a.d88").string()},
                  {"b", (dir.root / "b.d88").string()},
                  {"disk", 0},
                  {"differences", Json::array()},
                  {"container",
                   {"name", "write-protect", "media-type", "table-size",
                    "track-offsets", "disk-size"}}}));
}

// One planted difference: its line and its JSON object.
struct DamageCase {
  const char* name;
  // Gets both disks, equal at first, and may change either or both. A row for something found only
  // in B can thus add to B or take from A.
  std::function<void(Disk& a, Disk& b)> damage;
  std::string line;
  Json object;
};

void PrintTo(const DamageCase& row, std::ostream* os) { *os << row.name; }

// DiffTest already brings gtest's Test class with it, so the parameter comes from
// WithParamInterface. TestWithParam would bring in Test a second time.
class DamageTest : public DiffTest,
                   public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, IsOneDifferenceInBothForms) {
  const DamageCase& row = GetParam();
  Disk a = standardDisk(kCylinders), b = standardDisk(kCylinders);
  row.damage(a, b);
  const Compared result = compare(build({a}), build({b}));
  // Status 1 says that the comparison worked and found differences; 0 is for none and 2 for a
  // comparison that could not be made or finished.
  EXPECT_EQ(result.human.status, 1);
  EXPECT_EQ(result.human.err, "");
  // The line on the containers is taken off first, because a sector more or less also moves the
  // tracks behind it and changes the disk's size. The count at the end is in the singular for one.
  EXPECT_EQ(sectorLines(result.human.out), row.line + "\n1 difference\n");
  EXPECT_EQ(result.json.status, 1);
  // The list must hold exactly this object, so a difference told twice or a side effect on another
  // sector fails too.
  EXPECT_EQ(result.object["differences"], Json::array({row.object}));
}

Json sector(const char* kind, int track, int r, Json numbers = {}) {
  // C and H follow from the track number with two heads: track 3 gives C 1 and H 1. The rows plant
  // differences just in sectors whose ID fits their track and whose N is 1.
  Json object = {{"kind", kind},   {"track", track}, {"c", track / 2},
                 {"h", track % 2}, {"r", r},         {"n", 1}};
  // Left out, numbers is null, and update() throws on a value that is not an object. Hence the
  // test before the merge.
  if (numbers.is_object()) object.update(numbers);
  return object;
}

// For a track that one side lacks there is one entry with a count of sectors, not one for each
// sector, and so it has no ID.
Json wholeTrack(const char* kind, int track, int sectors) {
  return {{"kind", kind},
          {"track", track},
          {"whole_track", true},
          {"sectors", sectors}};
}

// A second copy of record r on the track, with data of its own.
void addCopy(Disk& disk, int track, int r, unsigned char fill) {
  Sector copy = disk.sector(track, r);
  // Fills the data at its present length, so the copy differs from the first sector in content and
  // not in size.
  copy.data.assign(copy.data.size(), fill);
  // Appended last, which makes it the second of its ID in stored order, and the rows rely on
  // finding it with back().
  disk.tracks[track].push_back(copy);
}

INSTANTIATE_TEST_SUITE_P(
    Diff, DamageTest,
    ::testing::Values(
        DamageCase{"SectorOnlyInA",
                   [](Disk&, Disk& b) { b.withTrackRecords(3, 1, 15); },
                   "track   3: C 1 H 1 R 16 N 1: only in A",
                   sector("only-in-a", 3, 16)},
        DamageCase{
            "SectorOnlyInB",
            [](Disk&, Disk& b) {
              // Track 2 is C 1, H 0, and the standard disk's records end at 16, so R 17 has no
              // partner in A.
              b.tracks[2].push_back({1, 0, 17, 1, Bytes(256, 7), {}, {}});
            },
            "track   2: C 1 H 0 R 17 N 1: only in B",
            sector("only-in-b", 2, 17)},
        DamageCase{"TrackOnlyInA", [](Disk&, Disk& b) { b.withTrackAbsent(5); },
                   "track   5: track only in A (16 sectors)",
                   wholeTrack("only-in-a", 5, 16)},
        DamageCase{"TrackOnlyInB", [](Disk& a, Disk&) { a.withTrackAbsent(6); },
                   "track   6: track only in B (16 sectors)",
                   wholeTrack("only-in-b", 6, 16)},
        DamageCase{"Flags",
                   [](Disk&, Disk& b) {
                     // Both flags are changed, yet that is one difference which gives both values
                     // of both sides. The line shows them in hex, the JSON as numbers: b0 is 176.
                     b.sector(1, 4).status = 0xB0;
                     b.sector(1, 4).deletedMark = 0x10;
                   },
                   "track   1: C 0 H 1 R 4 N 1: flags differ: deleted 00 "
                   "status 00 in A, deleted 10 status b0 in B",
                   sector("flags", 1, 4,
                          {{"a_deleted", 0},
                           {"a_status", 0},
                           {"b_deleted", 0x10},
                           {"b_status", 0xB0}})},
        // The first 128 bytes are the same: the size is the one difference.
        DamageCase{
            "DataSize", [](Disk&, Disk& b) { b.sector(4, 9).data.resize(128); },
            "track   4: C 2 H 0 R 9 N 1: data size 256 in A, 128 in B",
            sector("data-size", 4, 9, {{"a_size", 256}, {"b_size", 128}})},
        DamageCase{
            "Data",
            [](Disk&, Disk& b) {
              Bytes& data = b.sector(0, 2).data;
              // XOR with a value that is not zero changes a byte whatever it held. The range runs
              // from the first to the last differing byte, 12 to 255, while the count tells that 3
              // bytes in it differ and not 244.
              for (int at : {12, 100, 255}) data[at] ^= 0x55;
            },
            "track   0: C 0 H 0 R 2 N 1: data differs in bytes 12-255 (3 "
            "bytes)",
            sector("data", 0, 2, {{"first", 12}, {"last", 255}, {"bytes", 3}})},
        DamageCase{
            "DataOfOneByte",
            [](Disk&, Disk& b) { b.sector(7, 16).data[0] ^= 1; },
            "track   7: C 3 H 1 R 16 N 1: data differs in byte 0",
            sector("data", 7, 16, {{"first", 0}, {"last", 0}, {"bytes", 1}})},
        // Copies of an ID pair by rank: the second with the second.
        DamageCase{
            "DataOfASecondCopy",
            [](Disk& a, Disk& b) {
              addCopy(a, 2, 3, 0xAA);
              addCopy(b, 2, 3, 0xAA);
              // The last sector of the track is the copy just added. The two first copies agree,
              // so the one difference lies at byte 7 between the second copies, where A has 0xAA
              // and B has 0.
              b.tracks[2].back().data[7] = 0;
            },
            "track   2: C 1 H 0 R 3 N 1 (copy 2): data differs in byte 7",
            sector("data", 2, 3,
                   {{"copy", 2}, {"first", 7}, {"last", 7}, {"bytes", 1}})},
        DamageCase{"SecondCopyOnlyInB",
                   [](Disk&, Disk& b) { addCopy(b, 2, 3, 0xAA); },
                   "track   2: C 1 H 0 R 3 N 1 (copy 2): only in B",
                   sector("only-in-b", 2, 3, {{"copy", 2}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Position of record r in the track's stored order.
std::size_t positionOf(const Disk& disk, int track, int r) {
  // Searches by record number alone and gives the first match, so it suits tracks without copies.
  // When the record is not there it returns the number of sectors, which is no valid position.
  const std::vector<Sector>& sectors = disk.tracks.at(track);
  for (std::size_t position = 0; position < sectors.size(); ++position)
    if (sectors[position].r == r) return position;
  return sectors.size();
}

// Tracks in ascending order; within one, A's stored order, then the sectors
// only in B in B's.
TEST_F(DiffTest, DifferencesComeTrackByTrackInStoredOrder) {
  Disk a = standardDisk(kCylinders), b = standardDisk(kCylinders);
  b.withTrackAbsent(1);
  // Refers to the vector inside b, so the changes made through two are changes to the disk itself.
  std::vector<Sector>& two = b.tracks[2];
  two.erase(two.begin() + positionOf(b, 2, 5));
  // R 18 goes to the front and R 17 to the back. If the report sorted by record number, 17 would
  // come first, so the expected 18 before 17 shows that B's stored order is kept.
  two.insert(two.begin(), {1, 0, 18, 1, Bytes(256, 1), {}, {}});
  two.push_back({1, 0, 17, 1, Bytes(256, 2), {}, {}});
  b.sector(2, 9).data[0] ^= 1;
  // Planted last but expected first, since track 0 comes before the others.
  b.sector(0, 1).status = 0x10;
  std::vector<std::string> inA = {
      "track   2: C 1 H 0 R 5 N 1: only in A",
      "track   2: C 1 H 0 R 9 N 1: data differs in byte 0"};
  // Which of R 5 and R 9 is stored first depends on how the standard disk orders its sectors. The
  // expected lines follow that order in A instead of assuming it.
  if (positionOf(a, 2, 9) < positionOf(a, 2, 5)) std::swap(inA[0], inA[1]);
  const Compared result = compare(build({a}), build({b}));
  // The six are the flags on track 0, the whole of track 1, and R 5, R 9, R 18 and R 17 on track
  // 2.
  EXPECT_EQ(sectorLines(result.human.out),
            "track   0: C 0 H 0 R 1 N 1: flags differ: deleted 00 status 00 "
            "in A, deleted 00 status 10 in B\n"
            "track   1: track only in A (16 sectors)\n" +
                inA[0] + "\n" + inA[1] +
                "\n"
                "track   2: C 1 H 0 R 18 N 1: only in B\n"
                "track   2: C 1 H 0 R 17 N 1: only in B\n"
                "6 differences\n");
  ASSERT_EQ(result.object["differences"].size(), 6u);
}

// Tracks 1 to 3 start where track 0 does, in both images: their sectors
// are track 0's, compared once, and each says so with track 0's count.
TEST_F(DiffTest, ATrackBothTablesShareIsComparedOnce) {
  Disk a;
  // Track 0 is the one track with sectors of its own. It is stored right behind the disk header,
  // so an entry of kDiskHeaderSize points at it.
  a.tracks[0] = standardDisk(1).tracks.at(0);
  for (int track = 1; track <= 3; ++track)
    a.trackOffsetOverrides[track] = d88::kDiskHeaderSize;
  // Copied after the overrides are set, so that both tables share the track in the same way.
  Disk b = a;
  b.sector(0, 2).data[0] ^= 1;
  const Compared result = compare(build({a}), build({b}));
  EXPECT_EQ(result.human.status, 1);
  // Each track that repeats track 0 counts as a difference of its own, so one changed byte adds up
  // to 1 + 3 = 4.
  EXPECT_EQ(sectorLines(result.human.out),
            "track   0: C 0 H 0 R 2 N 1: data differs in byte 0\n"
            "track   1: same as track 0 in both (its 1 difference above)\n"
            "track   2: same as track 0 in both (its 1 difference above)\n"
            "track   3: same as track 0 in both (its 1 difference above)\n"
            "4 differences\n");
  Json want = Json::array(
      {sector("data", 0, 2, {{"first", 0}, {"last", 0}, {"bytes", 1}})});
  // The JSON names the track that was compared and how many differences it had, so a reader need
  // not count the entries before it.
  for (int track = 1; track <= 3; ++track)
    want.push_back({{"kind", "same-as"},
                    {"track", track},
                    {"same_as", 0},
                    {"differences", 1}});
  EXPECT_EQ(result.object["differences"], want);
}

// A comparison that holds at most 4 sectors of a track compares the first 4
// of A's 16 on track 0, says that it compared no more there, and compares
// track 1's 3 sectors whole.
TEST(DiskDiffTest, ATrackOfMoreSectorsThanItHoldsSaysWhatIsNotCompared) {
  Disk a = standardDisk(1);
  // Leaves records 1 to 3 on track 1, fewer than the limit of 4, so this track can be compared to
  // its end.
  a.withTrackRecords(1, 1, 3);
  Disk b = a;
  // The sectors are changed by stored position, so the record number to expect at position 1 is
  // looked up here and not assumed to be 2.
  const std::vector<Sector>& stored = a.tracks.at(0);
  b.tracks[0][1].data[0] ^= 1;   // held
  b.tracks[0][10].data[0] ^= 1;  // past the 4 held
  b.sector(1, 3).data[5] ^= 1;
  const Bytes bytesA = build({a}), bytesB = build({b});
  D88Image imageA, imageB;
  imageA.openMemory(bytesA.data(), bytesA.size());
  imageB.openMemory(bytesB.data(), bytesB.size());
  // Both images must have their disk selected before diffDisks() is called, and the test stops
  // here if one cannot be.
  ASSERT_TRUE(imageA.selectDisk(0) && imageB.selectDisk(0));
  std::vector<d88::Difference> found;
  const d88::DiffOutcome outcome = d88::diffDisks(
      imageA, imageB,
      [](void* to, const d88::Difference& d) {
        static_cast<std::vector<d88::Difference>*>(to)->push_back(d);
      },
      &found, 4);
  // Reaching the limit on one track does not end the comparison: the outcome is still compared,
  // and the gap is told as an entry of its own.
  EXPECT_EQ(outcome.end, d88::DiffEnd::compared);
  // Three and not four: the change at position 10 lies past the limit and is covered by the
  // notCompared entry alone.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].kind, d88::DifferenceKind::data);
  EXPECT_EQ(found[0].track, 0);
  EXPECT_EQ(found[0].id.r, stored[1].r);
  EXPECT_EQ(found[1].kind, d88::DifferenceKind::notCompared);
  EXPECT_EQ(found[1].track, 0);
  // Tells how many sectors were compared, not how many were left out, which would be 12.
  EXPECT_EQ(found[1].sectors, 4);
  EXPECT_EQ(found[2].kind, d88::DifferenceKind::data);
  // Track 1 starts afresh: the limit holds for a track, not for the disk.
  EXPECT_EQ(found[2].track, 1);
  EXPECT_EQ(found[2].id.r, 3);
  EXPECT_EQ(found[2].firstByte, 5);
}

// Data cut short by the end of the file is as long as what the file holds.
// --bytes shows, under a data difference, each row of 16 bytes that holds
// one, A's above B's, and marks the differing bytes in both columns.
TEST_F(DiffTest, BytesShowTheRowsThatDiffer) {
  Disk a = standardDisk(kCylinders, 0);
  // 42 bytes make two full rows of 16 and a last one of 10. Both images hold the same short
  // length, so there is no difference in size.
  a.sector(2, 3).data = bytesOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345abcdefghij");
  Disk b = a;
  // Index 2 lies in the row at 0x00 and index 33 in the row at 0x20, column 1. The row at 0x10
  // between them is the same in both and must not be shown.
  b.sector(2, 3).data[2] = 'c';
  b.sector(2, 3).data[33] = '\x01';
  const Compared run = compare(build({a}), build({b}), {"--bytes"});
  EXPECT_EQ(run.human.status, 1);
  // The byte 0x01 has no printable form and appears as a dot in the text column. The short last
  // row is padded, so that its text still lines up with that of the full rows.
  EXPECT_EQ(
      run.human.out,
      "track   2: C 1 H 0 R 3 N 1: data differs in bytes 2-33 (2 bytes)\n"
      "  A 00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  "
      "|ABCDEFGHIJKLMNOP|\n"
      "  B 00000000  41 42 63 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  "
      "|ABcDEFGHIJKLMNOP|\n"
      "                    ^^                                             ^\n"
      "  A 00000020  61 62 63 64 65 66 67 68  69 6a                    "
      "|abcdefghij|\n"
      "  B 00000020  61 01 63 64 65 66 67 68  69 6a                    "
      "|a.cdefghij|\n"
      "                 ^^                                               ^\n"
      "1 difference\n");
  // Together with --json the option is refused with status 2, while the human form of the same
  // call succeeds.
  EXPECT_EQ(run.json.status, 2) << "--bytes is for people";
}

TEST_F(DiffTest, DataCutShortByTheFileEndIsShorter) {
  const Disk disk = standardDisk(kCylinders);
  Layout layout;
  const Bytes whole = build({disk}, &layout);
  // Four cylinders with two heads make eight tracks, of which 7 is the last.
  const int last = 2 * kCylinders - 1;
  // Layout is asked by position, so the last sector is number size - 1. Cutting inside the last
  // sector of the last track leaves the sectors before it whole.
  const std::size_t data = layout.sectorDataStart(
      0, last, static_cast<int>(disk.tracks.at(last).size()) - 1);
  const Compared result = compare(whole, truncated(whole, data + 100));
  // The record number is taken from the back of the stored order, where it need not be 16. The
  // line on containers is absent, because the cut leaves the size field in the header as it was.
  EXPECT_EQ(result.human.out,
            "track   7: C 3 H 1 R " +
                std::to_string(disk.tracks.at(last).back().r) +
                " N 1: data size 256 in A, 100 in B\n1 difference\n");
}

TEST_F(DiffTest, DiskNIsCompared) {
  const Disk first = standardDisk(kCylinders), second = standardDisk(1, 1);
  Disk otherFirst = first;
  // The difference is planted on disk 0 alone. Comparing disk 1 must therefore find nothing, and
  // comparing disk 0 must find exactly this.
  otherFirst.sector(0, 1).data[5] ^= 1;
  const Compared one = compare(build({first, second}),
                               build({otherFirst, second}), {"--disk", "1"});
  EXPECT_EQ(one.human.status, 0);
  EXPECT_EQ(one.human.out, "the same sectors\n");
  EXPECT_EQ(one.object["disk"], 1);
  // Uses the form with an equals sign where the call above passes the number as an argument of its
  // own, so both spellings are covered.
  const Compared zero = compare(build({first, second}),
                                build({otherFirst, second}), {"--disk=0"});
  EXPECT_EQ(zero.human.status, 1);
  EXPECT_EQ(
      zero.human.out,
      "track   0: C 0 H 0 R 1 N 1: data differs in byte 5\n1 difference\n");
}

// From a pipe the image is read whole; the other is opened after it.
TEST_F(DiffTest, AnImageFromAPipeIsComparedAsFromItsFile) {
  Disk a = standardDisk(kCylinders), b = standardDisk(kCylinders);
  b.sector(3, 3).data[1] ^= 1;
  const std::string pathB = save("b.d88", build({b}));
  RunOptions piped;
  // Image A goes in on standard input and is named by \"-\" in the arguments, while B is an
  // ordinary file.
  piped.input = build({a});
  const ToolRun result = info({"--diff", "-", pathB}, piped);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      "track   3: C 1 H 1 R 3 N 1: data differs in byte 1\n1 difference\n");
}

TEST_F(DiffTest, AnImageThatCannotBeComparedIsNamedWithStatus2) {
  const Bytes good = build({standardDisk(kCylinders)});
  Bytes zip = good;
  // The first four bytes become the signature of a zip archive and the rest stays a good image, so
  // the refusal rests on the signature alone.
  std::copy_n("PK\x03\x04", 4, zip.begin());
  const std::string pathGood = save("good.d88", good);
  const std::string pathZip = save("zip.d88", zip);
  const std::string pathEmpty = save("empty.d88", {});
  const std::string missing = (dir.root / "missing.d88").string();
  // A row holds the two paths, the disk asked for, the human message without the program's name,
  // and the JSON members of its own. The error concerns A in the first row and B in the next two.
  const struct {
    std::string a, b;
    int disk;
    std::string err;
    Json line;
  } cases[] = {
      {missing,
       pathGood,
       0,
       "cannot open " + missing + ": " + std::strerror(ENOENT),
       {{"error", "cannot open"},
        {"file", missing},
        {"reason", std::strerror(ENOENT)}}},
      {pathGood,
       pathZip,
       0,
       "cannot read " + pathZip + ": not a D88 image (a zip archive)",
       {{"error", "cannot read"},
        {"file", pathZip},
        {"reason", "not a D88 image (a zip archive)"}}},
      {pathGood,
       pathEmpty,
       0,
       "no disk in " + pathEmpty,
       {{"error", "no disk"}, {"file", pathEmpty}, {"reason", nullptr}}},
      {pathGood,
       pathGood,
       1,
       "no disk 1 in " + pathGood + " (it holds 1)",
       {{"error", "no disk"}, {"file", pathGood}, {"reason", "it holds 1"}}},
  };
  for (const auto& row : cases) {
    // The disk number is passed in each row, with 0 as the ordinary choice. In the last row the
    // file has a disk 0 but no disk 1, and the reason says how many it holds.
    std::vector<std::string> args = {"--diff", "--disk",
                                     std::to_string(row.disk), row.a, row.b};
    const ToolRun human = info(args);
    EXPECT_EQ(human.status, 2) << row.err;
    // The human form keeps standard output empty on an error, so a message cannot be mistaken for
    // a result. The JSON form below puts its error object there instead.
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err, "d88info: " + row.err + "\n");
    args.insert(args.begin(), "--json");
    const ToolRun json = info(args);
    EXPECT_EQ(json.status, 2) << row.err;
    Json line = row.line;
    // The members that all the rows have in common are added here, to a copy because the row is
    // const. The comparison is again with the whole object.
    line.update({{"a", row.a}, {"b", row.b}, {"disk", row.disk}});
    EXPECT_EQ(Json::parse(json.out, nullptr, false), line) << row.err;
  }
}

// B's reads fail from within its track 20 on: the comparison ends there
// with the differences found before, and its JSON line is still whole.
TEST_F(DiffTest, AReadThatFailsPartWayEndsTheComparison) {
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  Layout layout;
  const Bytes b = build({standardDisk(40)}, &layout);
  // A has tracks 0 to 3 and B has 0 to 79, so the comparison goes on through B's further tracks
  // and has differences to tell both before and after track 20.
  const std::string pathA = save("a.d88", build({standardDisk(2)}));
  const std::string pathB = save("b.d88", b);
  // Run without the failing reads, as the full list to measure the interrupted one against.
  const Json whole =
      Json::parse(info({"--json", "--diff", pathA, pathB}).out)["differences"];
  RunOptions failing;
  // The probe gets the offset of the first sector header on track 20, so the reads of the tracks
  // before it still succeed.
  failing.probe = {"D88CUT_PROBE_FAIL_READ_AT=" +
                   std::to_string(layout.sectorHeaderStart[0].at(20)[0])};
  const std::string eio = std::strerror(EIO);
  const ToolRun human = info({"--diff", pathA, pathB}, failing);
  EXPECT_EQ(human.status, 2);
  // The message names B, whose reads failed, and gives the system's own reason.
  EXPECT_EQ(human.err, "d88info: cannot read " + pathB + ": " + eio + "\n");
  const ToolRun json = info({"--json", "--diff", pathA, pathB}, failing);
  EXPECT_EQ(json.status, 2);
  const Json line = Json::parse(json.out, nullptr, false);
  EXPECT_EQ(line["error"], "cannot read");
  EXPECT_EQ(line["file"], pathB);
  EXPECT_EQ(line["reason"], eio);
  const Json& found = line["differences"];
  // The output must parse and the list must be closed even though the run ended early. Asserted,
  // because the checks below use it as a list.
  ASSERT_TRUE(found.is_array());
  EXPECT_FALSE(found.empty());
  // Strictly shorter shows that the run really stopped early. It also keeps the index in the loop
  // below within the full list.
  ASSERT_LT(found.size(), whole.size());
  // What was told before the failure must be the beginning of the full list: same entries, same
  // order, nothing made up at the break.
  for (std::size_t i = 0; i < found.size(); ++i)
    EXPECT_EQ(found[i], whole[i]) << i;
}

TEST_F(DiffTest, UsageErrorsNameTheDiffUsage) {
  const std::string good = save("good.d88", build({standardDisk(1)}));
  const std::string usage = "Usage: d88info --diff [--json] [--disk N] A B\n";
  // The fourth row gives --disk with no mode that takes it, and it too is answered with the usage
  // of --diff.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--diff", good}, "--diff compares two images"},
      {{"--diff", good, good, good}, "--diff compares two images"},
      {{"--diff", "--map", good, good}, "--map does not go with --diff"},
      {{"--disk", "0", good},
       "--disk goes with --diff, --sector, --track or --raw-image"},
      {{"--diff", good, good, "--disk"}, "--disk needs a value"},
      {{"--diff", "--disk=-1", good, good}, "not a disk number '-1'"},
  };
  for (const auto& row : cases) {
    const ToolRun result = info(row.args);
    EXPECT_EQ(result.status, 2) << row.err;
    EXPECT_EQ(result.out, "");
    // Standard error holds the message, the usage of this mode and the pointer to the help, in
    // this order and with nothing after them.
    EXPECT_EQ(result.err, "d88info: " + row.err + "\n" + usage +
                              "Try 'd88info --help' for more.\n");
  }
  // Writing to /dev/full fails with ENOSPC. Two equal images would end with status 0, so the 2
  // comes from the failed output alone, and no usage follows since the arguments were right. Where
  // the device does not exist, this part is left out.
  if (fs::exists("/dev/full")) {
    RunOptions full;
    full.stdoutPath = "/dev/full";
    const ToolRun result = info({"--diff", good, good}, full);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "d88info: cannot write standard output: " +
                              std::string(std::strerror(ENOSPC)) + "\n");
  }
}

}  // namespace
