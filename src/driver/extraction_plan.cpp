#include "driver/extraction_plan.h"

#include <cerrno>
#include <cstring>

#include "driver/file_identity.h"

unsigned char workBuffer[kWorkBufferSize];
std::FILE* outFile = nullptr;

namespace {

struct Region {
  const char* name;
  int track, c, h, r, n;
  int skip, length;
};

constexpr Region kRegions[] = {
    {"DRIVER", 16, 8, 0, 1, 1, 0, 4096},
    {"MUS00", 16, 8, 0, 1, 1, 0, 1024},
    {"MUS01", 30, 15, 0, 1, 1, 0, 1024},
    {"1A00", 84, 42, 0, 7, 1, 0, 2048},
};

// GAME is put together from head 0 of cylinders 9 to 12, a whole track each.
struct GamePiece {
  int track;
  int offset;
};

constexpr int kTrackLength = 16 * 256;
constexpr GamePiece kGamePieces[] = {{18, 0},
                                     {20, kTrackLength},
                                     {22, 2 * kTrackLength},
                                     {24, 3 * kTrackLength}};
constexpr int kGameLength = 4 * kTrackLength;

// Which file the image is, taken at the start of a run, so that no output
// name that leads to it is ever opened for writing.
bool imageIdentified = false;
FileIdentity imageIdentity;

bool isInputImage(const char* name) {
  FileIdentity output;
  return imageIdentified && identifyFile(name, &output) &&
         output == imageIdentity;
}

bool reportWriteFailure(const char* name, int error) {
  std::fprintf(stderr, "cannot write %s: %s\n", name, std::strerror(error));
  return false;
}

bool reportNotFound(const char* name) {
  std::fprintf(stderr, "not found ... %s\n", name);
  return false;
}

// Creates or truncates the named file and writes the bytes to it. False, with
// the reason on the standard error, when any of that fails.
bool writeFile(const char* name, const unsigned char* data, int length) {
  if (isInputImage(name)) {
    std::fprintf(stderr, "cannot write %s: it is the input image\n", name);
    return false;
  }
  outFile = std::fopen(name, "wb");
  if (outFile == nullptr) return reportWriteFailure(name, errno);
  const bool written =
      std::fwrite(data, 1, length, outFile) == static_cast<std::size_t>(length);
  const int writeError = errno;
  const bool closed = std::fclose(outFile) == 0;
  const int closeError = errno;
  outFile = nullptr;
  if (!written) return reportWriteFailure(name, writeError);
  if (!closed) return reportWriteFailure(name, closeError);
  return true;
}

bool saveBuffer(const char* name, const unsigned char* data, int length) {
  std::printf("cutting ... %s\n", name);
  return writeFile(name, data, length);
}

// True when the whole region came from the image and was written. A region
// that yields part of its bytes is still written at full length.
bool cutFile(const char* name, int track, int c, int h, int r, int n, int skip,
             int length) {
  const int wanted = skip + length;
  const int got = image.readSectors(track, c, h, r, n, workBuffer, wanted);
  if (got == 0) return reportNotFound(name);
  const bool saved = saveBuffer(name, workBuffer + skip, length);
  if (got < wanted) {
    std::fprintf(stderr, "short read ... %s (%04x of %04x bytes)\n", name,
                 static_cast<unsigned>(got), static_cast<unsigned>(wanted));
    return false;
  }
  return saved;
}

// Reads one run of 256-byte sectors, its cylinder and head following from the
// track index. Returns the count of bytes read.
int loadTrack(int track, int r, unsigned char* dest, int length) {
  const int got =
      image.readSectors(track, track / 2, track % 2, r, 1, dest, length);
  if (got != length)
    std::printf("read error = %04x\n", static_cast<unsigned>(got));
  return got;
}

bool cutGame() {
  int bytesRead = 0;
  bool piecesWhole = true;
  for (const GamePiece& piece : kGamePieces) {
    const int got =
        loadTrack(piece.track, 1, workBuffer + piece.offset, kTrackLength);
    bytesRead += got;
    piecesWhole = piecesWhole && got == kTrackLength;
  }
  // With no byte of GAME read, the file would hold only zeros or the bytes of
  // other files; better to leave any GAME already there alone.
  if (bytesRead == 0) return reportNotFound("GAME");
  return saveBuffer("GAME", workBuffer, kGameLength) && piecesWhole;
}

}  // namespace

bool runExtractionPlan(const char* imagePath) {
  imageIdentified = identifyFile(imagePath, &imageIdentity);
  // The probe's bytes only seed workBuffer for whatever later reads miss.
  image.readSector(0, 0, 0, 1, 1, workBuffer, 256);
  bool whole = true;
  for (const Region& region : kRegions)
    whole = cutFile(region.name, region.track, region.c, region.h, region.r,
                    region.n, region.skip, region.length) &&
            whole;
  return cutGame() && whole;
}
