// The digests in plain C++, for every build: each round unrolled so that
// the working variables take their turns by name, not by moving, and the
// message schedule kept in a ring of 16 words; CRC-32 eight bytes at a time
// (slicing-by-8).
#include <cstring>

#include "d88/hash_code.h"

namespace d88::hash_code {

namespace {

// The steps must be inlined into their rounds for the rounds to be fast,
// whatever a build optimises for.
#define D88_STEP inline __attribute__((always_inline))

// The count must be 1 to 31, here and in rotateRight: 0 would shift a 32-bit value by 32, which is
// undefined.
D88_STEP constexpr std::uint32_t rotateLeft(std::uint32_t value, int by) {
  return value << by | value >> (32 - by);
}

D88_STEP constexpr std::uint32_t rotateRight(std::uint32_t value, int by) {
  return value >> by | value << (32 - by);
}

D88_STEP std::uint32_t readBe32(const unsigned char* bytes) {
  // Each byte is widened before its shift, since a plain one would become a signed int and 0x80 <<
  // 24 would overflow it. Reading by bytes also works at any alignment and on any host byte order.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

D88_STEP std::uint32_t readLe32(const unsigned char* bytes) {
  return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[1]} << 8 | bytes[0];
}

// The reflected polynomial of zip's CRC-32: slice 0 holds each byte's
// remainder, slice k that of the byte followed by k zero bytes.
struct CrcTables {
  std::uint32_t slices[8][256];

  // Being constexpr, this fills the 8 * 256 entries at compile time.
  constexpr CrcTables() : slices{} {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t remainder = byte;
      // The lowest bit leaves first, as the reflected form wants. Byte 0x80 moves down to 1 in
      // seven plain shifts, and the eighth brings in the polynomial, so its entry is 0xEDB88320.
      for (int bit = 0; bit < 8; ++bit)
        remainder =
            remainder & 1 ? 0xEDB88320u ^ remainder >> 1 : remainder >> 1;
      slices[0][byte] = remainder;
    }
    for (int slice = 1; slice < 8; ++slice)
      for (int byte = 0; byte < 256; ++byte) {
        const std::uint32_t before = slices[slice - 1][byte];
        // Appends one zero byte to the message of the slice before: the low byte leaves and is
        // replaced by its remainder from slice 0. Slice 0 must therefore be complete, and the
        // slices made in rising order.
        slices[slice][byte] = before >> 8 ^ slices[0][before & 0xFF];
      }
  }
};

// Ready before any code runs and never written, so threads may read it without a lock.
constexpr CrcTables kCrc;

// MD5's four mixing functions and its steps, four to a call, the state
// turning by one word at each step.
using Mix = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

constexpr std::uint32_t md5F(std::uint32_t b, std::uint32_t c,
                             std::uint32_t d) {
  // Takes c's bit where b has a 1 and d's where it has a 0, without needing the complement of b.
  return d ^ (b & (c ^ d));
}
constexpr std::uint32_t md5G(std::uint32_t b, std::uint32_t c,
                             std::uint32_t d) {
  // The same choice with d as the selector: b where d is 1, c where it is 0.
  return c ^ (d & (b ^ c));
}
constexpr std::uint32_t md5H(std::uint32_t b, std::uint32_t c,
                             std::uint32_t d) {
  return b ^ c ^ d;
}
constexpr std::uint32_t md5I(std::uint32_t b, std::uint32_t c,
                             std::uint32_t d) {
  return c ^ (b | ~d);
}

// One constant per step, in step order: 2^32 times the absolute sine of the step number counted
// from 1, fraction dropped.
constexpr std::uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The mixing function is a template argument, so it is known at compile time and can be inlined
// into each step. Only a is written; the other three words are read as they stand.
template <Mix mix>
D88_STEP void md5Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c,
                      std::uint32_t d, std::uint32_t word, std::uint32_t sine,
                      int shift) {
  a = b + rotateLeft(a + mix(b, c, d) + word + sine, shift);
}

// Round `round` of 16 steps: step i takes message word (first + stride * i)
// mod 16, and the shifts repeat every four steps.
template <Mix mix>
D88_STEP void md5Round(std::uint32_t v[4], const std::uint32_t words[16],
                       int round, int first, int stride, const int shifts[4]) {
  // Each round has its own 16 constants: round 2 starts at entry 32.
  const std::uint32_t* sines = kMd5Sines + std::ptrdiff_t{16} * round;
  for (int i = 0; i < 16; i += 4) {
    // With first 1 and stride 5 the words go 1, 6, 11, then 16 & 15 = 0. The strides in use are
    // odd, so a round takes each of the 16 words exactly once.
    md5Step<mix>(v[0], v[1], v[2], v[3], words[(first + stride * i) & 15],
                 sines[i], shifts[0]);
    // The word just written, v[0], now stands in b's place and v[3] is the next to change. After
    // four steps each word has been written once and the names are back where they began.
    md5Step<mix>(v[3], v[0], v[1], v[2], words[(first + stride * (i + 1)) & 15],
                 sines[i + 1], shifts[1]);
    md5Step<mix>(v[2], v[3], v[0], v[1], words[(first + stride * (i + 2)) & 15],
                 sines[i + 2], shifts[2]);
    md5Step<mix>(v[1], v[2], v[3], v[0], words[(first + stride * (i + 3)) & 15],
                 sines[i + 3], shifts[3]);
  }
}

