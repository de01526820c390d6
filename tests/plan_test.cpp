// The plan in the test's own process, on images from memory: what became of
// each file, as data, against what the builder placed.
#include <cerrno>
#include <cstring>
#include <memory>

#include "d88cut/extraction_plan.h"
#include "d88cut/manifest.h"
#include "d88cut/messages.h"
#include "d88cut/run.h"
#include "d88cut/verdict.h"
#include "system/image_input.h"
#include "test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace fixture;

namespace {

// The log of progress calls in the order they came. The handlers below are plain functions that
// ignore their first argument, so they share this one vector. PlanTest::run empties it, and it
// then holds the calls of the latest run only.
std::vector<std::string> told;

void toldRead(const void*, const FileOutcome& file) {
  told.push_back(std::string("read ") + file.name);
}
void toldPiece(const void*, const FileOutcome& file, int stop) {
  told.push_back(std::string("piece ") + file.name + " " +
                 std::to_string(stop));
}
void toldDone(const void*, const FileOutcome& file) {
  told.push_back(std::string("done ") + file.name);
}

// The first field is the pointer the handlers get as their first argument, null because none of
// them uses it. The three handlers share a parameter list in part, so their order here decides
// which event is logged under which word.
constexpr PlanReport kReport = {nullptr, toldRead, toldPiece, toldDone};

// Runs the plan alone over one image held in memory, with the working directory moved to a
// temporary folder, since the plan is handed no output folder here.
class PlanTest : public ::testing::Test {
 protected:
  PlanTest() : previous(fs::current_path()) { fs::current_path(dir.work); }
  // The body runs before the members are destroyed, so the image is let go and the working
  // directory is moved back out of the temporary folder while dir still exists.
  ~PlanTest() override {
    image.open(nullptr);
    fs::current_path(previous);
  }

  // Builds the disk into bytes, opens it from there and runs the plan over a new PlanRun. The
  // result refers into own, which the next call replaces, so a caller must finish with one
  // outcome, or copy what it needs, before calling run again.
  const PlanOutcome& run(const Disk& disk) {
    bytes = build({disk}, &layout);
    image.openMemory(bytes.data(), bytes.size());
    told.clear();
    // A fatal ASSERT cannot stand in a function that returns a value, so a failed preparation is
    // reported here and the plan still runs.
    EXPECT_TRUE(prepareImage(image, 0));
    D88Image* images[] = {&image};
    own = std::make_unique<PlanRun>();
    own->record = &record;
    runExtractionPlan({images, 1, nullptr, 0, nullptr, false, false, nullptr},
                      kReport, own.get());
    return own->outcome;
  }

