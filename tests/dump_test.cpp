// d88info --sector and --track as a process: each sector's bytes as
// `hexdump -C -v` shows the builder's data for it, after a line that names
// what the builder put there, and the same bytes raw and in JSON.
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// The constructor finishes editing `disk` before building the image, so the file at `path`, `disk`
// and `layout` agree. A test that edits `disk` afterwards must save a new image, and must pass
// `&layout` again if it compares offsets.
class DumpTest : public InfoRun {
 protected:
  DumpTest() {
    disk.sector(16, 2).status = 0xB0;
    disk.sector(16, 3).data.resize(100);  // a last row of 4 bytes
    disk.sector(16, 4).data.clear();
    // A later copy of R 5 on track 18, with data of its own.
    Sector copy = disk.sector(18, 5);
    // Data unlike the first R 5's lets a test tell which copy was shown. The copy goes at the end
    // of the track, so it is stored after R 16.
    copy.data = sectorPattern(7, 18, 5, 256);
    disk.tracks[18].push_back(copy);
    path = save("disk.d88", build({disk}, &layout));
  }

  // The header line and hex dump for the sector at that stored position,
  // from where the builder put it and `hexdump -C -v` of its data.
  std::string expectedDump(int track, int position, const std::string& copy) {
    // `position` is an index into the stored order, not a record number. The same index picks the
    // sector and its header offset, so both must come from one build. Both lookups use `at`, so a
    // -1 from `positionOf` throws instead of reading elsewhere.
    const Sector& s = disk.tracks.at(track).at(position);
    std::string line =
        "track " + std::to_string(track) + ": C " + std::to_string(s.c) +
        " H " + std::to_string(s.h) + " R " + std::to_string(s.r) + " N " +
        std::to_string(s.n) + copy + " at offset " +
        std::to_string(layout.sectorHeaderStart[0].at(track).at(
            static_cast<std::size_t>(position))) +
        ", " + std::to_string(s.data.size()) + " bytes, " +
        (s.status == 0xB0 ? "data CRC error (status b0)" : "not flagged") +
        "\n";
    // An empty sector gives a header line saying 0 bytes with no rows after it. This call also
    // sets `hexdumpWorks`, so callers look at the flag after building the text they expect.
    return line + hexdumpOf(s.data);
  }

  // `copy` counts from 0, while the tool's `--copy` counts from 1. It drops by one at each sector
  // with a matching R, as `&&` skips the decrement for others. For R 5 with copy 1 on track 18,
  // the first match sees 1 and is passed over, and the second sees 0 and is returned.
  int positionOf(int track, int r, int copy = 0) const {
    const auto& sectors = disk.tracks.at(track);
    for (std::size_t i = 0; i < sectors.size(); ++i)
      if (sectors[i].r == r && copy-- == 0) return static_cast<int>(i);
    return -1;
  }

  // What the system's hexdump prints of the bytes; empty for none.
  std::string hexdumpOf(const Bytes& bytes) {
    const std::string file = save("bytes", bytes);
    // Without `-v`, hexdump folds repeated rows into a single `*`, and the text would no longer
    // have a row for every 16 bytes.
    std::FILE* pipe = popen(("hexdump -C -v '" + file + "'").c_str(), "r");
    std::string text;
    if (pipe == nullptr) return text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      text.append(chunk, got);
    // The shell exits with a nonzero status when it can't find hexdump, which turns the flag
    // false. Each completed call overwrites the flag, so it describes the latest one.
    hexdumpWorks = pclose(pipe) == 0;
    return text;
  }

  Disk disk = standardDisk(80, 0);
  // Filled by `build` in the constructor; the expected header offsets are read from here.
  Layout layout;
  std::string path;
  bool hexdumpWorks = true;
};

