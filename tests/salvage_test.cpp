// d88cut --salvage as a process, on sets of dumps the builder makes from one
// good disk, each damaged in other places. Expected files are the good
// disk's; expected lines name the dumps as the test passed them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "test_support.h"

using namespace fixture;

namespace {

// The five files a whole disk yields.
std::map<std::string, Bytes> filesOf(const Disk& disk) {
  return {{"DRIVER", disk.run(16, 1, 16)},
          {"MUS00", disk.run(16, 1, 4)},
          {"MUS01", disk.run(30, 1, 4)},
          {"1A00", disk.run(84, 7, 14)},
          {"GAME", concat({disk.run(18, 1, 16), disk.run(20, 1, 16),
                           disk.run(22, 1, 16), disk.run(24, 1, 16)})}};
}

const std::string kAllCut =
    "cutting ... DRIVER\ncutting ... MUS00\ncutting ... MUS01\n"
    "cutting ... 1A00\ncutting ... GAME\n";

// A dump's damage: what it does to the good disk, or to its bytes.
using Damage = std::function<void(Disk&)>;
using Cut = std::function<Bytes(const Disk&)>;

Damage recordsOnly(int track, int first, int last) {
  return [=](Disk& d) { d.withTrackRecords(track, first, last); };
}
Damage absent(int track) {
  return [=](Disk& d) { d.withTrackAbsent(track); };
}
Damage shortData(int track, int r) {
  return [=](Disk& d) { d.sector(track, r).data.resize(128); };
}
// What a failed read of the imaging machine leaves: a status, and bytes
// that need not be the sector's.
Damage crcError(int track, int r, bool garbled) {
  return [=](Disk& d) {
    Sector& s = d.sector(track, r);
    s.status = 0xB0;
    if (garbled) s.data[100] ^= 0xFF;
  };
}
Damage changedByte(int track, int r) {
  return [=](Disk& d) { d.sector(track, r).data[17] ^= 0x5A; };
}
Damage both(Damage a, Damage b) {
  return [=](Disk& d) {
    a(d);
    b(d);
  };
}

// The disk's bytes, cut short inside the data of the first record stored on
// the track.
Cut truncatedIn(int track) {
  return [=](const Disk& d) {
    Layout layout;
    const Bytes whole = build({d}, &layout);
    return truncated(whole, layout.sectorDataStart(0, track, 0) + 10);
  };
}

struct Dump {
  Damage damage;
  Cut cut;  // null: built whole
};

class SalvageTest : public ::testing::Test {
 protected:
  // Writes each dump of the good disk and returns their paths, in order.
  std::vector<std::string> writeDumps(const std::vector<Dump>& dumps) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < dumps.size(); ++i) {
      Disk disk = good;
      if (dumps[i].damage) dumps[i].damage(disk);
      const std::string path =
          (dir.root / ("dump" + std::to_string(i) + ".d88")).string();
      writeFile(path, dumps[i].cut ? dumps[i].cut(disk) : build({disk}));
      paths.push_back(path);
    }
    return paths;
  }
  ToolRun salvage(const std::vector<std::string>& paths) {
    std::vector<std::string> args{"--salvage"};
    args.insert(args.end(), paths.begin(), paths.end());
    return runTool(dir, args);
  }
  void expectFiles(const std::map<std::string, Bytes>& files) {
    for (const auto& [name, bytes] : files) {
      const std::optional<Bytes> got = readFile(dir.work / name);
      ASSERT_TRUE(got.has_value()) << name << " is missing";
      EXPECT_TRUE(sameBytes(*got, bytes)) << name;
    }
  }

  const Disk good = standardDisk(80);
  TempDir dir;
};

// Sets in which every sector the plan reads is clean in some dump and no two
// clean copies differ: the five files come out as the good disk's, in every
// order of the dumps, and no run stops.
struct RecoveredSet {
  const char* name;
  std::vector<Dump> dumps;

