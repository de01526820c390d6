// The digests' speed on this machine: each alone, then all in the one pass
// a file's digests take, over 64 MiB in memory, the median of five runs in
// MB/s (10^6 bytes a second), under the name of the code in use (run it with
// D88_PORTABLE_DIGESTS=1 for the portable code).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "d88/data_identity.h"
#include "d88/hash.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kSize = 64u << 20;
constexpr int kRuns = 5;

template <typename Hash>
void finishInto(Hash* hash) {
  unsigned char digest[Hash::kDigestSize];
  hash->finish(digest);
}

template <typename Hash>
void digestWith(const Bytes& bytes) {
  Hash hash;
  hash.add(bytes.data(), bytes.size());
  finishInto(&hash);
}

void crc32(const Bytes& bytes) {
  d88::Crc32 crc;
  crc.add(bytes.data(), bytes.size());
}

void onePass(const Bytes& bytes) {
  d88::Digests digests;
  d88::digestBytes(bytes.data(), bytes.size(), &digests);
}

void onePassWithMd5(const Bytes& bytes) {
  d88::Digests digests;
  d88::digestBytes(bytes.data(), bytes.size(), &digests, d88::WithMd5::yes);
}

double megabytesPerSecond(void (*digest)(const Bytes&), const Bytes& bytes) {
  std::vector<double> seconds;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    digest(bytes);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    seconds.push_back(took.count());
  }
  std::sort(seconds.begin(), seconds.end());
  return static_cast<double>(bytes.size()) / seconds[kRuns / 2] / 1e6;
}

}  // namespace

int main() {
  Bytes bytes(kSize);
  std::uint32_t state = 12345;
  for (unsigned char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  const struct {
    const char* name;
    void (*digest)(const Bytes&);
  } rows[] = {{"CRC-32", crc32},
              {"MD5", digestWith<d88::Md5>},
              {"SHA-1", digestWith<d88::Sha1>},
              {"SHA-256", digestWith<d88::Sha256>},
              {"CRC-32, SHA-1, SHA-256", onePass},
              {"the same with MD5", onePassWithMd5}};
  for (const auto& row : rows)
    std::printf("| %-24s | %-10s | %8.0f |\n", row.name, d88::digestCode(),
                megabytesPerSecond(row.digest, bytes));
  return 0;
}