  TempDir dir;
  fs::path previous;
  // Declared before image, and so destroyed after it: the buffer the image was opened on outlives
  // the reader.
  Bytes bytes;
  Layout layout;
  D88Image image;
  std::unique_ptr<PlanRun> own;
  PlanRecord record{};
};

struct Want {
  FileResult result;
  int read, wanted;
};

void expectFile(const FileOutcome& got, const char* name, const Want& want) {
  EXPECT_STREQ(got.name, name);
  EXPECT_EQ(got.result, want.result) << name;
  EXPECT_EQ(got.bytesRead, want.read) << name;
  EXPECT_EQ(got.bytesWanted, want.wanted) << name;
}

// Compares the whole sector ID, with N fixed at 1, the 256-byte size of the sectors the plan's
// files lie in. For track 16 the callers expect C 8 and H 0, that is track / 2 and track % 2.
void expectStop(const D88Image::StopPoint& got, int track, int c, int h, int r,
                D88Image::RunStop why) {
  EXPECT_EQ(got.track, track);
  EXPECT_EQ(got.id, (d88::SectorId{c, h, r, 1}));
  EXPECT_EQ(got.why, why);
}

TEST_F(PlanTest, AGoodImageGivesFiveWholeFiles) {
  const PlanOutcome& outcome = run(standardDisk(80));
  const char* names[] = {"DRIVER", "MUS00", "MUS01", "1A00", "GAME"};
  const int sizes[] = {4096, 1024, 1024, 2048, 16384};
  for (int i = 0; i < kPlanFiles; ++i) {
    expectFile(outcome.files[i], names[i],
               {FileResult::whole, sizes[i], sizes[i]});
    EXPECT_EQ(outcome.files[i].stopCount, 0);
    EXPECT_EQ(outcome.files[i].flaggedCount, 0);
  }
  EXPECT_EQ(judgeRun(outcome).wholeCount, kPlanFiles);
  // DRIVER's bytes came from records 1 to 16 of track 16, in that order.
  const Disk disk = standardDisk(80);
  const FileOutcome& driver = outcome.files[0];
  ASSERT_EQ(driver.sectorCount, 16);
  // The records may be stored in another order than their numbers, so R is looked up in the stored
  // track first and its position then picks the header offset from the layout. A record that is
  // absent gives the position past the end, and at() throws instead of reading beyond the vector.
  for (int r = 1; r <= 16; ++r) {
    const auto& stored = disk.tracks.at(16);
    const auto position =
        std::find_if(stored.begin(), stored.end(),
                     [&](const Sector& s) { return s.r == r; }) -
        stored.begin();
    EXPECT_EQ(driver.sectorOffsets[r - 1],
              static_cast<std::int64_t>(layout.sectorHeaderStart[0].at(16).at(
                  static_cast<std::size_t>(position))))
        << "R " << r;
  }
  // A good image brings no "piece" call, not even for GAME, which is read from four tracks. That
  // call shows up in the damaged case below.
  EXPECT_EQ(told, (std::vector<std::string>{
                      "read DRIVER", "done DRIVER", "read MUS00", "done MUS00",
                      "read MUS01", "done MUS01", "read 1A00", "done 1A00",
                      "read GAME", "done GAME"}));
}

// The verdict is judged from the outcome's values: how many files are
// whole, the flagged sectors counted once though DRIVER and MUS00 share
// them, and the conclusion the stops bear out, with its numbers.
TEST_F(PlanTest, TheVerdictIsJudgedFromTheOutcome) {
  Disk shortDisk = standardDisk(40);
  // 77 cylinders of two heads, eight sectors to a track, with N 3 for 1024 bytes. No file of the
  // plan can be read from it, so wholeCount is 0 and the verdict names N 3 found against N 1
  // wanted.
  Disk highDensity;
  for (int track = 0; track < 154; ++track)
    for (int r = 1; r <= 8; ++r)
      highDensity.tracks[track].push_back(
          {track / 2, track % 2, r, 3, Bytes(1024, 0x11), {}, {}});
  // Both flagged records lie in track 16, R 2 and 3, which DRIVER and MUS00 both read. The files
  // stay whole, bits 0 and 1 of flaggedFiles are set, and the sector count is 2 and not 4.
  Disk flagged = standardDisk(80);
  flagged.sector(16, 2).status = 0xB0;
  flagged.sector(16, 3).deletedMark = 0x10;
  // Track 30 keeps only R 1 and 2, so MUS01, which needs R 1 to 4, is the one file that is not
  // whole.
  Disk missing = standardDisk(80);
  missing.withTrackRecords(30, 1, 2);
  const struct {
    const char* name;
    Disk disk;
    RunVerdict want;
  } cases[] = {
      {"whole",
       standardDisk(80),
       {5, 0, 0, 0, 0, Conclusion::none, 0, -1, 0, 0}},
      {"short disk",
       shortDisk,
       {4, 0, 0, 0, 0, Conclusion::shortDisk, 80, 84, 0, 0}},
      {"1024-byte sectors",
       highDensity,
       {0, 0, 0, 0, 0, Conclusion::otherSectorSize, 0, -1, 3, 1}},
      {"flagged",
       flagged,
       {5, 0b00011, 0, 0, 2, Conclusion::localDamage, 0, -1, 0, 0}},
      {"missing records",
       missing,
       {4, 0, 0, 0, 0, Conclusion::localDamage, 0, -1, 0, 0}},
  };
  for (const auto& row : cases) {
    // The verdict is taken as a value, so it does not depend on the outcome that the next row's
    // run replaces.
    const RunVerdict got = judgeRun(run(row.disk));
    EXPECT_EQ(got.wholeCount, row.want.wholeCount) << row.name;
    EXPECT_EQ(got.flaggedFiles, row.want.flaggedFiles) << row.name;
    EXPECT_EQ(got.flaggedSectors, row.want.flaggedSectors) << row.name;
    EXPECT_EQ(got.fillerFiles, row.want.fillerFiles) << row.name;
    EXPECT_EQ(got.conclusion, row.want.conclusion) << row.name;
    EXPECT_EQ(got.diskTracks, row.want.diskTracks) << row.name;
    EXPECT_EQ(got.neededTrack, row.want.neededTrack) << row.name;
    EXPECT_EQ(got.foundN, row.want.foundN) << row.name;
    EXPECT_EQ(got.wantedN, row.want.wantedN) << row.name;
    // A run is clean only when all files are whole and none is flagged: the flagged row has five
    // whole files and is still not clean.
    EXPECT_EQ(isClean(got),
              row.want.wholeCount == kPlanFiles && row.want.flaggedFiles == 0)
        << row.name;
  }
}

TEST_F(PlanTest, EachDamagedFileSaysWhatWasReadAndWhereItStopped) {
  Disk disk = standardDisk(80);
  // Track 16 keeps R 1 to 3, track 30 goes entirely, and track 20 keeps R 1 to 10, which gives
  // three kinds of loss: a file cut short, a file not found, and a gap inside a file made of
  // pieces.
  disk.withTrackRecords(16, 1, 3).withTrackAbsent(30).withTrackRecords(20, 1,
                                                                       10);
  disk.sector(84, 7).status = 0xB0;
  disk.sector(18, 2).deletedMark = 0x10;
  const PlanOutcome& outcome = run(disk);
  const FileOutcome* files = outcome.files;
  expectFile(files[0], "DRIVER", {FileResult::inPart, 768, 4096});
  ASSERT_EQ(files[0].stopCount, 1);
  expectStop(files[0].stops[0].at, 16, 8, 0, 4, D88Image::RunStop::notOnTrack);
  // MUS00 starts with the same sectors as DRIVER, so the loss of R 4 leaves both with 3 * 256 =
  // 768 bytes, of 1024 here and of 4096 there.
  expectFile(files[1], "MUS00", {FileResult::inPart, 768, 1024});
  expectFile(files[2], "MUS01", {FileResult::notFound, 0, 1024});
  ASSERT_EQ(files[2].stopCount, 1);
  expectStop(files[2].stops[0].at, 30, 15, 0, 1, D88Image::RunStop::noTrack);
  // A flagged sector is still read and counted. The status 0xB0 at R 7 is listed in the outcome,
  // but the file remains whole.
  expectFile(files[3], "1A00", {FileResult::whole, 2048, 2048});
  ASSERT_EQ(files[3].flaggedCount, 1);
  EXPECT_EQ(files[3].flagged[0].r, 7);
  EXPECT_EQ(files[3].flagged[0].status, 0xB0);
  // Reading goes on with the next track after the stop in track 20: 16 + 10 + 16 + 16 = 58 sectors
  // of 256 bytes are 0x3a00. The stop's own count covers its piece alone, 10 sectors or 0x0a00.
  expectFile(files[4], "GAME", {FileResult::inPart, 0x3a00, 0x4000});
  EXPECT_TRUE(files[4].pieced);
  ASSERT_EQ(files[4].stopCount, 1);
  expectStop(files[4].stops[0].at, 20, 10, 0, 11,
             D88Image::RunStop::notOnTrack);
  EXPECT_EQ(files[4].stops[0].bytes, 0x0a00);
  ASSERT_EQ(files[4].flaggedCount, 1);
  EXPECT_EQ(files[4].flagged[0].deletedMark, 0x10);
  EXPECT_LT(judgeRun(outcome).wholeCount, kPlanFiles);
  // Entries 0 to 7 belong to the four files before GAME, so index 8 is GAME's first call. It
  // carries stop 0, the gap in track 20.
  EXPECT_EQ(told[8], "piece GAME 0");
}

TEST_F(PlanTest, AFileThatMayNotBeReplacedIsNotWritten) {
  // A directory under the file's name cannot be replaced by a file. The sectors are still read, so
  // bytesRead is the full 1024 and only the result and the error code tell of the failure.
  fs::create_directory(dir.work / "MUS01");
  const PlanOutcome& outcome = run(standardDisk(80));
  expectFile(outcome.files[2], "MUS01", {FileResult::notWritten, 1024, 1024});
  EXPECT_EQ(outcome.files[2].writeError, EISDIR);
  EXPECT_STREQ(writeErrorText(outcome.files[2].writeError),
               std::strerror(EISDIR));
  EXPECT_EQ(outcome.files[0].result, FileResult::whole);
}

// Runs of the tool's own road (the plan, then the record) one after another
// in this process, each over a state of its own, as a library caller or the
// page runs them.
class RunsInOneProcess : public ::testing::Test {
 protected:
  RunsInOneProcess() : previous(fs::current_path()) {}
  ~RunsInOneProcess() override { fs::current_path(previous); }

