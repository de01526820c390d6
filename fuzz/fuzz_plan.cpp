// The whole extraction plan on an image made of the input bytes, run in a
// scratch directory with its console output discarded.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88cut/extraction_plan.h"
#include "memory_file.h"

D88Image image;

namespace {

char scratch[] = "/tmp/d88cut-fuzz-XXXXXX";

void removeScratchDirectory() {
  for (const char* name : {"DRIVER", "MUS00", "MUS01", "1A00", "GAME"})
    unlink(name);
  rmdir(scratch);
}

void enterScratchDirectory() {
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) std::abort();
  std::atexit(removeScratchDirectory);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const int quiet = [] {
    enterScratchDirectory();
    return open("/dev/null", O_WRONLY);
  }();
  const MemoryFile file(data, size);
  std::memset(workBuffer, 0, sizeof workBuffer);
  if (!image.open(file.path()) || !image.selectDisk(0)) return 0;
  image.setSectorRange(1, 16);

  const int savedStderr = dup(2);
  dup2(quiet, 2);
  runExtractionPlan(file.path());
  std::fflush(stdout);
  dup2(savedStderr, 2);
  close(savedStderr);
  image.open(nullptr);
  return 0;
}
