// The code behind the digests: portable kernels that every build has, the
// x86-64 kernels built with the CPU's SHA and carry-less multiply
// instructions for just those functions (so that the rest of the library
// runs on any x86-64), and the choice between them. Internal to the reader
// library.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define D88_X86_DIGESTS 1
#else
#define D88_X86_DIGESTS 0
#endif

namespace d88::hash_code {

// Each block kernel compresses `count` 64-byte blocks into the state; the
// CRC kernel takes the running (not yet inverted) remainder and gives it on.
using Sha1Blocks = void (*)(std::uint32_t state[5], const unsigned char* blocks,
                            std::size_t count);
using Sha256Blocks = void (*)(std::uint32_t state[8],
                              const unsigned char* blocks, std::size_t count);
using Crc32Bytes = std::uint32_t (*)(std::uint32_t remainder,
                                     const unsigned char* bytes,
                                     std::size_t size);

struct Kernels {
  Sha1Blocks sha1;
  Sha256Blocks sha256;
  Crc32Bytes crc32;
  const char* name;  // as digestCode gives it
};

// The kernels of this process, chosen at the first call from what the CPU
// has and the environment allows.
const Kernels& kernels();

extern const std::uint32_t kSha256Rounds[64];

void md5Portable(std::uint32_t state[4], const unsigned char* blocks,
                 std::size_t count);
void sha1Portable(std::uint32_t state[5], const unsigned char* blocks,
                  std::size_t count);
void sha256Portable(std::uint32_t state[8], const unsigned char* blocks,
                    std::size_t count);
std::uint32_t crc32Portable(std::uint32_t remainder, const unsigned char* bytes,
                            std::size_t size);

#if D88_X86_DIGESTS
// What the CPU offers the kernels below.
struct CpuDigestInstructions {
  bool sha;    // the SHA extensions, with SSSE3 and SSE4.1
  bool clmul;  // carry-less multiply
};
CpuDigestInstructions cpuDigestInstructions();

void sha1Sha(std::uint32_t state[5], const unsigned char* blocks,
             std::size_t count);
void sha256Sha(std::uint32_t state[8], const unsigned char* blocks,
               std::size_t count);
std::uint32_t crc32Clmul(std::uint32_t remainder, const unsigned char* bytes,
                         std::size_t size);
#endif

}  // namespace d88::hash_code