// A row for each round, a column for each of the four steps in a group.
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// SHA-1's step: e takes the new word and b turns, so that the next step
// names (e, a, b, c, d) as its (a, b, c, d, e).
constexpr std::uint32_t sha1Choose(std::uint32_t b, std::uint32_t c,
                                   std::uint32_t d) {
  return d ^ (b & (c ^ d));
}
constexpr std::uint32_t sha1Parity(std::uint32_t b, std::uint32_t c,
                                   std::uint32_t d) {
  return b ^ c ^ d;
}
constexpr std::uint32_t sha1Majority(std::uint32_t b, std::uint32_t c,
                                     std::uint32_t d) {
  // A bit is set when at least two of the three have it set.
  return (b & c) | (d & (b | c));
}

// Word i of the schedule: the block's own for the first 16, then each made
// in the ring from four before it.
D88_STEP std::uint32_t sha1Word(std::uint32_t words[16], int i) {
  // Modulo 16, i + 13, i + 8 and i + 2 are the words 3, 8 and 14 back, and i itself is the one 16
  // back, about to be overwritten. Step 16 thus mixes words 13, 8, 2 and 0 into slot 0. Each i
  // must be asked for once and in rising order, as a second call would mix the slot again.
  if (i >= 16)
    words[i & 15] = rotateLeft(words[(i + 13) & 15] ^ words[(i + 8) & 15] ^
                                   words[(i + 2) & 15] ^ words[i & 15],
                               1);
  return words[i & 15];
}

template <Mix mix, std::uint32_t constant>
D88_STEP void sha1Step(std::uint32_t a, std::uint32_t& b, std::uint32_t c,
                       std::uint32_t d, std::uint32_t& e, std::uint32_t word) {
  // The sum needs b as it was, so b is turned only afterwards.
  e += rotateLeft(a, 5) + mix(b, c, d) + constant + word;
  b = rotateLeft(b, 30);
}

// Twenty steps with one mixing function, from step `first` on.
template <Mix mix, std::uint32_t constant>
D88_STEP void sha1Stage(std::uint32_t v[5], std::uint32_t words[16],
                        int first) {
  // Five steps bring the five names back to their places, and 20 is a multiple of 5, so each stage
  // can start again from v[0].
  for (int i = first; i < first + 20; i += 5) {
    sha1Step<mix, constant>(v[0], v[1], v[2], v[3], v[4], sha1Word(words, i));
    // v[4], just written, is the new a, and v[3] is the next to take a word.
    sha1Step<mix, constant>(v[4], v[0], v[1], v[2], v[3],
                            sha1Word(words, i + 1));
    sha1Step<mix, constant>(v[3], v[4], v[0], v[1], v[2],
                            sha1Word(words, i + 2));
    sha1Step<mix, constant>(v[2], v[3], v[4], v[0], v[1],
                            sha1Word(words, i + 3));
    sha1Step<mix, constant>(v[1], v[2], v[3], v[4], v[0],
                            sha1Word(words, i + 4));
  }
}

// SHA-256's step: d and h take the new words, so that the next step names
// (h, a, b, c, d, e, f, g) as its (a, ..., h).
D88_STEP void sha256Step(const std::uint32_t a, const std::uint32_t b,
                         const std::uint32_t c, std::uint32_t& d,
                         const std::uint32_t e, const std::uint32_t f,
                         const std::uint32_t g, std::uint32_t& h,
                         std::uint32_t roundWord) {
  // The old h is used up here, which frees it to take the new a below. The last bracket chooses f
  // where e has a 1 and g where it has a 0.
  const std::uint32_t t1 =
      h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) +
      (g ^ (e & (f ^ g))) + roundWord;
  // Depends on a, b and c alone; its second part is their majority, bit by bit.
  const std::uint32_t t2 =
      (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) +
      ((a & b) | (c & (a | b)));
  // d becomes the next step's e and h its a, so six of the eight words stay where they are.
  d += t1;
  h = t1 + t2;
}

D88_STEP std::uint32_t sha256Word(std::uint32_t words[16], int i) {
  if (i >= 16) {
    // These are the words 15 and 2 back; i + 9 below is the one 7 back, and += keeps the one 16
    // back in the sum. Step 16 reads slots 1, 14, 9 and 0 and writes slot 0. As with sha1Word,
    // each i must come once and in order.
    const std::uint32_t early = words[(i + 1) & 15];
    const std::uint32_t late = words[(i + 14) & 15];
    words[i & 15] +=
        (rotateRight(early, 7) ^ rotateRight(early, 18) ^ early >> 3) +
        words[(i + 9) & 15] +
        (rotateRight(late, 17) ^ rotateRight(late, 19) ^ late >> 10);
  }
  // The round constant is added only to the returned value; the ring must keep the bare word,
  // since later words are made from it.
  return words[i & 15] + kSha256Rounds[i];
}

}  // namespace

