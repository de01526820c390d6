// The checksums that collections of disk images are kept with: CRC-32 (the
// one of zip and of preservation lists), MD5, SHA-1 and SHA-256, computed
// here so that every build gives the same digests. Each takes its bytes in
// pieces of any size and then gives its digest. Where the CPU has
// instructions for them (x86-64's SHA extensions and carry-less multiply),
// SHA-1, SHA-256 and CRC-32 use them, chosen once per process; the
// environment variable D88_PORTABLE_DIGESTS set to 1 keeps every digest on
// the portable code, which gives the same results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d88 {

class Crc32 {
 public:
  void add(const unsigned char* bytes, std::size_t size);
  std::uint32_t digest() const { return ~state; }

 private:
  std::uint32_t state = 0xFFFFFFFFu;
};

// MD5, SHA-1 and SHA-256 take their bytes in 64-byte blocks, each
// compressed into the state by Hash::compress, and end with the same
// padding: 0x80, zeros and the length in bits (little-endian for MD5).
template <typename Hash>
class BlockHash {
 public:
  void add(const unsigned char* bytes, std::size_t size);

 protected:
  void finishBlocks();

 private:
  std::uint64_t length = 0;  // bytes added
  unsigned char block[64] = {};
};

class Md5 : public BlockHash<Md5> {
 public:
  static constexpr int kDigestSize = 16;
  static constexpr bool kBigEndian = false;

  // Gives the digest; the hash then starts over.
  void finish(unsigned char digest[kDigestSize]);

 private:
  friend class BlockHash<Md5>;
  void compress(const unsigned char* blocks, std::size_t count);

  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

class Sha1 : public BlockHash<Sha1> {
 public:
  static constexpr int kDigestSize = 20;
  static constexpr bool kBigEndian = true;

  // Gives the digest; the hash then starts over.
  void finish(unsigned char digest[kDigestSize]);

 private:
  friend class BlockHash<Sha1>;
  void compress(const unsigned char* blocks, std::size_t count);

  std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                            0xC3D2E1F0};
};

class Sha256 : public BlockHash<Sha256> {
 public:
  static constexpr int kDigestSize = 32;
  static constexpr bool kBigEndian = true;

  // Gives the digest; the hash then starts over.
  void finish(unsigned char digest[kDigestSize]);

 private:
  friend class BlockHash<Sha256>;
  void compress(const unsigned char* blocks, std::size_t count);

  std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

// Which code computes the digests in this process: "portable", or the CPU
// instructions in use ("sha", "clmul", or "sha clmul").
const char* digestCode();

// Writes the bytes as lower-case hexadecimal and a NUL: 2 * size + 1 chars.
void toHex(const unsigned char* bytes, std::size_t size, char* text);

}  // namespace d88
