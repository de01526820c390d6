// Every operation of the reader on an image made of the input bytes. The last
// bytes of the input also choose one run read: its address, size code, length,
// sector range and side stepping.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "d88/d88_image.h"

namespace {

// Lists the sector IDs of every track, for each disk index from one too low to one too high, and
// reads each listed sector back by its ID. One run across sectors on disk 0 follows. The reader
// and both buffers are static and pass from input to input, so the range and side settings, which
// opening does not reset, are set before each run.
constexpr int kLargeIdLength = 65536 * 4;
constexpr int kLargestSector = 65535;
constexpr int kLargestRun = 1 << 17;

struct RunParameters {
  int track, c, h, r, n, length, first, last;
  bool bothSides;
};

RunParameters runParameters(const unsigned char* data, std::size_t size) {
  // Filled from the input's end backwards; bytes a short input lacks stay 0.
  unsigned char tail[12] = {};
  for (std::size_t i = 0; i < sizeof tail && i < size; ++i)
    tail[i] = data[size - 1 - i];
  // The length is 17 bits less 256, so -256 to 130815, below kLargestRun.
  return {tail[0] - 1,
          tail[1],
          tail[2],
          tail[3],
          static_cast<signed char>(tail[4]),
          (tail[5] | tail[6] << 8 | (tail[7] & 1) << 16) - 256,
          static_cast<signed char>(tail[8]),
          static_cast<signed char>(tail[9]),
          (tail[10] & 1) != 0};
}

void readEverySector(D88Image& image, std::vector<unsigned char>& ids,
                     std::vector<unsigned char>& sector) {
  // Room for two whole IDs, so a longer listing must stop with 2 bytes unused.
  unsigned char few[10];
  for (int track = -1; track <= d88::kTrackCount; ++track) {
    image.readSectorIds(track, few, sizeof few);
    const int listed = image.readSectorIds(track, ids.data(), kLargeIdLength);
    for (int at = 0; at + 4 <= listed; at += 4)
      image.readSector(track, ids[at], ids[at + 1], ids[at + 2], ids[at + 3],
                       sector.data(), kLargestSector);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static std::vector<unsigned char> ids(kLargeIdLength);
  static std::vector<unsigned char> buffer(kLargestRun);
  static const auto reader = std::make_unique<D88Image>();
  D88Image& image = *reader;
  image.openMemory(data, size);
  for (int disk = -1; disk <= image.getDiskCount(); ++disk) {
    image.selectDisk(disk);
    readEverySector(image, ids, buffer);
  }
  const RunParameters run = runParameters(data, size);
  // The loop's last index is past the last disk and leaves nothing selected.
  image.selectDisk(0);
  image.setSectorRange(run.first, run.last);
  image.setBothSides(run.bothSides);
  image.readSectors(run.track, run.c, run.h, run.r, run.n, buffer.data(),
                    run.length);
  return 0;
}
