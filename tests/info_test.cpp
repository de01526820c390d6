// d88info as a process. Every expected value is what the builder wrote: the
// disks' offsets and sizes from its layout, the sectors from its description.
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// "ゲーム" in Shift_JIS, and what it reads as.
const std::string kShiftJisName = "\x83\x51\x81\x5B\x83\x80";
const std::string kUtf8Name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
const std::string kReplacement = "\xEF\xBF\xBD";

class InfoTest : public ::testing::Test {
 protected:
  ToolRun info(const std::vector<std::string>& args) {
    RunOptions options;
    options.program = infoPath();
    return runTool(dir, args, options);
  }
  std::string save(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir.root / name).string();
    writeFile(path, bytes);
    return path;
  }

  TempDir dir;
};

std::string hexOf(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::vector<Json> jsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(Json::parse(line));
  return lines;
}

// Compares a listed disk with the builder's description and layout.
void expectDisk(const Json& got, const Disk& want, const Layout& layout,
                int index, std::size_t end) {
  SCOPED_TRACE("disk " + std::to_string(index));
  const std::size_t start = layout.diskStart[index];
  EXPECT_EQ(got["index"], index);
  EXPECT_EQ(got["offset"], start);
  EXPECT_EQ(got["size"], end - start);
  EXPECT_EQ(got["write_protect"], want.writeProtect);
  EXPECT_EQ(got["media_type"], want.mediaType);
  ASSERT_EQ(got["tracks"].size(), want.tracks.size());
  auto track = want.tracks.begin();
  for (const Json& listed : got["tracks"]) {
    EXPECT_EQ(listed["track"], track->first);
    EXPECT_EQ(listed["offset"],
              layout.sectorHeaderStart[index].at(track->first)[0] - start);
    ASSERT_EQ(listed["sectors"].size(), track->second.size());
    for (std::size_t i = 0; i < track->second.size(); ++i) {
      const Sector& sector = track->second[i];
      const Json& s = listed["sectors"][i];
      EXPECT_EQ(s, (Json{{"c", sector.c},
                         {"h", sector.h},
                         {"r", sector.r},
                         {"n", sector.n},
                         {"count", track->second.size()},
                         {"density", sector.density},
                         {"deleted", sector.deletedMark},
                         {"status", sector.status},
                         {"data_size", sector.data.size()}}))
          << "track " << track->first << " position " << i;
    }
    ++track;
  }
}

TEST_F(InfoTest, JsonListsEveryDiskTrackAndSectorAsBuilt) {
  Disk named = standardDisk(2, 0);
  named.name = kShiftJisName;
  named.writeProtect = 0x10;
  named.withTrackAbsent(1);
  Sector& flagged = named.sector(2, 5);
  flagged.density = 0x40;
  flagged.deletedMark = 0x10;
  flagged.status = 0xB0;
  Disk full = standardDisk(1, 1);
  full.name = "SIXTEEN BYTES!!!";
  full.mediaType = 0x20;
  Disk undecodable = standardDisk(1, 2);
  undecodable.name =
      "\x81\x20\xFF"
      "A";
  const std::vector<Disk> disks{named, full, undecodable};
  Layout layout;
  const Bytes bytes = build(disks, &layout);
  const std::string path = save("disks.d88", bytes);

  const ToolRun result = info({"--json", path, path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<Json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  const Json& image = lines[0];
  EXPECT_EQ(image["file"], path);
  ASSERT_EQ(image["disks"].size(), 3u);
  const std::string names[] = {kUtf8Name, "SIXTEEN BYTES!!!",
                               kReplacement + " " + kReplacement + "A"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i + 1 < 3 ? layout.diskStart[i + 1] : bytes.size();
    expectDisk(image["disks"][i], disks[i], layout, i, end);
    EXPECT_EQ(image["disks"][i]["name"], names[i]);
    EXPECT_EQ(image["disks"][i]["name_bytes"], hexOf(disks[i].name));
  }
  EXPECT_EQ(image["disks"][0]["tracks"][1]["track"], 2);
}

TEST_F(InfoTest, JsonKeepsAPathThatIsNotUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "file names are always Unicode on this system";
#endif
  const std::string path = save("bad\xFFname.d88", build({standardDisk(1)}));
  const ToolRun result = info({"--json", path});
  EXPECT_EQ(result.status, 0);
  const std::vector<Json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  std::string want = path;
  want.replace(want.find('\xFF'), 1, kReplacement);
  EXPECT_EQ(lines[0]["file"], want);
}

TEST_F(InfoTest, HumanFormIsCompact) {
  Disk disk;
  disk.name = kShiftJisName;
  disk.mediaType = 0x10;
  for (int r = 1; r <= 3; ++r)
    disk.tracks[0].push_back({0, 0, r, 1, Bytes(256, 0), {}, {}});
  disk.tracks[0][1].status = 0xB0;
  disk.tracks[3].push_back({7, 1, 9, 2, Bytes(512, 0), {}, {}});
  disk.tracks[3][0].deletedMark = 0x10;
  disk.tracks[3][0].status = 0x90;
  disk.tracks[5].push_back({2, 1, 1, 1, Bytes(256, 0), 0, {}});
  disk.trackOffsetOverrides[6] = 1 << 30;  // beyond the disk: not listed
  // 688 header bytes and five records: 3 x 272 + 528 + 272 = 2304 bytes.
  const std::string path = save("small.d88", build({disk}));
  const ToolRun result = info({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            path +
                ": 1 disk\n"
                "disk 0 at offset 0: \"" +
                kUtf8Name +
                "\", 2DD, writable, 2304 bytes, 3 tracks\n"
                "  track   0: C 0 H 0, 3 sectors, R 1-3, N 1, flagged\n"
                "    C 0 H 0 R 2 N 1: data CRC error (status b0)\n"
                "  track   3: C 7 H 1, 1 sector, R 9, N 2, flagged, out of "
                "place\n"
                "    C 7 H 1 R 9 N 2: deleted data, status 90\n"
                "  track   5: no sectors\n");
}

TEST_F(InfoTest, OptionsAndErrorsFollowTheUsualConventions) {
  const std::string good = save("good.d88", build({standardDisk(1)}));
  const std::string empty = save("empty.d88", {});
  const std::string missing = (dir.root / "missing.d88").string();
  const std::string usage = "Usage: d88info [--json] IMAGE...\n";

  ToolRun result = info({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "d88info " D88CUT_VERSION "\n");
  result = info({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind(usage, 0), 0u);
  EXPECT_EQ(result.err, "");

  const struct {
    std::vector<std::string> args;
    std::string err;
  } usageErrors[] = {
      {{}, usage},
      {{"--json"}, usage},
      {{"--bogus", good}, "d88info: unknown option '--bogus'\n" + usage},
  };
  for (const auto& row : usageErrors) {
    result = info(row.args);
    EXPECT_EQ(result.status, 2) << row.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
  }

  // After "--" every argument is an image; each problem is told and the
  // other images are still listed.
  result = info({"--json", missing, empty, "--", good, "--json"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(jsonLines(result.out).size(), 1u);
  EXPECT_EQ(result.err, "d88info: cannot open " + missing + ": " +
                            std::strerror(ENOENT) + "\nd88info: no disk in " +
                            empty + "\nd88info: cannot open --json: " +
                            std::strerror(ENOENT) + "\n");
}

}  // namespace
