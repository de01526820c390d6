// d88info: lists what D88 floppy-disk images hold: their disks, tracks and
// sectors, and the sectors the imaging machine flagged.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "d88/d88_layout.h"
#include "d88info/diff.h"
#include "d88info/listing.h"
#include "d88info/ordered_listing.h"
#include "d88info/raw_image.h"
#include "d88info/same_data.h"
#include "d88info/sector_dump.h"
#include "d88info/write_dat.h"
#include "system/command_line.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

constexpr char kUsage[] = "Usage: d88info [--json] [--map] IMAGE...\n";

constexpr char kHelpIntro[] =
    "Lists the disks, tracks and sectors of D88 floppy-disk images, and what\n"
    "is wrong with each.\n"
    "\n";

// The usages from here on leave out the word Usage: the error functions put it before them, and
// the help indents them by its width instead. Their second lines carry that indent of seven spaces
// themselves.
constexpr char kDiffUsage[] = "d88info --diff [--json] [--disk N] A B\n";
constexpr char kDumpUsage[] =
    "d88info --sector TRACK R [--copy K] [--disk N] [--json|--raw] IMAGE\n"
    "       d88info --track TRACK [--disk N] [--json|--raw] IMAGE\n";
constexpr char kRawImageUsage[] =
    "d88info --raw-image OUT [--disk N] [--fill HH] IMAGE\n";
constexpr char kCollectionUsage[] =
    "d88info [--json] [-j N] [--dat FILE]... [--known FILE]... IMAGE...\n"
    "       d88info --same [--json] IMAGE...\n"
    "       d88info --write-dat NAME IMAGE...\n";

constexpr char kHelpEnd[] =
    "\n"
    "Options may come before or after the images.\n"
    "--diff compares disk N (0 unless told) of images A and B sector by\n"
    "sector, one line for each difference; the status is 0 when the sectors\n"
    "are the same, 1 when they differ, 2 when an image cannot be compared.\n"
    "--sector shows the bytes of the first sector with record number R on\n"
    "the track (--copy 2 the next such, and so on) as hexdump -C does, after "
    "a\n"
    "line with its ID, offset, size and flags; --track every sector of the\n"
    "track in stored order.\n"
    "--raw-image writes the disk's sectors to OUT as a raw sector image,\n"
    "track by track from 0, record by record from R 1; each sector missing or\n"
    "short is filled with HH (e5 unless told) and named; the status is 1 when\n"
    "one was.\n";

constexpr char kTryHelp[] = "Try 'd88info --help' for more.\n";

// Every line of d88info's on the standard error shows a path's or a value's
// controls escaped.
void printProblem(const std::string& problem) {
  writeText(stderr, ("d88info: " + escapedForTerminal(problem) + "\n").c_str());
}

// printProblem escapes the whole message, so a caller may put a typed value in as it is, as
// takeDisk does.
int diffUsageError(const std::string& message) {
  printProblem(message);
  std::fprintf(stderr, "Usage: %s%s", kDiffUsage, kTryHelp);
  return 2;
}

// Prints the message as given, so a caller must first escape whatever the user typed, as takeTrack
// and takeRecord do.
int dumpUsageError(const std::string& message) {
  std::fprintf(stderr, "d88info: %s\nUsage: %s%s", message.c_str(), kDumpUsage,
               kTryHelp);
  return 2;
}

int rawImageUsageError(const std::string& message) {
  std::fprintf(stderr, "d88info: %s\nUsage: %s%s", message.c_str(),
               kRawImageUsage, kTryHelp);
  return 2;
}

int collectionUsageError(const std::string& message) {
  printProblem(message);
  std::fprintf(stderr, "Usage: %s%s", kCollectionUsage, kTryHelp);
  return 2;
}

// An option as the user typed it: its letter, or its long name.
struct GivenOption {
  // The option's index in kOptions.
  int row;
  std::string shown;
};

