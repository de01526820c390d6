// The whole extraction plan on an image made of the input bytes, read from
// memory, alone and salvaged with a changed copy, run in a scratch directory
// with every message made and dropped and every byte's origin checked.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "d88cut/extraction_plan.h"
#include "d88cut/messages.h"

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
  static const char* const kNames[] = {"image", "copy"};
  for (int i = 0; i < file.stopCount; ++i) {
    FormattedText words;
    describeStop(file.stops[i], kNames, 2, &words);
  }
  if (file.writeError != 0) (void)writeErrorText(file.writeError);
  if (file.bytesRead < 0 || file.bytesRead > file.bytesWanted ||
      file.flaggedCount < 0 || file.stopCount > kGamePieceCount)
    std::abort();
}

void tellPiece(const void*, const FileOutcome& game, int stop) {
  if (stop < 0 || stop >= game.stopCount) std::abort();
}

constexpr PlanReport kReport = {nullptr, tell, tellPiece, tell};

// Every byte of a file lies in one piece or fill range, in file order.
void checkPieces(const PlanRun& run) {
  for (int index = 0; index < kPlanFiles; ++index) {
    if (run.outcome.files[index].bytesRead == 0) continue;
    const FileRecord& file = run.record->files[index];
    int at = 0;
    for (int i = 0; i < file.pieceCount; ++i) {
      const Piece& piece = file.pieces[i];
      if (piece.at != at || piece.length <= 0 ||
          piece.read >= run.record->readCount)
        std::abort();
      at += piece.length;
    }
    if (at != file.digests.size) std::abort();
  }
}

void cut(D88Image** images, int count) {
  static PlanRun run;
  static PlanRecord record;
  for (int i = 0; i < count; ++i)
    if (!prepareImage(*images[i], 0)) return;
  run.record = &record;
  Salvage salvage(images, count, nullptr, 0);
  runExtractionPlan({images, count, nullptr, 0, nullptr, false, false,
                     count > 1 ? &salvage : nullptr},
                    kReport, &run);
  checkPieces(run);
}

}  // namespace

// The image alone, then salvaged together with a copy of it whose middle
// byte differs, so that copies agree, disagree and go missing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool entered = (enterScratchDirectory(), true);
  (void)entered;
  static D88Image image;
  static D88Image copy;
  static std::uint8_t changed[1 << 20];
  image.openMemory(data, size);
  D88Image* images[] = {&image, &copy};
  cut(images, 1);
  // An empty input may come as a null pointer, which memcpy may not take.
  if (size > 0 && size <= sizeof changed) {
    std::memcpy(changed, data, size);
    changed[size / 2] ^= 0xFF;
    copy.openMemory(changed, size);
    cut(images, 2);
  }
  image.open(nullptr);
  copy.open(nullptr);
  return 0;
}
