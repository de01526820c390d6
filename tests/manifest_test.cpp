// d88cut --manifest as a process: the record of each run read member by
// member against what the builder placed where.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "d88cut/verify.h"
#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// The files on the standard disk, in the order the record lists them. The expected output for an
// empty folder is built from this order, so a change here changes that text too.
const char* const kNames[] = {"DRIVER", "MUS00", "MUS01", "1A00", "GAME"};

// What a piece of a file should say: `length` bytes at `at` of the file,
// from byte `from` of record r on the track, of the image `image`.
struct WantPiece {
  // Filled by position in brace lists, so the order of these fields matters. `track` counts both
  // sides of the disk: track 17 is cylinder 8, head 1.
  int at, length, from, image, track, r;
  bool preferred = false;  // taken from a preferred dump over others
};

// Shared by the tests that cut a disk and look at its record. A test sets `disks` and passes the
// same list to cut, which fills `layouts`, `images`, `paths` and `result`; expectFile then reads
// them by the image number in the record. Those lists grow with each call of cut, so a test calls
// it once, else the image numbers would no longer match.
class ManifestTest : public ::testing::Test {
 protected:
  // Writes the disks as images in dir.root and runs d88cut with a manifest
  // there; the record as it was written.
  Json cut(const std::vector<Disk>& disks, std::vector<std::string> options) {
    // One image holds one disk, which is why the checks below expect disk 0 and look only at entry
    // 0 of a layout.
    for (std::size_t i = 0; i < disks.size(); ++i) {
      // The layout must exist before build gets its address. Later growth of the vector may move
      // its elements, so the pointer serves for this one call.
      layouts.emplace_back();
      images.push_back(build({disks[i]}, &layouts.back()));
      paths.push_back(
          (dir.root / ("dump" + std::to_string(i) + ".d88")).string());
      writeFile(paths.back(), images.back());
    }
    // The tool gets the manifest option first, then the test's options, then the images. The order
    // of the paths makes the image numbers: dump0.d88 is image 0.
    options.insert(options.begin(),
                   {"--manifest", (dir.root / "record.json").string()});
    options.insert(options.end(), paths.begin(), paths.end());
    result = runTool(dir, options);
    const std::optional<Bytes> text = readFile(dir.root / "record.json");
    // No record gives a null Json. The function returns a value, so it can use EXPECT_ but not
    // ASSERT_, which needs a void function.
    if (!text) return Json();
    // The record is a single line: its one newline is its last byte.
    EXPECT_EQ(text->back(), '\n');
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1);
    // The parse throws on malformed text, which fails the test at this point.
    return Json::parse(text->begin(), text->end());
  }

  void expectImages(const Json& record, const std::vector<Disk>& disks) {
    EXPECT_EQ(record["d88cut"], D88CUT_VERSION);
    // A wrong count ends this helper before it indexes past the images, but the test that called
    // it goes on.
    ASSERT_EQ(record["images"].size(), disks.size());
    for (std::size_t i = 0; i < disks.size(); ++i) {
      const Json& image = record["images"][i];
      EXPECT_EQ(image["path"], paths[i]);
      EXPECT_EQ(image["size"], images[i].size());
      EXPECT_EQ(image["crc32"], crc32Of(images[i]));
      EXPECT_EQ(image["sha1"], sha1Of(images[i]));
      EXPECT_EQ(image["sha256"], sha256Of(images[i]));
      EXPECT_EQ(image["disk"], 0);
      // Taken from the disk as modelled, where the three digests above are of the image's bytes.
      // The two kinds are told apart when a changed image is verified.
      EXPECT_EQ(image["data_sha1"], dataSha1Of(disks[i]));
    }
  }

  // The file's size, digests and pieces as written, every byte of it in
  // exactly one piece or fill range.
  void expectFile(const Json& file, const char* name,
                  const std::vector<WantPiece>& pieces,
                  const std::vector<std::pair<int, int>>& fill) {
    EXPECT_EQ(file["name"], name);
    // A file that was not written is read as empty, so it shows up as a wrong size and wrong
    // digests and not as an exception.
    const Bytes bytes = readFile(dir.work / name).value_or(Bytes{});
    EXPECT_EQ(file["size"], bytes.size()) << name;
    EXPECT_EQ(file["crc32"], crc32Of(bytes)) << name;
    EXPECT_EQ(file["sha1"], sha1Of(bytes)) << name;
    EXPECT_EQ(file["sha256"], sha256Of(bytes)) << name;
    ASSERT_EQ(file["pieces"].size(), pieces.size()) << name;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const WantPiece& want = pieces[i];
      const Json& got = file["pieces"][i];
      const Layout& layout = layouts[want.image];
      const Disk& disk = disks[want.image];
      const auto& stored = disk.tracks.at(want.track);
      // The layout lists sectors by their place on the track, which need not be their record
      // number less one. The place is therefore looked up by `r`.
      const auto position =
          std::find_if(stored.begin(), stored.end(),
                       [&](const Sector& s) { return s.r == want.r; }) -
          stored.begin();
      // The whole object is compared, so a member too many fails as one too few does. `c` and `h`
      // come from the track: 84 gives C 42 H 0. `offset` is where the sector's header starts in
      // the image, not its data.
      Json expected = {{"at", want.at},
                       {"length", want.length},
                       {"from", want.from},
                       {"image", want.image},
                       {"track", want.track},
                       {"c", want.track / 2},
                       {"h", want.track % 2},
                       {"r", want.r},
                       {"n", 1},
                       {"offset", layout.sectorHeaderStart[0]
                                      .at(want.track)
                                      .at(static_cast<std::size_t>(position))},
                       {"deleted", stored[position].deletedMark},
                       {"status", stored[position].status}};
      // The member is present only where it is true; a piece with "preferred": false would not
      // match.
      if (want.preferred) expected["preferred"] = true;
      EXPECT_EQ(got, expected) << name << " piece " << i;
    }
    // Made an array outright: a default Json is null, and null does not equal the empty array of a
    // file without fill.
    Json fills = Json::array();
    for (const auto& [at, length] : fill)
      fills.push_back({{"at", at}, {"length", length}});
    EXPECT_EQ(file["fill"], fills) << name;
    // Counts how often each byte is claimed. A piece or range that reaches past the file makes
    // at() throw, and a byte claimed twice or not at all lowers the number of ones below the
    // file's size.
    std::vector<int> covered(bytes.size());
    for (const Json& piece : file["pieces"])
      for (int i = 0; i < piece["length"]; ++i)
        ++covered.at(piece["at"].get<int>() + i);
    for (const Json& range : file["fill"])
      for (int i = 0; i < range["length"]; ++i)
        ++covered.at(range["at"].get<int>() + i);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1),
              static_cast<long>(bytes.size()))
        << name;
  }

  TempDir dir;
  std::vector<Disk> disks;
  std::vector<Layout> layouts;
  std::vector<Bytes> images;
  std::vector<std::string> paths;
  ToolRun result;
};