// What the command line asked for. The options' take functions fill it one argument at a time, in
// whatever order they were typed; only when all are read do checkModes and checkModeArguments
// judge whether they fit together.
struct Arguments {
  ListingForm form = ListingForm::human;
  ListingOptions listing;
  std::vector<const char*> images;
  std::vector<GivenOption> given;  // the options in the order typed
  std::vector<const char*> dats;
  std::vector<const char*> known;  // --known: the collections' listings
  // Null unless --write-dat was given; together with same, diff, sector, track and rawImage.out it
  // tells programMain which way to run.
  const char* writeDat = nullptr;  // the name of the DAT to write
  bool same = false;               // the disks grouped by their data
  int workers = 1;                 // -j: the images listed side by side
  bool diff = false;
  bool bytes = false;  // with --diff
  // -1 while --disk has not been given; the run functions turn that into disk 0.
  int disk = -1;
  // --sector or --track: which sectors to show; the first operand after
  // --sector TRACK is its R.
  bool sector = false;
  bool track = false;
  // Set by --sector and cleared by the operand that gives R. If it is still set once all arguments
  // are read, R is missing.
  bool awaitingRecord = false;
  bool copyGiven = false;
  SectorChoice dump;
  bool fillGiven = false;
  RawImageRequest rawImage;
};

// A disk number: decimal digits, no sign; a number past the last disk an
// image can hold counts as that.
bool parseDiskNumber(const std::string& text, int* disk) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *disk = 0;
  // Cutting the value back after each digit keeps 10 * *disk from overflowing however long the
  // text is: once it reaches kMaxDisks it stays there.
  for (const char digit : text)
    *disk = std::min(10 * *disk + (digit - '0'), d88::kMaxDisks);
  return true;
}

// A count in decimal digits, no sign, at most `largest`.
bool parseCount(const char* text, int largest, int* value) {
  const std::string digits(text);
  // Six digits at most keep std::stoi within an int. Leading zeros count among them, so 0000001 is
  // refused although its value is 1.
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoi(digits);
  // The value is stored before its bound is checked, so after a false *value may hold a number
  // above largest. Zero passes; callers that need at least 1 test for it themselves.
  return *value <= largest;
}

// What taking an option does: -1 to read on, else the status to exit with.
using TakeOption = int (*)(Arguments* arguments, const char* value);

int takeDisk(Arguments* arguments, const char* value) {
  if (parseDiskNumber(value, &arguments->disk)) return -1;
  return diffUsageError(std::string("not a disk number '") + value + "'");
}

int takeTrack(Arguments* arguments, const char* value) {
  // The bound is the largest number six digits can form, so parseCount refuses no track for its
  // size beyond its own limit on digits.
  if (parseCount(value, 999999, &arguments->dump.track)) return -1;
  return dumpUsageError(std::string("not a track number '") +
                        escapedForTerminal(value) + "'");
}

int takeRecord(Arguments* arguments, const char* value) {
  // Cleared first, so that the next operand is taken as an image. R is one byte in a sector's ID,
  // hence the bound of 255.
  arguments->awaitingRecord = false;
  if (parseCount(value, 255, &arguments->dump.r)) return -1;
  return dumpUsageError(std::string("not a record number 0-255 '") +
                        escapedForTerminal(value) + "'");
}

// Declared ahead because the option table names it, while its body prints that same table.
int printHelp(Arguments*, const char*);

struct Option {
  OptionName name;
  TakeOption take;
};

int usageError(const std::string& message);

