// d88info --sector and --track as a process: each sector's bytes as
// `hexdump -C -v` shows the builder's data for it, after a line that names
// what the builder put there, and the same bytes raw and in JSON.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

class DumpTest : public InfoRun {
 protected:
  DumpTest() {
    disk.sector(16, 2).status = 0xB0;
    disk.sector(16, 3).data.resize(100);  // a last row of 4 bytes
    disk.sector(16, 4).data.clear();
    // A later copy of R 5 on track 18, with data of its own.
    Sector copy = disk.sector(18, 5);
    copy.data = sectorPattern(7, 18, 5, 256);
    disk.tracks[18].push_back(copy);
    path = save("disk.d88", build({disk}, &layout));
  }

  // The header line and hex dump for the sector at that stored position,
  // from where the builder put it and `hexdump -C -v` of its data.
  std::string expectedDump(int track, int position, const std::string& copy) {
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
    return line + hexdumpOf(s.data);
  }

  int positionOf(int track, int r, int copy = 0) const {
    const auto& sectors = disk.tracks.at(track);
    for (std::size_t i = 0; i < sectors.size(); ++i)
      if (sectors[i].r == r && copy-- == 0) return static_cast<int>(i);
    return -1;
  }

  // What the system's hexdump prints of the bytes; empty for none.
  std::string hexdumpOf(const Bytes& bytes) {
    const std::string file = save("bytes", bytes);
    std::FILE* pipe = popen(("hexdump -C -v '" + file + "'").c_str(), "r");
    std::string text;
    if (pipe == nullptr) return text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      text.append(chunk, got);
    hexdumpWorks = pclose(pipe) == 0;
    return text;
  }

  Disk disk = standardDisk(80, 0);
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
    const std::string want =
        expectedDump(row.track, positionOf(row.track, row.r), "");
    if (!hexdumpWorks) GTEST_SKIP() << "no hexdump on this system";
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
    const int copy = twice && static_cast<int>(i) != positionOf(18, 5) ? 1 : 0;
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
  const Sector& later =
      disk.tracks.at(18).at(static_cast<std::size_t>(positionOf(18, 5, 1)));
  RunOptions toFile;
  toFile.stdoutPath = (dir.root / "raw").string();
  const ToolRun raw =
      info({"--sector", "18", "5", "--copy", "1", "--raw", path}, toFile);
  EXPECT_EQ(raw.status, 0);
  EXPECT_TRUE(sameBytes(*readFile(dir.root / "raw"), later.data));

  Bytes wholeTrack;
  for (const Sector& s : disk.tracks.at(16))
    wholeTrack.insert(wholeTrack.end(), s.data.begin(), s.data.end());
  EXPECT_EQ(info({"--track", "16", "--raw", path}, toFile).status, 0);
  EXPECT_TRUE(sameBytes(*readFile(dir.root / "raw"), wholeTrack));

  const ToolRun json =
      info({path, "--json", "--sector", "18", "5", "--copy", "1"});
  ASSERT_EQ(json.status, 0);
  const Json line = Json::parse(json.out);
  EXPECT_EQ(line["file"], path);
  EXPECT_EQ(line["track"], 18);
  ASSERT_EQ(line["sectors"].size(), 1u);
  const Json& sector = line["sectors"][0];
  EXPECT_EQ(sector["r"], 5);
  EXPECT_EQ(sector["copy"], 1);
  EXPECT_EQ(sector["offset"],
            layout.sectorHeaderStart[0].at(18).at(
                static_cast<std::size_t>(positionOf(18, 5, 1))));
  std::string hex;
  for (unsigned char byte : later.data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  EXPECT_EQ(sector["data_hex"], hex);
}

TEST_F(DumpTest, WhatIsNotThereIsNamedWithWhatIs) {
  disk.withTrackAbsent(30);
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
      {{"--sector", "16", "1", "--copy", "1"},
       "d88info: no copy 1 of R 1 on track 16 in PATH (the track holds 1 "
       "copy)\n"},
      {{"--sector", "16", "1", "--disk", "1"},
       "d88info: no disk 1 in PATH (it holds 1)\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back(path);
    const ToolRun run = info(args);
    std::string err = row.err;
    err.replace(err.find("PATH"), 4, path);
    EXPECT_EQ(run.status, 2) << err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
  }
}

TEST_F(DumpTest, AskingWrongIsAUsageError) {
  const std::vector<std::string> rows[] = {
      {"--sector", "16"},
      {"--sector", "16", "256", path},
      {"--sector", "16", "1", "--track", "16", path},
      {"--sector", "16", "1", "--diff", path, path},
      {"--copy", "1", path},
      {"--raw", path},
      {"--track", "16", "--raw", "--json", path},
      {"--track", "16", path, path},
  };
  for (const auto& args : rows) {
    const ToolRun run = info(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Try 'd88info --help' for more."), std::string::npos)
        << run.err;
  }
}

}  // namespace
