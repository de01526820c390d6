// d88cut: cuts the fixed files DRIVER, MUS00, MUS01, 1A00 and GAME out of a
// disk of a D88 floppy-disk image (the first, unless told) into the current
// directory or the one given.
#include <cstdio>
#include <cstring>
#include <new>

#include "d88cut/manifest.h"
#include "d88cut/messages.h"
#include "d88cut/run.h"
#include "d88cut/verify.h"
#include "system/image_input.h"
#include "system/system.h"

namespace {

// The tool's readers: the image, or the dumps of a salvage, each made only
// when the command line names it (a reader and its window are large), and
// closed when the run ends.
class Readers {
 public:
  Readers() = default;
  ~Readers() {
    for (int i = 0; i < count; ++i) reader(i)->~D88Image();
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  D88Image* add() { return new (storage[count++]) D88Image(); }

 private:
  D88Image* reader(int i) {
    return std::launder(reinterpret_cast<D88Image*>(storage[i]));
  }

  alignas(D88Image) static unsigned char storage[kMaxDumps][sizeof(D88Image)];
  int count = 0;
};

alignas(D88Image) unsigned char Readers::storage[kMaxDumps][sizeof(D88Image)];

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

// Opens the image, or says why not.
bool openNamedImage(D88Image& image, const char* path,
                    InputIdentity* identity) {
  int error;
  *identity = {false, {}};
  switch (openImage(&image, path, &error, identity)) {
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
      return true;
  }
  return false;
}

// A caller of execve can pass no name at all, or an empty one.
const char* programName(int argc, char** argv) {
  const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0';
  return named ? argv[0] : "d88cut";
}

int printUsage(const char* program) {
  printError("Usage: %s [d88file]\n", program);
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
      "\n"
      "  -d, --disk N         cut from disk N of the image (0 is the first)\n"
      "  -o, --output DIR     write the files into DIR\n"
      "  -n, --dry-run        read and tell everything, write nothing\n"
      "  -s, --salvage        every argument is a dump of one disk: each\n"
      "                       sector is taken where the dumps' good copies\n"
      "                       agree\n"
      "      --manifest FILE  after the run, record in FILE where every byte\n"
      "                       of every file came from\n"
      "      --verify FILE    check the images and files against the record\n"
      "                       in FILE, writing nothing\n"
      "  -h, --help           show this help and end\n"
      "      --version        show the version and end\n"
      "      --               end the options: what follows is the image\n"
      "\n"
      "Files of other formats (zip, gzip, bzip2, xz, zstd, 7z, RAR and LHA\n"
      "archives, MAME floppy, HFE, ImageDisk and CPC disk images) are named\n"
      "and not cut. Arguments after the image are ignored, each named.\n",
      program, program, program);
  return finishStandardOutput() ? 0 : 1;
}

int printVersion() {
  std::printf("d88cut %s\n", D88CUT_VERSION);
  return finishStandardOutput() ? 0 : 1;
}

// What the command line asks for.
struct Arguments {
  char** images = nullptr;  // the image, or with salvage every dump
  int imageCount = 0;
  const char* outputDirectory = nullptr;
  const char* manifest = nullptr;
  const char* verify = nullptr;
  int disk = -1;
  bool dryRun = false;
  bool salvage = false;
  int firstIgnored = 0;  // the index of the first argument after the image
};

enum class Parse { run, verify, help, version, usage };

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

// The value of an option that takes one, as "--disk N", "--disk=N" or
// "-d N"; null, with the reason told, when it has none.
const char* optionValue(int argc, char** argv, int* at, const char* option) {
  const char* arg = argv[*at];
  const char* equals = std::strchr(arg, '=');
  if (arg[1] == '-' && equals != nullptr) return equals + 1;
  if (*at + 1 >= argc) {
    printError("d88cut: %s needs a value\n", option);
    return nullptr;
  }
  return argv[++*at];
}

// Whether arg is the option, given by its long name ("--disk", or
// "--disk=..." when it takes a value) or its letter.
bool isOption(const char* arg, const char* longName, char letter,
              bool takesValue) {
  if (arg[1] != '-') return letter != '\0' && arg[1] == letter && arg[2] == 0;
  const std::size_t length = std::strlen(longName);
  return std::strncmp(arg, longName, length) == 0 &&
         (arg[length] == '\0' || (takesValue && arg[length] == '='));
}

Parse parseOption(int argc, char** argv, int* at, Arguments* arguments) {
  const char* arg = argv[*at];
  if (isOption(arg, "--help", 'h', false)) return Parse::help;
  if (isOption(arg, "--version", '\0', false)) return Parse::version;
  if (isOption(arg, "--dry-run", 'n', false)) {
    arguments->dryRun = true;
    return Parse::run;
  }
  if (isOption(arg, "--salvage", 's', false)) {
    arguments->salvage = true;
    return Parse::run;
  }
  if (isOption(arg, "--manifest", '\0', true)) {
    arguments->manifest = optionValue(argc, argv, at, "--manifest");
    return arguments->manifest != nullptr ? Parse::run : Parse::usage;
  }
  if (isOption(arg, "--verify", '\0', true)) {
    arguments->verify = optionValue(argc, argv, at, "--verify");
    return arguments->verify != nullptr ? Parse::verify : Parse::usage;
  }
  if (isOption(arg, "--output", 'o', true)) {
    arguments->outputDirectory = optionValue(argc, argv, at, "--output");
    return arguments->outputDirectory != nullptr ? Parse::run : Parse::usage;
  }
  if (isOption(arg, "--disk", 'd', true)) {
    const char* value = optionValue(argc, argv, at, "--disk");
    if (value == nullptr) return Parse::usage;
    if (parseDiskNumber(value, &arguments->disk)) return Parse::run;
    printError("d88cut: --disk needs a disk number, not '%s'\n", value);
    return Parse::usage;
  }
  printError("d88cut: unknown option '%s'\n", arg);
  return Parse::usage;
}

// Options come before the image; "--" ends them, and "-" alone is the
// standard input.
Parse parseArguments(int argc, char** argv, Arguments* arguments) {
  int at = 1;
  for (; at < argc && argv[at][0] == '-' && argv[at][1] != '\0'; ++at) {
    if (std::strcmp(argv[at], "--") == 0) {
      ++at;
      break;
    }
    const Parse parsed = parseOption(argc, argv, &at, arguments);
    if (parsed != Parse::run && parsed != Parse::verify) return parsed;
  }
  arguments->firstIgnored = at;
  if (arguments->verify != nullptr) return Parse::verify;
  arguments->images = argv + at;
  arguments->imageCount = arguments->salvage ? argc - at : 1;
  arguments->firstIgnored = arguments->salvage ? argc : at + 1;
  if (at >= argc) return Parse::usage;
  if (!arguments->salvage) return Parse::run;
  if (arguments->imageCount < 2) {
    printError("d88cut: --salvage needs two dumps or more\n");
    return Parse::usage;
  }
  if (arguments->imageCount <= kMaxDumps) return Parse::run;
  printError("d88cut: --salvage takes at most %d dumps\n", kMaxDumps);
  return Parse::usage;
}

// Opens every image, each said of when it cannot be; the files of those the
// system can identify go to identities. False when any failed.
bool openImages(const Arguments& arguments, Readers* readers, D88Image** opened,
                FileIdentity* identities, int* identityCount) {
  bool all = true;
  *identityCount = 0;
  for (int i = 0; i < arguments.imageCount; ++i) {
    InputIdentity identity;
    opened[i] = readers->add();
    all = openNamedImage(*opened[i], arguments.images[i], &identity) && all;
    if (identity.known) identities[(*identityCount)++] = identity.file;
  }
  return all;
}

// Every message names the outputs as the user would in DIR.
int cut(const Arguments& arguments) {
  const char* directory = arguments.outputDirectory;
  const int unusable = directory != nullptr ? examineDirectory(directory) : 0;
  if (unusable != 0) {
    printError("cannot write into %s: %s\n", directory,
               std::strerror(unusable));
    return 1;
  }
  // The manifest is named from where the run starts.
  static char manifestPath[4096];
  const int unnamed =
      arguments.manifest == nullptr
          ? 0
          : absolutePath(arguments.manifest, manifestPath, sizeof manifestPath);
  if (unnamed != 0) {
    printError("cannot write %s: %s\n", arguments.manifest,
               std::strerror(unnamed));
    return 1;
  }
  D88Image* opened[kMaxDumps];
  FileIdentity identities[kMaxDumps];
  int identityCount;
  Readers readers;
  if (!openImages(arguments, &readers, opened, identities, &identityCount))
    return 1;
  const int error = directory != nullptr ? enterDirectory(directory) : 0;
  if (error != 0) {
    printError("cannot write into %s: %s\n", directory, std::strerror(error));
    return 1;
  }
  static PlanOutcome outcome;
  const CutRequest request{opened,
                           arguments.images,
                           arguments.imageCount,
                           identities,
                           identityCount,
                           arguments.disk,
                           arguments.dryRun,
                           arguments.manifest != nullptr};
  const int status = cutOpenImages(request, &outcome);
  if (arguments.manifest == nullptr || !outcome.ran) return status;
  const int unwritten = writeManifest(manifestPath, request, outcome);
  if (unwritten == 0) return status;
  printError("cannot write %s: %s\n", arguments.manifest,
             writeErrorText(unwritten));
  return 1;
}

}  // namespace

int programMain(int argc, char** argv) {
  const char* program = programName(argc, argv);
  Arguments arguments;
  switch (parseArguments(argc, argv, &arguments)) {
    case Parse::help:
      return printHelp(program);
    case Parse::version:
      return printVersion();
    case Parse::usage:
      return printUsage(program);
    case Parse::verify:
      for (int i = arguments.firstIgnored; i < argc; ++i)
        printError("ignored ... %s\n", argv[i]);
      return verifyManifest(arguments.verify, arguments.outputDirectory);
    case Parse::run:
      break;
  }
  for (int i = arguments.firstIgnored; i < argc; ++i)
    printError("ignored ... %s\n", argv[i]);
  return cut(arguments);
}
