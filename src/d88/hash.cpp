/*
 * Computes CRC-32, SHA-1 and SHA-256 over bytes handed over in pieces. The CRC steps through a
 * table of 256 entries, one lookup a byte. The two SHA hashes share BlockHash, which gathers bytes
 * into a 64-byte block and calls the derived class's compress each time the block fills. Their
 * finish pads through finishBlocks, writes the state words out big-endian and resets the object.
 */
#include "d88/hash.h"

#include <cstring>

namespace d88 {

namespace {

// The count must lie in 1 to 31: 0 would shift by 32, which is undefined for a 32-bit value.
constexpr std::uint32_t rotateLeft(std::uint32_t value, int by) {
  return value << by | value >> (32 - by);
}

constexpr std::uint32_t rotateRight(std::uint32_t value, int by) {
  return value >> by | value << (32 - by);
}

std::uint32_t readBe32(const unsigned char* bytes) {
  // Each byte is widened before its shift; as a promoted int, a byte of 0x80 or more shifted by 24
  // would not fit.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void writeBe32(std::uint32_t value, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The reflected polynomial of zip's CRC-32, a table of each byte's remainder.
struct CrcTable {
  std::uint32_t entries[256];

  constexpr CrcTable() : entries{} {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t remainder = byte;
      // Each step drops the low bit and folds in the polynomial if that bit was set. Byte 0x80
      // shifts down to 1 in seven steps, and the eighth makes its entry 0xEDB88320.
      for (int bit = 0; bit < 8; ++bit)
        remainder =
            remainder & 1 ? 0xEDB88320u ^ remainder >> 1 : remainder >> 1;
      entries[byte] = remainder;
    }
  }
};

constexpr CrcTable kCrcTable;

constexpr std::uint32_t kSha256Rounds[64] = {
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

}  // namespace

void Crc32::add(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    state = kCrcTable.entries[(state ^ bytes[i]) & 0xFF] ^ state >> 8;
}

template <typename Hash>
void BlockHash<Hash>::add(const unsigned char* bytes, std::size_t size) {
  // The fill level is derived from length, so it must be read before length grows. With 70 bytes
  // already added it is 6; 100 more then take 58 to fill the block and leave 42 waiting.
  std::size_t filled = length % 64;
  length += size;
  while (size > 0) {
    const std::size_t taken = size < 64 - filled ? size : 64 - filled;
    std::memcpy(block + filled, bytes, taken);
    filled += taken;
    bytes += taken;
    size -= taken;
    if (filled < 64) return;
    static_cast<Hash*>(this)->compress(block);
    filled = 0;
  }
}

template <typename Hash>
void BlockHash<Hash>::finishBlocks() {
  // At most 63, since add compresses a block as soon as it is full, so the 0x80 byte has room.
  std::size_t filled = length % 64;
  block[filled++] = 0x80;
  // The length needs the last 8 bytes. A tail of 55 bytes ends at 56 with its 0x80 and fits one
  // block; a tail of 56 ends at 57 and needs a second.
  if (filled > 56) {
    std::memset(block + filled, 0, 64 - filled);
    static_cast<Hash*>(this)->compress(block);
    filled = 0;
  }
  std::memset(block + filled, 0, 56 - filled);
  // Padding is written straight into the block, not through add, so length still counts message
  // bytes alone.
  const std::uint64_t bits = length * 8;
  for (int i = 0; i < 8; ++i)
    block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  static_cast<Hash*>(this)->compress(block);
}

// The members are defined in this file, so these instantiations supply them to code that sees just
// the header.
template class BlockHash<Sha1>;
template class BlockHash<Sha256>;

// The padding must be compressed before the state is read. Assigning a fresh object also clears
// the base's length, which would otherwise count into the next message.
void Sha1::finish(unsigned char digest[kDigestSize]) {
  finishBlocks();
  for (const std::uint32_t word : state) {
    writeBe32(word, digest);
    digest += 4;
  }
  *this = Sha1();
}

void Sha1::compress(const unsigned char* bytes) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i, bytes += 4) w[i] = readBe32(bytes);
  for (int i = 16; i < 80; ++i)
    w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3],
                e = state[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Computed before the variables move down, because it needs the old a and e.
    const std::uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = next;
  }
  // Adding to the earlier state, not replacing it, chains each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void Sha256::finish(unsigned char digest[kDigestSize]) {
  finishBlocks();
  for (const std::uint32_t word : state) {
    writeBe32(word, digest);
    digest += 4;
  }
  *this = Sha256();
}

void Sha256::compress(const unsigned char* bytes) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i, bytes += 4) w[i] = readBe32(bytes);
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 =
        rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ w[i - 15] >> 3;
    const std::uint32_t s1 =
        rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ w[i - 2] >> 10;
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t v[8];
  std::memcpy(v, state, sizeof v);
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 =
        rotateRight(v[4], 6) ^ rotateRight(v[4], 11) ^ rotateRight(v[4], 25);
    const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const std::uint32_t t1 = v[7] + s1 + choice + kSha256Rounds[i] + w[i];
    const std::uint32_t s0 =
        rotateRight(v[0], 2) ^ rotateRight(v[0], 13) ^ rotateRight(v[0], 22);
    const std::uint32_t majority =
        (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    // Moves every variable one place on, dropping v[7], which t1 has already used. v[4] then holds
    // the old v[3], so adding t1 completes it; s0 and majority had to be taken before the move.
    std::memmove(v + 1, v, 7 * sizeof v[0]);
    v[4] += t1;
    v[0] = t1 + s0 + majority;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

void toHex(const unsigned char* bytes, std::size_t size, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0xB0 becomes "b0".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  text[2 * size] = '\0';
}

}  // namespace d88
