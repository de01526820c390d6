// d88info: lists what D88 floppy-disk images hold: their disks, tracks and
// sectors, and the sectors the imaging machine flagged.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88/d88_layout.h"
#include "d88info/diff.h"
#include "d88info/listing.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

constexpr char kUsage[] = "Usage: d88info [--json] [--map] IMAGE...\n";

constexpr char kHelp[] =
    "Lists the disks, tracks and sectors of D88 floppy-disk images, and what\n"
    "is wrong with each.\n"
    "\n"
    "  --json        one JSON object per image, each on a line of its own\n"
    "  --map         after each disk, a character for each of its sectors\n"
    "  --no-digests  leave out each file's CRC-32, SHA-1 and SHA-256, which\n"
    "                read every byte of it (for very large images)\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "  --            end of options: every later argument is an image\n";

// It carries no "Usage: " prefix because it is printed in two places: after that word in a --diff
// usage error, and indented beneath the main usage line in the help.
constexpr char kDiffUsage[] = "d88info --diff [--json] [--disk N] A B\n";

constexpr char kDiffHelp[] =
    "\n"
    "--diff compares disk N (0 unless told) of images A and B sector by\n"
    "sector, one line for each difference; the status is 0 when the sectors\n"
    "are the same, 1 when they differ, 2 when an image cannot be compared.\n";

int diffUsageError(const std::string& message) {
  std::fprintf(stderr, "d88info: %s\nUsage: %s", message.c_str(), kDiffUsage);
  return 2;
}

int usageError(const char* message, const char* argument) {
  std::fprintf(stderr, "d88info: %s '%s'\n%s", message,
               escapedForTerminal(argument).c_str(), kUsage);
  return 2;
}

// What parseArguments gathers for programMain. A disk of -1 means --disk was not given, which lets
// checkDiffArguments refuse --disk without --diff; runDiff turns the -1 into disk 0.
struct Arguments {
  ListingForm form = ListingForm::human;
  ListingOptions listing;
  std::vector<const char*> images;
  bool diff = false;
  int disk = -1;
};

// A disk number: decimal digits, no sign; a number past the last disk an
// image can hold counts as that.
bool parseDiskNumber(const std::string& text, int* disk) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *disk = 0;
  // Clamping after each digit, not once at the end, keeps a long run of digits from overflowing
  // the int: no step exceeds ten times the limit plus 9, and a value at the limit stays there.
  for (const char digit : text)
    *disk = std::min(10 * *disk + (digit - '0'), d88::kMaxDisks);
  return true;
}

// Takes the value of --disk N or --disk=N; -1 when it is good, else the
// status to exit with.
int parseDisk(int argc, char** argv, int* at, Arguments* arguments) {
  const char* equals = std::strchr(argv[*at], '=');
  if (equals == nullptr && *at + 1 >= argc)
    return diffUsageError("--disk needs a value");
  // Moving *at on also moves the loop index of parseArguments, so the value is not taken again as
  // an image. The next argument is taken whatever it looks like: "--disk --json" fails as a bad
  // disk number.
  const std::string value = equals != nullptr ? equals + 1 : argv[++*at];
  if (parseDiskNumber(value, &arguments->disk)) return -1;
  return diffUsageError("not a disk number '" + value + "'");
}

// What --diff asks of the other arguments.
int checkDiffArguments(const Arguments& arguments) {
  // Reached only when --diff or --disk was given, so without --diff a disk number of 0 or more is
  // what is wrong.
  if (!arguments.diff)
    return arguments.disk < 0 ? -1 : diffUsageError("--disk goes with --diff");
  if (arguments.listing.map)
    return diffUsageError("--map does not go with --diff");
  if (arguments.images.size() != 2)
    return diffUsageError("--diff compares two images");
  return -1;
}

// -1 when the arguments are good; otherwise the status to exit with.
int parseArguments(int argc, char** argv, Arguments* arguments) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" is shorter than two characters and so counts as an image, the standard input.
    // After "--" even "--json" lands here.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      arguments->images.push_back(argv[i]);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--json") {
      arguments->form = ListingForm::json;
    } else if (argument == "--map") {
      arguments->listing.map = true;
    } else if (argument == "--no-digests") {
      arguments->listing.fileDigests = false;
    } else if (argument == "--diff") {
      arguments->diff = true;
    } else if (argument == "--disk" || argument.rfind("--disk=", 0) == 0) {
      const int status = parseDisk(argc, argv, &i, arguments);
      if (status >= 0) return status;
    } else if (argument == "--help" || argument == "-h") {
      // The seven spaces set the second form under the first, past "Usage: ". Help and version
      // return at once, so later arguments go unexamined, while a mistake before them has already
      // ended the run.
      std::printf("%s       %s%s%s", kUsage, kDiffUsage, kHelp, kDiffHelp);
      return 0;
    } else if (argument == "--version") {
      std::printf("d88info %s\n", D88CUT_VERSION);
      return 0;
    } else {
      return usageError("unknown option", argv[i]);
    }
  }
  // This comes before the test for no images, so "--diff" alone is told that it needs two images.
  if (arguments->diff || arguments->disk >= 0)
    return checkDiffArguments(*arguments);
  if (!arguments->images.empty()) return -1;
  std::fputs(kUsage, stderr);
  return 2;
}

// Whatever was asked, output that did not reach the standard output is a
// failure.
int finish(int status, int failure = 1) {
  // The flush comes first because buffered output may fail only when it is pushed out; ferror then
  // catches a write that failed earlier, even if this flush succeeds.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "d88info: cannot write standard output: %s\n",
               std::strerror(errno));
  return failure;
}

int runDiff(const Arguments& arguments) {
  std::string problem;
  const DiffStatus status =
      diffImages(arguments.images[0], arguments.images[1],
                 std::max(arguments.disk, 0), arguments.form, stdout, &problem);
  if (status == kCannotCompare) {
    // Flushing first puts the lines already listed ahead of the message when both streams go to
    // the same place.
    std::fflush(stdout);
    writeText(stderr, ("d88info: " + problem + "\n").c_str());
  }
  // A failed write must end in kCannotCompare, since the default of 1 would tell the caller that
  // the disks differ.
  return finish(status, kCannotCompare);
}

}  // namespace

int programMain(int argc, char** argv) {
  Arguments arguments;
  const int early = parseArguments(argc, argv, &arguments);
  // Only -1 goes on to the work. Help and version also pass through finish, so their text failing
  // to reach the output turns status 0 into 1.
  if (early >= 0) return finish(early);
  if (arguments.diff) return runDiff(arguments);
  int status = 0;
  for (const char* image : arguments.images) {
    std::string problem;
    if (!listImage(image, arguments.form, stdout, &problem,
                   arguments.listing)) {
      std::fflush(stdout);
      writeText(stderr, ("d88info: " + problem + "\n").c_str());
      // One bad image does not stop the run: the rest are still listed, and a later success leaves
      // the status at 1.
      status = 1;
    }
  }
  return finish(status);
}
