// The whole extraction plan on an image made of the input bytes, read from
// memory, run in a scratch directory with every message made and dropped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "d88cut/extraction_plan.h"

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
}

// The words of every outcome are made, as the tool makes them; a count out
// of its bounds is a fault.
void tell(const void*, const FileOutcome& file) {
  static const char* const kName = "image";
  char text[256];
  for (int i = 0; i < file.stopCount; ++i)
    (void)describeStop(file.stops[i], &kName, 1, text, sizeof text);
  if (file.writeError != 0) (void)writeErrorText(file.writeError);
  if (file.bytesRead < 0 || file.bytesRead > file.bytesWanted ||
      file.flaggedCount < 0 || file.stopCount > kGamePieceCount)
    std::abort();
}

void tellPiece(const void*, const FileOutcome& game, int stop) {
  if (stop < 0 || stop >= game.stopCount) std::abort();
}

constexpr PlanReport kReport = {nullptr, tell, tellPiece, tell};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool entered = (enterScratchDirectory(), true);
  (void)entered;
  static D88Image image;
  static PlanOutcome outcome;
  std::memset(workBuffer, 0, sizeof workBuffer);
  image.openMemory(data, size);
  D88Image* images[] = {&image};
  if (prepareImage(image, 0))
    runExtractionPlan({images, 1, nullptr, 0, false}, kReport, &outcome);
  image.open(nullptr);
  return 0;
}