// Whole records first..last of the track, one piece each from file offset at.
std::vector<WantPiece> records(int at, int track, int first, int last,
                               int image = 0) {
  std::vector<WantPiece> pieces;
  // Record and offset advance together. records(512, 84, 9, 14) gives six pieces, at 512, 768 and
  // so on up to 1792, and so ends at byte 2048.
  for (int r = first; r <= last; ++r, at += 256)
    pieces.push_back({at, 256, 0, image, track, r});
  return pieces;
}

// Puts lists of pieces together in the order given. That must be their order in the file, since
// expectFile compares piece by piece.
std::vector<WantPiece> join(
    std::initializer_list<std::vector<WantPiece>> parts) {
  std::vector<WantPiece> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(ManifestTest, AGoodDiskIsRecordedSectorBySector) {
  disks = {standardDisk(80)};
  const Json record = cut(disks, {});
  EXPECT_EQ(result.status, 0);
  expectImages(record, disks);
  // DRIVER and MUS00 both start at record 1 of track 16, so the same sectors rightly appear as
  // pieces of two files. Checking the count first keeps the indexing below within the list.
  ASSERT_EQ(record["files"].size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record["files"][i]["result"], "whole");
  expectFile(record["files"][0], "DRIVER", records(0, 16, 1, 16), {});
  expectFile(record["files"][1], "MUS00", records(0, 16, 1, 4), {});
  expectFile(record["files"][2], "MUS01", records(0, 30, 1, 4), {});
  expectFile(record["files"][3], "1A00", records(0, 84, 7, 14), {});
  expectFile(record["files"][4], "GAME",
             join({records(0, 18, 1, 16), records(4096, 20, 1, 16),
                   records(8192, 22, 1, 16), records(12288, 24, 1, 16)}),
             {});
}

// What a short read leaves behind is named too: bytes no read wrote are
// fill, and bytes an earlier read left are pieces of the sector it read.
TEST_F(ManifestTest, AFileInPartNamesItsFillAndWhatEarlierReadsLeft) {
  Disk disk = standardDisk(80);
  // Track 16 keeps three records, 768 bytes. DRIVER then lacks 4096 - 768 = 3328 bytes, and MUS00,
  // which reads the same track, lacks 256 of its 1024.
  disk.withTrackRecords(16, 1, 3).withTrackRecords(18, 1, 2).withTrackAbsent(0);
  disks = {disk};
  const Json record = cut(disks, {});
  // A file written only in part makes the whole run end with status 1.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(record["files"][0]["result"], "in part");
  expectFile(record["files"][0], "DRIVER", records(0, 16, 1, 3),
             {{768, 4096 - 768}});
  expectFile(record["files"][1], "MUS00", records(0, 16, 1, 3), {{768, 256}});
  // GAME's first track gave two records; behind them lie 1A00's records 9
  // to 14, then what DRIVER never wrote.
  expectFile(record["files"][4], "GAME",
             join({records(0, 18, 1, 2), records(512, 84, 9, 14),
                   records(4096, 20, 1, 16), records(8192, 22, 1, 16),
                   records(12288, 24, 1, 16)}),
             {{2048, 2048}});
}

TEST_F(ManifestTest, ASalvageNamesTheDumpEachPieceCameFrom) {
  Disk first = standardDisk(80);
  // The first dump keeps records 1 and 2 of track 30, and MUS01 needs four. The other two can come
  // only from the second dump.
  first.withTrackRecords(30, 1, 2);
  disks = {first, standardDisk(80)};
  const Json record = cut(disks, {"--salvage"});
  // Two damaged or differing dumps that make up whole files between them count as full success.
  EXPECT_EQ(result.status, 0);
  expectImages(record, disks);
  // Records 3 and 4 follow at byte 512 with image number 1, while the first two still name image
  // 0.
  expectFile(record["files"][2], "MUS01",
             join({records(0, 30, 1, 2), records(512, 30, 3, 4, 1)}), {});
}

// A copy taken from a preferred dump is marked so in the record, which then
// verifies.
TEST_F(ManifestTest, ASalvageMarksThePieceTakenAsPreferred) {
  Disk first = standardDisk(80);
  // One changed byte makes the two dumps disagree on record 5 of track 16 while both still hold
  // it, so the choice falls to --prefer.
  first.sector(16, 5).data[17] ^= 0x5A;
  disks = {first, standardDisk(80)};
  // The second image's path is spelled out here before cut has made it, so the name must stay the
  // one cut gives to its disk number 1.
  const Json record =
      cut(disks, {"--salvage", "--prefer", (dir.root / "dump1.d88").string()});
  EXPECT_EQ(result.status, 0);
  expectImages(record, disks);
  // Record 5 starts at byte (5 - 1) * 256 = 1024 of DRIVER. The records on both sides of it are
  // the same in the two dumps and stay credited to image 0, without the mark.
  WantPiece preferred{1024, 256, 0, 1, 16, 5};
  preferred.preferred = true;
  expectFile(
      record["files"][0], "DRIVER",
      join({records(0, 16, 1, 4), {preferred}, records(1280, 16, 6, 16)}), {});
  // The marked piece must also be what was written: the file equals the second dump's track, not
  // the changed first one.
  EXPECT_EQ(readFile(dir.work / "DRIVER"), disks[1].run(16, 1, 16));
  const ToolRun verified =
      runTool(dir, {"--verify", (dir.root / "record.json").string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
}

// A dry run records what it would write; a record that cannot be written is
// said, and the files stand.
TEST_F(ManifestTest, ADryRunIsRecordedAndAnUnwritableRecordIsAnError) {
  disks = {standardDisk(80)};
  const Json record = cut(disks, {"--dry-run"});
  EXPECT_EQ(result.status, 0);
  // No file is there to be read back, so expectFile would not do here. The digest is checked
  // against the disk's own data.
  EXPECT_TRUE(dir.workEntries().empty());
  const Bytes driver = disks[0].run(16, 1, 16);
  EXPECT_EQ(record["files"][0]["sha1"], sha1Of(driver));
  // The folder "no" does not exist, so the record cannot be created there.
  const std::string unwritable = (dir.root / "no" / "record.json").string();
  const ToolRun failed = runTool(dir, {"--manifest", unwritable, paths[0]});
  EXPECT_EQ(failed.status, 1);
  // Compared up to the colon only, as the reason after it is the system's own wording.
  EXPECT_NE(failed.err.find("cannot write " + unwritable + ": "),
            std::string::npos);
  // The five files were cut although the record failed: the failure costs the status, not the
  // files.
  EXPECT_EQ(dir.workEntries().size(), 5u);

  // A folder too long for the system to enter is refused with its words.
  const std::string deep = std::string(5000, 'd') + "/record.json";
  const ToolRun tooLong = runTool(dir, {"--manifest", deep, paths[0]});
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.err.find(": the name is too long\n"), std::string::npos)
      << tooLong.err;
}

// A cut checked later against its record: a clean pass, then each one-byte
// change caught with its line.
TEST_F(ManifestTest, VerifyingFindsEveryChangeSinceTheCut) {
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  cut(disks, {"--output", "out"});
  ASSERT_EQ(result.status, 0);
  const std::string record = (dir.root / "record.json").string();
  const std::vector<std::string> verify{"--output", "out", "--verify", record};
  ToolRun checked = runTool(dir, verify);
  EXPECT_EQ(checked.status, 0);
  // 96 pieces are 16 of DRIVER, 4 each of MUS00 and MUS01, 8 of 1A00 and 64 of GAME. MUS00's four
  // are counted again although they are DRIVER's sectors.
  EXPECT_EQ(checked.out,
            "verified: 5 files, 96 pieces, every byte as recorded\n");
  EXPECT_EQ(checked.err, "");

  // Record 2 of track 16 is DRIVER's bytes 100-1ff, and MUS00's.
  const Layout& layout = layouts[0];
  const auto& track16 = disks[0].tracks.at(16);
  // sectorDataStart takes the sector's place on the track, so record 2 is first looked up by its
  // number.
  const auto r2 = std::find_if(track16.begin(), track16.end(),
                               [](const Sector& s) { return s.r == 2; }) -
                  track16.begin();
  // Byte 0x10 of record 2 is byte 256 + 16 = 272 of both files that start on this track; the
  // expected lines below name it for DRIVER and for MUS00.
  const std::size_t insidePiece =
      layout.sectorDataStart(0, 16, static_cast<int>(r2)) + 0x10;
  // No file has a piece on track 100, so a change there can show only in the digests of the image
  // and of the disk.
  const std::size_t outsidePieces = layout.sectorDataStart(0, 100, 0);
  Bytes changed = images[0];
  changed[insidePiece] ^= 1;
  Bytes elsewhere = images[0];
  elsewhere[outsidePieces] ^= 1;
  // The same single-bit changes made in the disk model, so that dataSha1Of gives the digests the
  // tool should report for the changed images.
  Disk changedDisk = disks[0];
  changedDisk.sector(16, 2).data[0x10] ^= 1;
  Disk elsewhereDisk = disks[0];
  elsewhereDisk.tracks.at(100)[0].data[0] ^= 1;
  const std::string crcLine =
      "verify ... " + paths[0] + ": the image is not the one recorded (crc32 ";
  const std::string dataLine =
      "verify ... " + paths[0] + ": disk 0 is not the one recorded (data_sha1 ";
  const std::string recordedData = ", recorded " + dataSha1Of(disks[0]) + ")\n";
  // The expected text is worked out while the table is built; `change` runs later, in the loop.
  // One change can count several times: a byte inside record 2 gives the image's crc32, the disk's
  // data_sha1 and one line for each of the two files, 4 differences in all.
  const struct {
    const char* name;
    std::function<void()> change;
    std::string out;
  } cases[] = {
      {"AByteOfACutFile",
       [&] {
         Bytes file = readFile(dir.work / "out" / "1A00").value();
         // 0x345 is byte 837, in the fourth record of the file (768 to 1023). 1A00 starts at
         // record 7, so that is record 10 of track 84: C 42 H 0 R 10.
         file[0x345] ^= 0xFF;
         writeFile(dir.work / "out" / "1A00", file);
       },
       "verify ... 1A00: not the file recorded (crc32 " + crc32Of([&] {
         // The changed file is made again from the disk, because at this point the file on disk
         // has not been touched yet.
         Bytes file = disks[0].run(84, 7, 14);
         file[0x345] ^= 0xFF;
         return file;
       }()) +
           ", recorded " + crc32Of(disks[0].run(84, 7, 14)) +
           ")\nverify ... 1A00: bytes 837-837 differ from C 42 H 0 R 10 N 1 "
           "of " +
           paths[0] + "\n2 differences\n"},
      {"AByteOfTheImageInsideAPiece", [&] { writeFile(paths[0], changed); },
       crcLine + crc32Of(changed) + ", recorded " + crc32Of(images[0]) + ")\n" +
           dataLine + dataSha1Of(changedDisk) + recordedData +
           "verify ... DRIVER: bytes 272-272 differ from C 8 H 0 R 2 N 1 "
           "of " +
           paths[0] +
           "\nverify ... MUS00: bytes 272-272 differ from C 8 H 0 R 2 N 1 "
           "of " +
           paths[0] + "\n4 differences\n"},
      {"AByteOfTheImageOutsideEveryPiece",
       [&] { writeFile(paths[0], elsewhere); },
       crcLine + crc32Of(elsewhere) + ", recorded " + crc32Of(images[0]) +
           ")\n" + dataLine + dataSha1Of(elsewhereDisk) + recordedData +
           "2 differences\n"},
      {"AMissingFile", [&] { fs::remove(dir.work / "out" / "GAME"); },
       "verify ... out/GAME: missing\n1 difference\n"},
  };
  for (const auto& row : cases) {
    // The image and the cut files are kept before the change and written back after the check, so
    // that each row starts from a clean cut and its count of differences is its own.
    const Bytes image = images[0];
    std::map<std::string, Bytes> files;
    for (const char* name : kNames)
      files[name] = readFile(dir.work / "out" / name).value();
    row.change();
    checked = runTool(dir, verify);
    EXPECT_EQ(checked.status, 1) << row.name;
    EXPECT_EQ(checked.out, row.out) << row.name;
    writeFile(paths[0], image);
    for (const auto& [name, bytes] : files)
      writeFile(dir.work / "out" / name, bytes);
  }
}

TEST_F(ManifestTest, ARecordThatCannotBeReadIsSaid) {
  const std::string path = (dir.root / "not.json").string();
  // The brace is the 13th byte of the line: the reader wanted a value or the end of the array
  // there.
  writeFile(path, bytesOf("{\"images\": [}"));
  const ToolRun result = runTool(dir, {"--verify", path});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cannot read " + path +
                            ": line 1, column 13: a byte that JSON does not "
                            "allow there\n");
  // Now it is sound JSON, but without the rest of what a manifest holds. That gets a message of
  // its own, without a position.
  writeFile(path, bytesOf("{\"images\": []}"));
  EXPECT_EQ(runTool(dir, {"--verify", path}).err,
            "cannot read " + path + ": not a d88cut manifest\n");
  // The reason is taken from strerror, so the test holds whatever words the system has for it.
  const std::string missing = (dir.root / "missing.json").string();
  EXPECT_EQ(runTool(dir, {"--verify", missing}).err,
            "cannot read " + missing + ": " + std::strerror(ENOENT) + "\n");
}

// Nor of an image the run reads.
TEST_F(ManifestTest, TheRecordNeverReplacesTheImage) {
  const Bytes image = build({standardDisk(80)});
  const std::string path = (dir.root / "disk.d88").string();
  writeFile(path, image);
  // The same path serves as record and as image. This test does not use cut, which puts its record
  // in a file of its own.
  const ToolRun run = runTool(dir, {"--manifest", path, path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "cannot write " + path + ": it is the input image\n");
  // The refusal must come before the file is opened for writing: not a byte of the image may have
  // changed.
  EXPECT_TRUE(sameBytes(readFile(path).value(), image));
}

// The record never takes the place of a file the run just cut.
TEST_F(ManifestTest, TheRecordNeverReplacesAFileTheRunCut) {
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  const std::string onGame = (dir.work / "out" / "GAME").string();
  // Filled by hand, since cut would choose the place of the record itself.
  images.push_back(build({disks[0]}));
  paths.push_back((dir.root / "disk.d88").string());
  writeFile(paths[0], images[0]);
  const ToolRun run =
      runTool(dir, {"-o", "out", "--manifest", onGame, paths[0]});
  EXPECT_EQ(run.status, 1);
  // GAME is new in this run, so the clash is with a file that was not there when the run began.
  EXPECT_EQ(run.err,
            "cannot write " + onGame + ": it is a file this run cut\n");
  const Bytes game = concat({disks[0].run(18, 1, 16), disks[0].run(20, 1, 16),
                             disks[0].run(22, 1, 16), disks[0].run(24, 1, 16)});
  // The run ends with an error, yet the file it cut stays complete.
  EXPECT_TRUE(sameBytes(readFile(onGame).value(), game));
}

// Nor the file --expect reads, a record or a DAT, by its name or a link to
// it; nor does a cut file replace it.
TEST_F(ManifestTest, NoOutputReplacesTheFileExpectReads) {
  disks = {standardDisk(80)};
  cut(disks, {"-n"});
  ASSERT_EQ(result.status, 0);
  const std::string record = (dir.root / "record.json").string();
  const std::string dat = (dir.root / "files.dat").string();
  const std::string onGame = (dir.work / "GAME").string();
  const std::string link = (dir.root / "link.json").string();
  // A small DAT that names one file. The bytes also go to the place where GAME would be cut, so in
  // the first row the file being read and the file to be written are one.
  const Bytes datBytes = bytesOf(
      "<datafile><game name=\"Game\"><rom name=\"GAME\" size=\"16384\" "
      "crc=\"00000000\"/></game></datafile>\n");
  writeFile(dat, datBytes);
  writeFile(onGame, datBytes);
  std::string whyNot;
  // The system may not allow a link. The reason is then printed and the row that needs the link is
  // left out, while the others still run.
  const bool linked = makeLink(record, link, &whyNot);
  if (!linked)
    std::printf("no second name for the record: %s\n", whyNot.c_str());
  // `refused` is the name the message must use: the bare file name for a cut file, the path as
  // given for a record. For the link that is the link's own path, though the file behind it is the
  // one --expect reads.
  const struct {
    std::string expect;
    std::vector<std::string> options;
    std::string refused;
  } cases[] = {
      {onGame, {}, "GAME"},
      {record, {"-n", "--manifest", record}, record},
      {dat, {"-n", "--manifest", dat}, dat},
      {record, {"--manifest", link}, link},
  };
  for (const auto& row : cases) {
    if (!linked && row.refused == link) continue;
    SCOPED_TRACE(row.refused);
    // Read before the run and compared after it, since a refusal that came after the file was
    // emptied would print the same message.
    const Bytes before = readFile(row.expect).value();
    std::vector<std::string> arguments = {"--expect", row.expect};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back(paths[0]);
    const ToolRun run = runTool(dir, arguments);
    EXPECT_EQ(run.status, 1);
    // Searched for and not compared whole, because the run may say other things as well.
    EXPECT_NE(run.err.find("cannot write " + row.refused +
                           ": it is the file --expect reads\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(sameBytes(readFile(row.expect).value(), before));
  }
}

// A record edited by hand or damaged is never taken for a good one, and
// never keeps the check from ending.
TEST_F(ManifestTest, AnEditedRecordIsNotVerified) {
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  const Json good = cut(disks, {"--output", "out"});
  ASSERT_EQ(result.status, 0);
  const std::string path = (dir.root / "edited.json").string();
  // An empty `err` means the record is taken as a manifest and its claims are then found false, on
  // the standard output. A text there means it is refused before anything is compared, as with no
  // files at all.
  const struct {
    const char* name;
    std::function<void(Json&)> edit;
    std::string err;
  } cases[] = {
      {"AHugePiece",
       [](Json& m) {
         // Far longer than the 4096 bytes of the file. A check that stepped through the claimed
         // length byte by byte would not end in reasonable time.
         m["files"][0]["pieces"][0]["length"] = 1000000000000000LL;
       },
       ""},
      {"AnImageNotRecorded",
       [](Json& m) { m["files"][1]["pieces"][0]["image"] = 7; }, ""},
      {"NoPieces", [](Json& m) { m["files"][3]["pieces"] = Json::array(); },
       ""},
      {"AnIdByteTooLarge",
       [](Json& m) { m["files"][2]["pieces"][1]["c"] = 4294967304LL; }, ""},
      {"NoFiles", [](Json& m) { m["files"] = Json::array(); },
       "cannot read " + path + ": not a d88cut manifest\n"},
  };
  for (const auto& row : cases) {
    // Each edit starts from a fresh copy of the good record, so the edits do not add up.
    Json edited = good;
    row.edit(edited);
    writeFile(path, bytesOf(edited.dump() + "\n"));
    const ToolRun checked = runTool(dir, {"-o", "out", "--verify", path});
    EXPECT_EQ(checked.status, 1) << row.name;
    EXPECT_EQ(checked.err, row.err) << row.name;
    if (row.err.empty()) {
      // "difference" is found in both "1 difference" and "2 differences"; the exact lines are left
      // to the test of forged records.
      EXPECT_NE(checked.out.find("difference"), std::string::npos)
          << row.name << "\n"
          << checked.out;
    }
  }
}

// Each claim of a record is checked: a forged one never verifies, and says
// which claim is false.
TEST_F(ManifestTest, AForgedRecordNeverVerifies) {
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  const Json good = cut(disks, {"--output", "out"});
  ASSERT_EQ(result.status, 0);
  const std::string path = (dir.root / "forged.json").string();
  const std::string image = paths[0];
  const fs::path out = dir.work / "out";
  // Bytes of which none is zero.
  const auto noise = [](std::size_t size) {
    Bytes bytes(size);
    // Yields 0x5A to 0x60 over and over. A zero among them would pass for fill and split the range
    // the expected lines name.
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<unsigned char>(0x5A + i % 7);
    return bytes;
  };
  // Makes the record's size and digests agree with the changed bytes. Without this the digests
  // would already give the forgery away, and the claim a row is about would not be tested alone.
  const auto describe = [](Json& file, const Bytes& bytes) {
    file["size"] = bytes.size();
    file["crc32"] = crc32Of(bytes);
    file["sha1"] = sha1Of(bytes);
    file["sha256"] = sha256Of(bytes);
  };
  // A reference into `good`, which the rows do not change, as they work on copies. The row that
  // moves the piece to track 17 needs its offset for the expected line.
  const Json& driverPiece = good["files"][0]["pieces"][0];
  const struct {
    const char* name;
    std::function<void(Json&)> forge;
    std::string out;
    std::string err;
  } cases[] = {
      {"FillOnlyFilesOfOtherBytesAndNoImage",
       [&](Json& m) {
         m["images"] = Json::array();
         for (Json& file : m["files"]) {
           // The size is read from the record before describe writes it again. The new file is as
           // long as the old one, so one fill range from 0 covers it.
           const Bytes bytes = noise(file["size"].get<std::size_t>());
           writeFile(out / file["name"].get<std::string>(), bytes);
           describe(file, bytes);
           file["result"] = "in part";
           file["pieces"] = Json::array();
           // One range within an array: the outer braces make the array, the next ones the object.
           file["fill"] = {{{"at", 0}, {"length", bytes.size()}}};
         }
       },
       "verify ... DRIVER: bytes 0-4095 are not the zeros the record's fill "
       "says\n"
       "verify ... MUS00: bytes 0-1023 are not the zeros the record's fill "
       "says\n"
       "verify ... MUS01: bytes 0-1023 are not the zeros the record's fill "
       "says\n"
       "verify ... 1A00: bytes 0-2047 are not the zeros the record's fill "
       "says\n"
       "verify ... GAME: bytes 0-16383 are not the zeros the record's fill "
       "says\n"
       "5 differences\n",
       ""},
      {"APieceTurnedIntoFillAndItsBytesOverwritten",
       [&](Json& m) {
         Json& driver = m["files"][0];
         Bytes bytes = readFile(out / "DRIVER").value();
         // MUS00 also holds this sector's bytes, but in a file of its own that stays as it was.
         // Only DRIVER's claim becomes false: 1 difference.
         std::fill(bytes.begin(), bytes.begin() + 256, 0xEE);
         writeFile(out / "DRIVER", bytes);
         describe(driver, bytes);
         driver["result"] = "in part";
         driver["pieces"].erase(0);
         driver["fill"] = {{{"at", 0}, {"length", 256}}};
       },
       "verify ... DRIVER: bytes 0-255 are not the zeros the record's fill "
       "says\n1 difference\n",
       ""},
      {"FillPastTheEndOfTheFile",
       [](Json& m) {
         m["files"][0]["result"] = "in part";
         // The range starts just where the file ends, and start plus length is more than a long
         // long holds. It must be found outside the file without relying on that sum.
         m["files"][0]["fill"] = {
             {{"at", 4096}, {"length", 9223372036854775807LL}}};
       },
       "verify ... DRIVER: the record does not account for each byte once\n"
       "verify ... DRIVER: the record's fill at 4096 is not within the file\n"
       "2 differences\n",
       ""},
      {"APieceThatWouldWrapPastTheFile",
       [](Json& m) {
         // The last piece of MUS00, at 768. Added to its start, this length would overflow and
         // might seem to end before the file does.
         m["files"][1]["pieces"][3]["length"] = 9223372036854775807LL;
       },
       "verify ... MUS00: the record does not account for each byte once\n"
       "verify ... MUS00: the record's piece at 768 is no piece of a sector\n"
       "2 differences\n",
       ""},
      {"ADiskTheImageDoesNotHold", [](Json& m) { m["images"][0]["disk"] = 1; },
       "verify ... " + image +
           ": holds no disk 1, the one recorded\n"
           "1 difference\n",
       ""},
      {"AnotherDisksData",
       [](Json& m) { m["images"][0]["data_sha1"] = std::string(40, '0'); },
       "verify ... " + image + ": disk 0 is not the one recorded (data_sha1 " +
           dataSha1Of(disks[0]) + ", recorded " + std::string(40, '0') +
           ")\n1 difference\n",
       ""},
      {"APieceOnAnotherTrack",
       [](Json& m) { m["files"][0]["pieces"][0]["track"] = 17; },
       "verify ... DRIVER: C 8 H 0 R 1 N 1 at offset " +
           std::to_string(driverPiece["offset"].get<long long>()) +
           " is not on track 17 of " + image + "\n1 difference\n",
       ""},
      {"GameCutInPartButRecordedWhole",
       [&](Json& m) {
         Json& game = m["files"][4];
         Bytes bytes = readFile(out / "GAME").value();
         // The last record becomes zeros and its piece becomes fill at 16384 - 256 = 16128. Size,
         // digests and fill are then all true of the file; the one false claim left is that the
         // result is "whole".
         std::fill(bytes.end() - 256, bytes.end(), 0);
         writeFile(out / "GAME", bytes);
         describe(game, bytes);
         game["pieces"].erase(game["pieces"].size() - 1);
         game["fill"] = {{{"at", 16128}, {"length", 256}}};
       },
       "verify ... GAME: recorded whole, but the record has fill at 16128\n"
       "1 difference\n",
       ""},
  };
  // Some rows overwrite the cut files themselves, so they are kept here and written back after
  // each row.
  std::map<std::string, Bytes> files;
  for (const char* name : kNames) files[name] = readFile(out / name).value();
  for (const auto& row : cases) {
    Json forged = good;
    // Forging comes before the record is written, as a row may change the files and then put their
    // new digests into the record.
    row.forge(forged);
    writeFile(path, bytesOf(forged.dump() + "\n"));
    // No --output is given: the folder comes from the record.
    const ToolRun checked = runTool(dir, {"--verify", path});
    EXPECT_EQ(checked.status, 1) << row.name;
    EXPECT_EQ(checked.out, row.out) << row.name;
    EXPECT_EQ(checked.err, row.err) << row.name;
    for (const auto& [name, bytes] : files) writeFile(out / name, bytes);
  }
}

// A record is one reading only: a member given twice is refused where it
// stands, as an old record's words are still read.
TEST_F(ManifestTest, ARecordsMemberGivenTwiceIsRefusedAndOldWordsAreRead) {
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  Json record = cut(disks, {"--output", "out"});
  ASSERT_EQ(result.status, 0);
  const std::string path = (dir.root / "edited.json").string();
  std::string text = record.dump();
  // dump() without an indent puts no space after the colon, so this text is found as it stands.
  const std::string once = "\"result\":\"whole\"";
  const std::size_t at = text.find(once);
  ASSERT_NE(at, std::string::npos);
  text.insert(at, once + ",");
  writeFile(path, bytesOf(text));
  ToolRun checked = runTool(dir, {"--verify", path});
  EXPECT_EQ(checked.status, 1);
  // The second copy starts one comma after the first, at offset at + size + 1. Columns count from
  // one, which makes it + 2. The record is one line, so the line is 1.
  EXPECT_EQ(checked.err, "cannot read " + path + ": line 1, column " +
                             std::to_string(at + once.size() + 2) +
                             ": a member name given twice\n");
  EXPECT_EQ(checked.out, "");

  // "part" is taken where today's record says "in part". With the member "output" gone, the folder
  // has to come from the command line.
  record["files"][0]["result"] = "part";
  record.erase("output");
  writeFile(path, bytesOf(record.dump()));
  checked = runTool(dir, {"--output", "out", "--verify", path});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out,
            "verified: 5 files, 96 pieces, every byte as recorded\n");
}

// The record keeps the folder as the cut was given it: a verify from where
// the cut started looks there, unless told another, and says where it
// looked; the options of a cut are named as ignored.
TEST_F(ManifestTest, VerifyLooksInTheFolderTheRecordNames) {
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  const Json record = cut(disks, {"--output", "out"});
  ASSERT_EQ(result.status, 0);
  // Kept as it was given, not as a full path, so a verify depends on the folder it is started
  // from.
  EXPECT_EQ(record["output"], "out");
  const std::string path = (dir.root / "record.json").string();
  ToolRun checked = runTool(dir, {"--verify", path});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out,
            "verified: 5 files, 96 pieces, every byte as recorded\n");
  // Options that only a cut uses do not stop the check. They are named in their long form and in a
  // fixed order, not the one they were given in: -d comes back as --disk, and --salvage ahead of
  // --manifest.
  checked = runTool(dir, {"-d", "1", "--verify", path, "--dry-run",
                          "--manifest", "x.json", "--salvage"});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.err,
            "ignored ... --disk\nignored ... --dry-run\nignored ... "
            "--salvage\nignored ... --manifest\n");
  // The ignored --manifest must not have written anything.
  EXPECT_FALSE(fs::exists(dir.work / "x.json"));
  fs::create_directory(dir.work / "empty");
  // The command line wins over the folder in the record. The files are still in "out", so finding
  // them missing shows that only "empty" was searched.
  checked = runTool(dir, {"--verify", path, "--output", "empty"});
  EXPECT_EQ(checked.status, 1);
  std::string missing;
  for (const char* name : kNames)
    missing += "verify ... empty/" + std::string(name) + ": missing\n";
  EXPECT_EQ(checked.out, missing + "5 differences\n");
}

// What is no regular file is never opened for reading: a FIFO named as the
// image, planted as a file, or a directory in a file's place.
TEST_F(ManifestTest, VerifyRefusesWhatIsNoRegularFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFO here";
#else
  disks = {standardDisk(80)};
  fs::create_directory(dir.work / "out");
  const Json good = cut(disks, {"--output", "out"});
  ASSERT_EQ(result.status, 0);
  const std::string path = (dir.root / "record.json").string();
  const std::string fifo = (dir.root / "fifo").string();
  // Opening a FIFO for reading waits until someone writes to it, and nobody does here. A check
  // that opened it would hang and not fail.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Json named = good;
  named["images"][0]["path"] = fifo;
  writeFile(path, bytesOf(named.dump()));
  ToolRun checked = runTool(dir, {"--verify", path});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err, "cannot verify " + fifo + ": not a regular file\n");
  // The message goes to the error output, but the image still counts as a difference on the
  // standard output.
  EXPECT_EQ(checked.out, "1 difference\n");

  // The good record is put back first, so what follows is due to the cut files alone.
  writeFile(path, bytesOf(good.dump()));
  fs::remove(dir.work / "out" / "GAME");
  ASSERT_EQ(mkfifo((dir.work / "out" / "GAME").c_str(), 0600), 0);
  fs::remove(dir.work / "out" / "1A00");
  fs::create_directory(dir.work / "out" / "1A00");
  checked = runTool(dir, {"--verify", path});
  EXPECT_EQ(checked.status, 1);
  // In the record's order, 1A00 before GAME, though they were replaced the other way round.
  EXPECT_EQ(checked.err,
            "cannot verify out/1A00: not a regular file\n"
            "cannot verify out/GAME: not a regular file\n");
  EXPECT_EQ(checked.out, "2 differences\n");
#endif
}

