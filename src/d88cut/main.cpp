// d88cut: cuts the fixed files DRIVER, MUS00, MUS01, 1A00 and GAME out of a
// disk of a D88 floppy-disk image (the first, unless told) into the current
// directory or the one given.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "d88cut/manifest.h"
#include "d88cut/messages.h"
#include "d88cut/run.h"
#include "d88cut/verify.h"
#include "system/command_line.h"
#include "system/image_input.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// The tool's readers: the image, or the dumps of a salvage, each made only
// when the command line names it, and closed when the run ends. A reader and
// its window are large: the program carries room for one, and a salvage's
// further dumps get theirs from the heap.
class Readers {
 public:
  Readers() = default;
  ~Readers() {
    for (int i = 0; i < count; ++i) {
      static_cast<D88Image*>(slots[i])->~D88Image();
      if (i > 0) std::free(slots[i]);
    }
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  // Null when memory ran out.
  D88Image* add() {
    static_assert(alignof(D88Image) <= alignof(std::max_align_t));
    void* slot = count == 0 ? first : std::malloc(sizeof(D88Image));
    if (slot == nullptr) return nullptr;
    slots[count++] = slot;
    return new (slot) D88Image();
  }

 private:
  alignas(D88Image) static unsigned char first[sizeof(D88Image)];
  void* slots[kMaxDumps] = {};
  int count = 0;
};

alignas(D88Image) unsigned char Readers::first[sizeof(D88Image)];

// A run's record, made only when one is asked for.
class Record {
 public:
  explicit Record(bool asked)
      : made(asked
                 ? static_cast<PlanRecord*>(std::calloc(1, sizeof(PlanRecord)))
                 : nullptr) {}
  ~Record() { std::free(made); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  PlanRecord* get() const { return made; }

 private:
  PlanRecord* made;
};

// "ファイルをオープンできません.\n" in Shift_JIS, written as it stands where
// it may be read as such; a terminal that shows UTF-8 gets its UTF-8.
constexpr char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
constexpr char kOpenFailureText[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA"
    "\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE"
    "\xE3\x81\x9B\xE3\x82\x93.\n";

void printOpenFailure(const char* path, int error) {
  if (isUtf8Terminal(stderr))
    writeText(stderr, kOpenFailureText);
  else
    std::fwrite(kOpenFailureMessage, 1, sizeof kOpenFailureMessage - 1, stderr);
  printError("cannot open %s: %s\n", path, std::strerror(error));
}

// Opens the image, or says why not; a stream read whole takes its length
// from what the run's streams may hold together.
bool openNamedImage(D88Image& image, const char* path, InputIdentity* identity,
                    StreamBudget* streams) {
  int error;
  *identity = {false, false, {}};
  switch (openImage(&image, path, &error, identity, streams)) {
    case ImageOpening::cannotOpen:
      printOpenFailure(path, error);
      return false;
    case ImageOpening::cannotRead:
      printError("cannot read %s: %s\n", path, std::strerror(error));
      return false;
    case ImageOpening::tooLarge:
      printError("cannot read %s: larger than 256 MiB\n", path);
      return false;
    case ImageOpening::opened:
      if (identity->known || !identity->regularFile) return true;
      // An output's name could lead to it, and nothing could tell.
      printError("cannot read %s: its identity cannot be known\n", path);
      return false;
  }
  return false;
}

// A caller of execve can pass no name at all, or an empty one.
const char* programName(int argc, char** argv) {
  const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0';
  return named ? argv[0] : "d88cut";
}

// The name as every line shows it, its controls escaped; it lives as long as
// the program.
const char* shownName(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t size = escapeForTerminal(name, length, nullptr, 0) + 1;
  if (size == length + 1) return name;  // nothing in it to escape
  static char* shown = nullptr;
  char* grown = static_cast<char*>(std::realloc(shown, size));
  if (grown == nullptr) return "d88cut";
  shown = grown;
  escapeForTerminal(name, length, shown, size);
  return shown;
}

enum class Parse { run, help, version, usage };

// What the command line asks for.
struct Arguments {
  char** operands = nullptr;  // the arguments that are no options, in order
  int operandCount = 0;
  int imageCount = 0;  // the first operands: the image, or every dump
  const char* outputDirectory = nullptr;
  const char* manifest = nullptr;
  const char* expect = nullptr;
  const char* verify = nullptr;
  int disk = -1;
  bool dryRun = false;
  bool strict = false;
  bool salvage = false;
  bool explain = false;  // of a salvage: the copies that disagree, shown
  // The dumps to trust where copies differ, as named, most trusted first,
  // and their places among the dumps.
  const char* preferredNames[kMaxDumps] = {};
  int preferred[kMaxDumps] = {};
  int preferredCount = 0;
};

// A disk number: decimal digits, no sign, no more than an int holds.
bool parseDiskNumber(const char* text, int* disk) {
  if (*text == '\0') return false;
  long long value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    value = 10 * value + (*digit - '0');
    if (value > d88::kMaxDisks) value = d88::kMaxDisks;
  }
  *disk = static_cast<int>(value);
  return true;
}

Parse takePreferred(Arguments* arguments, const char* value) {
  if (arguments->preferredCount < kMaxDumps) {
    arguments->preferredNames[arguments->preferredCount++] = value;
    return Parse::run;
  }
  printError("d88cut: --prefer names at most %d dumps\n", kMaxDumps);
  return Parse::usage;
}

Parse takeDisk(Arguments* arguments, const char* value) {
  if (parseDiskNumber(value, &arguments->disk)) return Parse::run;
  printError("d88cut: --disk needs a disk number, not '%s'\n", value);
  return Parse::usage;
}

// One option: its names and help, and what taking it does (its value is
// null when it takes none).
struct Option {
  OptionName name;
  Parse (*take)(Arguments* arguments, const char* value);
};

constexpr Option kOptions[] = {
    {{"--disk", 'd', "N", "cut from disk N of the image (0 is the first)"},
     takeDisk},
    {{"--output", 'o', "DIR", "write the files into DIR, made if need be"},
     [](Arguments* arguments, const char* value) {
       arguments->outputDirectory = value;
       return Parse::run;
     }},
    {{"--dry-run", 'n', nullptr, "read and tell everything, write nothing"},
     [](Arguments* arguments, const char*) {
       arguments->dryRun = true;
       return Parse::run;
     }},
    {{"--strict", '\0', nullptr,
      "end with status 1 also when a flagged sector went\n"
      "into a file, or a file is one byte value throughout"},
     [](Arguments* arguments, const char*) {
       arguments->strict = true;
       return Parse::run;
     }},
    {{"--salvage", 's', nullptr,
      "every argument is a dump of one disk: each\n"
      "sector is taken where the dumps' good copies\n"
      "agree"},
     [](Arguments* arguments, const char*) {
       arguments->salvage = true;
       return Parse::run;
     }},
    {{"--prefer", '\0', "DUMP",
      "where the dumps' good copies differ, take\n"
      "DUMP's; given again, the next most trusted"},
     takePreferred},
    {{"--explain", '\0', nullptr,
      "of a salvage: where the dumps disagree, show\n"
      "the rows of their copies' bytes that differ"},
     [](Arguments* arguments, const char*) {
       arguments->explain = true;
       return Parse::run;
     }},
    {{"--manifest", '\0', "FILE",
      "after the run, record in FILE where every byte\n"
      "of every file came from"},
     [](Arguments* arguments, const char* value) {
       arguments->manifest = value;
       return Parse::run;
     }},
    {{"--expect", '\0', "FILE",
      "hold each file to the entries of its name in\n"
      "FILE, a DAT or an earlier run's record"},
     [](Arguments* arguments, const char* value) {
       arguments->expect = value;
       return Parse::run;
     }},
    {{"--verify", '\0', "FILE",
      "check the images and files against the record\n"
      "in FILE, writing nothing"},
     [](Arguments* arguments, const char* value) {
       arguments->verify = value;
       return Parse::run;
     }},
    {{"--help", 'h', nullptr, "show this help and end"},
     [](Arguments*, const char*) { return Parse::help; }},
    {{"--version", '\0', nullptr, "show the version and end"},
     [](Arguments*, const char*) { return Parse::version; }},
};

constexpr OptionNames<Option, sizeof kOptions / sizeof *kOptions> kOptionNames(
    kOptions);

// The usage line, with a pointer to the help after a mistake.
int printUsage(const char* program, bool mistaken) {
  printError("Usage: %s [d88file]\n", program);
  if (mistaken) printError("Try '%s --help' for more.\n", program);
  return 1;
}

int printHelp(const char* program) {
  std::printf(
      "Usage: %s [OPTION]... IMAGE\n"
      "       %s [OPTION]... --salvage DUMP DUMP...\n"
      "       %s [--output DIR] --verify FILE\n"
      "Cuts DRIVER, MUS00, MUS01, 1A00 and GAME out of the first disk of a "
      "D88\n"
      "floppy-disk image into the current directory. IMAGE - is the "
      "standard input.\n"
      "\n",
      program, program, program);
  printOptionsHelp(stdout, kOptionNames.get(), kOptionNames.size(),
                   "end the options: what follows is the image");
  std::printf(
      "\n"
      "Options may come before or after the image. Files of other formats\n"
      "(zip, gzip, bzip2, xz, zstd, 7z, RAR and LHA archives, MAME floppy,\n"
      "HFE, ImageDisk and CPC disk images) are named and not cut. Arguments\n"
      "after the image that are no options are ignored, each named. A run\n"
      "that did not cut every file whole and clean ends with a line that\n"
      "says so.\n");
  return finishStandardOutput() ? 0 : 1;
}

int printVersion() {
  std::printf("d88cut %s\n", D88CUT_VERSION);
  return finishStandardOutput() ? 0 : 1;
}

Parse refuseUnknown(const char* given) {
  const char* nearest =
      nearestOption(given, kOptionNames.get(), kOptionNames.size());
  if (nearest != nullptr)
    printError("d88cut: unknown option '%s' (did you mean '%s'?)\n", given,
               nearest);
  else
    printError("d88cut: unknown option '%s'\n", given);
  return Parse::usage;
}

// Operands are gathered at the front of argv, in order, as they come: each
// goes to a place the walk has already passed.
Parse takeArgument(const Argument& argument, char** argv,
                   Arguments* arguments) {
  switch (argument.kind) {
    case ArgumentKind::operand:
      argv[1 + arguments->operandCount++] = const_cast<char*>(argument.text);
      return Parse::run;
    case ArgumentKind::option:
      return kOptions[argument.option].take(arguments, argument.text);
    case ArgumentKind::missingValue:
      printError("d88cut: %s needs a value\n",
                 kOptions[argument.option].name.longName);
      return Parse::usage;
    case ArgumentKind::unknown:
      break;
  }
  return refuseUnknown(argument.text);
}

// Whether the two names lead to one file, by the same name or any link.
bool sameFile(const char* first, const char* second) {
  if (std::strcmp(first, second) == 0) return true;
  FileIdentity one;
  FileIdentity other;
  return std::strcmp(first, "-") != 0 && std::strcmp(second, "-") != 0 &&
         identifyFile(first, &one) && identifyFile(second, &other) &&
         one == other;
}

// Finds the place among the dumps of each one preferred.
Parse takePreferredDumps(Arguments* arguments) {
  for (int i = 0; i < arguments->preferredCount; ++i) {
    const char* name = arguments->preferredNames[i];
    int dump = 0;
    while (dump < arguments->imageCount &&
           !sameFile(name, arguments->operands[dump]))
      ++dump;
    if (dump == arguments->imageCount) {
      printError("d88cut: --prefer %s: not one of the dumps\n", name);
      return Parse::usage;
    }
    arguments->preferred[i] = dump;
  }
  return Parse::run;
}

// Which operands are images: none when verifying, every one when
// salvaging, else the first.
Parse takeImages(Arguments* arguments) {
  const int count = arguments->operandCount;
  if (arguments->verify != nullptr) return Parse::run;
  if ((arguments->preferredCount > 0 || arguments->explain) &&
      !arguments->salvage) {
    printError("d88cut: %s needs --salvage\n",
               arguments->explain ? "--explain" : "--prefer");
    return Parse::usage;
  }
  if (!arguments->salvage) {
    arguments->imageCount = count > 0 ? 1 : 0;
    return count > 0 ? Parse::run : Parse::usage;
  }
  arguments->imageCount = count;
  if (count < 2) {
    printError("d88cut: --salvage needs two dumps or more\n");
    return Parse::usage;
  }
  if (count <= kMaxDumps) return takePreferredDumps(arguments);
  printError("d88cut: --salvage takes at most %d dumps\n", kMaxDumps);
  return Parse::usage;
}

// Every argument is read, in order, before anything else is done; the first
// that ends the run (help, version, a mistake) decides.
Parse parseArguments(int argc, char** argv, Arguments* arguments) {
  ArgumentWalk walk(argc, argv, kOptionNames.get(), kOptionNames.size());
  arguments->operands = argv + 1;
  Argument argument;
  while (walk.next(&argument)) {
    const Parse parsed = takeArgument(argument, argv, arguments);
    if (parsed != Parse::run) return parsed;
  }
  return takeImages(arguments);
}

// A dump named again, by its name or a link to it, is refused before any is
// opened. True when there is none.
bool checkDumpsApart(const Arguments& arguments) {
  for (int i = 1; i < arguments.imageCount; ++i)
    for (int earlier = 0; earlier < i; ++earlier)
      if (sameFile(arguments.operands[earlier], arguments.operands[i])) {
        printError("d88cut: %s is given twice\n", arguments.operands[i]);
        return false;
      }
  return true;
}

// Opens every image, each said of when it cannot be; the files of those the
// system can identify go to identities, and the streams among them are held
// within one bound together. False when any failed, or when a dump is a file
// another one already is by a road no name shows (the standard input).
bool openImages(const Arguments& arguments, Readers* readers, D88Image** opened,
                FileIdentity* identities, int* identityCount) {
  bool all = true;
  *identityCount = 0;
  // The dumps that arrive as streams share one bound.
  StreamBudget streams;
  for (int i = 0; i < arguments.imageCount; ++i) {
    InputIdentity identity;
    opened[i] = readers->add();
    if (opened[i] == nullptr) {
      printError("cannot read %s: %s\n", arguments.operands[i],
                 std::strerror(ENOMEM));
      return false;
    }
    all = openNamedImage(*opened[i], arguments.operands[i], &identity,
                         &streams) &&
          all;
    if (!identity.known) continue;
    if (std::find(identities, identities + *identityCount, identity.file) !=
        identities + *identityCount) {
      printError("d88cut: %s is given twice\n", arguments.operands[i]);
      return false;
    }
    identities[(*identityCount)++] = identity.file;
  }
  return all;
}

// Whether the run can write into the output directory, asked before the
// images are opened: one that is not there yet is made when the run enters
// it.
int examineOutputDirectory(const char* directory, bool* missing) {
  const int state = examineDirectory(directory);
  *missing = state == ENOENT;
  return *missing ? examineNewDirectory(directory) : state;
}

// Makes the output directory where it is missing, with its missing parents,
// and enters it; a dry run makes nothing, and stays where it is when there
// is nothing to enter.
int enterOutputDirectory(const char* directory, bool missing, bool dryRun) {
  if (missing && dryRun) return 0;
  const int error = missing ? makeDirectory(directory) : 0;
  return error != 0 ? error : enterDirectory(directory);
}

bool refuseDirectory(const char* directory, int error) {
  if (error == 0) return false;
  printError("cannot write into %s: %s\n", directory, std::strerror(error));
  return true;
}

// Reads what --expect names, and which file it is, so that no output
// replaces it: one whose identity cannot be known is refused, as an image's.
bool loadExpectations(const char* path, Expectations* expectations,
                      FileIdentity* file) {
  char why[256];
  if (!expectations->load(path, why, sizeof why)) {
    printError("cannot read %s: %s\n", path, why);
    return false;
  }
  if (identifyFile(path, file)) return true;
  printError("cannot read %s: its identity cannot be known\n", path);
  return false;
}

// Every message names the outputs as the user would in DIR.
int cut(const Arguments& arguments) {
  const char* directory = arguments.outputDirectory;
  bool missing = false;
  if (directory != nullptr &&
      refuseDirectory(directory, examineOutputDirectory(directory, &missing)))
    return 1;
  // The manifest is named from where the run starts.
  static char manifestPath[4096];
  const int unnamed =
      arguments.manifest == nullptr
          ? 0
          : absolutePath(arguments.manifest, manifestPath, sizeof manifestPath);
  if (unnamed != 0) {
    printError("cannot write %s: %s\n", arguments.manifest,
               writeErrorText(unnamed));
    return 1;
  }
  // Read from where the run starts, as the images are.
  Expectations expectations;
  FileIdentity expectFile;
  if (arguments.expect != nullptr &&
      !loadExpectations(arguments.expect, &expectations, &expectFile))
    return 1;
  D88Image* opened[kMaxDumps];
  FileIdentity identities[kMaxDumps];
  int identityCount;
  Readers readers;
  if (!checkDumpsApart(arguments) ||
      !openImages(arguments, &readers, opened, identities, &identityCount))
    return 1;
  if (directory != nullptr &&
      refuseDirectory(directory, enterOutputDirectory(directory, missing,
                                                      arguments.dryRun)))
    return 1;
  // Each file's digests, which --expect holds to its entries, are kept in
  // a record.
  const Record record(arguments.manifest != nullptr ||
                      arguments.expect != nullptr);
  if (arguments.manifest != nullptr && record.get() == nullptr) {
    printError("cannot write %s: %s\n", arguments.manifest,
               std::strerror(ENOMEM));
    return 1;
  }
  // The program's one run: its state all zero at start.
  static PlanRun run;
  run.record = record.get();
  const CutRequest request{
      opened,
      arguments.operands,
      arguments.imageCount,
      identities,
      identityCount,
      arguments.disk,
      arguments.dryRun,
      arguments.strict,
      arguments.dryRun && missing,
      arguments.preferred,
      arguments.preferredCount,
      arguments.explain,
      arguments.expect != nullptr ? &expectations : nullptr,
      arguments.expect,
      arguments.expect != nullptr ? &expectFile : nullptr};
  const int status = cutOpenImages(request, &run);
  if (arguments.manifest == nullptr || !run.outcome.ran) return status;
  const int unwritten = writeManifest(manifestPath, directory, request, &run);
  if (unwritten == 0) return status;
  printError("cannot write %s: %s\n", arguments.manifest,
             writeErrorText(unwritten));
  return 1;
}

// A verify reads the record and the files, and writes nothing: options of a
// cut are named as ignored.
int verify(const Arguments& arguments) {
  const struct {
    bool given;
    const char* name;
  } unused[] = {{arguments.disk >= 0, "--disk"},
                {arguments.dryRun, "--dry-run"},
                {arguments.salvage, "--salvage"},
                {arguments.explain, "--explain"},
                {arguments.manifest != nullptr, "--manifest"},
                {arguments.expect != nullptr, "--expect"}};
  for (const auto& option : unused)
    if (option.given) printError("ignored ... %s\n", option.name);
  return verifyManifest(arguments.verify, arguments.outputDirectory);
}

}  // namespace

int programMain(int argc, char** argv) {
  const char* program = shownName(programName(argc, argv));
  if (argc < 2) return printUsage(program, false);
  Arguments arguments;
  switch (parseArguments(argc, argv, &arguments)) {
    case Parse::help:
      return printHelp(program);
    case Parse::version:
      return printVersion();
    case Parse::usage:
      return printUsage(program, true);
    case Parse::run:
      break;
  }
  for (int i = arguments.imageCount; i < arguments.operandCount; ++i)
    printError("ignored ... %s\n", arguments.operands[i]);
  return arguments.verify != nullptr ? verify(arguments) : cut(arguments);
}