TEST_F(DumpTest, ASectorShowsAsHexdumpShowsItsBytes) {
  const struct {
    const char* name;
    int track, r;
  } rows[] = {{"whole", 16, 1},
              {"flagged", 16, 2},
              {"a short last row", 16, 3},
              {"no data", 16, 4},
              {"the other side", 17, 16}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun run = info(
        {"--sector", std::to_string(row.track), std::to_string(row.r), path});
    // The skip below must stay after this line: it is the call that finds out whether hexdump
    // runs.
    const std::string want =
        expectedDump(row.track, positionOf(row.track, row.r), "");
    if (!hexdumpWorks) GTEST_SKIP() << "no hexdump on this system";
    // A flagged sector is still shown successfully, so the row for status b0 expects exit status 0
    // as well.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(DumpTest, ATrackShowsEverySectorInStoredOrder) {
  const ToolRun run = info({"--track", "18", path});
  std::string want;
  const auto& sectors = disk.tracks.at(18);
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const int r = sectors[i].r;
    const bool twice = r == 5;
    // The first R 5 is the one `positionOf` finds, so it is copy 1, and an R 5 at another index is
    // copy 2. Records stored once get no copy note at all.
    const int copy = twice && static_cast<int>(i) != positionOf(18, 5) ? 2 : 1;
    // Each dump already ends its last line, so this newline makes one blank line between sectors
    // and none before the first.
    if (i > 0) want += "\n";
    want +=
        expectedDump(18, static_cast<int>(i),
                     twice ? " (copy " + std::to_string(copy) + " of 2)" : "");
  }
  if (!hexdumpWorks) GTEST_SKIP() << "no hexdump on this system";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, want);
}

TEST_F(DumpTest, RawAndJsonCarryTheSameBytes) {
  // Copy index 1 here is the sector the tool is asked for as `--copy 2`.
  const Sector& later =
      disk.tracks.at(18).at(static_cast<std::size_t>(positionOf(18, 5, 1)));
  RunOptions toFile;
  toFile.stdoutPath = (dir.root / "raw").string();
  const ToolRun raw =
      info({"--sector", "18", "5", "--copy", "2", "--raw", path}, toFile);
  EXPECT_EQ(raw.status, 0);
  EXPECT_TRUE(sameBytes(*readFile(dir.root / "raw"), later.data));

  // Track 16 holds the uneven sectors: R 3 adds its 100 bytes and R 4 adds none. The raw output of
  // a track is thus the stored data end to end, without padding to full sectors.
  Bytes wholeTrack;
  for (const Sector& s : disk.tracks.at(16))
    wholeTrack.insert(wholeTrack.end(), s.data.begin(), s.data.end());
  EXPECT_EQ(info({"--track", "16", "--raw", path}, toFile).status, 0);
  EXPECT_TRUE(sameBytes(*readFile(dir.root / "raw"), wholeTrack));

  const ToolRun json =
      info({path, "--json", "--sector", "18", "5", "--copy", "2"});
  ASSERT_EQ(json.status, 0);
  const Json line = Json::parse(json.out);
  EXPECT_EQ(line["file"], path);
  EXPECT_EQ(line["track"], 18);
  // Stops the test before element 0 is read from an empty array. One entry is expected although
  // two sectors match R 5, because `--copy` narrows them down.
  ASSERT_EQ(line["sectors"].size(), 1u);
  const Json& sector = line["sectors"][0];
  EXPECT_EQ(sector["r"], 5);
  EXPECT_EQ(sector["copy"], 2);
  // The offset is that of the sector's header, not of the data behind it.
  EXPECT_EQ(sector["offset"],
            layout.sectorHeaderStart[0].at(18).at(
                static_cast<std::size_t>(positionOf(18, 5, 1))));
  std::string hex;
  for (unsigned char byte : later.data) {
    // Two hex digits and the terminating null. The loop's `unsigned char` keeps bytes from 0x80 up
    // from being sign-extended, so 0xB0 prints as `b0`.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  EXPECT_EQ(sector["data_hex"], hex);
}

TEST_F(DumpTest, WhatIsNotThereIsNamedWithWhatIs) {
  disk.withTrackAbsent(30);
  // This replaces the constructor's image with one that lacks track 30. `layout` isn't refreshed,
  // which is fine here because no offsets are compared.
  path = save("disk.d88", build({disk}));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"--sector", "84", "40"},
       "d88info: no sector R 40 on track 84 in PATH (the track holds R "
       "1-16)\n"},
      {{"--sector", "30", "1"},
       "d88info: no sector R 1 on track 30 in PATH (the disk has no track "
       "30)\n"},
      {{"--sector", "16", "1", "--copy", "2"},
       "d88info: no copy 2 of R 1 on track 16 in PATH (the track holds 1 "
       "copy)\n"},
      {{"--sector", "16", "1", "--disk", "1"},
       "d88info: no disk 1 in PATH (it holds 1)\n"},
      {{"--track", "30"},
       "d88info: no sectors on track 30 in PATH (the disk has no track 30)\n"},
      {{"--track", "163"},
       "d88info: no sectors on track 163 in PATH (the disk has no track "
       "163)\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back(path);
    const ToolRun run = info(args);
    std::string err = row.err;
    // `PATH` stands for the image's path. Each expected message must contain it, as `replace`
    // throws when `find` has found nothing.
    err.replace(err.find("PATH"), 4, path);
    // Something absent from the disk exits with 2, like a usage error. The two differ in their
    // message on stderr.
    EXPECT_EQ(run.status, 2) << err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
  }
}