// An image read from the standard input is verified from it again, never
// from a terminal that nobody knows it waits on.
TEST_F(ManifestTest, AnImageFromTheStandardInputIsVerifiedFromItAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminal here";
#else
  const Bytes image = build({standardDisk(80)});
  const std::string imagePath = (dir.root / "disk.d88").string();
  writeFile(imagePath, image);
  const std::string path = (dir.root / "record.json").string();
  // "-" stands for the standard input, which is fed from the image file. The same options serve
  // for the verify, which has to read the image once more.
  RunOptions fromFile;
  fromFile.stdinPath = imagePath;
  ASSERT_EQ(runTool(dir, {"--manifest", path, "-"}, fromFile).status, 0);
  ToolRun checked = runTool(dir, {"--verify", path}, fromFile);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out,
            "verified: 5 files, 96 pieces, every byte as recorded\n");
  RunOptions fromTerminal;
  fromTerminal.stdinOnTerminal = true;
  // The run must end at once with a message, since a read would wait for somebody to type an
  // image.
  checked = runTool(dir, {"--verify", path}, fromTerminal);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err,
            "cannot verify -: the image was read from the standard input; "
            "give it again there\n");
  EXPECT_EQ(checked.out, "1 difference\n");
#endif
}

// Two verifications in one process, each of its own record and images,
// each with its own exact result.
TEST_F(ManifestTest, TwoVerificationsInOneProcessEachSeeTheirOwn) {
  // What the second half of the test needs of a cut: where its record is and which folder holds
  // its files.
  struct Cut {
    std::string record;
    std::string folder;
  } cuts[2];
  for (int i = 0; i < 2; ++i) {
    const std::string name = "disk" + std::to_string(i);
    const std::string image = (dir.root / (name + ".d88")).string();
    // The two images are built with different arguments, and each gets its own record and folder,
    // so that nothing is shared but the process.
    writeFile(image, build({standardDisk(80, i + 1)}));
    cuts[i] = {(dir.root / (name + ".json")).string(),
               (dir.work / name).string()};
    fs::create_directory(cuts[i].folder);
    ASSERT_EQ(
        runTool(dir, {"-o", name, "--manifest", cuts[i].record, image}).status,
        0);
  }
  // verifyManifest is called directly and not through runTool, so whatever the first call left in
  // memory would still be there for the second.
  for (const Cut& each : cuts) {
    ::testing::internal::CaptureStdout();
    // The status is kept and checked only after the capture has ended; a failure printed in
    // between would land in the captured text.
    const int status = verifyManifest(each.record.c_str(), each.folder.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "verified: 5 files, 96 pieces, every byte as recorded\n")
        << each.record;
    EXPECT_EQ(status, 0) << each.record;
  }
}

}  // namespace