  // Cuts the disk into `where`, recording the run in `record` there when one
  // is named; the record's error goes to *unrecorded.
  const PlanOutcome& cut(const Disk& disk, const fs::path& where,
                         const char* record = nullptr,
                         int* unrecorded = nullptr) {
    return cutDumps({disk}, where, record, unrecorded);
  }

  // The same over several disks, salvaged from as dumps of one, the run's
  // state the first's.
  const PlanOutcome& cutDumps(const std::vector<Disk>& disks,
                              const fs::path& where, const char* record,
                              int* unrecorded) {
    // The cut files go to the working directory. It stays at `where` after the return, until the
    // next cut or the destructor moves it.
    fs::current_path(where);
    std::vector<D88Image*> opened;
    // Images are added to the fixture's vector and none is removed, so the state of earlier runs
    // lives on beside the new one.
    for (const Disk& disk : disks) {
      images.push_back(std::make_unique<Image>());
      Image& image = *images.back();
      image.bytes = build({disk});
      image.reader.openMemory(image.bytes.data(), image.bytes.size());
      opened.push_back(&image.reader);
    }
    // Three names for the dumps: a call may pass at most three disks.
    const char* names[] = {"a.d88", "b.d88", "c.d88"};
    // Finds the first image added by this call. After a salvage of three and then a run of one,
    // the vector holds four and end - 1 is the fourth, so the later run does not touch the first
    // run's state.
    Image& image = **(images.end() - static_cast<long>(disks.size()));
    image.run.record = &image.record;
    const CutRequest request{
        opened.data(), names,   static_cast<int>(disks.size()),
        nullptr,       0,       -1,
        false,         false,   false,
        nullptr,       0,       false,
        nullptr,       nullptr, nullptr};
    cutOpenImages(request, &image.run);
    // `unrecorded` is written only when a record is named, so a caller that names one must pass a
    // valid pointer too.
    if (record != nullptr)
      *unrecorded = writeManifest((where / record).string().c_str(), nullptr,
                                  request, &image.run);
    return image.run.outcome;
  }