// Outside the unnamed namespace because the SHA kernel for x86-64 loads it too, four constants at
// a time. The extern declaration in the header gives this const array its external linkage.
const std::uint32_t kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void md5Portable(std::uint32_t state[4], const unsigned char* blocks,
                 std::size_t count) {
  // A count of 0 leaves the state untouched.
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t words[16];
    for (std::size_t i = 0; i < 16; ++i) words[i] = readLe32(blocks + 4 * i);
    std::uint32_t v[4];
    // The rounds work on a copy, because the state from before the block is added to their result
    // at the end.
    std::memcpy(v, state, sizeof v);
    md5Round<md5F>(v, words, 0, 0, 1, kMd5Shifts[0]);
    // The two numbers after the round are the first word and the stride: the second round begins
    // at word 1 and goes on by 5.
    md5Round<md5G>(v, words, 1, 1, 5, kMd5Shifts[1]);
    md5Round<md5H>(v, words, 2, 5, 3, kMd5Shifts[2]);
    md5Round<md5I>(v, words, 3, 0, 7, kMd5Shifts[3]);
    for (int i = 0; i < 4; ++i) state[i] += v[i];
  }
}

void sha1Portable(std::uint32_t state[5], const unsigned char* blocks,
                  std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t words[16];
    for (std::size_t i = 0; i < 16; ++i) words[i] = readBe32(blocks + 4 * i);
    std::uint32_t v[5];
    std::memcpy(v, state, sizeof v);
    // The stages share one ring and must run in this order: when step 20 begins, the ring holds
    // words 4 to 19, from which the next is made.
    sha1Stage<sha1Choose, 0x5A827999>(v, words, 0);
    sha1Stage<sha1Parity, 0x6ED9EBA1>(v, words, 20);
    sha1Stage<sha1Majority, 0x8F1BBCDC>(v, words, 40);
    sha1Stage<sha1Parity, 0xCA62C1D6>(v, words, 60);
    // Adding to the old state, modulo 2^32, is what chains this block to those before it.
    for (int i = 0; i < 5; ++i) state[i] += v[i];
  }
}

void sha256Portable(std::uint32_t state[8], const unsigned char* blocks,
                    std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t words[16];
    for (std::size_t i = 0; i < 16; ++i) words[i] = readBe32(blocks + 4 * i);
    std::uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    // Eight steps turn the names once around, so each pass starts with a in v[0] again. The calls
    // must stay in order, both for the turning state and for the schedule ring.
    for (int i = 0; i < 64; i += 8) {
      sha256Step(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                 sha256Word(words, i));
      // The first step left the new a in v[7] and the new e in v[3], so the names start from v[7]
      // here.
      sha256Step(v[7], v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                 sha256Word(words, i + 1));
      sha256Step(v[6], v[7], v[0], v[1], v[2], v[3], v[4], v[5],
                 sha256Word(words, i + 2));
      sha256Step(v[5], v[6], v[7], v[0], v[1], v[2], v[3], v[4],
                 sha256Word(words, i + 3));
      sha256Step(v[4], v[5], v[6], v[7], v[0], v[1], v[2], v[3],
                 sha256Word(words, i + 4));
      sha256Step(v[3], v[4], v[5], v[6], v[7], v[0], v[1], v[2],
                 sha256Word(words, i + 5));
      sha256Step(v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1],
                 sha256Word(words, i + 6));
      sha256Step(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[0],
                 sha256Word(words, i + 7));
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

std::uint32_t crc32Portable(std::uint32_t remainder, const unsigned char* bytes,
                            std::size_t size) {
  for (; size >= 8; size -= 8, bytes += 8) {
    // The running remainder covers the next four bytes only, so high is taken as it is.
    // Little-endian reading puts the first byte in the low bits, where the reflected remainder
    // expects it.
    const std::uint32_t low = readLe32(bytes) ^ remainder;
    const std::uint32_t high = readLe32(bytes + 4);
    // A byte's slice is the number of bytes after it in this group: the first has seven behind it
    // and uses slice 7, the last uses slice 0. The eight remainders combine by XOR because the CRC
    // is linear.
    remainder = kCrc.slices[7][low & 0xFF] ^ kCrc.slices[6][low >> 8 & 0xFF] ^
                kCrc.slices[5][low >> 16 & 0xFF] ^ kCrc.slices[4][low >> 24] ^
                kCrc.slices[3][high & 0xFF] ^ kCrc.slices[2][high >> 8 & 0xFF] ^
                kCrc.slices[1][high >> 16 & 0xFF] ^ kCrc.slices[0][high >> 24];
  }
  // Takes the last 0 to 7 bytes singly. The result does not depend on where the input was cut: 11
  // bytes at once, or 3 and then 8, give the same remainder.
  for (; size > 0; --size, ++bytes)
    remainder = kCrc.slices[0][(remainder ^ *bytes) & 0xFF] ^ remainder >> 8;
  // Still not inverted, so it can be passed in again with the next piece; Crc32::digest does the
  // inverting.
  return remainder;
}

}  // namespace d88::hash_code
