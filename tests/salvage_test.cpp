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
// A second copy of the record stored at the end of the track: clean, and
// with the byte changed when `changed`.
Damage laterCopy(int track, int r, bool changed) {
  return [=](Disk& d) {
    d.tracks[track].push_back(d.sector(track, r));
    if (changed) d.tracks[track].back().data[33] ^= 0xA5;
  };
}
// Sectors of other record numbers (from 100 on) stored after the track's.
Damage crowded(int track, int count) {
  return [=](Disk& d) {
    for (int i = 0; i < count; ++i) {
      Sector extra = d.sector(track, 1);
      extra.r = 100 + i;
      d.tracks[track].push_back(extra);
    }
  };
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
  // A run that stopped at DRIVER's record 5 with these words: nothing of
  // the disputed sector is taken, so behind records 1 to 4 the work buffer
  // still holds what was there.
  void expectDisagreement(const ToolRun& result, const std::string& words,
                          const std::string& name) {
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(result.out, kAllCut) << name;
    EXPECT_NE(
        result.err.find("stopped ... DRIVER: C 8 H 0 R 5 N 1: " + words + "\n"),
        std::string::npos)
        << name << "\n"
        << result.err;
    EXPECT_NE(result.err.find("short read ... DRIVER (1024 of 4096 bytes)\n"),
              std::string::npos)
        << name;
    std::map<std::string, Bytes> files = filesOf(good);
    files["DRIVER"] = concat({good.run(16, 1, 4), Bytes(3072, 0)});
    expectFiles(files);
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
                            dumps[1] +
                            "\nd88cut: 5 of 5 files whole, but 1 flagged "
                            "sector went into DRIVER and MUS00: the files may "
                            "hold bad bytes\n");
  expectFiles(filesOf(good));
}

// The words of a disagreement: the dumps holding each set of agreeing
// copies, the first set's "one copy", each other's "another".
std::string disagreement(const std::vector<std::string>& dumps,
                         const std::vector<std::vector<int>>& sets) {
  std::string words = "the dumps disagree (";
  for (std::size_t set = 0; set < sets.size(); ++set) {
    if (set > 0) words += "; ";
    for (std::size_t i = 0; i < sets[set].size(); ++i)
      words += (i > 0 ? ", " : "") + dumps[sets[set][i]];
    words += sets[set].size() == 1 ? " holds " : " hold ";
    words += set == 0 ? "one copy" : "another";
  }
  return words + ")";
}

// Good copies that differ are never resolved, in either order of the dumps:
// the run stops there and names the dumps holding each set of agreeing
// copies in the tier that decides, every copy of the ID in every dump
// included.
TEST_F(SalvageTest, RefusesWhereTheGoodCopiesDisagree) {
  const struct {
    const char* name;
    std::vector<Dump> dumps;
    // The dumps holding each copy (by their place in `dumps`), in the order
    // given and in the reverse order.
    std::vector<std::vector<int>> sets, reversedSets;
  } cases[] = {
      {"CleanCopies",
       {{changedByte(16, 5), {}}, {{}, {}}},
       {{0}, {1}},
       {{1}, {0}}},
      {"TwoAgainstOne",
       {{{}, {}}, {changedByte(16, 5), {}}, {{}, {}}},
       {{0, 2}, {1}},
       {{2, 0}, {1}}},
      // A flagged copy does not decide where clean ones exist...
      {"CleanAgainstFlagged",
       {{crcError(16, 5, true), {}}, {changedByte(16, 5), {}}, {{}, {}}},
       {{1}, {2}},
       {{2}, {1}}},
      // ...and where none does, the flagged ones must agree.
      {"FlaggedCopies",
       {{crcError(16, 5, false), {}}, {crcError(16, 5, true), {}}},
       {{0}, {1}},
       {{1}, {0}}},
      // A dump whose two clean copies differ disagrees with itself...
      {"TwoCleanCopiesInOneDump",
       {{laterCopy(16, 5, true), {}}, {{}, {}}},
       {{0, 1}, {0}},
       {{1, 0}, {0}}},
      {"TwoCleanCopiesInTheOnlyDumpHoldingThem",
       {{laterCopy(16, 5, true), {}}, {absent(16), {}}},
       {{0}, {0}},
       {{0}, {0}}},
      // ...and a clean copy behind a flagged one decides as a clean one.
      {"CleanCopyBehindAFlaggedOne",
       {{both(laterCopy(16, 5, false), crcError(16, 5, true)), {}},
        {changedByte(16, 5), {}}},
       {{0}, {1}},
       {{1}, {0}}},
      // ...also behind more headers than one walk keeps.
      {"CleanCopyFarBehindAFlaggedOne",
       {{both(crowded(16, 70),
              both(laterCopy(16, 5, false), crcError(16, 5, true))),
         {}},
        {changedByte(16, 5), {}}},
       {{0}, {1}},
       {{1}, {0}}},
  };
  for (const auto& row : cases)
    for (const bool reversed : {false, true}) {
      const std::vector<std::string> dumps = writeDumps(row.dumps);
      std::vector<std::string> order = dumps;
      if (reversed) std::reverse(order.begin(), order.end());
      expectDisagreement(
          salvage(order),
          disagreement(dumps, reversed ? row.reversedSets : row.sets),
          std::string(row.name) + (reversed ? " reversed" : ""));
    }
}