  // An image and the state of the run on it.
  struct Image {
    Bytes bytes;
    D88Image reader;
    PlanRun run{};
    PlanRecord record{};
  };

  TempDir first, second;
  fs::path previous;
  // Held by pointer so that growth of the vector does not move an Image. The readers' addresses,
  // the link from run to record and the outcomes returned earlier stay valid until the fixture is
  // destroyed.
  std::vector<std::unique_ptr<Image>> images;
};

// GAME's expected bytes: 16 sectors from each of tracks 18, 20, 22 and 24, joined in that order, 4
// * 16 * 256 = 16384.
Bytes gameOf(const Disk& disk) {
  return concat({disk.run(18, 1, 16), disk.run(20, 1, 16), disk.run(22, 1, 16),
                 disk.run(24, 1, 16)});
}

// A file that cannot be read becomes an empty buffer, which fails the comparison. GAME and MUS00
// are left to the callers, since GAME's bytes differ when a track is short.
void expectWrittenFrom(const fs::path& where, const Disk& disk) {
  EXPECT_TRUE(sameBytes(readFile(where / "DRIVER").value_or(Bytes{}),
                        disk.run(16, 1, 16)));
  EXPECT_TRUE(sameBytes(readFile(where / "MUS01").value_or(Bytes{}),
                        disk.run(30, 1, 4)));
  EXPECT_TRUE(sameBytes(readFile(where / "1A00").value_or(Bytes{}),
                        disk.run(84, 7, 14)));
}

TEST_F(RunsInOneProcess, EachRunCutsOnlyItsOwnImage) {
  const Disk whole = standardDisk(80, 1);
  Disk damaged = standardDisk(80, 2);
  damaged.withTrackRecords(20, 1, 10);
  EXPECT_EQ(judgeRun(cut(whole, first.work)).wholeCount, kPlanFiles);
  const PlanOutcome& later = cut(damaged, second.work);
  expectFile(later.files[4], "GAME", {FileResult::inPart, 0x3a00, 0x4000});
  expectFile(later.files[0], "DRIVER", {FileResult::whole, 4096, 4096});
  expectWrittenFrom(first.work, whole);
  EXPECT_TRUE(sameBytes(readFile(first.work / "GAME").value_or(Bytes{}),
                        gameOf(whole)));
  expectWrittenFrom(second.work, damaged);
  // The bytes that the short track left unread hold what this run's own
  // steps put there, zeros, and nothing of the run before.
  EXPECT_TRUE(sameBytes(
      readFile(second.work / "GAME").value_or(Bytes{}),
      concat({damaged.run(18, 1, 16), damaged.run(20, 1, 10), Bytes(6 * 256),
              damaged.run(22, 1, 16), damaged.run(24, 1, 16)})));
}

// A salvage, then one image's run: the second decides nothing over the
// first's dumps, and the first's copies are in nothing the second says.
TEST_F(RunsInOneProcess, ASalvageThenOneImageEachReadOnlyTheirOwn) {
  const Disk whole = standardDisk(80, 5);
  Disk gap = whole;
  gap.withTrackRecords(16, 1, 3);
  Disk changed = whole;
  // XOR with a nonzero value is sure to change the byte, so this dump differs from the other two
  // in R 9 of track 84 and nowhere else.
  changed.sector(84, 9).data[17] ^= 0x5A;
  const PlanOutcome& salvaged =
      cutDumps({gap, changed, whole}, first.work, nullptr, nullptr);
  const FileOutcome& driver = salvaged.files[0];
  expectFile(driver, "DRIVER", {FileResult::whole, 4096, 4096});
  // The counts are by dump: R 1 to 3 come from the first, which has no more of track 16, and the
  // remaining 13 from the second. Together they make DRIVER's 16 sectors.
  EXPECT_EQ(driver.wholeFrom[0], 3);
  EXPECT_EQ(driver.wholeFrom[1], 13);
  const FileOutcome& stopped = salvaged.files[3];
  // R 7 and 8 agree in all dumps and give 512 bytes. At R 9 the copies differ, and two against one
  // does not settle it, so the file stops there.
  expectFile(stopped, "1A00", {FileResult::inPart, 512, 2048});
  ASSERT_EQ(stopped.stopCount, 1);
  EXPECT_EQ(stopped.stops[0].salvage, SalvageStop::disagree);
  ASSERT_EQ(stopped.stops[0].groups.count, 2);
  // Each bit stands for a dump, the lowest for the first. The first and third hold the same copy,
  // 0b101, and the changed second stands alone, 0b010.
  EXPECT_EQ(stopped.stops[0].groups.held[0], 0b101u);
  EXPECT_EQ(stopped.stops[0].groups.held[1], 0b010u);

  const PlanOutcome& alone = cut(gap, second.work);
  const FileOutcome& own = alone.files[0];
  expectFile(own, "DRIVER", {FileResult::inPart, 768, 4096});
  ASSERT_EQ(own.stopCount, 1);
  EXPECT_EQ(own.stops[0].salvage, SalvageStop::none);
  expectStop(own.stops[0].at, 16, 8, 0, 4, D88Image::RunStop::notOnTrack);
  EXPECT_EQ(own.wholeFrom[0], 3);
  // The same file that the salvage left in part is whole here, because with one dump there is no
  // other copy to disagree with.
  expectFile(alone.files[3], "1A00", {FileResult::whole, 2048, 2048});
  EXPECT_TRUE(sameBytes(readFile(first.work / "DRIVER").value_or(Bytes{}),
                        whole.run(16, 1, 16)));
  // The file has its full length: 768 bytes read and 3328 zeros make 4096. DRIVER's missing
  // sectors are not filled from the dumps of the earlier salvage.
  EXPECT_TRUE(sameBytes(readFile(second.work / "DRIVER").value_or(Bytes{}),
                        concat({gap.run(16, 1, 3), Bytes(3328)})));
  EXPECT_TRUE(sameBytes(readFile(second.work / "1A00").value_or(Bytes{}),
                        gap.run(84, 7, 14)));
}

// Each row runs twice in one folder, the second run's record named after
// one of the files it cut: that file stays as the run cut it.
TEST_F(RunsInOneProcess, TheSecondRunsRecordReplacesNoneOfItsOwnFiles) {
  for (const char* name : kPlanFileNames) {
    SCOPED_TRACE(name);
    TempDir dir;
    const Disk disk = standardDisk(80, 3);
    int unrecorded = 0;
    // The first run fills the folder from a disk built with another argument, and its record has a
    // name of its own, so writing that record succeeds. The second run then has existing files to
    // replace.
    cut(standardDisk(80, 4), dir.work, "MANIFEST.json", &unrecorded);
    EXPECT_EQ(unrecorded, 0);
    EXPECT_EQ(judgeRun(cut(disk, dir.work, name, &unrecorded)).wholeCount,
              kPlanFiles);
    // The record is refused with kRunOutput although the cut itself was whole. The comparisons
    // below show that the refusal left the named file's bytes alone.
    EXPECT_EQ(unrecorded, kRunOutput);
    expectWrittenFrom(dir.work, disk);
    EXPECT_TRUE(
        sameBytes(readFile(dir.work / "GAME").value_or(Bytes{}), gameOf(disk)));
    EXPECT_TRUE(sameBytes(readFile(dir.work / "MUS00").value_or(Bytes{}),
                          disk.run(16, 1, 4)));
  }
}

// The streams one run reads whole take their lengths from one bound: a
// stream longer than what the earlier ones left of it is refused, however
// short it is alone.
TEST(StreamBudget, StreamsReadWholeShareOneBound) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/fd here";
#else
  const Bytes bytes = build({standardDisk(2)});
  // One byte short of two images. The first stream takes its full size and leaves size - 1, so the
  // second, of the same length, is one byte too long.
  StreamBudget budget{2 * bytes.size() - 1};
  for (const ImageOpening want :
       {ImageOpening::opened, ImageOpening::tooLarge}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The image is shorter than a pipe holds: it is written whole first.
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    // With the writing end closed, the reader meets the end of the stream after the image's bytes
    // instead of waiting for more.
    close(ends[1]);
    D88Image image;
    int error;
    // The path names the pipe's reading end by its descriptor number, so that end must stay open
    // until openImage has returned.
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    EXPECT_EQ(openImage(&image, path.c_str(), &error, nullptr, &budget), want);
    EXPECT_EQ(image.getDiskCount(), want == ImageOpening::opened ? 1 : 0);
    close(ends[0]);
  }
  // Only the opened stream was charged: the refused one left the budget as it found it.
  EXPECT_EQ(budget.left, bytes.size() - 1);
#endif
}

}  // namespace
