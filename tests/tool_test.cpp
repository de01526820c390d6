// d88cut as a process: the real binary, run in a scratch directory. Expected
// files are put together from the bytes the builder placed in each sector.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "test_support.h"

using namespace fixture;

namespace {

// Kept in byte order, digits before letters, because tests compare it directly with workEntries(),
// whose expected lists are sorted. The tool cuts in another order, which kAllCut holds. An output
// added here without keeping the order breaks those comparisons even when the run is right.
const std::vector<std::string> kOutputs{"1A00", "DRIVER", "GAME", "MUS00",
                                        "MUS01"};

// The fixed first line told when an image cannot be opened. It ends with its own newline, so the
// line with the path and the system's reason is appended to it directly. Tests compare it byte for
// byte, whatever the encoding of the terminal that shows a failure.
const std::string kOpenFailure =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

// Builds the progress lines for the given names, one line each, in the order given. The order is
// part of what is tested: callers pass names in the order the tool cuts them, leaving out files
// that get no line.
std::string cutting(std::initializer_list<const char*> names) {
  std::string lines;
  for (const char* name : names)
    lines += std::string("cutting ... ") + name + "\n";
  return lines;
}

// The whole standard output of a run in which each of the five files got its progress line. A file
// that is refused or fails to be written still has its line, so many failing runs expect this same
// text.
const std::string kAllCut =
    cutting({"DRIVER", "MUS00", "MUS01", "1A00", "GAME"});

Bytes zeros(std::size_t count) { return Bytes(count, 0); }

// Takes the half-open range from `from` up to but not including `to`, so slice(b, 512, 2048) gives
// 1536 bytes. Nothing is checked: `from` must not exceed `to`, and `to` must not exceed the size.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + from, bytes.begin() + to);
}

// GAME is spread over four tracks, 18, 20, 22 and 24, which are head 0 of cylinders 9 to 12; the
// odd tracks between them are skipped. Each gives 16 records of 256 bytes, so the file is 4 x 4096
// = 16384 bytes.
Bytes game(const Disk& disk) {
  return concat({disk.run(18, 1, 16), disk.run(20, 1, 16), disk.run(22, 1, 16),
                 disk.run(24, 1, 16)});
}

// The five files a whole disk yields.
std::map<std::string, Bytes> filesOf(const Disk& disk) {
  // DRIVER and MUS00 both start at record 1 of track 16: MUS00 is the first 1024 bytes of DRIVER's
  // 4096. Damage to records 1 to 4 there therefore shows up in two files. Track numbers are
  // cylinder x 2 + head, so track 30 is reported as C 15 H 0 and track 84 as C 42 H 0.
  return {{"DRIVER", disk.run(16, 1, 16)},
          {"MUS00", disk.run(16, 1, 4)},
          {"MUS01", disk.run(30, 1, 4)},
          {"1A00", disk.run(84, 7, 14)},
          {"GAME", game(disk)}};
}

// Checks the five output names against a map in which a missing key is itself a claim: that file
// must not exist. An empty map thus asserts that no output was made. Other entries of the
// directory go unnoticed here; tests that care about leftovers also compare workEntries().
void expectFiles(const TempDir& dir,
                 const std::map<std::string, Bytes>& files) {
  for (const std::string& name : kOutputs) {
    const std::optional<Bytes> got = readFile(dir.work / name);
    const auto want = files.find(name);
    if (want == files.end()) {
      EXPECT_FALSE(got.has_value()) << name << " should not exist";
      continue;
    }
    // The assertion guards the dereference of `got` just after it. Inside a helper it leaves only
    // this function, so the calling test runs on after a missing file and reports its other checks
    // too.
    ASSERT_TRUE(got.has_value()) << name << " is missing";
    EXPECT_TRUE(sameBytes(*got, want->second)) << name;
  }
}

// Googletest makes a new fixture for each test, so each starts with its own directory. The image
// goes into dir.root and the tool runs in dir.work; workEntries() then lists only what the run
// left, unless a test puts something there itself.
class ToolTest : public ::testing::Test {
 protected:
  // Writes the image beside the working directory and runs the tool on it.
  ToolRun cut(const Bytes& imageBytes) {
    writeFile(imagePath(), imageBytes);
    return runTool(dir, {imagePath()});
  }
  // The same string is passed as the argument and expected in messages, so the tool has to repeat
  // the path just as it was given.
  std::string imagePath() const { return (dir.root / "disk.d88").string(); }
  // Runs the tool on the disk where every output name holds "old NAME".
  ToolRun cutOverEarlierOutputs(const Disk& disk, const RunOptions& options) {
    // The earlier contents differ by name, so a test can tell a file left alone from one that was
    // replaced, and also from one that received another output's bytes. keepingEarlier() builds
    // the matching expectation.
    for (const std::string& name : kOutputs)
      writeFile(dir.work / name, bytesOf("old " + name));
    writeFile(imagePath(), build({disk}));
    return runTool(dir, {imagePath()}, options);
  }

  TempDir dir;
};

// Start-up.

TEST_F(ToolTest, WithoutAnArgumentPrintsUsageNamingTheProgramAsInvoked) {
  // Each row is a whole argument vector, the program's name included, unlike the lists given to
  // runTool, which hold only what follows the name. The last two rows differ: one passes a single
  // empty name, the other no name at all, and both fall back to the same text.
  const struct {
    std::vector<std::string> argv;
    std::string usage;
  } cases[] = {
      {{"./some/name"}, "Usage: ./some/name [d88file]\n"},
      {{toolPath()}, "Usage: " + toolPath() + " [d88file]\n"},
      // No name to print at all: the tool names itself.
      {{""}, "Usage: d88cut [d88file]\n"},
      {{}, "Usage: d88cut [d88file]\n"},
  };
  for (const auto& row : cases) {
    // Only this row is passed over, with a printed line. GTEST_SKIP would leave the whole test and
    // mark it as skipped, although the other rows have something to say on such a system.
    if (row.argv.empty() && !canStartWithoutArguments()) {
      std::printf(
          "no case without arguments: this system always passes some\n");
      continue;
    }
    const ToolRun result = runToolWithArgv(dir, row.argv);
    EXPECT_EQ(result.status, 1) << row.usage;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.usage);
  }
  EXPECT_TRUE(dir.workEntries().empty());
}

TEST_F(ToolTest, HelpVersionAndTheEndOfOptionsAsPeopleExpect) {
  const ToolRun help = runTool(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The rest of
  // the help text is free to change as long as it names the options looked for below.
  EXPECT_EQ(help.out.rfind("Usage: " + toolPath() + " [OPTION]... IMAGE\n", 0),
            0u);
  for (const char* option : {"--disk N", "--output DIR", "--dry-run", "--help",
                             "--version", "-d,", "-o,", "-n,", "-h,"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  const std::string usage = "Usage: " + toolPath() + " [d88file]\n";
  // This line follows the usage when arguments were given but were wrong. A run with no argument
  // at all prints the usage line alone, as the test before this one holds.
  const std::string tryHelp = "Try '" + toolPath() + " --help' for more.\n";
  // The first row compares with the text that --help printed above, so the short and the long form
  // cannot drift apart, and an operand after -h is passed over in silence. The --disk=-1 row shows
  // that a value joined with "=" is checked as a value and not taken for another option.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-h", "ignored"}, 0, help.out, ""},
      {{"--version"}, 0, "d88cut " D88CUT_VERSION "\n", ""},
      {{"--"}, 1, "", usage + tryHelp},
      // After "--" an option is a path.
      {{"--", "--help"},
       1,
       "",
       kOpenFailure + "cannot open --help: " + std::strerror(ENOENT) + "\n"},
      // A misspelt option is no path, and nothing after it is looked at.
      {{"--hlep", "disk.d88", "more"},
       1,
       "",
       "d88cut: unknown option '--hlep' (did you mean '--help'?)\n" + usage +
           tryHelp},
      {{"--disk=-1", "disk.d88"},
       1,
       "",
       "d88cut: --disk needs a disk number, not '-1'\n" + usage + tryHelp},
  };
  for (const auto& row : cases) {
    const ToolRun result = runTool(dir, row.args);
    EXPECT_EQ(result.status, row.status) << row.args[0];
    EXPECT_EQ(result.out, row.out) << row.args[0];
    EXPECT_EQ(result.err, row.err) << row.args[0];
  }
  EXPECT_TRUE(dir.workEntries().empty());

  const Disk disk = standardDisk(80);
  // The failing row above shows only that "--help" is tried as a path. Here a real image carries
  // the name of an option, and the run has to cut it whole, which it could not do if the version
  // text were printed instead.
  writeFile(dir.work / "--version", build({disk}));
  const ToolRun result = runTool(dir, {"--", "--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  expectFiles(dir, filesOf(disk));
}

// Every file under the directory, by its path inside it, with its bytes.
std::map<std::string, Bytes> treeOf(const fs::path& top) {
  std::map<std::string, Bytes> files;
  // Only regular files get a key, so an empty directory does not show in the map; workEntries() is
  // what reveals one. generic_string() writes the separators as "/" on each system, which lets
  // expected keys such as "new/nested/GAME" be written once.
  for (const auto& entry : fs::recursive_directory_iterator(top))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), top).generic_string()] =
          readFile(entry.path()).value();
  return files;
}

// An option is the same option wherever it stands: each row run with its
// options before the image and after it leaves the same files and prints
// the same lines with the same status.
TEST_F(ToolTest, AnOptionMeansTheSameBeforeAndAfterTheImage) {
  // Disk 1 lacks track 30 and so loses MUS01. Rows that choose it fail and write to stderr, which
  // gives the comparisons of status and messages something to compare; with two perfect disks
  // those would mostly be zeros and empty strings.
  Disk damaged = standardDisk(80, 1);
  damaged.withTrackAbsent(30);
  writeFile(imagePath(), build({standardDisk(80, 0), damaged}));
  const std::string second = (dir.root / "second.d88").string();
  writeFile(second, build({standardDisk(80, 0)}));
  // The record of a good run, which the --verify row reads later. It lies in dir.root because
  // dir.work is deleted and made anew during each row.
  const std::string record = (dir.root / "record.json").string();
  ASSERT_EQ(runTool(dir, {"--manifest", record, imagePath()}).status, 0);
  // That first run wrote its files into the working directory. They go before the first row, whose
  // first run would otherwise start from a different state than its second.
  for (const std::string& name : kOutputs) fs::remove(dir.work / name);

  // An option and its separate value are two neighbouring strings in `options`, so moving the
  // whole list keeps them together: {"-d", "1"} gives "-d 1 IMAGE" and then "IMAGE -d 1". Operands
  // keep their own order in both runs, which matters for --salvage with its two dumps.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> operands;
  } cases[] = {
      {{"--disk", "1"}, {imagePath()}},
      {{"-d", "1"}, {imagePath()}},
      {{"--disk=1"}, {imagePath()}},
      {{"--output", "out"}, {imagePath()}},
      {{"-o", "out"}, {imagePath()}},
      {{"--output=out"}, {imagePath()}},
      {{"--dry-run"}, {imagePath()}},
      {{"-n", "--disk", "1"}, {imagePath()}},
      {{"--manifest", "made.json"}, {imagePath()}},
      {{"--manifest=made.json", "-d", "1"}, {imagePath()}},
      {{"--salvage"}, {imagePath(), second}},
      {{"-s", "-n"}, {imagePath(), second}},
      {{"-s", "--prefer", second}, {imagePath(), second}},
      {{"--strict"}, {imagePath()}},
      {{"--strict", "-d", "1"}, {imagePath()}},
      {{"--verify", record}, {imagePath()}},
      {{"--help"}, {imagePath()}},
      {{"-h"}, {imagePath()}},
      {{"--version"}, {imagePath()}},
      {{"-o", "out", "--dry-run"}, {imagePath(), "more"}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> before = row.options;
    before.insert(before.end(), row.operands.begin(), row.operands.end());
    std::vector<std::string> after = row.operands;
    after.insert(after.end(), row.options.begin(), row.options.end());
    const std::string name = row.options[0] + " " + row.operands.back();

    const ToolRun first = runTool(dir, before);
    const std::map<std::string, Bytes> firstFiles = treeOf(dir.work);
    // The directory is emptied between the two runs. Without this the second could be credited
    // with files the first had left, and an option that had no effect after the image would go
    // unnoticed.
    fs::remove_all(dir.work);
    fs::create_directory(dir.work);
    const ToolRun last = runTool(dir, after);
    const std::map<std::string, Bytes> lastFiles = treeOf(dir.work);
    fs::remove_all(dir.work);
    fs::create_directory(dir.work);

    EXPECT_EQ(first.status, last.status) << name;
    EXPECT_EQ(first.out, last.out) << name;
    EXPECT_EQ(first.err, last.err) << name;
    // Rows with --manifest have made.json in this comparison as well, so the record too must come
    // out byte for byte the same from both runs. Anything in it that changed from run to run, or
    // that followed the order of the arguments, would fail here.
    EXPECT_EQ(firstFiles, lastFiles) << name;
    // None of them is taken for something to ignore.
    for (const std::string& option : row.options)
      EXPECT_EQ(last.err.find("ignored ... " + option), std::string::npos)
          << name;
  }
}

// A mistake on the command line, wherever it stands, is told before
// anything is read or written: the image named in each row does not exist,
// and it is not mentioned.
TEST_F(ToolTest, AMistakeAnywhereIsToldBeforeAnythingIsRead) {
  const std::string usage = "Usage: " + toolPath() + " [d88file]\n";
  const std::string tryHelp = "Try '" + toolPath() + " --help' for more.\n";
  // Nothing creates this file. If a run tried to open it before the command line was fully judged,
  // the open-failure message would appear in stderr and break the exact comparison.
  const std::string missing = (dir.root / "missing.d88").string();
  // The rows also fix when a suggestion is made. "--manfest=x.json" is matched by the part before
  // "=", "--zebra" and "-x" are near nothing and get no hint, and "--dry-run=yes" is refused
  // because that option takes no value. The row with "-n" alone has no message of its own: with no
  // image named, only the usage and the hint to --help are printed.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{missing, "-o"}, "d88cut: --output needs a value\n"},
      {{missing, "--manifest"}, "d88cut: --manifest needs a value\n"},
      {{missing, "--disk"}, "d88cut: --disk needs a value\n"},
      {{"--verify"}, "d88cut: --verify needs a value\n"},
      // An option is no value: "--dry-run" is not taken for the folder.
      {{"-o", "--dry-run", missing}, "d88cut: --output needs a value\n"},
      {{"--output", "--", missing}, "d88cut: --output needs a value\n"},
      {{missing, "--ouput", "out"},
       "d88cut: unknown option '--ouput' (did you mean '--output'?)\n"},
      {{missing, "-output", "out"},
       "d88cut: unknown option '-output' (did you mean '--output'?)\n"},
      {{missing, "--dryrun"},
       "d88cut: unknown option '--dryrun' (did you mean '--dry-run'?)\n"},
      {{"--salvge", missing, missing},
       "d88cut: unknown option '--salvge' (did you mean '--salvage'?)\n"},
      {{missing, "--manfest=x.json"},
       "d88cut: unknown option '--manfest=x.json' (did you mean "
       "'--manifest'?)\n"},
      {{missing, "--out", "out"},
       "d88cut: unknown option '--out' (did you mean '--output'?)\n"},
      {{missing, "--zebra"}, "d88cut: unknown option '--zebra'\n"},
      {{missing, "-x"}, "d88cut: unknown option '-x'\n"},
      {{missing, "--dry-run=yes"}, "d88cut: unknown option '--dry-run=yes'\n"},
      {{missing, "--disk", "one"},
       "d88cut: --disk needs a disk number, not 'one'\n"},
      {{"-n"}, ""},
      {{"--salvage", missing}, "d88cut: --salvage needs two dumps or more\n"},
  };
  for (const auto& row : cases) {
    const ToolRun result = runTool(dir, row.args);
    EXPECT_EQ(result.status, 1) << row.err;
    EXPECT_EQ(result.out, "") << row.err;
    EXPECT_EQ(result.err, row.err + usage + tryHelp);
  }
  EXPECT_TRUE(dir.workEntries().empty());
}