// The row of 16 bytes at `offset` as the system's hexdump shows it; empty
// where there is no hexdump.
std::string hexdumpRow(const fs::path& file, const Bytes& bytes,
                       const std::string& offset) {
  writeFile(file, bytes);
  std::FILE* pipe =
      popen(("hexdump -C -v '" + file.string() + "'").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string row;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (std::string(line).rfind(offset, 0) == 0) row = line;
  return pclose(pipe) == 0 ? row : "";
}

// --explain follows the stop with each set of copies and the rows of their
// bytes that differ, each copy's above the next, the differing byte marked.
TEST_F(SalvageTest, ExplainShowsTheCopiesThatDisagree) {
  const std::vector<std::string> dumps =
      writeDumps({{changedByte(16, 5), {}}, {{}, {}}});
  Disk changed = good;
  changedByte(16, 5)(changed);
  const std::string first =
      hexdumpRow(dir.root / "first", changed.data(16, 5), "00000010");
  const std::string second =
      hexdumpRow(dir.root / "second", good.data(16, 5), "00000010");
  if (first.empty() || second.empty()) GTEST_SKIP() << "no hexdump here";
  const ToolRun result =
      runTool(dir, {"--salvage", "--explain", dumps[0], dumps[1]});
  expectDisagreement(result, disagreement(dumps, {{0}, {1}}), "explained");
  // Byte 17 is the second of its row.
  const std::string marks =
      std::string(4 + 13, ' ') + "^^" + std::string(47, ' ') + "^\n";
  EXPECT_NE(result.err.find(disagreement(dumps, {{0}, {1}}) + "\n  copy 1 in " +
                            dumps[0] + "\n  copy 2 in " + dumps[1] + "\n  1 " +
                            first + "  2 " + second + marks + "short read"),
            std::string::npos)
      << result.err;

  const ToolRun alone = runTool(dir, {"--explain", dumps[0]});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err.rfind("d88cut: --explain needs --salvage\n", 0), 0u)
      << alone.err;
}

// A salvage whose dumps are of different disks stops before it reads a
// sector for the plan or writes a file.
TEST_F(SalvageTest, RefusesDumpsOfDifferentDisks) {
  Disk renamed = good;
  renamed.name = "OTHER";
  renamed.mediaType = 0x20;
  const Disk other = standardDisk(80, 1);
  const struct {
    const char* name;
    const Disk& disk;
    const char* words;
  } cases[] = {
      {"NameAndMedia", renamed, "OTHER, 2HD"},
      {"MostSectors", other, "DISK1, 2DD"},
  };
  for (const auto& row : cases) {
    const std::vector<std::string> dumps =
        writeDumps({{{}, {}}, {[&](Disk& d) { d = row.disk; }, {}}});
    const ToolRun result = salvage(dumps);
    EXPECT_EQ(result.status, 1) << row.name;
    EXPECT_EQ(result.out, "") << row.name;
    EXPECT_EQ(result.err, "d88cut: the dumps are of different disks (" +
                              dumps[0] + ": DISK0, 2DD; " + dumps[1] + ": " +
                              row.words + ")\n")
        << row.name;
    EXPECT_TRUE(dir.workEntries().empty()) << row.name;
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
                dumps[0] + ": data 128 of 256 bytes; " + dumps[1] +
                ": no such track)\n"
                "short read ... 1A00 (512 of 2048 bytes)\n"
                "d88cut: 4 of 5 files whole (1A00 in part); 'd88info --map " +
                dumps[0] + " " + dumps[1] + "' shows where\n");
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

// The salvaged line counts the sectors taken whole: not the part of the one
// where the run stopped.
TEST_F(SalvageTest, CountsOnlySectorsTakenWhole) {
  const std::vector<std::string> dumps =
      writeDumps({{both(crcError(84, 7, false), shortData(84, 9)), {}},
                  {recordsOnly(84, 1, 8), {}}});
  const ToolRun result = salvage(dumps);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "stopped ... 1A00: C 42 H 0 R 9 N 1: whole in no dump (" +
                dumps[0] + ": data 128 of 256 bytes; " + dumps[1] +
                ": not on the track)\nsalvaged ... 1A00: 1 sector from " +
                dumps[0] + ", 1 sector from " + dumps[1] +
                "\nshort read ... 1A00 (512 of 2048 bytes)\n"
                "d88cut: 4 of 5 files whole (1A00 in part); 'd88info --map " +
                dumps[0] + " " + dumps[1] + "' shows where\n");
}

