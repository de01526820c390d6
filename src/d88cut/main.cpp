// d88cut: cuts the fixed files DRIVER, MUS00, MUS01, 1A00 and GAME out of the
// first disk of a D88 floppy-disk image into the current directory.
#include <cstdio>
#include <cstring>

#include "d88cut/extraction_plan.h"
#include "d88cut/messages.h"
#include "d88cut/run.h"
#include "system/image_input.h"
#include "system/system.h"

namespace {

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
bool openNamedImage(const char* path, InputIdentity* identity) {
  int error;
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
      "Usage: %s [d88file]\n"
      "Cuts DRIVER, MUS00, MUS01, 1A00 and GAME out of the first disk of a "
      "D88\n"
      "floppy-disk image into the current directory.\n",
      program);
  return finishStandardOutput() ? 0 : 1;
}

int printVersion() {
  std::printf("d88cut %s\n", D88CUT_VERSION);
  return finishStandardOutput() ? 0 : 1;
}

int cut(const char* imagePath) {
  InputIdentity identity;
  if (!openNamedImage(imagePath, &identity)) return 1;
  return cutOpenImage(imagePath, identity.known ? &identity.file : nullptr);
}

}  // namespace

// Only the first argument can be an option; "--" makes the next one a path.
int programMain(int argc, char** argv) {
  const char* program = programName(argc, argv);
  if (argc < 2) return printUsage(program);
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
    return printHelp(program);
  if (std::strcmp(first, "--version") == 0) return printVersion();
  if (std::strcmp(first, "--") != 0) return cut(first);
  return argc < 3 ? printUsage(program) : cut(argv[2]);
}