TEST_F(DumpTest, AskingWrongIsAUsageError) {
  // Among the rows, 256 is one more than a byte can hold for R, and copy 0 is refused because
  // copies count from 1. `--copy` and `--raw` also need a sector or track to act on.
  const std::vector<std::string> rows[] = {
      {"--sector", "16"},
      {"--sector", "16", "256", path},
      {"--sector", "16", "1", "--track", "16", path},
      {"--sector", "16", "1", "--diff", path, path},
      {"--copy", "2", path},
      {"--sector", "16", "1", "--copy", "0", path},
      {"--raw", path},
      {"--track", "16", "--raw", "--json", path},
      {"--track", "16", path, path},
  };
  for (const auto& args : rows) {
    const ToolRun run = info(args);
    // Each row needs at least two arguments, because this message reads `args[1]`.
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Try 'd88info --help' for more."), std::string::npos)
        << run.err;
  }
}

}  // namespace

namespace {

// d88info --raw-image: the disk's sectors laid out track by track from 0,
// record by record from R 1, against the builder's own data.
class RawImageTest : public InfoRun {
 protected:
  // The raw image the description makes, `fill` where a sector is missing
  // or short.
  Bytes laidOut(const Disk& described, int tracks, int fill = 0xE5) const {
    Bytes raw;
    for (int t = 0; t < tracks; ++t)
      for (int r = 1; r <= 16; ++r) {
        // Starting from a full sector of `fill` covers both cases: a missing sector stays as it
        // is, and one of 100 bytes leaves the last 156 filled.
        Bytes sector(256, static_cast<unsigned char>(fill));
        const auto track = described.tracks.find(t);
        if (track != described.tracks.end())
          for (const Sector& s : track->second)
            if (s.r == r) {
              // Needs data of at most 256 bytes, since `std::copy` doesn't check the room in
              // `sector`. The `break` makes the first stored copy win when an R occurs twice.
              std::copy(s.data.begin(), s.data.end(), sector.begin());
              break;
            }
        raw.insert(raw.end(), sector.begin(), sector.end());
      }
    return raw;
  }

  fs::path out() const { return dir.root / "out.img"; }
};

TEST_F(RawImageTest, AWholeDiskIsItsSectorsInOrder) {
  const Disk disk = standardDisk(80, 3);
  const std::string image = save("disk.d88", build({disk}));
  // The report goes to stderr even on success, so stdout is expected to be empty.
  const ToolRun run = info({"--raw-image", out().string(), image});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "raw ... " + out().string() +
                         ": 160 tracks of 16 sectors of 256 bytes, every "
                         "sector whole\n");
  EXPECT_TRUE(sameBytes(*readFile(out()), laidOut(disk, 160)));
}