  friend void PrintTo(const RecoveredSet& row, std::ostream* out) {
    *out << row.name;
  }
};

class RecoveredSetTest : public SalvageTest,
                         public ::testing::WithParamInterface<RecoveredSet> {};

TEST_P(RecoveredSetTest, GivesTheGoodDisksFilesInEveryOrder) {
  const std::vector<std::string> written = writeDumps(GetParam().dumps);
  std::vector<std::string> order = written;
  std::sort(order.begin(), order.end());
  do {
    const ToolRun result = salvage(order);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kAllCut);
    EXPECT_EQ(result.err.find("stopped"), std::string::npos) << result.err;
    expectFiles(filesOf(good));
  } while (std::next_permutation(order.begin(), order.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Salvage, RecoveredSetTest,
    ::testing::Values(
        RecoveredSet{
            "MissingRecords",
            {{recordsOnly(16, 1, 3), {}}, {recordsOnly(84, 1, 9), {}}}},
        RecoveredSet{"ShortData",
                     {{both(shortData(84, 9), shortData(16, 16)), {}},
                      {shortData(18, 5), {}}}},
        RecoveredSet{
            "CrcStatus",
            {{both(crcError(16, 2, true), crcError(24, 16, false)), {}},
             {crcError(20, 1, true), {}}}},
        RecoveredSet{"TruncatedFile",
                     {{{}, truncatedIn(84)}, {absent(22), {}}}},
        RecoveredSet{"AbsentTracksOverThreeDumps",
                     {{absent(24), {}},
                      {both(absent(16), crcError(84, 7, true)), {}},
                      {absent(84), {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The words of a salvage, byte for byte: which dumps gave each file's
// sectors, and a flagged copy taken where no clean one exists.
TEST_F(SalvageTest, SaysWhichDumpGaveWhatAndWarnsOfFlaggedCopies) {
  const std::vector<std::string> dumps =
      writeDumps({{both(absent(30), crcError(16, 3, false)), {}},
                  {crcError(16, 3, false), {}}});
  const ToolRun result = salvage(dumps);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  const std::string warning =
      ": C 8 H 0 R 3 N 1: data CRC error (status b0) (in " + dumps[0] + ")\n";
  EXPECT_EQ(result.err, "warning ... DRIVER" + warning + "warning ... MUS00" +
                            warning + "salvaged ... MUS01: 4 sectors from " +
                            dumps[1] + "\n");
  expectFiles(filesOf(good));
}

// Good copies that differ are never resolved: the run stops there and names
// every dump whose copy is in the tier that decides.
TEST_F(SalvageTest, RefusesWhereTheGoodCopiesDisagree) {
  const struct {
    const char* name;
    std::vector<Dump> dumps;
    std::vector<int> named;  // the dumps the stopped line names
  } cases[] = {
      {"CleanCopies", {{changedByte(16, 5), {}}, {{}, {}}}, {0, 1}},
      // A flagged copy does not decide where clean ones exist...
      {"CleanAgainstFlagged",
       {{crcError(16, 5, true), {}}, {changedByte(16, 5), {}}, {{}, {}}},
       {1, 2}},
      // ...and where none does, the flagged ones must agree.
      {"FlaggedCopies",
       {{crcError(16, 5, false), {}}, {crcError(16, 5, true), {}}},
       {0, 1}},
  };
  for (const auto& row : cases) {
    const std::vector<std::string> dumps = writeDumps(row.dumps);
    const ToolRun result = salvage(dumps);
    std::string named;
    for (int i : row.named) named += (named.empty() ? "" : ", ") + dumps[i];
    EXPECT_EQ(result.status, 1) << row.name;
    EXPECT_EQ(result.out, kAllCut) << row.name;
    const std::string line =
        "stopped ... DRIVER: C 8 H 0 R 5 N 1: the dumps "
        "disagree (" +
        named + ")\n";
    EXPECT_EQ(result.err.rfind(line + "short read ... DRIVER (0400 of 1000 "
                                      "bytes)\n",
                               result.err.find("stopped")),
              result.err.find("stopped"))
        << row.name << "\n"
        << result.err;
    // Nothing of the disputed sector is taken: behind records 1 to 4 the
    // work buffer still holds what was there.
    std::map<std::string, Bytes> files = filesOf(good);
    files["DRIVER"] = concat({good.run(16, 1, 4), Bytes(3072, 0)});
    expectFiles(files);
  }
}

// A sector whole in no dump stops the run as the first dump's own run stops
// there, its bytes included, with each dump's reason.
TEST_F(SalvageTest, ASectorWholeInNoDumpStopsAsTheFirstDumpWould) {
  const std::vector<std::string> dumps =
      writeDumps({{shortData(84, 9), {}}, {absent(84), {}}});
  const ToolRun result = salvage(dumps);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err,
            "stopped ... 1A00: C 42 H 0 R 9 N 1: whole in no dump (" +
                dumps[0] + ": data 0080 of 0100 bytes; " + dumps[1] +
                ": no such track)\n"
                "short read ... 1A00 (0200 of 0800 bytes)\n");
  std::map<std::string, Bytes> files = filesOf(good);
  // Records 7 and 8, the 128 bytes of the short record 9, then what MUS01
  // and DRIVER left in the work buffer.
  const Bytes mus01 = good.run(30, 1, 4);
  const Bytes driver = good.run(16, 1, 16);
  files["1A00"] =
      concat({good.run(84, 7, 8),
              Bytes(good.data(84, 9).begin(), good.data(84, 9).begin() + 128),
              Bytes(mus01.begin() + 640, mus01.end()),
              Bytes(driver.begin() + 1024, driver.begin() + 2048)});
  expectFiles(files);
}

TEST_F(SalvageTest, NeedsTwoDumpsAndOpensEachAsOneImage) {
  const std::vector<std::string> dumps = writeDumps({{{}, {}}});
  const std::string usage = "Usage: " + toolPath() + " [d88file]\n";
  ToolRun result = salvage(dumps);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88cut: --salvage needs two dumps or more\n" + usage +
                            "Try '" + toolPath() + " --help' for more.\n");
  const std::string missing = (dir.root / "missing.d88").string();
  result = salvage({dumps[0], missing});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot open " + missing + ": " +
                            std::strerror(ENOENT) + "\n"),
            std::string::npos);
  EXPECT_TRUE(dir.workEntries().empty());
}

// Dumps that arrive through pipes are each held whole, side by side.
TEST_F(SalvageTest, ADumpFromAPipeIsReadAsFromItsFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no pipes for the standard input in these tests here";
#endif
  const std::vector<std::string> dumps =
      writeDumps({{recordsOnly(16, 1, 3), {}}, {recordsOnly(84, 1, 9), {}}});
  RunOptions options;
  options.input = readFile(dumps[0]).value();
  const ToolRun result = runTool(dir, {"-s", "-", dumps[1]}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  const std::string from = " sectors from " + dumps[1] + "\n";
  EXPECT_EQ(result.err, "salvaged ... DRIVER: 3 sectors from -, 13" + from +
                            "salvaged ... MUS00: 3 sectors from -, 1" + from);
  expectFiles(filesOf(good));
}

// Neither dump is ever written, whatever output name leads to it.
TEST_F(SalvageTest, NoDumpIsEverWritten) {
  const Bytes bytes = build({good});
  writeFile(dir.work / "GAME", bytes);
  writeFile(dir.work / "1A00", bytes);
  const ToolRun result = runTool(dir, {"-s", "GAME", "1A00"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "cannot write 1A00: it is the input image\n"
            "cannot write GAME: it is the input image\n");
  EXPECT_TRUE(sameBytes(readFile(dir.work / "GAME").value(), bytes));
  EXPECT_TRUE(sameBytes(readFile(dir.work / "1A00").value(), bytes));
}

}  // namespace
