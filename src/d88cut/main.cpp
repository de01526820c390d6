// d88cut: cuts the fixed files DRIVER, MUS00, MUS01, 1A00 and GAME out of the
// first disk of a D88 floppy-disk image into the current directory.
#include <cstdio>
#include <cstring>

#include "d88/d88_image.h"
#include "d88/utf8_arguments.h"
#include "d88cut/extraction_plan.h"
#include "d88cut/messages.h"
#include "d88cut/output_file.h"
#include "d88cut/platform.h"

D88Image image;

namespace {

// "ファイルをオープンできません.\n" in Shift_JIS, written as it stands.
constexpr char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

bool openImage(const char* path) {
  if (image.open(path)) return true;
  std::fwrite(kOpenFailureMessage, 1, sizeof kOpenFailureMessage - 1, stderr);
  printError("cannot open %s: %s\n", path, std::strerror(image.getLastError()));
  return false;
}

// A file that opens but cannot be read by position (a directory, a pipe) is
// told apart from one that simply holds no whole disk header.
bool selectFirstDisk(const char* path) {
  if (image.selectDisk(0)) return true;
  if (image.getLastError() != 0)
    printError("cannot read %s: %s\n", path,
               std::strerror(image.getLastError()));
  else
    printError("no disk in %s\n", path);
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
  if (!openImage(imagePath) || !selectFirstDisk(imagePath)) return 1;
  image.setSectorRange(1, 16);
  prepareRun();
  const bool whole = runExtractionPlan(imagePath);
  const bool durable = finishOutputs();
  return finishStandardOutput() && whole && durable ? 0 : 1;
}

// Only the first argument can be an option; "--" makes the next one a path.
int run(int argc, char** argv) {
  const char* program = programName(argc, argv);
  if (argc < 2) return printUsage(program);
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
    return printHelp(program);
  if (std::strcmp(first, "--version") == 0) return printVersion();
  if (std::strcmp(first, "--") != 0) return cut(first);
  return argc < 3 ? printUsage(program) : cut(argv[2]);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return run(argc, utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