TEST_F(SalvageTest, NeedsTwoDumpsAndOpensEachAsOneImage) {
  const std::vector<std::string> dumps = writeDumps({{{}, {}}});
  const std::string refusal =
      "d88cut: --salvage needs two dumps or more\n"
      "Usage: " +
      toolPath() + " [d88file]\nTry '" + toolPath() + " --help' for more.\n";
  for (const std::vector<std::string>& given :
       {dumps, std::vector<std::string>{}}) {
    const ToolRun result = salvage(given);
    EXPECT_EQ(result.status, 1) << given.size();
    EXPECT_EQ(result.err, refusal) << given.size();
  }
  ToolRun result;
  const std::string missing = (dir.root / "missing.d88").string();
  result = salvage({dumps[0], missing});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot open " + missing + ": " +
                            std::strerror(ENOENT) + "\n"),
            std::string::npos);
  EXPECT_TRUE(dir.workEntries().empty());
}

// The same file named twice, by any road, is refused before a dump is read.
TEST_F(SalvageTest, RefusesADumpGivenTwice) {
  const std::vector<std::string> dumps = writeDumps({{{}, {}}, {{}, {}}});
  const fs::path hardLink = dir.root / "hard.d88";
  const fs::path symbolicLink = dir.root / "symbolic.d88";
  std::error_code linked;
  fs::create_hard_link(dumps[0], hardLink, linked);
  ASSERT_FALSE(linked) << linked.message();
  fs::create_symlink(dumps[0], symbolicLink, linked);
  const bool symbolic = !linked;
#ifndef _WIN32
  ASSERT_TRUE(symbolic) << linked.message();
#endif
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool fromInput;  // the first dump is also the standard input
  } cases[] = {
      {"SamePath", {dumps[0], dumps[1], dumps[0]}, false},
      {"HardLink", {dumps[0], dumps[1], hardLink.string()}, false},
      {"SymbolicLink", {dumps[0], dumps[1], symbolicLink.string()}, false},
      {"StandardInput", {dumps[0], dumps[1], "-"}, true},
  };
  for (const auto& row : cases) {
    if (row.args.back() == symbolicLink.string() && !symbolic) continue;
#ifdef _WIN32
    if (row.fromInput) continue;
#endif
    RunOptions options;
    if (row.fromInput) options.stdinPath = dumps[0];
    std::vector<std::string> args{"-s"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ToolRun result = runTool(dir, args, options);
    EXPECT_EQ(result.status, 1) << row.name;
    EXPECT_EQ(result.out, "") << row.name;
    EXPECT_EQ(result.err, "d88cut: " + row.args.back() + " is given twice\n")
        << row.name;
    EXPECT_TRUE(dir.workEntries().empty()) << row.name;
  }
}