TEST_F(RawImageTest, WhatIsNotWholeIsFilledAndNamed) {
  Disk disk = standardDisk(80, 3);
  disk.sector(16, 2).status = 0xB0;
  auto& sixteen = disk.tracks[16];
  // Erasing needs a sector that was found, so R 3 must be on the track at this point.
  sixteen.erase(std::find_if(sixteen.begin(), sixteen.end(),
                             [](const Sector& s) { return s.r == 3; }));
  disk.sector(22, 5).data.resize(100);
  disk.withTrackAbsent(20);
  disk.withTrackRecords(40, 1, 10);  // its last records lost
  const std::string image = save("disk.d88", build({disk}));
  const ToolRun run =
      info({"--raw-image", out().string(), "--fill", "00", image});
  // Status 1 here doesn't mean that nothing was written: the image is still complete and is
  // compared below.
  EXPECT_EQ(run.status, 1);
  std::string err;
  // In the order of the raw image.
  err += "raw ... track 16 R 2: data CRC error (status b0), as read\n";
  err += "raw ... track 16 R 3: missing, filled\n";
  for (int r = 1; r <= 16; ++r)
    err += "raw ... track 20 R " + std::to_string(r) + ": missing, filled\n";
  err += "raw ... track 22 R 5: short (100 of 256 bytes), filled\n";
  for (int r = 11; r <= 16; ++r)
    err += "raw ... track 40 R " + std::to_string(r) + ": missing, filled\n";
  // The 24 filled are R 3 on track 16, 16 on track 20, the short one on track 22 and 6 on track
  // 40. The sector with the CRC error keeps its data, so it counts as flagged and not as filled.
  err += "raw ... " + out().string() +
         ": 160 tracks of 16 sectors of 256 bytes; 24 filled, 0 cut, 1 "
         "flagged\n";
  EXPECT_EQ(run.err, err);
  EXPECT_TRUE(sameBytes(*readFile(out()), laidOut(disk, 160, 0x00)));
}

// Each row holds a disk whose tracks are not of one geometry.
TEST_F(RawImageTest, TracksOfAnotherGeometryAreRefused) {
  const struct {
    const char* name;
    std::function<void(Disk&)> change;
    std::string why;
  } rows[] = {
      {"smaller sectors",
       [](Disk& disk) {
         for (int t = 0; t < 2; ++t) {
           // Tracks 0 and 1 are the two sides of cylinder 0, hence `c` 0 and `h` equal to `t`.
           // Size code 0 goes with the 128 bytes of data.
           disk.tracks[t].clear();
           for (int r = 1; r <= 26; ++r) {
             Sector small;
             small.c = 0;
             small.h = t;
             small.r = r;
             small.n = 0;
             small.data = sectorPattern(3, t, r, 128);
             disk.tracks[t].push_back(small);
           }
         }
       },
       "tracks 0-1 hold 26 sectors of 128 bytes, the others 16 of 256"},
      {"more sectors",
       [](Disk& disk) {
         Sector extra = disk.sector(7, 16);
         extra.r = 17;
         disk.tracks[7].push_back(extra);
       },
       "track 7 holds 17 sectors of 256 bytes, the others 16 of 256"},
      {"a size code of no length",
       [](Disk& disk) {
         // Only the size code changes. The data keeps its length, so the refusal has to come from
         // the code itself.
         for (Sector& s : disk.tracks[16]) s.n = 24;
       },
       "track 16 holds sectors of size code 24, which has no length"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh disk for each row keeps one row's change out of the next.
    Disk disk = standardDisk(80, 3);
    row.change(disk);
    const std::string image = save("disk.d88", build({disk}));
    const ToolRun run = info({"--raw-image", out().string(), image});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88info: cannot make a raw image of " + image + ": " +
                           row.why + "\n");
    // A refusal must leave no output file behind. The rows share this path, so a file left by one
    // would fail the later ones too.
    EXPECT_FALSE(fs::exists(out()));
  }
}

TEST_F(RawImageTest, TheImageIsNeverWritten) {
  const Bytes bytes = build({standardDisk(80, 3)});
  const std::string image = save("disk.d88", bytes);
  // A second name for the same file, which comparing the two paths as text would not reveal.
  fs::create_hard_link(image, dir.root / "link.d88");
  RunOptions fromStdin;
  // With `-` as the input there is no input path to compare the output with, yet the tool must
  // still recognise the file.
  fromStdin.stdinPath = image;
  const struct {
    const char* name;
    std::vector<std::string> args;
    RunOptions options;
  } rows[] = {
      {"its path", {"--raw-image", image, image}, {}},
      {"a hard link",
       {"--raw-image", (dir.root / "link.d88").string(), image},
       {}},
      {"the standard input", {"--raw-image", image, "-"}, fromStdin},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun run = info(row.args, row.options);
    EXPECT_EQ(run.status, 1);
    // `args[1]` is the output as given on the command line, so the hard link is reported under its
    // own name.
    EXPECT_EQ(run.err, "d88info: cannot write " + row.args[1] +
                           ": it is the input image\n");
    EXPECT_TRUE(sameBytes(*readFile(image), bytes));
  }
}

}  // namespace