// An option's place here is the number by which the argument walk and GivenOption refer to it. The
// modes refer to options by long name instead: a new option must also stand in some mode's list or
// be a mode itself, else checkModes refuses it. --help and --version need neither, as taking them
// ends the run.
constexpr Option kOptions[] = {
    {{"--json", '\0', nullptr,
      "one JSON object per image, each on a line of its own"},
     [](Arguments* arguments, const char*) {
       arguments->form = ListingForm::json;
       return -1;
     }},
    {{"--map", '\0', nullptr,
      "after each disk, a character for each of its sectors"},
     [](Arguments* arguments, const char*) {
       arguments->listing.map = true;
       return -1;
     }},
    {{"--no-digests", '\0', nullptr,
      "leave out each file's CRC-32, SHA-1 and SHA-256,\n"
      "which read every byte of it (for very large images)"},
     [](Arguments* arguments, const char*) {
       // With --dat the digests are still computed, since the check against the DATs needs them.
       arguments->listing.fileDigests = false;
       return -1;
     }},
    {{"--jobs", 'j', "N",
      "list N images at a time, each image's output\n"
      "still whole and in the order given"},
     [](Arguments* arguments, const char* value) {
       // parseCount sets only the upper bound, so -j 0 has to be turned away here.
       if (parseCount(value, kMaxWorkers, &arguments->workers) &&
           arguments->workers > 0)
         return -1;
       return usageError(std::string("-j needs a count of workers from 1 to ") +
                         std::to_string(kMaxWorkers) + ", not '" +
                         escapedForTerminal(value) + "'");
     }},
    {{"--dat", '\0', "FILE",
      "name each image's entries in the DAT FILE (a software\n"
      "list, Logiqx XML or clrmamepro text); repeatable"},
     [](Arguments* arguments, const char* value) {
       // Only noted here; the files are read once all the arguments have proved good.
       arguments->dats.push_back(value);
       return -1;
     }},
    {{"--known", '\0', "FILE",
      "name each disk whose data is a disk's of FILE (JSON\n"
      "lines of d88info --json, or a d88cut record); repeatable"},
     [](Arguments* arguments, const char* value) {
       arguments->known.push_back(value);
       return -1;
     }},
    {{"--same", '\0', nullptr,
      "group the disks of the images by their data, and\n"
      "name those a few tracks apart"},
     [](Arguments* arguments, const char*) {
       arguments->same = true;
       return -1;
     }},
    {{"--write-dat", '\0', "NAME",
      "write a Logiqx DAT named NAME of the images, one\n"
      "game each, on the standard output"},
     [](Arguments* arguments, const char* value) {
       arguments->writeDat = value;
       return -1;
     }},
    {{"--diff", '\0', nullptr, "compare two images sector by sector"},
     [](Arguments* arguments, const char*) {
       arguments->diff = true;
       return -1;
     }},
    {{"--bytes", '\0', nullptr,
      "with --diff: the rows of bytes that differ, A's above B's"},
     [](Arguments* arguments, const char*) {
       arguments->bytes = true;
       return -1;
     }},
    {{"--disk", '\0', "N",
      "the disk that --diff, --sector, --track or\n"
      "--raw-image reads"},
     takeDisk},
    {{"--sector", '\0', "TRACK R",
      "show the bytes of the sector with record number R"},
     [](Arguments* arguments, const char* value) {
       arguments->sector = true;
       // The option itself takes just TRACK as its value. In --sector 3 7 A the 3 arrives here,
       // the 7 comes as an operand and goes to takeRecord, and A is then the image. Other options
       // may stand between the 3 and the 7.
       arguments->awaitingRecord = true;
       return takeTrack(arguments, value);
     }},
    {{"--copy", '\0', "K",
      "with --sector: the Kth sector with that R (1: the first)"},
     [](Arguments* arguments, const char* value) {
       arguments->copyGiven = true;
       if (parseCount(value, 65535, &arguments->dump.copy) &&
           arguments->dump.copy > 0)
         return -1;
       return dumpUsageError(std::string("not a copy number '") +
                             escapedForTerminal(value) + "'");
     }},
    {{"--track", '\0', "TRACK", "show the bytes of every sector of the track"},
     [](Arguments* arguments, const char* value) {
       arguments->track = true;
       return takeTrack(arguments, value);
     }},
    {{"--raw", '\0', nullptr, "with --sector or --track: the data bytes alone"},
     [](Arguments* arguments, const char*) {
       arguments->dump.raw = true;
       return -1;
     }},
    {{"--raw-image", '\0', "OUT",
      "write the disk to OUT as a raw sector image"},
     [](Arguments* arguments, const char* value) {
       arguments->rawImage.out = value;
       return -1;
     }},
    {{"--fill", '\0', "HH",
      "with --raw-image: the byte that fills what is missing"},
     [](Arguments* arguments, const char* value) {
       arguments->fillGiven = true;
       if (std::strlen(value) == 2 && std::isxdigit(value[0]) &&
           std::isxdigit(value[1])) {
         // Both characters are known to be hex digits here, so strtol needs no error check and
         // gives 0 to 255: e5 is 14 * 16 + 5 = 229.
         arguments->rawImage.fill =
             static_cast<int>(std::strtol(value, nullptr, 16));
         return -1;
       }
       return rawImageUsageError(
           std::string("--fill needs two hex digits, not '") +
           escapedForTerminal(value) + "'");
     }},
    {{"--help", 'h', nullptr, "show this help and exit"}, printHelp},
    {{"--version", '\0', nullptr, "show the version and exit"},
     [](Arguments*, const char*) {
       // Returning 0 instead of -1 ends the reading of arguments at once, so whatever follows
       // --version is not looked at. The same holds for --help.
       std::printf("d88info %s\n", D88CUT_VERSION);
       return 0;
     }},
};

// The names alone, for the argument walk, the help and the search for a near name. They must keep
// the order of kOptions, because an index the walk finds here is used there.
constexpr OptionNames<Option, sizeof kOptions / sizeof *kOptions> kOptionNames(
    kOptions);

