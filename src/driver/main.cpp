// d88cut: cuts the fixed files DRIVER, MUS00, MUS01, 1A00 and GAME out of the
// first disk of a D88 floppy-disk image into the current directory.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88/d88_image.h"
#include "driver/extraction_plan.h"

D88Image image;

namespace {

// "ファイルをオープンできません.\n" in Shift_JIS, written as it stands.
constexpr char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

// The progress lines wait in the stream's buffer, so a full disk behind a
// redirection shows up only here.
bool flushStandardOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "cannot write standard output: %s\n",
               std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // A caller of execve can pass no name at all, or an empty one.
    const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0';
    const char* program = named ? argv[0] : "d88cut";
    std::fprintf(stderr, "Usage: %s [d88file]\n", program);
    return 1;
  }
  const char* imagePath = argv[1];
  if (!image.open(imagePath)) {
    std::fwrite(kOpenFailureMessage, 1, sizeof kOpenFailureMessage - 1, stderr);
    return 1;
  }
  if (!image.selectDisk(0)) {
    std::fprintf(stderr, "no disk in %s\n", imagePath);
    return 1;
  }
  image.setSectorRange(1, 16);
  const bool whole = runExtractionPlan(imagePath);
  return flushStandardOutput() && whole ? 0 : 1;
}