// Where the copies that decide differ, --prefer takes the first preferred
// dump's that holds copies there and agrees with itself, and says so; a
// preferred dump whose own copies differ settles nothing.
TEST_F(SalvageTest, TakesThePreferredDumpsCopyAndSaysSo) {
  std::vector<std::string> dumps =
      writeDumps({{changedByte(16, 5), {}}, {{}, {}}});
  const auto prefer = [&](const std::vector<std::string>& preferred) {
    std::vector<std::string> args{"-s"};
    for (const std::string& dump : preferred) {
      args.push_back("--prefer");
      args.push_back(dump);
    }
    args.insert(args.end(), dumps.begin(), dumps.end());
    return runTool(dir, args);
  };
  const std::string taken =
      ": the dumps disagree; taken from " + dumps[1] + ", as preferred\n";
  ToolRun result = prefer({dumps[1]});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err, "warning ... DRIVER: C 8 H 0 R 5 N 1" + taken +
                            "salvaged ... DRIVER: 15 sectors from " + dumps[0] +
                            ", 1 sector from " + dumps[1] + "\n");
  expectFiles(filesOf(good));

  // A dump preferred first that holds no copy gives way to the next.
  dumps = writeDumps({{absent(16), {}}, {changedByte(16, 5), {}}, {{}, {}}});
  result = prefer({dumps[0], dumps[2]});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("warning ... DRIVER: C 8 H 0 R 5 N 1: the dumps "
                            "disagree; taken from " +
                            dumps[2] + ", as preferred\n"),
            std::string::npos)
      << result.err;
  expectFiles(filesOf(good));

  dumps = writeDumps({{laterCopy(16, 5, true), {}}, {{}, {}}});
  expectDisagreement(prefer({dumps[0]}), disagreement(dumps, {{0, 1}, {0}}),
                     "SelfDisagreeing");

  // Dumps of different disks are cut when one of them is preferred.
  dumps =
      writeDumps({{{}, {}}, {[](Disk& d) { d = standardDisk(80, 1); }, {}}});
  result = prefer({dumps[0]});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("warning ... GAME: C 12 H 0 R 16 N 1: the dumps "
                            "disagree; taken from " +
                            dumps[0] + ", as preferred\n"),
            std::string::npos);
  expectFiles(filesOf(good));
}

// --prefer names one of the dumps, and only with --salvage.
TEST_F(SalvageTest, RefusesAPreferenceForNoDump) {
  const std::vector<std::string> dumps = writeDumps({{{}, {}}, {{}, {}}});
  const std::string usage = "Usage: " + toolPath() + " [d88file]\nTry '" +
                            toolPath() + " --help' for more.\n";
  const std::string other = (dir.root / "other.d88").string();
  ToolRun result = runTool(dir, {"-s", dumps[0], dumps[1], "--prefer", other});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "d88cut: --prefer " + other + ": not one of the dumps\n" + usage);
  result = runTool(dir, {"--prefer", dumps[0], dumps[0]});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88cut: --prefer needs --salvage\n" + usage);
  EXPECT_TRUE(dir.workEntries().empty());
}

// Dumps that arrive through pipes are each held whole, side by side.
TEST_F(SalvageTest, ADumpFromAPipeIsReadAsFromItsFile) {
  const std::vector<std::string> dumps =
      writeDumps({{recordsOnly(16, 1, 3), {}}, {recordsOnly(84, 1, 9), {}}});
  RunOptions options;
  options.input = readFile(dumps[0]).value();
  const ToolRun result = runTool(dir, {"-s", "-", dumps[1]}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  const std::string from = " sectors from " + dumps[1] + "\n";
  EXPECT_EQ(result.err,
            "salvaged ... DRIVER: 3 sectors from -, 13" + from +
                "salvaged ... MUS00: 3 sectors from -, 1 sector from " +
                dumps[1] + "\n");
  expectFiles(filesOf(good));
}

// Neither dump is ever written, whatever output name leads to it.
TEST_F(SalvageTest, NoDumpIsEverWritten) {
  const Bytes bytes = build({good});
  writeFile(dir.work / "GAME", bytes);
  writeFile(dir.work / "1A00", bytes);
  const ToolRun result = runTool(dir, {"-s", "GAME", "1A00"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      result.err,
      "cannot write 1A00: it is the input image\n"
      "cannot write GAME: it is the input image\n"
      "d88cut: 3 of 5 files whole (1A00 not written, GAME not written)\n");
  EXPECT_TRUE(sameBytes(readFile(dir.work / "GAME").value(), bytes));
  EXPECT_TRUE(sameBytes(readFile(dir.work / "1A00").value(), bytes));
}

}  // namespace