int printHelp(Arguments*, const char*) {
  // kUsage brings its own Usage: and the seven spaces before each of the others set them under it.
  std::printf("%s       %s       %s       %s       %s%s", kUsage,
              kCollectionUsage, kDiffUsage, kDumpUsage, kRawImageUsage,
              kHelpIntro);
  printOptionsHelp(stdout, kOptionNames.get(), kOptionNames.size(),
                   "end of options: every later argument is an image");
  std::fputs(kHelpEnd, stdout);
  return 0;
}

int usageError(const std::string& message) {
  printProblem(message);
  std::fprintf(stderr, "%s%s", kUsage, kTryHelp);
  return 2;
}

int refuseUnknown(const char* given) {
  // Quoted as typed, since usageError escapes the whole message.
  const std::string shown = "'" + std::string(given) + "'";
  const char* nearest =
      nearestOption(given, kOptionNames.get(), kOptionNames.size());
  if (nearest == nullptr) return usageError("unknown option " + shown);
  return usageError("unknown option " + shown + " (did you mean '" + nearest +
                    "'?)");
}

// Each way of running d88info, the options that go with it and the usage
// its refusals show; the first, the listing, is what no option asks for.
struct Mode {
  // Also how the mode is found: modeOf compares a typed option's long name with it.
  const char* option;    // null for the listing
  // Places left unfilled are null, which sameName takes for no match, so the list needs no length.
  const char* takes[7];  // the other options that go with it
  int (*usageError)(const std::string& message);
};

// The order matters. The listing must stay first, because checkModes takes kModes[0] to mean that
// no mode was asked for, and homeOf falls back to it. Where several modes take an option, homeOf
// picks the earliest: a refused --raw shows the usage of --sector and --track, a refused --json
// that of the listing.
constexpr Mode kModes[] = {
    {nullptr,
     {"--json", "--map", "--no-digests", "--jobs", "--dat", "--known"},
     usageError},
    {"--diff", {"--json", "--bytes", "--disk"}, diffUsageError},
    {"--sector", {"--json", "--raw", "--copy", "--disk"}, dumpUsageError},
    {"--track", {"--json", "--raw", "--disk"}, dumpUsageError},
    {"--raw-image", {"--fill", "--disk"}, rawImageUsageError},
    {"--same", {"--json"}, collectionUsageError},
    {"--write-dat", {}, collectionUsageError},
};

// Only other may be null, as the listing's option and the unfilled places of takes are; name goes
// to strcmp as it is.
bool sameName(const char* name, const char* other) {
  return other != nullptr && std::strcmp(name, other) == 0;
}

// The mode an option asks for; null for an option that asks for none.
const Mode* modeOf(const char* option) {
  for (const Mode& mode : kModes)
    if (sameName(option, mode.option)) return &mode;
  return nullptr;
}

bool takes(const Mode& mode, const char* option) {
  return std::any_of(
      std::begin(mode.takes), std::end(mode.takes),
      [option](const char* taken) { return sameName(option, taken); });
}

// The first mode an option goes with, whose usage its refusals show.
const Mode& homeOf(const char* option) {
  for (const Mode& mode : kModes)
    if (takes(mode, option) || sameName(option, mode.option)) return mode;
  return kModes[0];
}

// The modes an option goes with: "--sector or --track".
std::string modesTaking(const char* option) {
  std::vector<std::string> names;
  // The listing has no option to name, so it is passed over even where it takes the option.
  for (const Mode& mode : kModes)
    if (mode.option != nullptr && takes(mode, option))
      names.emplace_back(mode.option);
  std::string text;
  // For --disk the names are --diff, --sector, --track and --raw-image: the second and third get a
  // comma before them and the last gets the word, giving "--diff, --sector, --track or
  // --raw-image".
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 < names.size() ? ", " : " or ") + names[i];
  return text;
}

// The mode is the first one typed; any other mode, or an option that does
// not go with it, is refused. -1 when all go together.
int checkModes(const Arguments& arguments) {
  const Mode* mode = &kModes[0];
  // The mode is settled in a pass of its own, since an option may be typed before the mode it
  // belongs to: --bytes --diff A B is as good as --diff --bytes A B.
  for (const GivenOption& option : arguments.given) {
    const Mode* asked = modeOf(kOptions[option.row].name.longName);
    // Still pointing at the listing means no mode has been met yet, so later ones cannot replace
    // the first. With --diff --track 3 the mode is --diff, and the next loop refuses --track.
    if (asked != nullptr && mode == &kModes[0]) mode = asked;
  }
  for (const GivenOption& option : arguments.given) {
    const char* name = kOptions[option.row].name.longName;
    // A mode's own option passes too, so typing it twice is no error.
    if (modeOf(name) == mode || takes(*mode, name)) continue;
    if (mode->option != nullptr)
      return mode->usageError(option.shown + " does not go with " +
                              mode->option);
    // No mode was asked for and the listing does not take this option, so the message names the
    // modes that do: --bytes alone gives "--bytes goes with --diff", with the usage of --diff.
    return homeOf(name).usageError(option.shown + " goes with " +
                                   modesTaking(name));
  }
  return -1;
}

