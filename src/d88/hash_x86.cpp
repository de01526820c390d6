// SHA-1 and SHA-256 with x86-64's SHA extensions, CRC-32 with carry-less
// multiply, and what the CPU offers them. Only these functions are built
// for those instructions (by target attributes), so that the library still
// runs on any x86-64, and they run only where the CPU says it has them.
#include "d88/hash_code.h"

#if D88_X86_DIGESTS

#include <cpuid.h>
#include <immintrin.h>

#define D88_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define D88_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

namespace d88::hash_code {

namespace {

// Leaf 1, register ECX; leaf 7, register EBX.
constexpr unsigned kClmulBit = 1u << 1;
constexpr unsigned kSsse3Bit = 1u << 9;
constexpr unsigned kSse41Bit = 1u << 19;
constexpr unsigned kShaBit = 1u << 29;

D88_SHA_TARGET __m128i load(const void* bytes) {
  return _mm_loadu_si128(static_cast<const __m128i*>(bytes));
}

// Four rounds of SHA-1 for each group from first to last, all with one
// function: the group's E comes from the state before the group before it.
template <int kFunction>
D88_SHA_TARGET inline void sha1Groups(__m128i* abcd, __m128i* before,
                                      const __m128i* words, int first,
                                      int last) {
  for (int group = first; group <= last; ++group) {
    const __m128i e = _mm_sha1nexte_epu32(*before, words[group]);
    *before = *abcd;
    *abcd = _mm_sha1rnds4_epu32(*abcd, e, kFunction);
  }
}

D88_CLMUL_TARGET __m128i fold(__m128i value, __m128i constants, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x00),
                    _mm_clmulepi64_si128(value, constants, 0x11)),
      next);
}

D88_CLMUL_TARGET __m128i loadClmul(const unsigned char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

}  // namespace

CpuDigestInstructions cpuDigestInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return {false, false};
  const bool clmul = (c & kClmulBit) != 0;
  const bool vectors = (c & kSsse3Bit) != 0 && (c & kSse41Bit) != 0;
  if (__get_cpuid_max(0, nullptr) < 7) return {false, clmul};
  __cpuid_count(7, 0, a, b, c, d);
  return {vectors && (b & kShaBit) != 0, clmul};
}

D88_SHA_TARGET void sha1Sha(std::uint32_t state[5], const unsigned char* blocks,
                            std::size_t count) {
  const __m128i bigEndian =
      _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(load(state), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    __m128i words[20];
    for (std::size_t i = 0; i < 4; ++i)
      words[i] = _mm_shuffle_epi8(load(blocks + 16 * i), bigEndian);
    for (int i = 4; i < 20; ++i)
      words[i] = _mm_sha1msg2_epu32(
          _mm_xor_si128(_mm_sha1msg1_epu32(words[i - 4], words[i - 3]),
                        words[i - 2]),
          words[i - 1]);
    const __m128i abcdAtStart = abcd;
    __m128i before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, words[0]), 0);
    sha1Groups<0>(&abcd, &before, words, 1, 4);
    sha1Groups<1>(&abcd, &before, words, 5, 9);
    sha1Groups<2>(&abcd, &before, words, 10, 14);
    sha1Groups<3>(&abcd, &before, words, 15, 19);
    e = _mm_sha1nexte_epu32(before, e);
    abcd = _mm_add_epi32(abcd, abcdAtStart);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

D88_SHA_TARGET void sha256Sha(std::uint32_t state[8],
                              const unsigned char* blocks, std::size_t count) {
  const __m128i bigEndian =
      _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The instructions hold the state as ABEF and CDGH.
  const __m128i cdab = _mm_shuffle_epi32(load(state), 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(load(state + 4), 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    __m128i words[16];
    for (std::size_t i = 0; i < 4; ++i)
      words[i] = _mm_shuffle_epi8(load(blocks + 16 * i), bigEndian);
    for (int i = 4; i < 16; ++i)
      words[i] = _mm_sha256msg2_epu32(
          _mm_add_epi32(_mm_sha256msg1_epu32(words[i - 4], words[i - 3]),
                        _mm_alignr_epi8(words[i - 1], words[i - 2], 4)),
          words[i - 1]);
    const __m128i abefAtStart = abef;
    const __m128i cdghAtStart = cdgh;
    for (std::size_t i = 0; i < 16; ++i) {
      const __m128i roundWords =
          _mm_add_epi32(words[i], load(kSha256Rounds + 4 * i));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, roundWords);
      abef = _mm_sha256rnds2_epu32(abef, cdgh,
                                   _mm_shuffle_epi32(roundWords, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefAtStart);
    cdgh = _mm_add_epi32(cdgh, cdghAtStart);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4),
                   _mm_alignr_epi8(dchg, feba, 8));
}

// Folds four lanes of 16 bytes across 64 bytes at a time, then the lanes
// into one, then that 128-bit remainder to 32 bits by Barrett reduction.
// The constants are powers of x modulo the polynomial, bit-reflected:
// x^(512+32) and x^(512-32), x^(128+32) and x^(128-32), x^64, and the
// quotient of x^64 by the polynomial beside the polynomial itself.
D88_CLMUL_TARGET std::uint32_t crc32Clmul(std::uint32_t remainder,
                                          const unsigned char* bytes,
                                          std::size_t size) {
  constexpr std::size_t kLanes = 4;
  constexpr std::size_t kLane = 16;
  if (size < kLanes * kLane) return crc32Portable(remainder, bytes, size);
  const std::size_t folded = size / kLane * kLane;
  __m128i lanes[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i)
    lanes[i] = loadClmul(bytes + kLane * i);
  lanes[0] =
      _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(remainder)));
  const __m128i acrossFour = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  std::size_t at = kLanes * kLane;
  for (; at + kLanes * kLane <= folded; at += kLanes * kLane)
    for (std::size_t i = 0; i < kLanes; ++i)
      lanes[i] = fold(lanes[i], acrossFour, loadClmul(bytes + at + kLane * i));
  const __m128i acrossOne = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i value = lanes[0];
  for (std::size_t i = 1; i < kLanes; ++i)
    value = fold(value, acrossOne, lanes[i]);
  for (; at < folded; at += kLane)
    value = fold(value, acrossOne, loadClmul(bytes + at));
  value = _mm_xor_si128(_mm_clmulepi64_si128(value, acrossOne, 0x10),
                        _mm_srli_si128(value, 8));
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  value =
      _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(value, low32),
                                         _mm_set_epi64x(0, 0x163cd6124), 0x00),
                    _mm_srli_si128(value, 4));
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  __m128i quotient =
      _mm_clmulepi64_si128(_mm_and_si128(value, low32), barrett, 0x10);
  quotient =
      _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  value = _mm_xor_si128(value, quotient);
  const auto reduced =
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(value, 4)));
  return crc32Portable(reduced, bytes + folded, size - folded);
}

}  // namespace d88::hash_code

#endif