// After "--" nothing is an option: the first argument is the image, and the
// others are ignored, each named.
TEST_F(ToolTest, AfterTheEndOfOptionsEveryArgumentIsAnOperand) {
  const Disk disk = standardDisk(80);
  // The image bears the name of the dry-run option. Its being cut in full, with files on disk,
  // shows that the argument was used as a path and had no effect as an option.
  writeFile(dir.work / "-n", build({disk}));
  const ToolRun result = runTool(dir, {"--", "-n", "--dry-run", "-o"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err, "ignored ... --dry-run\nignored ... -o\n");
  expectFiles(dir, filesOf(disk));

  // Before "--" an option is one still.
  for (const std::string& name : kOutputs) fs::remove(dir.work / name);
  // The first "-n" is the option and the second, after "--", is the image. The run prints the
  // progress lines of a real one, yet the directory still holds nothing but the image, since the
  // earlier outputs were removed just above.
  const ToolRun dry = runTool(dir, {"-n", "--", "-n", "-o"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, kAllCut);
  EXPECT_EQ(dry.err, "ignored ... -o\n");
  EXPECT_EQ(dir.workEntries(), std::vector<std::string>{"-n"});
}

TEST_F(ToolTest, ImageThatCannotBeOpenedGetsTheOpenFailureMessageAndTheReason) {
  const std::string missing = (dir.root / "missing.d88").string();
  const ToolRun result = runTool(dir, {missing});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // Two lines are expected: the fixed message and then the path with the system's own text for the
  // error. Taking that text from strerror keeps the test right on systems that word it
  // differently.
  EXPECT_EQ(result.err, kOpenFailure + "cannot open " + missing + ": " +
                            std::strerror(ENOENT) + "\n");
  EXPECT_TRUE(dir.workEntries().empty());
}

// A terminal that shows UTF-8 gets the open-failure message as UTF-8 text;
// anywhere else the 30 bytes of Shift_JIS stay as they are.
TEST_F(ToolTest, TheOpenFailureMessageReadsOnAUtf8Terminal) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminals here";
#else
  const std::string missing = (dir.root / "missing.d88").string();
  const std::string reason =
      "cannot open " + missing + ": " + std::strerror(ENOENT) + "\n";
  const std::string utf8 =
      "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92"
      "\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7"
      "\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.\n";
  // Both conditions have to hold for the converted text: stderr is a terminal and the locale is
  // UTF-8. The second and third rows each take one of them away and get the original bytes back.
  // The line with the reason is the same in all three.
  const struct {
    bool terminal;
    const char* locale;
    std::string err;
  } cases[] = {
      {true, "C.UTF-8", utf8 + reason},
      {true, "C", kOpenFailure + reason},
      {false, "C.UTF-8", kOpenFailure + reason},
  };
  for (const auto& row : cases) {
    RunOptions options;
    options.stderrOnTerminal = row.terminal;
    // LC_ALL outranks LANG and the other LC_ variables, so the row decides the locale whatever the
    // environment the tests are started from.
    options.environment = {std::string("LC_ALL=") + row.locale};
    const ToolRun result = runTool(dir, {missing}, options);
    EXPECT_EQ(result.status, 1) << row.locale;
    EXPECT_EQ(result.err, row.err) << row.terminal << " " << row.locale;
  }
#endif
}

TEST_F(ToolTest, ADirectoryIsNamedWithTheReason) {
  const std::string folder = dir.root.string();
#ifdef _WIN32
  // Windows refuses to open a directory at all.
  const std::string folderError =
      kOpenFailure + "cannot open " + folder + ": " + std::strerror(EACCES);
#else
  // On POSIX systems a directory can be opened for reading, and only the read fails, with EISDIR.
  // The message is therefore "cannot read" and comes without the open-failure line that the
  // Windows branch expects.
  const std::string folderError =
      "cannot read " + folder + ": " + std::strerror(EISDIR);
#endif
  const ToolRun result = runTool(dir, {folder});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, folderError + "\n");
  EXPECT_TRUE(dir.workEntries().empty());
}

// A pipe cannot be read by position: its bytes are read whole first, and
// then cut as from the file, with the same lines, files and status.
TEST_F(ToolTest, ImagesFromPipesAndTheStandardInputAreCutAsFromAFile) {
  // The disk is damaged in two ways on purpose: three records on track 16 leave DRIVER and MUS00
  // in part, and without track 30 there is no MUS01. The run from the file thus yields messages
  // and status 1 to hold the other runs against, not just empty output.
  Disk disk = standardDisk(80);
  disk.withTrackRecords(16, 1, 3).withTrackAbsent(30);
  const Bytes bytes = build({disk});
  writeFile(imagePath(), bytes);
  const ToolRun fromFile = runTool(dir, {imagePath()});
  std::map<std::string, Bytes> files;
  for (const std::string& name : kOutputs)
    if (const auto cut = readFile(dir.work / name)) files[name] = *cut;
  // These two checks make sure the reference run failed in the expected way before it serves as
  // the measure for the others. Without them, a tool that behaved wrongly but alike on each road
  // would pass.
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(files.count("MUS01"), 0u);
#ifdef _WIN32
  const char* const paths[] = {"-"};
#else
  const char* const paths[] = {"-", "/dev/stdin"};
#endif
  for (const char* path : paths) {
    fs::remove_all(dir.work);
    fs::create_directory(dir.work);
    RunOptions piped;
    piped.input = bytes;
    const ToolRun result = runTool(dir, {path}, piped);
    EXPECT_EQ(result.status, fromFile.status) << path;
    EXPECT_EQ(result.out, fromFile.out) << path;
    std::string err = fromFile.err;
    // Only the path may differ between the runs; it stands in the closing line. find() must
    // succeed, for replace() throws when given npos. The damaged disk sees to that, since a clean
    // run prints no closing line. Only the first occurrence is replaced, so the path may stand
    // there once.
    err.replace(err.find(imagePath()), imagePath().size(), path);
    EXPECT_EQ(result.err, err) << path;
    expectFiles(dir, files);
  }
  // Standard input that delivers no bytes at all is told as an image without a disk, the same as
  // an empty file, and not as a failure to read.
  RunOptions empty;
  empty.input = Bytes{};
  EXPECT_EQ(runTool(dir, {"-"}, empty).err, "no disk in -\n");
}

// A standard input that is a file another process has read into is read
// from where it stands, as a stream reader would, and its position is left
// where it was for whoever reads on.
TEST_F(ToolTest, TheStandardInputIsReadFromWhereItStands) {
#ifdef _WIN32
  GTEST_SKIP() << "no shell pipelines here";
#else
  const Disk disk = standardDisk(80);
  const Bytes bytes = build({disk});
  // The 1000 filler bytes are what dd takes before the tool starts. If the tool went back to the
  // start of the file it would meet filler where the disk header is expected.
  writeFile(imagePath(), concat({Bytes(1000, 0xE5), bytes}));
  RunOptions shell;
  shell.program = "/bin/sh";
  // With sh -c, the arguments after the script become $0 and $1, so no path has to be quoted into
  // the script. The three commands share one open file and therefore one position: dd moves it to
  // 1000, the tool reads from there, and wc counts from wherever it stands afterwards.
  const ToolRun result = runTool(
      dir,
      {"-c",
       "{ dd bs=1000 count=1 of=/dev/null 2>/dev/null; \"$0\" -; wc -c; } < "
       "\"$1\"",
       toolPath(), imagePath()},
      shell);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The count printed by wc has to equal the full size of the image. A tool that left the position
  // at the end of what it had read would make it 0.
  EXPECT_EQ(result.out, kAllCut + std::to_string(bytes.size()) + "\n");
  expectFiles(dir, filesOf(disk));
#endif
}

TEST_F(ToolTest, AStreamLongerThan256MiBIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "no shell pipelines here";
#else
  RunOptions shell;
  shell.program = "/bin/sh";
  // 268435457 is 256 x 1024 x 1024 + 1, one byte over the limit. The pipeline's status is that of
  // its last command, the tool, so a complaint from head when its reader stops early does not
  // disturb the result.
  const ToolRun result = runTool(
      dir, {"-c", "head -c 268435457 /dev/zero | \"$0\" -", toolPath()}, shell);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "cannot read -: larger than 256 MiB\n");
  EXPECT_TRUE(dir.workEntries().empty());
#endif
}

TEST_F(ToolTest, ImageWithoutACompleteDiskHeaderIsAnError) {
  // A D88 disk header is 688 bytes: 32 bytes, then 164 track offsets of four bytes each. 687 is
  // thus the longest file that still lacks a whole header, and 0 is the empty file; both get the
  // same message.
  for (std::size_t length : {0u, 687u}) {
    const ToolRun result = cut(truncated(build({standardDisk(1)}), length));
    EXPECT_EQ(result.status, 1) << length;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "no disk in " + imagePath() + "\n");
    EXPECT_TRUE(dir.workEntries().empty());
  }
}