// What --sector and --track ask of the other arguments.
int checkDumpArguments(const Arguments& arguments) {
  // True only when no operand followed --sector TRACK. Had there been one, even a path, takeRecord
  // would have taken it as R or refused it.
  if (arguments.awaitingRecord)
    return dumpUsageError("--sector needs a track and a record number");
  if (arguments.dump.raw && arguments.form == ListingForm::json)
    return dumpUsageError("--raw does not go with --json");
  if (arguments.images.size() != 1)
    return dumpUsageError(
        std::string(arguments.sector ? "--sector" : "--track") +
        " reads one image");
  // Asked last, when the arguments are otherwise good; the fault then lies in where the output
  // goes, so no usage is shown.
  if (arguments.dump.raw && isTerminal(stdout)) {
    std::fputs("d88info: --raw writes bytes; send them to a file or a pipe\n",
               stderr);
    return 2;
  }
  return -1;
}

// What --diff asks of the other arguments.
int checkDiffArguments(const Arguments& arguments) {
  if (arguments.images.size() != 2)
    return diffUsageError("--diff compares two images");
  if (arguments.bytes && arguments.form == ListingForm::json)
    return diffUsageError("--bytes does not go with --json");
  return -1;
}

// What the mode asks of the images and of the options it takes; with no
// image and no mode, the usage (and the hint when anything was typed).
int checkModeArguments(const Arguments& arguments, bool anyArgument) {
  // checkModes must have run before: it leaves at most one mode, so the order of the tests here
  // and below decides nothing.
  const char* collection = arguments.same       ? "--same"
                           : arguments.writeDat ? "--write-dat"
                                                : nullptr;
  if (collection != nullptr)
    return arguments.images.empty()
               ? collectionUsageError(std::string(collection) + " needs images")
               : -1;
  if (arguments.rawImage.out != nullptr)
    return arguments.images.size() == 1
               ? -1
               : rawImageUsageError("--raw-image reads one image");
  if (arguments.sector || arguments.track) return checkDumpArguments(arguments);
  if (arguments.diff) return checkDiffArguments(arguments);
  if (!arguments.images.empty()) return -1;
  // Reached only by a plain listing without images. A bare d88info gets the usage line alone.
  std::fputs(kUsage, stderr);
  if (anyArgument) std::fputs(kTryHelp, stderr);
  return 2;
}

// The option as typed: "-j" for its letter, else its long name.
std::string shownOption(const Argument& argument) {
  // A long option is shown by its full name from the table. For a letter the first two characters
  // are enough, which drops a value written against it: -j4 is shown as -j.
  return argument.given[1] == '-'
             ? std::string(kOptions[argument.option].name.longName)
             : std::string(argument.given, 2);
}

// -1 to read on; otherwise the status to exit with.
int takeArgument(const Argument& argument, Arguments* arguments) {
  switch (argument.kind) {
    case ArgumentKind::operand:
      // Operands are images except for the one right after --sector TRACK, so this test has to
      // come before the push.
      if (arguments->awaitingRecord)
        return takeRecord(arguments, argument.text);
      arguments->images.push_back(argument.text);
      return -1;
    case ArgumentKind::option:
      // Noted in the order typed, which checkModes needs to find the first mode and the first
      // option that does not fit it.
      arguments->given.push_back({argument.option, shownOption(argument)});
      return kOptions[argument.option].take(arguments, argument.text);
    case ArgumentKind::missingValue:
      // The mode is not known while arguments are still being read, so the usage shown is that of
      // the first mode the option goes with.
      return homeOf(kOptions[argument.option].name.longName)
          .usageError(shownOption(argument) + " needs a value");
    case ArgumentKind::unknown:
      break;
  }
  return refuseUnknown(argument.text);
}

