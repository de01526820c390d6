// The comparison of one disk of two images made of the input bytes: the
// input against itself, which must show no difference, and its first half
// against its second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "d88/disk_diff.h"

namespace {

void countDifference(void* context, const d88::Difference&) {
  ++*static_cast<long*>(context);
}

long differences(D88Image& a, D88Image& b, int disk) {
  long found = 0;
  if (a.selectDisk(disk) && b.selectDisk(disk))
    d88::diffDisks(a, b, countDifference, &found);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const auto a = std::make_unique<D88Image>();
  static const auto b = std::make_unique<D88Image>();
  a->openMemory(data, size);
  b->openMemory(data, size);
  for (int disk = 0; disk < a->getDiskCount(); ++disk)
    if (differences(*a, *b, disk) != 0) std::abort();
  const std::size_t half = size / 2;
  a->openMemory(data, half);
  b->openMemory(data + half, size - half);
  differences(*a, *b, 0);
  return 0;
}