// Which disk, where the files go, and a run that writes nothing.

TEST_F(ToolTest, TheDiskChosenIsCutAndNoOtherIsNoted) {
  const Disk second = standardDisk(80, 1);
  writeFile(imagePath(), build({standardDisk(80, 0), second}));
  // The three spellings run one after another in the same directory, so the second and third also
  // replace the files of the run before. The disks are built with different second arguments,
  // which lets expectFiles tell whether disk 1 was cut or disk 0.
  for (const std::vector<std::string>& choice :
       {std::vector<std::string>{"--disk", "1"}, {"-d", "1"}, {"--disk=1"}}) {
    std::vector<std::string> args = choice;
    args.push_back(imagePath());
    const ToolRun result = runTool(dir, args);
    EXPECT_EQ(result.status, 0) << choice[0];
    EXPECT_EQ(result.out, kAllCut) << choice[0];
    // Empty, although the image holds two disks. The note about further disks belongs to runs in
    // which nobody chose one, as GoodImageYieldsTheFiveFilesFromTheFirstDisk shows.
    EXPECT_EQ(result.err, "") << choice[0];
    expectFiles(dir, filesOf(second));
  }
}

TEST_F(ToolTest, ADiskTheImageDoesNotHoldIsRefused) {
  writeFile(imagePath(), build({standardDisk(2, 0), standardDisk(2, 1)}));
  // Disks are numbered from 0, so an image of two holds 0 and 1, and 2 is the first number past
  // the end. The message gives the count, not the highest number.
  const ToolRun result = runTool(dir, {"--disk", "2", imagePath(), "more"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ignored ... more\nno disk 2 in " + imagePath() +
                            " (it holds 2)\n");
  EXPECT_TRUE(dir.workEntries().empty());
}

TEST_F(ToolTest, TheOutputDirectoryTakesTheFiles) {
  const Disk disk = standardDisk(80);
  // The image is named as the caller's directory sees it, before the run
  // moves into the output directory.
  writeFile(dir.work / "disk.d88", build({disk}));
  fs::create_directory(dir.work / "out");
  // Both paths are relative and both are meant from the directory the caller stands in. If
  // "disk.d88" were looked up only after the move into "out", it would not be found.
  const ToolRun result = runTool(dir, {"-o", "out", "disk.d88"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.workEntries(), (std::vector<std::string>{"disk.d88", "out"}));
  for (const auto& [name, bytes] : filesOf(disk)) {
    const std::optional<Bytes> got = readFile(dir.work / "out" / name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_TRUE(sameBytes(*got, bytes)) << name;
  }
}

// A folder that is not there yet is made, with its missing parents; a dry
// run tells the same and makes nothing.
TEST_F(ToolTest, AnOutputDirectoryNotThereYetIsMadeWithItsParents) {
  const Disk disk = standardDisk(80);
  writeFile(dir.work / "disk.d88", build({disk}));
  // The dry run goes first, while no part of the path exists. Running it second would prove
  // little, because the folders would then already be there to be accepted.
  const ToolRun dry = runTool(dir, {"disk.d88", "-n", "-o", "new/nested/"});
  EXPECT_EQ(dir.workEntries(), std::vector<std::string>{"disk.d88"});
  const ToolRun result = runTool(dir, {"disk.d88", "-o", "new/nested/"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dry.status, result.status);
  EXPECT_EQ(dry.out, result.out);
  EXPECT_EQ(dry.err, result.err);
  std::map<std::string, Bytes> wanted;
  for (const auto& [name, bytes] : filesOf(disk))
    wanted["new/nested/" + name] = bytes;
  // The image lies in the tree that is compared, so it needs its own entry; this also shows that
  // its bytes did not change.
  wanted["disk.d88"] = build({disk});
  EXPECT_EQ(treeOf(dir.work), wanted);
}

TEST_F(ToolTest, AnOutputDirectoryThatCannotBeUsedIsRefusedFirst) {
  writeFile(dir.work / "file", bytesOf("a file"));
  // A folder under a regular file can be made by nobody, root included.
  const struct {
    const char* directory;
    int error;
  } cases[] = {
      {"file", ENOTDIR}, {"file/sub", ENOTDIR}, {"file/sub/deeper", ENOTDIR}};
  for (const auto& row : cases) {
    // Refused before the image is opened: a missing image is not mentioned.
    const ToolRun result =
        runTool(dir, {"--output", row.directory, "no-image.d88", "more"});
    EXPECT_EQ(result.status, 1) << row.directory;
    EXPECT_EQ(result.out, "");
    // The line about the ignored argument comes first, since arguments are sorted out before the
    // output directory is tried. The image does not exist, so its absence from the message shows
    // that the folder was tested before it.
    EXPECT_EQ(result.err, std::string("ignored ... more\ncannot write into ") +
                              row.directory + ": " + std::strerror(row.error) +
                              "\n");
  }
  EXPECT_EQ(dir.workEntries(), std::vector<std::string>{"file"});
}

TEST_F(ToolTest, TheImageInTheOutputDirectoryIsNeverWritten) {
  const Disk disk = standardDisk(80);
  const Bytes bytes = build({disk});
  fs::create_directory(dir.work / "out");
  // The image is named "out/GAME" on the command line, while the output is plain "GAME" inside the
  // output directory. The names never match as text, so the refusal has to rest on both being the
  // same file.
  writeFile(dir.work / "out" / "GAME", bytes);
  const ToolRun result = runTool(dir, {"-o", "out", "out/GAME"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "cannot write GAME: it is the input image\n"
            "d88cut: 4 of 5 files whole (GAME not written)\n");
  EXPECT_TRUE(sameBytes(readFile(dir.work / "out" / "GAME").value(), bytes));
}

// A dry run tells what the run would, line for line and with its status, and
// leaves every name as it stood: earlier files, refusals and all.
TEST_F(ToolTest, ADryRunTellsWhatARunWouldAndWritesNothing) {
  // The second disk loses track 16, so the dry run also has to tell stops, files not found and a
  // failing verdict, not only progress lines.
  Disk damaged = standardDisk(80);
  damaged.withTrackAbsent(16);
  const Disk cases[] = {standardDisk(80), damaged};
  for (const Disk& disk : cases) {
    for (const std::string& name : kOutputs)
      writeFile(dir.work / name, bytesOf("old " + name));
    const Bytes bytes = build({disk});
    // GAME is the image itself: its refusal is told in either run.
    writeFile(dir.work / "GAME", bytes);
    std::map<std::string, Bytes> before;
    for (const std::string& name : kOutputs)
      before[name] = readFile(dir.work / name).value();
    RunOptions options;
    const std::string logPath = (dir.root / "probe.log").string();
    // With the probe, syncs and renames are logged to a file. Without it the file is never made,
    // and the check for its absence below passes without saying anything; the comparison of
    // contents still holds.
    if (haveSystemProbe()) options.probe = {"D88CUT_PROBE_LOG=" + logPath};
    // The dry run has to come first. As it leaves each name as it was, the real run then starts
    // from the same state, and the two reports can be compared line for line.
    const ToolRun dry = runTool(dir, {"-n", "GAME"}, options);
    expectFiles(dir, before);
    EXPECT_EQ(dir.workEntries(), kOutputs);
    EXPECT_FALSE(fs::exists(logPath)) << "nothing is synced or renamed";
    const ToolRun real = runTool(dir, {"GAME"});
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, real.err);
    // Makes certain that the case with the refusal really arose. Two runs that both forgot to
    // mention it would still agree with each other.
    EXPECT_NE(real.err.find("cannot write GAME: it is the input image\n"),
              std::string::npos);
  }
}

// Files of other formats are named and nothing is written; a disk whose
// name merely starts with the same letters is a disk.
TEST_F(ToolTest, AFileOfAnotherFormatIsNamedAndNotCut) {
  for (const std::string& name : kOutputs)
    writeFile(dir.work / name, bytesOf("old " + name));
  const struct {
    std::string signature;
    const char* what;
  } cases[] = {{{"PK\x03\x04", 4}, "a zip archive"},
               {"\x1f\x8b", "a gzip file"},
               {"HXCPICFE", "an HFE image"}};
  for (const auto& row : cases) {
    Bytes bytes = build({standardDisk(80)});
    // Only the first bytes of a good image are overwritten, so what follows is still a disk that
    // could be cut. The refusal thus depends on the signature alone.
    std::copy(row.signature.begin(), row.signature.end(), bytes.begin());
    const ToolRun result = cut(bytes);
    EXPECT_EQ(result.status, 1) << row.what;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cannot read " + imagePath() + ": not a D88 image (" +
                              row.what + ")\n");
  }
  for (const std::string& name : kOutputs)
    EXPECT_TRUE(
        sameBytes(readFile(dir.work / name).value(), bytesOf("old " + name)))
        << name;
  Disk named = standardDisk(80);
  // A D88 image begins with the disk's name, so this file starts with "PK" as a zip archive does.
  // The zip signature has two more bytes, 3 and 4, where the name has "ZI"; a check of the first
  // two letters alone would refuse a good disk.
  named.name = "PKZIP";
  const ToolRun result = cut(build({named}));
  EXPECT_EQ(result.status, 0);
  expectFiles(dir, filesOf(named));
}

// Offsets past 2 GiB and past 4 GiB, which a 32-bit long cannot hold: the
// first disk's size field puts the second 2.5 GiB in, the second's puts the
// third 2 GiB further, and the gaps between them are sparse. Each disk is
// cut, and the listing names all three.
TEST_F(ToolTest, DisksPastTwoAndFourGiBAreCutAndListed) {
  if (infoPath().empty()) GTEST_SKIP() << "d88info is not built";
  // 5 << 29 is 2684354560, which is 2.5 GiB; adding 2 GiB puts the third disk at 4831838208. The
  // first offset is beyond a signed 32-bit value and the second beyond an unsigned one, so both
  // kinds of narrowing would be caught.
  constexpr std::int64_t kSecond = std::int64_t{5} << 29;
  constexpr std::int64_t kThird = kSecond + (std::int64_t{2} << 30);
  std::vector<Disk> disks{standardDisk(80, 0), standardDisk(80, 1),
                          standardDisk(80, 2)};
  // A disk's size field is also the way to the next disk. The first disk starts at 0, so its size
  // is the second's offset; the second's size is the distance to the third, 2147483648.
  disks[0].diskSizeOverride = kSecond;
  disks[1].diskSizeOverride = kThird - kSecond;
  writeFile(imagePath(), build({disks[0]}));
  {
    // Opening for input and output keeps what the file holds, where output alone would cut it to
    // nothing and lose the first disk. Seeking beyond the end and writing there leaves a hole. The
    // inner block closes the stream, and so flushes it, before the tool opens the file.
    std::fstream file(imagePath(),
                      std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [at, disk] :
         {std::pair{kSecond, &disks[1]}, std::pair{kThird, &disks[2]}}) {
      const Bytes bytes = build({*disk});
      file.seekp(at);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(file.good());
  }
  for (int disk = 0; disk < 3; ++disk) {
    fs::remove_all(dir.work);
    fs::create_directory(dir.work);
    // The disk is named even when it is 0. Otherwise the note that the image holds three disks
    // would appear in stderr, which is expected to be empty.
    const ToolRun result =
        runTool(dir, {"--disk", std::to_string(disk), imagePath()});
    EXPECT_EQ(result.status, 0) << "disk " << disk;
    EXPECT_EQ(result.err, "") << "disk " << disk;
    EXPECT_EQ(result.out, kAllCut) << "disk " << disk;
    expectFiles(dir, filesOf(disks[disk]));
  }
  // Digests of the whole file would read its gigabytes of holes.
  RunOptions listing;
  // The same helper starts d88info here in place of the cutter. Only the first line of its output
  // is compared, as the count of disks is what the large offsets could get wrong.
  listing.program = infoPath();
  const ToolRun listed = runTool(dir, {"--no-digests", imagePath()}, listing);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')),
            imagePath() + ": 3 disks");
}

// Extraction.

TEST_F(ToolTest, GoodImageYieldsTheFiveFilesFromTheFirstDisk) {
  // Track 84 holds all 16 records; 1A00 is records 7 to 14 of it.
  const Disk first = standardDisk(80, 0);
  writeFile(imagePath(), build({first, standardDisk(80, 1)}));
  const ToolRun result = runTool(dir, {imagePath(), "more", "further"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  // The messages have an order: arguments that are ignored are told first, one line each, and the
  // note about further disks follows once the image has been looked into.
  EXPECT_EQ(result.err, "ignored ... more\nignored ... further\nnote ... " +
                            imagePath() +
                            " holds 2 disks; cutting disk 0 (--disk N cuts "
                            "another)\n");
  expectFiles(dir, filesOf(first));
  EXPECT_EQ(dir.workEntries(), kOutputs);
}

struct DamageCase {
  const char* name;
  // A row either changes `disk` and leaves `bytes` empty, in which case the test builds the image,
  // or it fills `bytes` itself when the damage is to the finished file. `layout` is there for the
  // second kind, to find a place in the image.
  void (*damage)(Disk& disk, Layout& layout, Bytes& bytes);
  // Works out the expected files from the undamaged disk. Both members are plain function
  // pointers, so the lambdas in the table cannot capture anything; what they need has to come
  // through the parameters.
  std::map<std::string, Bytes> (*files)(const Disk& good);
  std::string out;
  std::string err;
  // The closing lines; IMAGE stands for the image's path.
  std::string verdict;

  // Names the row in test listings instead of dumping its bytes.
  friend void PrintTo(const DamageCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class DamagedImageTest : public ToolTest,
                         public ::testing::WithParamInterface<DamageCase> {};

// Each row damages a good one-disk image. Bytes a short read did not fill
// hold what earlier steps left in the work buffer: zeros where nothing was
// read yet, or the data of files cut before.
TEST_P(DamagedImageTest, CutsWhatItCanAndReportsTheRest) {
  const DamageCase& row = GetParam();
  Disk disk = standardDisk(80);
  // The copy is taken before the damage is done, since the expected contents are put together from
  // the sectors as they were.
  const Disk good = disk;
  Layout layout;
  Bytes bytes;
  row.damage(disk, layout, bytes);
  if (bytes.empty()) bytes = build({disk});
  const ToolRun result = cut(bytes);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, row.out);
  std::string verdict = row.verdict;
  // Each row must have IMAGE in its verdict, and closing() puts it there. A row without it would
  // make find() return npos and replace() throw, so a verdict of another form needs a check first,
  // as in TheClosingVerdictSaysWhatTheRunCameTo.
  verdict.replace(verdict.find("IMAGE"), 5, imagePath());
  EXPECT_EQ(result.err, row.err + verdict);
  expectFiles(dir, row.files(good));
}

const std::string kFileEnd = "cut short by the end of the file\n";
// Told when sectors are missing that another copy of the disk might supply. It is absent where the
// disk itself is of the wrong kind, because it has too few tracks or larger sectors; a different
// note stands in its place there.
const std::string kAnotherDump =
    "note ... another dump of this disk may hold them: --salvage DUMP "
    "DUMP...\n";

// The closing line of a run that did not cut every file whole.
std::string closing(const std::string& files) {
  return "d88cut: " + files + "; 'd88info --map IMAGE' shows where\n";
}

// Takes the map by value, so the caller's stays as it is. Because expectFiles reads a missing key
// as "must not exist", erasing a name turns it from a file to compare into one that may not
// appear.
std::map<std::string, Bytes> without(std::map<std::string, Bytes> files,
                                     std::initializer_list<const char*> names) {
  for (const char* name : names) files.erase(name);
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Tool, DamagedImageTest,
    ::testing::Values(
        DamageCase{"Track16Absent",
                   [](Disk& d, Layout&, Bytes&) { d.withTrackAbsent(16); },
                   [](const Disk& g) {
                     // Both files begin on track 16, and neither gets a single record, so neither
                     // is created at all: an empty or zero-filled file in its place would fail
                     // here.
                     return without(filesOf(g), {"DRIVER", "MUS00"});
                   },
                   cutting({"MUS01", "1A00", "GAME"}),
                   "stopped ... DRIVER: C 8 H 0 R 1 N 1: no such track\n"
                   "not found ... DRIVER\n"
                   "stopped ... MUS00: C 8 H 0 R 1 N 1: no such track\n"
                   "not found ... MUS00\n",
                   kAnotherDump + closing("3 of 5 files whole (DRIVER not at "
                                          "all, MUS00 not at all)")},
        // A 2D disk: 40 cylinders, tracks 0 to 79.
        DamageCase{
            "DiskEndsBeforeTrack84",
            [](Disk& d, Layout&, Bytes&) {
              // The regions on tracks 16 to 30 remain whole; only 1A00 on track 84 is out of
              // reach. The message names track 79 as the last, which sets a disk that is too short
              // apart from a single lost track.
              for (int track = 80; track < 160; ++track)
                d.withTrackAbsent(track);
            },
            [](const Disk& g) { return without(filesOf(g), {"1A00"}); },
            cutting({"DRIVER", "MUS00", "MUS01", "GAME"}),
            "stopped ... 1A00: C 42 H 0 R 7 N 1: no such track (the "
            "disk's last track is 79)\n"
            "not found ... 1A00\n",
            "note ... the disk has 80 tracks; the files need track 84: it is "
            "not the disk they come from\n" +
                closing("4 of 5 files whole (1A00 not at all)")},
        // A 2HD track of eight 1024-byte sectors: R 1 is there, with N 3.
        DamageCase{"Track16HoldsLargerSectors",
                   [](Disk& d, Layout&, Bytes&) {
                     // The size code N means 128 << N bytes, so N 3 is 1024 and the wanted N 1 is
                     // 256. A record matches only if its size code fits too: R 1 exists on this
                     // track, yet the tool refuses it and reports what it found instead.
                     d.tracks[16].clear();
                     for (int r = 1; r <= 8; ++r)
                       d.tracks[16].push_back(
                           {8, 0, r, 3, sectorPattern(9, 16, r, 1024), {}, {}});
                   },
                   [](const Disk& g) {
                     return without(filesOf(g), {"DRIVER", "MUS00"});
                   },
                   cutting({"MUS01", "1A00", "GAME"}),
                   "stopped ... DRIVER: C 8 H 0 R 1 N 1: not on the track (R "
                   "1 is there as C 8 H 0 N 3)\n"
                   "not found ... DRIVER\n"
                   "stopped ... MUS00: C 8 H 0 R 1 N 1: not on the track (R 1 "
                   "is there as C 8 H 0 N 3)\n"
                   "not found ... MUS00\n",
                   kAnotherDump + closing("3 of 5 files whole (DRIVER not at "
                                          "all, MUS00 not at all)")},
        DamageCase{
            "Track16HoldsRecords1To3",
            [](Disk& d, Layout&, Bytes&) { d.withTrackRecords(16, 1, 3); },
            [](const Disk& g) {
              // Three records give 3 x 256 = 768 bytes. The files keep their full length, 4096 and
              // 1024, with the remainder zero. DRIVER is read first, into a buffer still empty,
              // and MUS00 puts the same three records over it, so zeros follow them in both.
              auto files = filesOf(g);
              files["DRIVER"] = concat({g.run(16, 1, 3), zeros(4096 - 768)});
              files["MUS00"] = concat({g.run(16, 1, 3), zeros(1024 - 768)});
              return files;
            },
            kAllCut,
            "stopped ... DRIVER: C 8 H 0 R 4 N 1: not on the track\n"
            "short read ... DRIVER (768 of 4096 bytes)\n"
            "stopped ... MUS00: C 8 H 0 R 4 N 1: not on the track\n"
            "short read ... MUS00 (768 of 1024 bytes)\n",
            kAnotherDump +
                closing("3 of 5 files whole (DRIVER in part, MUS00 in part)")},
        DamageCase{
            "FirstGameTrackShort",
            [](Disk& d, Layout&, Bytes&) { d.withTrackRecords(18, 1, 2); },
            [](const Disk& g) {
              // After two records, the buffer still holds 1A00, then DRIVER.
              auto files = filesOf(g);
              // Two records cover bytes 0 to 511. From 512 to 2047 the buffer still has 1A00, the
              // file cut just before, and from 2048 to 4095 DRIVER, the only earlier file that
              // reached so far. The other three tracks land in their own places behind. Counted
              // are 512 + 3 x 4096 = 12800 bytes, and "read error = 0200" is the 512 in
              // hexadecimal.
              files["GAME"] =
                  concat({g.run(18, 1, 2), slice(g.run(84, 7, 14), 512, 2048),
                          slice(g.run(16, 1, 16), 2048, 4096), g.run(20, 1, 16),
                          g.run(22, 1, 16), g.run(24, 1, 16)});
              return files;
            },
            cutting({"DRIVER", "MUS00", "MUS01", "1A00"}) +
                "read error = 0200\n" + cutting({"GAME"}),
            "stopped ... GAME: C 9 H 0 R 3 N 1: not on the track\n"
            "short read ... GAME (12800 of 16384 bytes)\n",
            kAnotherDump + closing("4 of 5 files whole (GAME in part)")},
        DamageCase{
            "SecondGameTrackShort",
            [](Disk& d, Layout&, Bytes&) { d.withTrackRecords(20, 1, 10); },
            [](const Disk& g) {
              // Ten records of the second track give 2560 bytes, hexadecimal 0a00. The gap of 6 x
              // 256 bytes lies beyond offset 4096 in the buffer, where no earlier file reached, so
              // it holds zeros and no leftovers. The total is 16384 - 1536 = 14848.
              auto files = filesOf(g);
              files["GAME"] =
                  concat({g.run(18, 1, 16), g.run(20, 1, 10), zeros(6 * 256),
                          g.run(22, 1, 16), g.run(24, 1, 16)});
              return files;
            },
            cutting({"DRIVER", "MUS00", "MUS01", "1A00"}) +
                "read error = 0a00\n" + cutting({"GAME"}),
            "stopped ... GAME: C 10 H 0 R 11 N 1: not on the track\n"
            "short read ... GAME (14848 of 16384 bytes)\n",
            kAnotherDump + closing("4 of 5 files whole (GAME in part)")},
        DamageCase{
            "AllGameTracksAbsent",
            [](Disk& d, Layout&, Bytes&) {
              // Each of the four tracks is still tried after the one before has failed, which
              // gives four stops and four "read error" lines. As nothing arrived, GAME is not
              // written, although the buffer still holds data of earlier files.
              for (int track : {18, 20, 22, 24}) d.withTrackAbsent(track);
            },
            [](const Disk& g) { return without(filesOf(g), {"GAME"}); },
            cutting({"DRIVER", "MUS00", "MUS01", "1A00"}) +
                "read error = 0000\nread error = 0000\n"
                "read error = 0000\nread error = 0000\n",
            "stopped ... GAME: C 9 H 0 R 1 N 1: no such track\n"
            "stopped ... GAME: C 10 H 0 R 1 N 1: no such track\n"
            "stopped ... GAME: C 11 H 0 R 1 N 1: no such track\n"
            "stopped ... GAME: C 12 H 0 R 1 N 1: no such track\n"
            "not found ... GAME\n",
            kAnotherDump + closing("4 of 5 files whole (GAME not at all)")},
        DamageCase{
            "ShortSectorInsideARegion",
            [](Disk& d, Layout&, Bytes&) {
              // Sectors are stored in another order than their record numbers, so the one with R 3
              // is searched for instead of being taken by index. Its header keeps the size code N
              // 1, while only 128 bytes of data are there.
              for (Sector& s : d.tracks[30])
                if (s.r == 3) s.data.resize(128);
            },
            [](const Disk& g) {
              // The short record's 128 bytes arrive but are not counted;
              // behind them the buffer still holds MUS00.
              auto files = filesOf(g);
              // Records 1 and 2 fill 512 bytes, and the 128 bytes of record 3 take the next place
              // up to 640. From 640 to 1023 MUS00, cut just before, shows through. The report
              // still says 512 of 1024, since a record that is not whole does not count.
              files["MUS01"] =
                  concat({g.run(30, 1, 2), slice(g.data(30, 3), 0, 128),
                          slice(g.run(16, 1, 4), 640, 1024)});
              return files;
            },
            kAllCut,
            "stopped ... MUS01: C 15 H 0 R 3 N 1: data 128 of 256 "
            "bytes\n"
            "short read ... MUS01 (512 of 1024 bytes)\n",
            kAnotherDump + closing("4 of 5 files whole (MUS01 in part)")},
        DamageCase{
            "TruncatedInsideTrack16Data",
            [](Disk& d, Layout& layout, Bytes& bytes) {
              // Record 2 is stored eighth on track 16; all after it is lost.
              const Bytes whole = build({d}, &layout);
              // The index counts positions on the track from 0, so 7 is the eighth sector stored.
              // The cut falls 100 bytes into its data: record 1 is stored earlier and survives,
              // while the later tracks 18 to 84 are gone with the rest of the file.
              bytes = truncated(whole, layout.sectorDataStart(0, 16, 7) + 100);
            },
            [](const Disk& g) {
              // Only two files are listed, so the other three must not exist. Record 1 gives 256
              // bytes and the broken record 2 another 100, which leaves 4096 - 356 zeros in DRIVER
              // and 1024 - 356 in MUS00. Only the 256 bytes are counted as read.
              return std::map<std::string, Bytes>{
                  {"DRIVER",
                   concat({g.data(16, 1), slice(g.data(16, 2), 0, 100),
                           zeros(4096 - 356)})},
                  {"MUS00", concat({g.data(16, 1), slice(g.data(16, 2), 0, 100),
                                    zeros(1024 - 356)})}};
            },
            cutting({"DRIVER", "MUS00"}) +
                "read error = 0000\nread error = 0000\n"
                "read error = 0000\nread error = 0000\n",
            "stopped ... DRIVER: C 8 H 0 R 2 N 1: " + kFileEnd +
                "short read ... DRIVER (256 of 4096 bytes)\n"
                "stopped ... MUS00: C 8 H 0 R 2 N 1: " +
                kFileEnd + "short read ... MUS00 (256 of 1024 bytes)\n" +
                "stopped ... MUS01: C 15 H 0 R 1 N 1: " + kFileEnd +
                "not found ... MUS01\n"
                "stopped ... 1A00: C 42 H 0 R 7 N 1: " +
                kFileEnd + "not found ... 1A00\n" +
                "stopped ... GAME: C 9 H 0 R 1 N 1: " + kFileEnd +
                "stopped ... GAME: C 10 H 0 R 1 N 1: " + kFileEnd +
                "stopped ... GAME: C 11 H 0 R 1 N 1: " + kFileEnd +
                "stopped ... GAME: C 12 H 0 R 1 N 1: " + kFileEnd +
                "not found ... GAME\n",
            kAnotherDump +
                closing(
                    "0 of 5 files whole (DRIVER in part, MUS00 in part, MUS01 "
                    "not at all, 1A00 not at all, GAME not at all)")}),
    [](const auto& info) { return std::string(info.param.name); });

// Quirks that tools of the time wrote into good images: each is cut whole.
TEST_F(ToolTest, ImagesAsRealToolsWroteThemAreCutWhole) {
  const struct {
    const char* name;
    void (*quirk)(Disk& disk);
  } cases[] = {
      {"disk size 0", [](Disk& d) { d.diskSizeOverride = 0; }},
      {"disk size 2^31", [](Disk& d) { d.diskSizeOverride = 1ll << 31; }},
      {"table of 160 entries", [](Disk& d) { d.tableEntries = 160; }},
      {"unused entries at the disk's end",
       [](Disk& d) { d.absentEntriesAtDiskEnd = true; }},
      {"counts byte-swapped",
       [](Disk& d) {
         // A track of 16 sectors has the count 0x0010; with its two bytes swapped that reads
         // 0x1000, or 4096. The tool has to find all the records in spite of it.
         for (auto& [track, sectors] : d.tracks)
           d.withSectorCount(track, 0x1000);
       }},
  };
  for (const auto& row : cases) {
    Disk disk = standardDisk(80);
    row.quirk(disk);
    // 1024 zero bytes follow the image in each row, more than a disk header takes. As stderr must
    // stay empty, they may be told neither as a second disk nor as damage.
    const ToolRun result = cut(concat({build({disk}), Bytes(1024, 0)}));
    EXPECT_EQ(result.status, 0) << row.name;
    EXPECT_EQ(result.out, kAllCut) << row.name;
    EXPECT_EQ(result.err, "") << row.name;
    // Compared with a fresh standard disk and not with the altered one: a quirk concerns how the
    // image is written down and may not change a byte of the files.
    expectFiles(dir, filesOf(standardDisk(80)));
  }
}

// Every track holds eight 1024-byte sectors, as a high-density disk does.
Disk highDensityDisk() {
  // 154 tracks are 77 cylinders with two heads, so cylinder and head follow from track / 2 and
  // track % 2. Track 84 exists here, which leaves the sector size as the only reason for nothing
  // being found.
  Disk disk;
  for (int track = 0; track < 154; ++track)
    for (int r = 1; r <= 8; ++r)
      disk.tracks[track].push_back({track / 2,
                                    track % 2,
                                    r,
                                    3,
                                    sectorPattern(0, track, r, 1024),
                                    {},
                                    {}});
  return disk;
}

// A run that did not cut every file whole and clean ends with one line that
// says so, after the plain conclusion its stops point at; --strict fails a
// run whose files hold flagged sectors or one byte value throughout.
TEST_F(ToolTest, TheClosingVerdictSaysWhatTheRunCameTo) {
  Disk flagged = standardDisk(80);
  flagged.sector(16, 2).status = 0xB0;  // in DRIVER and MUS00
  flagged.sector(22, 5).status = 0xB0;  // in GAME
  // Two sectors but three files: record 2 of track 16 is read for DRIVER and again for MUS00, and
  // is counted once. A count of warnings would give 3.
  const std::string flaggedVerdict =
      kAnotherDump +
      "d88cut: 5 of 5 files whole, but 2 flagged sectors went into DRIVER, "
      "MUS00 and GAME: the files may hold bad bytes\n";
  Disk missing = standardDisk(80);
  // Record 9 lies inside the part that 1A00 takes, records 7 to 14, so that file comes out in part
  // and the others whole. The search relies on the record being there, since erase() may not be
  // given the end of the vector.
  std::vector<Sector>& track84 = missing.tracks[84];
  track84.erase(std::find_if(track84.begin(), track84.end(),
                             [](const Sector& s) { return s.r == 9; }));
  // The rows with flagged sectors share one text and differ only in status: --strict changes what
  // the run returns, not what it says, and a dry run gives the same answer. The last row shows
  // that --strict lets a clean disk pass without a word.
  const struct {
    const char* name;
    Disk disk;
    std::vector<std::string> options;
    int status;
    std::string closing;  // IMAGE stands for the image's path
  } cases[] = {
      {"1024-byte sectors",
       highDensityDisk(),
       {},
       1,
       "note ... the tracks the files need hold 1024-byte sectors (N 3), not "
       "256 (N 1): it is not the disk they come from\n" +
           closing("0 of 5 files whole (DRIVER not at all, MUS00 not at all, "
                   "MUS01 not at all, 1A00 not at all, GAME not at all)")},
      {"a missing sector",
       missing,
       {},
       1,
       kAnotherDump + closing("4 of 5 files whole (1A00 in part)")},
      {"flagged sectors", flagged, {}, 0, flaggedVerdict},
      {"flagged sectors, strict", flagged, {"--strict"}, 1, flaggedVerdict},
      {"flagged sectors, strict dry run",
       flagged,
       {"--strict", "-n"},
       1,
       flaggedVerdict},
      {"filler, strict",
       standardDisk(80).withEveryByte(0xE5),
       {"--strict"},
       1,
       "d88cut: 5 of 5 files whole, but DRIVER, MUS00, MUS01, 1A00 and GAME "
       "hold one byte value throughout: the disk may be blank or not the one "
       "they come from\n"},
      {"clean, strict", standardDisk(80), {"--strict"}, 0, ""},
  };
  for (const auto& row : cases) {
    writeFile(imagePath(), build({row.disk}));
    std::vector<std::string> args = row.options;
    args.push_back(imagePath());
    const ToolRun result = runTool(dir, args);
    std::string wanted = row.closing;
    const std::size_t image = wanted.find("IMAGE");
    if (image != std::string::npos) wanted.replace(image, 5, imagePath());
    EXPECT_EQ(result.status, row.status) << row.name;
    // Guards the subtraction in the next line. With stderr shorter than the wanted text, the
    // unsigned difference would wrap around and substr() would throw instead of showing what was
    // printed.
    ASSERT_GE(result.err.size(), wanted.size()) << row.name;
    EXPECT_EQ(result.err.substr(result.err.size() - wanted.size()), wanted)
        << row.name << ":\n"
        << result.err;
    // An empty text is the end of any output, so the comparison above cannot fail for a clean run.
    // This check demands that nothing was printed at all.
    if (wanted.empty()) {
      EXPECT_EQ(result.err, "") << row.name;
    }
  }
}

TEST_F(ToolTest, WarnsAboutEachFlaggedSectorAFileWasCutFrom) {
  // Five sectors are marked, but only three lie where a file is cut from. Record 9 of track 30 is
  // past the four that MUS01 takes, and track 19 is the other head of cylinder 9. They must cause
  // no warning and are not in the count of 3.
  Disk disk = standardDisk(80);
  disk.sector(16, 2).status = 0xB0;  // in DRIVER and MUS00
  Sector& marked = disk.sector(84, 7);
  marked.deletedMark = 0x10;
  marked.status = 0x90;
  disk.sector(22, 16).deletedMark = 0x10;  // in GAME
  disk.sector(30, 9).status = 0xA0;        // beyond what MUS01 takes
  disk.sector(19, 1).status = 0xF0;        // head 1: GAME skips it
  const Disk good = standardDisk(80);
  const ToolRun result = cut(build({disk}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err,
            "warning ... DRIVER: C 8 H 0 R 2 N 1: data CRC error (status b0)\n"
            "warning ... MUS00: C 8 H 0 R 2 N 1: data CRC error (status b0)\n"
            "warning ... 1A00: C 42 H 0 R 7 N 1: deleted data, status 90\n"
            "warning ... GAME: C 11 H 0 R 16 N 1: deleted data\n" +
                kAnotherDump +
                "d88cut: 5 of 5 files whole, but 3 flagged sectors went into "
                "DRIVER, MUS00, 1A00 and GAME: the files may hold bad bytes\n");
  // The flags do not change the data: the files hold the same bytes as from an unmarked disk, and
  // without --strict the status is 0.
  expectFiles(dir, filesOf(good));

  // Each warning comes just before the file's own progress line.
  RunOptions options;
  options.oneStream = true;
  // With both streams in one, the order between messages and progress lines becomes visible, which
  // two separate captures cannot show. The text is taken up to the progress line of MUS00, so it
  // holds the warnings of the first two files.
  const std::string merged = runTool(dir, {imagePath()}, options).out;
  EXPECT_EQ(merged.substr(0, merged.find("cutting ... MUS00")),
            "warning ... DRIVER: C 8 H 0 R 2 N 1: data CRC error (status b0)\n"
            "cutting ... DRIVER\n"
            "warning ... MUS00: C 8 H 0 R 2 N 1: data CRC error (status b0)\n");
}

// A disk of one value throughout, formatted and never written or of another
// machine whose regions hold filler, cuts whole but is never a plain
// success: each such file is warned of after its progress line.
TEST_F(ToolTest, WarnsOfEachFileEveryByteOfWhichIsOneValue) {
  const auto warning = [](const char* name, const char* value) {
    return std::string("warning ... ") + name + ": every byte is " + value +
           ": the disk may be blank or not the one these files come from\n";
  };
  // The file is judged, not the disk. One differing byte in record 10 of track 84 is enough to
  // spare 1A00 its warning, and MUS01 is filled with a value of its own, which its warning has to
  // name. The status remains 0, as --strict is not given.
  Disk disk = standardDisk(80).withEveryByte(0x40);
  disk.sector(84, 10).data[7] = 0x41;  // in 1A00 only
  for (int r = 1; r <= 4; ++r) disk.sector(30, r).data.assign(256, 0xE5);
  RunOptions options;
  options.oneStream = true;
  writeFile(imagePath(), build({disk}));
  const ToolRun result = runTool(dir, {imagePath()}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "cutting ... DRIVER\n" + warning("DRIVER", "40") +
                            "cutting ... MUS00\n" + warning("MUS00", "40") +
                            "cutting ... MUS01\n" + warning("MUS01", "e5") +
                            "cutting ... 1A00\n"
                            "cutting ... GAME\n" +
                            warning("GAME", "40") +
                            "d88cut: 5 of 5 files whole, but DRIVER, MUS00, "
                            "MUS01 and GAME hold one byte value throughout: "
                            "the disk may be blank or not the one they come "
                            "from\n");
  expectFiles(dir, filesOf(disk));
}

// --expect: each file held to the entries of its name in a DAT or in an
// earlier run's record, with one file of the disk changed or none.
TEST_F(ToolTest, HoldsEachFileToTheEntriesOfItsName) {
  const Disk good = standardDisk(80);
  Disk changed = good;
  // One bit is flipped in record 2 of track 30. The size of MUS01 stays the same, so only its
  // digest can give the change away, and the other four files still match.
  changed.sector(30, 2).data[5] ^= 1;  // in MUS01
  const auto wanted = filesOf(good);
  std::string roms;
  for (const auto& [name, bytes] : wanted)
    roms += "<rom name=\"" + name + "\" size=\"" +
            std::to_string(bytes.size()) + "\" sha1=\"" + sha1Of(bytes) +
            "\"/>";
  const fs::path dat = dir.root / "files.dat";
  writeFile(dat, bytesOf("<datafile><game name=\"Game\">" + roms +
                         "</game></datafile>\n"));
  // A record of the good disk's run.
  const fs::path record = dir.root / "good.json";
  writeFile(imagePath(), build({good}));
  ASSERT_EQ(runTool(dir, {"--manifest", record.string(), imagePath()}).status,
            0);
  for (const fs::path& expected : {dat, record}) {
    // The list in braces needs one type for both elements. `good` is const and `changed` is not,
    // so the second pointer is converted to the type of the first.
    for (const Disk* disk : {&good, static_cast<const Disk*>(&changed)}) {
      SCOPED_TRACE(expected.filename().string() +
                   (disk == &good ? ", good" : ", changed"));
      writeFile(imagePath(), build({*disk}));
      const ToolRun result =
          runTool(dir, {imagePath(), "--expect", expected.string()});
      const std::string as = ": as in " + expected.string() + "\n";
      // The lines about expected files come after all the progress lines, in the order of cutting.
      // Those that match go to standard output, the one that does not to stderr, with the digest
      // found and the digest wanted.
      std::string lines = kAllCut;
      for (const char* name : {"DRIVER", "MUS00", "MUS01", "1A00", "GAME"})
        if (disk == &good || std::string(name) != "MUS01")
          lines += std::string("expected ... ") + name + as;
      EXPECT_EQ(result.out, lines);
      EXPECT_EQ(result.err, disk == &good
                                ? ""
                                : "expected ... MUS01: not as in " +
                                      expected.string() + " (sha1 " +
                                      sha1Of(filesOf(changed).at("MUS01")) +
                                      "; " + expected.string() + " has " +
                                      sha1Of(wanted.at("MUS01")) +
                                      ")\nd88cut: 5 of 5 files whole, but "
                                      "MUS01 is not as in " +
                                      expected.string() + "\n");
      EXPECT_EQ(result.status, disk == &good ? 0 : 1);
      // A file that does not match is reported but still written: the directory holds the changed
      // MUS01, not an empty place or the wanted version.
      expectFiles(dir, filesOf(*disk));
    }
  }
}

TEST_F(ToolTest, AnExpectedFileThatCannotBeReadStopsTheRunBeforeAnyCut) {
  // The second line has 15 characters, so column 16 is the place just after the last one, where
  // the text ends with two elements still open. The message names the inner one.
  writeFile(dir.root / "broken.dat", bytesOf("<datafile>\n<game name=\"a\">"));
  writeFile(imagePath(), build({standardDisk(80)}));
  const std::string broken = (dir.root / "broken.dat").string();
  const ToolRun result = runTool(dir, {"--expect", broken, imagePath()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "cannot read " + broken +
                ": line 2, column 16: the file ends inside <game>\n");
  // No key means that none of the five outputs may exist. Together with the empty standard output,
  // this shows that the list was read before the first cut.
  expectFiles(dir, {});
}

// Existing files and the image itself.

TEST_F(ToolTest, FilesWhoseRegionYieldsNothingAreLeftAsTheyWere) {
  for (const std::string& name : kOutputs)
    writeFile(dir.work / name, bytesOf("old " + name));
  const Disk good = standardDisk(80);
  Disk damaged = good;
  // DRIVER, MUS00 and MUS01 have no data left, while 1A00 and GAME are whole. The expectation
  // mixes both: three files with their old contents and two new ones. A tool that emptied a file
  // before knowing whether it had anything to put there would fail.
  damaged.withTrackAbsent(16).withTrackAbsent(30);
  const ToolRun result = cut(build({damaged}));
  EXPECT_EQ(result.status, 1);
  auto files = filesOf(good);
  for (const char* name : {"DRIVER", "MUS00", "MUS01"})
    files[name] = bytesOf(std::string("old ") + name);
  expectFiles(dir, files);
}

TEST_F(ToolTest, NeverWritesTheImageWhateverNameReachesIt) {
  const Disk disk = standardDisk(80);
  const Bytes bytes = build({disk});
  writeFile(dir.work / "GAME", bytes);
  std::string whyNot;
  // DRIVER becomes a second name for the image. Where no link can be made, the test goes on with
  // the one name left and adjusts what it expects, so the plain case is tested everywhere.
  const bool linked = makeLink("GAME", dir.work / "DRIVER", &whyNot);
  if (!linked)
    std::printf("no second name for the image: %s\n", whyNot.c_str());
  const ToolRun result = runTool(dir, {"GAME"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kAllCut);
  auto files = filesOf(disk);
  files["GAME"] = bytes;
  std::string err = "cannot write GAME: it is the input image\n";
  if (linked) {
    files["DRIVER"] = bytes;
    // The refusal of DRIVER goes in front, as DRIVER is cut first and GAME last. Both names keep
    // the image's bytes; the progress lines are printed for them all the same.
    err = "cannot write DRIVER: it is the input image\n" + err;
  }
  EXPECT_EQ(result.err,
            err + (linked ? "d88cut: 3 of 5 files whole (DRIVER not written, "
                            "GAME not written)\n"
                          : "d88cut: 4 of 5 files whole (GAME not written)\n"));
  expectFiles(dir, files);
}

// However the image reaches the tool, an output name that is the image is
// refused and the image stays as it was; the other files are cut. Under
// Wine, a standard input that a POSIX shell hands down is a road of its
// own: its handle does not tell which file it is.
enum class StandardInput { none, file, fileFromTheHost };

// `argument` is usually handed to the tool as it stands. The two values "hard link" and "symbolic
// link" are marks for the test, which makes such a link to GAME and passes its path instead.
struct ImageRoad {
  const char* name;
  const char* argument;
  StandardInput input;  // what the standard input reads: GAME, or nothing

  friend void PrintTo(const ImageRoad& row, std::ostream* out) {
    *out << row.name;
  }
};

class ImageRoadTest : public ToolTest,
                      public ::testing::WithParamInterface<ImageRoad> {};

TEST_P(ImageRoadTest, TheImageIsNeverWritten) {
  const ImageRoad& road = GetParam();
  std::string argument = road.argument;
#ifdef _WIN32
  if (argument[0] == '/') GTEST_SKIP() << "no such path here";
#endif
  if (argument.rfind("/proc", 0) == 0 && !fs::exists("/proc/self/fd/0"))
    GTEST_SKIP() << "no /proc here";
  if (road.input == StandardInput::fileFromTheHost &&
      !haveStandardInputFromTheHost())
    GTEST_SKIP() << "no host below this system";
  const Disk disk = standardDisk(80);
  const Bytes bytes = build({disk});
  writeFile(dir.work / "GAME", bytes);
  // Once replaced by the path, the argument no longer equals the other mark, so at most one link
  // is made. A hard link has nothing to follow back to GAME; only the identity of the file can
  // show that both names are one.
  if (argument == "hard link") {
    argument = imagePath();
    std::error_code error;
    fs::create_hard_link(dir.work / "GAME", argument, error);
    ASSERT_FALSE(error) << error.message();
  }
  if (argument == "symbolic link") {
    argument = imagePath();
    std::string whyNot;
    if (!makeLink(dir.work / "GAME", argument, &whyNot))
      GTEST_SKIP() << "no link here: " << whyNot;
  }
  RunOptions options;
  // Standard input is opened on GAME itself. With "-" as the argument, no name of the image
  // reaches the tool, and the refusal has to come from the open file.
  if (road.input != StandardInput::none)
    options.stdinPath = (dir.work / "GAME").string();
  options.stdinFromTheHost = road.input == StandardInput::fileFromTheHost;
  const ToolRun result = runTool(dir, {argument}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err,
            "cannot write GAME: it is the input image\n"
            "d88cut: 4 of 5 files whole (GAME not written)\n");
  auto files = filesOf(disk);
  files["GAME"] = bytes;
  expectFiles(dir, files);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ImageRoadTest,
    ::testing::Values(
        ImageRoad{"StandardInput", "-", StandardInput::file},
        ImageRoad{"StandardInputFromTheHost", "-",
                  StandardInput::fileFromTheHost},
        ImageRoad{"DevStdin", "/dev/stdin", StandardInput::file},
        ImageRoad{"ProcFd", "/proc/self/fd/0", StandardInput::file},
        ImageRoad{"HardLink", "hard link", StandardInput::none},
        ImageRoad{"SymbolicLink", "symbolic link", StandardInput::none}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands under an output name decides whether it is replaced; nothing is
// ever written through a link, and a refused name is left as it was.
struct PlantedCase {
  const char* name;
  const char* output;
  // Puts something under the output's name before the run; `root` is the place for targets outside
  // the working directory. Returning false means that it cannot be made on this system, and the
  // row is skipped rather than failed.
  bool (*plant)(const fs::path& at, const fs::path& root);
  int refusal;  // 0: replaced; kNotRegular or an error number otherwise

  friend void PrintTo(const PlantedCase& row, std::ostream* out) {
    *out << row.name;
  }
};

// Error numbers are positive and 0 means "replaced", so -1 cannot be mistaken for either.
constexpr int kNotRegular = -1;

class PlantedOutputTest : public ToolTest,
                          public ::testing::WithParamInterface<PlantedCase> {};

// As root, runs go as another user, for whom permissions still hold: the
// working directory and all that stands in it become that user's.
void handOver(const fs::path& work) {
#ifdef _WIN32
  (void)work;
#else
  if (otherUser() < 0) return;
  // lchown changes a link itself, where chown would follow it and give away the target, or fail on
  // one that does not exist. The file "outside" thus keeps its owner.
  ASSERT_EQ(lchown(work.c_str(), otherUser(), -1), 0);
  for (const auto& entry : fs::directory_iterator(work))
    ASSERT_EQ(lchown(entry.path().c_str(), otherUser(), -1), 0);
#endif
}

TEST_P(PlantedOutputTest, ReplacesFilesAndLinksAndRefusesTheRest) {
  const PlantedCase& row = GetParam();
  const fs::path planted = dir.work / row.output;
  writeFile(dir.root / "outside", bytesOf("outside"));
  if (!row.plant(planted, dir.root)) GTEST_SKIP() << "cannot plant it here";
  // Has to come after planting, so that the planted object changes hands too, and before the run,
  // which needs a directory it may write in.
  handOver(dir.work);
  // Taken without following links, and compared after a refusal: the name must still hold the same
  // kind of thing, not a regular file made in its stead.
  const fs::file_type kind = fs::symlink_status(planted).type();
  const Disk disk = standardDisk(80);
  writeFile(imagePath(), build({disk}));
  RunOptions options;
  // Root may write files whatever their permission bits say. Run as root, the row with the
  // read-only file would find nothing to refuse.
  options.asOtherUser = true;
  const ToolRun result = runTool(dir, {imagePath()}, options);

  auto files = filesOf(disk);
  if (row.refusal == 0) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::is_symlink(planted));
  } else {
    const std::string reason = row.refusal == kNotRegular
                                   ? "not a regular file"
                                   : std::strerror(row.refusal);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cannot write " + std::string(row.output) + ": " +
                              reason + "\nd88cut: 4 of 5 files whole (" +
                              row.output + " not written)\n");
    EXPECT_EQ(fs::symlink_status(planted).type(), kind);
    // A refused name is taken off the list instead of being read. It still exists, so expectFiles,
    // which takes a missing key for a missing file, would not fit here, and opening the FIFO for
    // reading could wait forever for a writer.
    files.erase(row.output);
  }
  EXPECT_EQ(result.out, kAllCut);
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(sameBytes(readFile(dir.work / name).value_or(Bytes{}), bytes))
        << name;
  // Checked in each row, though only one links to this file: a write that went through the link
  // would show here and not under the output's name. The check below does the same for the link
  // whose target does not exist.
  EXPECT_TRUE(sameBytes(readFile(dir.root / "outside").value_or(Bytes{}),
                        bytesOf("outside")));
  EXPECT_FALSE(fs::exists(dir.root / "nowhere"));
}

bool plantFifo(const fs::path& at, const fs::path&) {
#ifdef _WIN32
  (void)at;
  return false;
#else
  return mkfifo(at.c_str(), 0666) == 0;
#endif
}

// Lets a row plant its object everywhere but count only on POSIX systems. On Windows the result is
// false whatever happened, and the row is skipped.
bool posixOnly(bool planted) {
#ifdef _WIN32
  (void)planted;
  return false;
#else
  return planted;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Tool, PlantedOutputTest,
    ::testing::Values(
        PlantedCase{"LinkToAnotherOutput", "MUS01",
                    [](const fs::path& at, const fs::path&) {
                      std::string whyNot;
                      // DRIVER is cut before MUS01, which is a link to it. If the tool wrote
                      // through the link, MUS01's 1024 bytes would land in the fresh DRIVER; the
                      // comparison of both files catches that.
                      return saveBytes((at.parent_path() / "DRIVER").string(),
                                       bytesOf("old DRIVER")) &&
                             makeLink("DRIVER", at, &whyNot);
                    },
                    0},
        PlantedCase{"LinkToAFileElsewhere", "MUS00",
                    [](const fs::path& at, const fs::path&) {
                      std::string whyNot;
                      return makeLink("../outside", at, &whyNot);
                    },
                    0},
        PlantedCase{"DanglingLink", "1A00",
                    [](const fs::path& at, const fs::path& root) {
                      std::error_code error;
                      fs::create_symlink(root / "nowhere", at, error);
                      return posixOnly(!error);
                    },
                    0},
        PlantedCase{"Fifo", "GAME", plantFifo, kNotRegular},
        PlantedCase{"Directory", "DRIVER",
                    [](const fs::path& at, const fs::path&) {
                      return fs::create_directory(at);
                    },
                    EISDIR},
        PlantedCase{"FileTheUserMayNotWrite", "MUS00",
                    [](const fs::path& at, const fs::path&) {
                      // The comma expression turns the call, which returns nothing, into true. On
                      // POSIX a rename asks for rights on the directory and not on the file it
                      // replaces, so without a look at the file itself this one would be replaced
                      // in spite of its permissions.
                      return saveBytes(at.string(), bytesOf("old MUS00")) &&
                             (fs::permissions(at, fs::perms::owner_read |
                                                      fs::perms::group_read |
                                                      fs::perms::others_read),
                              true);
                    },
                    EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from the files of a good run and puts the earlier contents back under the given names.
// The text must match what cutOverEarlierOutputs plants.
std::map<std::string, Bytes> keepingEarlier(
    std::map<std::string, Bytes> files,
    std::initializer_list<const char*> names) {
  for (const char* name : names)
    files[name] = bytesOf(std::string("old ") + name);
  return files;
}

TEST_F(ToolTest, AWriteThatFailsLeavesTheEarlierFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit on this system";
#endif
  // Files may grow to 2048 bytes: DRIVER and GAME cannot be written whole.
  const Disk disk = standardDisk(80);
  RunOptions options;
  // 1A00 has exactly 2048 bytes and still fits; DRIVER with 4096 and GAME with 16384 do not. A
  // write beyond the limit also raises SIGXFSZ, which ends a process by default, so the expected
  // status 1 and the files cut afterwards show that the run outlives it.
  options.fileSizeLimit = 2048;
  const ToolRun result = cutOverEarlierOutputs(disk, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kAllCut);
  const std::string tooLarge = std::strerror(EFBIG);
  EXPECT_EQ(result.err, "cannot write DRIVER: " + tooLarge +
                            "\ncannot write GAME: " + tooLarge +
                            "\nd88cut: 3 of 5 files whole (DRIVER not written, "
                            "GAME not written)\n");
  expectFiles(dir, keepingEarlier(filesOf(disk), {"DRIVER", "GAME"}));
  // Checks for leftovers: a temporary that was only partly written would stand here beside the
  // five names.
  EXPECT_EQ(dir.workEntries(), kOutputs);
}

TEST_F(ToolTest, AReplacedFileKeepsItsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits on this system";
#else
  writeFile(dir.work / "DRIVER", bytesOf("old"));
  writeFile(dir.work / "MUS00", bytesOf("old"));
  fs::permissions(dir.work / "DRIVER", fs::perms(0640));
  fs::permissions(dir.work / "MUS00", fs::perms(0755));
  // The mask can be read only by setting it, so it is set to 0 and put back at once. New files are
  // expected with 0666 less the mask, for example 0644 with a mask of 022, while replaced ones
  // keep the mode they had.
  const mode_t mask = umask(0);
  umask(mask);
  const ToolRun result = cut(build({standardDisk(80)}));
  EXPECT_EQ(result.status, 0);
  const auto permissions = [&](const char* name) {
    return fs::status(dir.work / name).permissions();
  };
  EXPECT_EQ(permissions("DRIVER"), fs::perms(0640));
  EXPECT_EQ(permissions("MUS00"), fs::perms(0755));
  for (const char* fresh : {"MUS01", "1A00", "GAME"})
    EXPECT_EQ(permissions(fresh), fs::perms(0666 & ~mask)) << fresh;
  EXPECT_EQ(dir.workEntries(), kOutputs);
#endif
}

// An interruption arrives when MUS01 is written whole but not yet in place,
// and in some rows a second one of the same kind just as the temporary is
// being removed: the middle of a run made certain rather than hit by timing.
// QUIT and XCPU end a process with a core dump, the others without.
TEST_F(ToolTest, ARunStoppedInTheMiddleLeavesNoTemporary) {
#ifdef _WIN32
  GTEST_SKIP() << "no such signals on this system";
#else
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  const Disk disk = standardDisk(80);
  const struct {
    int signal;
    bool twice;
  } rows[] = {{SIGTERM, false}, {SIGTERM, true},  {SIGHUP, false},
              {SIGHUP, true},   {SIGINT, false},  {SIGINT, true},
              {SIGQUIT, false}, {SIGALRM, false}, {SIGUSR1, false},
              {SIGXCPU, false}};
  for (const auto& row : rows) {
    // The probe is told the signal's number and the file at which to send it, in the form
    // "15@MUS01" for SIGTERM on Linux. This fixes the moment, which a signal sent from outside
    // could not do reliably.
    RunOptions options;
    options.probe = {"D88CUT_PROBE_SIGNAL=" + std::to_string(row.signal) +
                     "@MUS01"};
    if (row.twice) options.probe.push_back("D88CUT_PROBE_SIGNAL_AGAIN=1");
    fs::remove_all(dir.work);
    fs::create_directory(dir.work);
    const ToolRun result = cutOverEarlierOutputs(disk, options);
    const std::string name =
        std::string(strsignal(row.signal)) + (row.twice ? " twice" : " once");
    // The run has to end by the signal itself, not with an exit status of its own, so that a
    // calling shell can see that it was interrupted.
    EXPECT_EQ(result.signal, row.signal) << name;
    EXPECT_EQ(result.out, cutting({"DRIVER", "MUS00", "MUS01"})) << name;
    // DRIVER and MUS00 are already in place with their new contents. MUS01 still has the old ones
    // although its progress line was printed, since the signal came before it took its name; the
    // two after it were never begun.
    expectFiles(dir, keepingEarlier(filesOf(disk), {"MUS01", "1A00", "GAME"}));
    EXPECT_EQ(dir.workEntries(), kOutputs) << name;
  }
#endif
}

// A signal the caller set to be ignored (nohup) stays ignored: the run goes
// on to its end as if nothing had arrived.
TEST_F(ToolTest, AnInterruptionIgnoredAtTheStartStaysIgnored) {
#ifdef _WIN32
  GTEST_SKIP() << "no such signals on this system";
#else
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  const Disk disk = standardDisk(80);
  RunOptions options;
  // A signal that is ignored stays ignored across exec, which is how nohup protects a command. A
  // tool that installed its handler without asking first would undo that and end here with SIGHUP.
  options.ignoredSignal = SIGHUP;
  options.probe = {"D88CUT_PROBE_SIGNAL=" + std::to_string(SIGHUP) + "@MUS01"};
  const ToolRun result = cutOverEarlierOutputs(disk, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  expectFiles(dir, filesOf(disk));
  EXPECT_EQ(dir.workEntries(), kOutputs);
#endif
}

// Whoever may write the directory can plant names, but cannot know the
// random ones a run takes; one that is met anyway is passed over. A long
// name keeps its random part: its name is shortened instead.
TEST_F(ToolTest, APlantedTemporaryNameDoesNotStopTheRun) {
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  const std::string record(62, 'r');
  // With 42 characters of the record's name, the temporary is 1 + 42 + 8 + 12 = 63 characters
  // long: the dot, the shortened name, ".d88cut-" and twelve random digits. A dot and the whole
  // name come to 63 as well, and that is the other name planted.
  const std::string kept = record.substr(0, 42);
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Six bytes print as twelve hexadecimal digits, so six zero bytes give the planted
    // "000000000000". The first row needs them for DRIVER alone. The second needs 36, six for each
    // of the five files and six for the record; the draw after those is random again and finds a
    // free name.
    int zeroRandom;  // random bytes drawn as zero: each name takes six
    std::vector<std::string> planted;
  } rows[] = {
      {"DRIVER's first name", {}, 6, {".DRIVER.d88cut-000000000000"}},
      {"a long record's first name, and its name with no random part",
       {"--manifest", record},
       36,
       {"." + kept + ".d88cut-000000000000", "." + record}},
  };
  const Disk disk = standardDisk(80);
  writeFile(imagePath(), build({disk}));
  for (const auto& row : rows) {
    // Each row gets a directory of its own, so the planted names and records of one do not appear
    // in the listing of the next. The image stays in the fixture's directory and is shared.
    TempDir run;
    for (const std::string& name : row.planted)
      writeFile(run.work / name, bytesOf("planted"));
    RunOptions options;
    options.probe = {"D88CUT_PROBE_ZERO_RANDOM=" +
                     std::to_string(row.zeroRandom)};
    std::vector<std::string> args = row.args;
    args.push_back(imagePath());
    const ToolRun result = runTool(run, args, options);
    EXPECT_EQ(result.status, 0) << row.name;
    EXPECT_EQ(result.err, "") << row.name;
    expectFiles(run, filesOf(disk));
    std::vector<std::string> entries = kOutputs;
    for (const std::string& name : row.planted) {
      EXPECT_TRUE(sameBytes(readFile(run.work / name).value_or(Bytes{}),
                            bytesOf("planted")))
          << row.name << ": " << name;
      entries.push_back(name);
    }
    if (!row.args.empty()) entries.push_back(record);
    // workEntries() gives its names sorted, while the planted ones and the record were appended at
    // the end, so the expected list has to be put in order too.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(run.workEntries(), entries) << row.name;
  }
}

// A record's name of any length names it whole, and only it: never a file
// named by a part of it. A name the system cannot take is refused.
TEST_F(ToolTest, ARecordOfALongNameIsWrittenUnderItsWholeName) {
  const Disk disk = standardDisk(80);
  writeFile(imagePath(), build({disk}));
  const std::string stem(64, 'a');
  const struct {
    const char* name;
    std::string record;
    std::string planted;  // an unrelated file, which stays as it was
  } rows[] = {
      {"its first 64 characters name another file", stem + ".json", stem},
      // What a temporary would be with no room left for its random part.
      {"a hidden file of its name", stem.substr(0, 62),
       "." + stem.substr(0, 62)},
  };
  for (const auto& row : rows) {
    TempDir run;
    writeFile(run.work / row.planted, bytesOf("planted"));
    const ToolRun result =
        runTool(run, {"--manifest", row.record, imagePath()});
    EXPECT_EQ(result.status, 0) << row.name;
    EXPECT_EQ(result.err, "") << row.name;
    const Bytes written = readFile(run.work / row.record).value_or(Bytes{});
    // rfind at position 0 tests the beginning only. It shows that the file under the full name is
    // the record; the planted one, whose name is a part of it or close to it, is checked next for
    // its old contents.
    EXPECT_EQ(
        std::string(written.begin(), written.end()).rfind("{\"d88cut\"", 0), 0u)
        << row.name;
    EXPECT_TRUE(sameBytes(readFile(run.work / row.planted).value_or(Bytes{}),
                          bytesOf("planted")))
        << row.name;
    std::vector<std::string> entries = kOutputs;
    entries.insert(entries.end(), {row.record, row.planted});
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(run.workEntries(), entries) << row.name;
  }
  // 300 characters are more than the 255 that common file systems allow for one name. The five
  // files are still cut and stay in place; only the record is refused, and this alone makes the
  // status 1.
  const std::string tooLong(300, 'b');
  const ToolRun refused = runTool(dir, {"--manifest", tooLong, imagePath()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "cannot write " + tooLong + ": the name is too long\n");
  EXPECT_EQ(dir.workEntries(), kOutputs);
}

TEST_F(ToolTest, AFailedSyncKeepsTheEarlierFileAndLeavesNoTemporary) {
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  const Disk disk = standardDisk(80);
  RunOptions options;
  // The probe lets the sync of one file fail, and the tool reports it as EIO. The data may not
  // have reached the device, so the new file must not take the name: the old MUS01 stays, the
  // temporary goes, and the run continues with 1A00 and GAME.
  options.probe = {"D88CUT_PROBE_FAIL_SYNC=MUS01"};
  const ToolRun result = cutOverEarlierOutputs(disk, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err,
            "cannot write MUS01: " + std::string(std::strerror(EIO)) +
                "\nd88cut: 4 of 5 files whole (MUS01 not written)\n");
  expectFiles(dir, keepingEarlier(filesOf(disk), {"MUS01"}));
  EXPECT_EQ(dir.workEntries(), kOutputs);
}

// Each temporary, made for its owner only, has its final mode by the time
// it reaches the storage device, so that one sync keeps both; it takes its
// name after that, and the directory is synced once at the end.
TEST_F(ToolTest, EachFileIsSyncedWithItsFinalModeBeforeItTakesItsName) {
#ifdef _WIN32
  GTEST_SKIP() << "no system probe on this system";
#else
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  const mode_t mask = umask(0);
  umask(mask);
  char fresh[8];
  std::snprintf(fresh, sizeof fresh, "%o", 0666 & ~mask);
  const std::string logPath = (dir.root / "probe.log").string();
  RunOptions options;
  options.probe = {"D88CUT_PROBE_LOG=" + logPath};
  writeFile(dir.work / "MUS00", bytesOf("old"));
  // One output exists already with a mode of its own, so the log has to show two kinds: 640 for
  // MUS00 and the default less the mask for the four that are new.
  fs::permissions(dir.work / "MUS00", fs::perms(0640));
  writeFile(imagePath(), build({standardDisk(80)}));
  const ToolRun result = runTool(dir, {imagePath()}, options);
  EXPECT_EQ(result.status, 0);
  const Bytes log = readFile(logPath).value_or(Bytes{});
  std::string expected;
  std::string got(log.begin(), log.end());
  for (const char* name : {"DRIVER", "MUS00", "MUS01", "1A00", "GAME"}) {
    // The random part of each name, as the log gives it.
    const std::string prefix = std::string(".") + name + ".d88cut-";
    // The random digits cannot be known beforehand, so they are read from the log, twelve after
    // the prefix. Everything else in `expected` is built independently, and the whole log is
    // compared with it: order, modes and the single directory sync at the end.
    const std::size_t at = got.find(prefix);
    ASSERT_NE(at, std::string::npos) << name << " in\n" << got;
    const std::string temporary = got.substr(at, prefix.size() + 12);
    const std::string mode = std::strcmp(name, "MUS00") == 0 ? "640" : fresh;
    expected += "sync " + temporary + " " + mode + "\nrename " + temporary +
                " " + name + "\n";
  }
  EXPECT_EQ(got, expected + "sync-directory\n");
  EXPECT_EQ(fs::status(dir.work / "MUS00").permissions(), fs::perms(0640));
#endif
}

// SIGPIPE would end the run after DRIVER without a word; the closed pipe is
// a write failure like any other, and every file is still cut.
TEST_F(ToolTest, AStandardOutputWhoseReaderHasGoneStillGetsEveryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no broken pipes on this system";
#endif
  const Disk disk = standardDisk(80);
  writeFile(imagePath(), build({disk}));
  RunOptions options;
  options.stdoutClosed = true;
  const ToolRun result = runTool(dir, {imagePath()}, options);
  // Signal 0 says that the run ended by itself. The failure of standard output is told once, with
  // EPIPE, and does not keep the five files from being written.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cannot write standard output: " +
                            std::string(std::strerror(EPIPE)) + "\n");
  expectFiles(dir, filesOf(disk));
}

TEST_F(ToolTest, BothStreamsInOnePipeKeepEachMessageBesideItsFile) {
  // Three kinds of damage in one run: files cut in part, one not found, and one with a gap in the
  // middle. 1A00 stays whole and shows that a good file adds just its progress line.
  Disk disk = standardDisk(80);
  disk.withTrackRecords(16, 1, 3).withTrackAbsent(30).withTrackRecords(20, 1,
                                                                       10);
  writeFile(imagePath(), build({disk}));
  RunOptions options;
  options.oneStream = true;
  const ToolRun result = runTool(dir, {imagePath()}, options);
  EXPECT_EQ(result.status, 1);
  // A stop is told before the file's progress line and the short count after it. MUS01 has no
  // progress line, because nothing of it was cut. This order depends on each stream being flushed
  // before the other is written to, as both end in the same pipe.
  EXPECT_EQ(result.out,
            "stopped ... DRIVER: C 8 H 0 R 4 N 1: not on the track\n"
            "cutting ... DRIVER\n"
            "short read ... DRIVER (768 of 4096 bytes)\n"
            "stopped ... MUS00: C 8 H 0 R 4 N 1: not on the track\n"
            "cutting ... MUS00\n"
            "short read ... MUS00 (768 of 1024 bytes)\n"
            "stopped ... MUS01: C 15 H 0 R 1 N 1: no such track\n"
            "not found ... MUS01\n"
            "cutting ... 1A00\n"
            "stopped ... GAME: C 10 H 0 R 11 N 1: not on the track\n"
            "read error = 0a00\n"
            "cutting ... GAME\n"
            "short read ... GAME (14848 of 16384 bytes)\n" +
                kAnotherDump +
                "d88cut: 1 of 5 files whole (DRIVER in part, MUS00 in part, "
                "MUS01 not at all, GAME in part); 'd88info --map " +
                imagePath() + "' shows where\n");
}

TEST_F(ToolTest, AnyImageNameReachesTheFileSystemAndTheMessages) {
  const std::string name =
      "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 "
      "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88";
  // u8path turns the UTF-8 bytes into the system's own form of a path. The tool gets the same
  // bytes as its argument and must arrive at the same file.
  const fs::path path = dir.root / fs::u8path(name);
  const Disk disk = standardDisk(80);
  writeFile(dir.root / "image", build({disk}));
  fs::rename(dir.root / "image", path);
  ToolRun result = runTool(dir, {"../" + name});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAllCut);
  EXPECT_EQ(result.err, "");
  expectFiles(dir, filesOf(disk));
  // Cut to nothing, the image now gives an error, so the name appears in a message. It must be
  // printed unchanged: letters outside ASCII are not controls and are not escaped.
  fs::resize_file(path, 0);
  result = runTool(dir, {"../" + name});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "no disk in ../" + name + "\n");
}

// A path that holds what a terminal acts on (an OSC title, a clear-screen,
// a C1 CSI as UTF-8 and as a bare byte) reaches every message inert.
TEST_F(ToolTest, APathsControlsAreShownEscapedInEveryMessage) {
#ifdef _WIN32
  GTEST_SKIP() << "such names are not allowed on this system";
#else
  // The literal is broken after each \x9b because a hexadecimal escape takes in as many
  // hexadecimal digits as follow. Written in one piece, "\x9b1m" would be read as a single escape
  // with the digits 9b1.
  const std::string hostile = (dir.root /
                               "evil\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                               "1m\x9b"
                               "31m")
                                  .string();
  // The control character written as the two bytes c2 9b and the bare byte 9b are shown alike, as
  // \x9b. The printable characters around them remain, so the name can still be recognised.
  const std::string shown =
      dir.root.string() + "/evil\\x1b]0;owned\\x07\\x1b[2J\\x9b1m\\x9b31m";
  ToolRun result = runTool(dir, {hostile});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kOpenFailure + "cannot open " + shown + ": " +
                            std::strerror(ENOENT) + "\n");
  // The same path is used once without a file and once with an empty one, so it passes through two
  // different messages, and both must escape it.
  writeFile(hostile, Bytes{});
  result = runTool(dir, {hostile});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "no disk in " + shown + "\n");
#endif
}

// compare() clamps the length to what `text` has, so a text shorter than `start` gives false and
// does not throw.
bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Whichever road a hostile name arrives by (the image, --output, --manifest,
// the program's own name), every line for people shows its controls
// escaped, and the record holds none of them raw.
TEST_F(ToolTest, AHostileNameIsInertOnEveryRoad) {
  const Bytes image = build({standardDisk(80)});
  writeFile(imagePath(), image);
  // Folders under a file, which cannot be made.
  const fs::path file = dir.root / "file";
  writeFile(file, bytesOf("file"));
  for (const HostileName& row : hostileNames()) {
    // Some names cannot be handed to a process as an argument on this system. Those that can be
    // passed but cannot name a file are sorted out later, after the checks that need no file.
    if (!canPass(row)) continue;
    SCOPED_TRACE(row.label);
    const std::string path = (dir.root / fs::u8path(row.name)).u8string();
    const std::string shown = (dir.root / row.shown).string();
    ToolRun result = runTool(dir, {path});
    EXPECT_TRUE(
        startsWith(result.err, kOpenFailure + "cannot open " + shown + ": "))
        << result.err;
    // The fixed message is cut off first. It holds bytes from 80 to 9f, the range in which the C1
    // controls lie, which belong to its encoding and not to the name under test.
    EXPECT_TRUE(holdsNoControl(result.err.substr(kOpenFailure.size())));
    const fs::path folder = file / fs::u8path(row.name);
    const std::string folderShown = (file / row.shown).string();
    result = runTool(dir, {"--output", folder.u8string(), imagePath()});
    EXPECT_TRUE(
        startsWith(result.err, "cannot write into " + folderShown + ": "))
        << result.err;
    EXPECT_TRUE(holdsNoControl(result.err));
    // Even a dry run has to tell that the record cannot be written. The name stands in the middle
    // of the path here, as a folder, and not at its end.
    result = runTool(dir, {"--manifest", (folder / "record.json").u8string(),
                           "--dry-run", imagePath()});
    EXPECT_NE(result.err.find("cannot write " + folderShown), std::string::npos)
        << result.err;
    EXPECT_TRUE(holdsNoControl(result.err));
    // Only the name the program is told it was started by changes here, with no other argument.
    // Both the usage line and the first line of --help repeat that name, one on stderr and the
    // other on standard output.
    result = runToolWithArgv(dir, {path});
    EXPECT_EQ(result.err, "Usage: " + shown + " [d88file]\n");
    result = runToolWithArgv(dir, {path, "--help"});
    EXPECT_TRUE(
        startsWith(result.out, "Usage: " + shown + " [OPTION]... IMAGE\n"))
        << result.out;
    EXPECT_TRUE(holdsNoControl(result.out));
    if (!canNameAFile(row)) continue;
    writeFile(fs::u8path(path), image);
    result = runTool(dir, {"--manifest", "record.json", "--dry-run", path});
    EXPECT_EQ(result.status, 0) << result.err;
    // The dry run writes none of the five files but does write the record, which is what is
    // examined here. The quote after the name in the search shows that the string ends there, so
    // nothing of the name was dropped or added at its end.
    const Bytes bytes = readFile(dir.work / "record.json").value_or(Bytes{});
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(row.json + "\""), std::string::npos) << text;
    EXPECT_TRUE(holdsNoControl(text));
  }
}

TEST_F(ToolTest, StandardOutputThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  writeFile(imagePath(), build({standardDisk(80)}));
  RunOptions options;
  // Writes to /dev/full fail with ENOSPC, as on a full disk. Output is often buffered, so the
  // failure may show only when the buffer is flushed; the run must still end with status 1, with
  // the five files in place.
  options.stdoutPath = "/dev/full";
  const ToolRun result =
      runToolWithArgv(dir, {toolPath(), imagePath()}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cannot write standard output: " +
                            std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_EQ(dir.workEntries(), kOutputs);
}

}  // namespace