// -1 when the arguments are good; otherwise the status to exit with.
int parseArguments(int argc, char** argv, Arguments* arguments) {
  ArgumentWalk walk(argc, argv, kOptionNames.get(), kOptionNames.size());
  Argument argument;
  while (walk.next(&argument)) {
    const int status = takeArgument(argument, arguments);
    if (status >= 0) return status;
  }
  // The modes come first, since the checks that follow take it for granted that the options belong
  // to one mode.
  const int status = checkModes(*arguments);
  return status >= 0 ? status : checkModeArguments(*arguments, argc > 1);
}

// Whatever was asked, output that did not reach the standard output is a
// failure.
int finish(int status, int failure = 1) {
  // The flush brings out an error in what was still buffered; ferror catches a write that failed
  // earlier, which a flush with nothing left to write would not report.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "d88info: cannot write standard output: %s\n",
               std::strerror(errno));
  return failure;
}

int runDiff(const Arguments& arguments) {
  std::string problem;
  const DiffStatus status = diffImages(
      arguments.images[0], arguments.images[1], std::max(arguments.disk, 0),
      arguments.form, stdout, &problem, arguments.bytes);
  if (status == kCannotCompare) {
    // The standard output is flushed first so that, where both streams go to one place, the
    // message follows the lines already written.
    std::fflush(stdout);
    printProblem(problem);
  }
  // With --diff a status of 1 means that the sectors differ, so lost output has to be reported as
  // kCannotCompare instead of the usual 1.
  return finish(status, kCannotCompare);
}

// Every DAT is read before any image is listed. False, each refusal told,
// when one cannot be.
bool loadDats(const Arguments& arguments, Dats* dats) {
  // Sized once and then filled in place, so each DAT keeps the position it had on the command
  // line. The first one that cannot be loaded ends the reading.
  dats->resize(arguments.dats.size());
  for (std::size_t i = 0; i < dats->size(); ++i) {
    std::string problem;
    if (loadDat(arguments.dats[i], &(*dats)[i], &problem)) continue;
    writeText(stderr, ("d88info: " + problem + "\n").c_str());
    return false;
  }
  return true;
}

int runDump(Arguments& arguments) {
  SectorChoice& choice = arguments.dump;
  choice.disk = std::max(arguments.disk, 0);
  std::string problem;
  const DumpStatus status = dumpSectors(arguments.images[0], choice,
                                        arguments.form, stdout, &problem);
  if (status != kDumped) {
    std::fflush(stdout);
    printProblem(problem);
  }
  return finish(status);
}

int runRawImage(Arguments& arguments) {
  RawImageRequest& request = arguments.rawImage;
  request.disk = std::max(arguments.disk, 0);
  std::string problem;
  const int status =
      writeRawImage(arguments.images[0], request, stderr, &problem);
  // The message is judged by itself and not by the status, since a status of 1 may only mean that
  // sectors were filled, which writeRawImage is given stderr to tell.
  if (!problem.empty()) printProblem(problem);
  return finish(status);
}

}  // namespace

int programMain(int argc, char** argv) {
  Arguments arguments;
  const int early = parseArguments(argc, argv, &arguments);
  // Goes through finish because --help and --version have written to the standard output, and a
  // failure there must change their status.
  if (early >= 0) return finish(early);
  if (arguments.diff) return runDiff(arguments);
  if (arguments.sector || arguments.track) return runDump(arguments);
  if (arguments.rawImage.out != nullptr) return runRawImage(arguments);
  if (arguments.writeDat != nullptr)
    return finish(writeDat(arguments.writeDat, arguments.images, stdout));
  if (arguments.same)
    return finish(listSameData(arguments.images, arguments.form, stdout));
  // This and known below are what the listing options point to, so both must live until
  // listInOrder returns.
  Dats dats;
  if (!loadDats(arguments, &dats)) return 2;
  KnownDisks known;
  for (const char* path : arguments.known) {
    std::string problem;
    // Each file adds its disks to the same list. All are read before the listing starts, since
    // matches hold pointers into the list that its growth would break.
    if (loadKnownDisks(path, &known, &problem)) continue;
    printProblem(problem);
    return 2;
  }
  // Left null without --known, which tells the listing to leave the comparison out altogether; an
  // empty list would instead have each disk reported as matching none.
  if (!arguments.known.empty()) arguments.listing.known = &known;
  if (!dats.empty()) {
    // Set together with check: the listing calls check whenever dats is set and the digests could
    // be made, without testing it for null.
    arguments.listing.dats = &dats;
    arguments.listing.check = checkImage;
  }
  return finish(listInOrder(arguments.images, arguments.form, arguments.listing,
                            arguments.workers));
}
