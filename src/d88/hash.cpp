/*
 * Cuts byte streams into 64-byte blocks for MD5, SHA-1 and SHA-256, pads the last one and writes
 * out the digest; CRC-32 needs no blocks and goes straight to its kernel. BlockHash does the
 * buffering and calls back into the derived class's compress. SHA-1, SHA-256 and CRC-32 reach
 * their kernels through one table, chosen at first use and shared by all threads, while MD5 has
 * only portable code.
 */
#include "d88/hash.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "d88/hash_code.h"

namespace d88 {

namespace hash_code {

namespace {

constexpr Kernels kPortable = {sha1Portable, sha256Portable, crc32Portable,
                               "portable"};

#if D88_X86_DIGESTS
// D88_PORTABLE_DIGESTS=1 holds every digest to the portable code: to
// compare the two, or to rule out the CPU's instructions.
bool portableAsked() {
  // Only the exact value "1" counts; with "yes" or "0" the CPU's instructions stay in use.
  const char* value = std::getenv("D88_PORTABLE_DIGESTS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// By which of the CPU's instructions are there: neither, carry-less
// multiply, the SHA extensions, both.
constexpr Kernels kX86[4] = {
    kPortable,
    {sha1Portable, sha256Portable, crc32Clmul, "clmul"},
    {sha1Sha, sha256Sha, crc32Portable, "sha"},
    {sha1Sha, sha256Sha, crc32Clmul, "sha clmul"}};
#endif

const Kernels& choose() {
#if D88_X86_DIGESTS
  if (!portableAsked()) {
    const CpuDigestInstructions cpu = cpuDigestInstructions();
    // SHA adds 2 and carry-less multiply 1, so a CPU with both takes entry 3; the order of kX86
    // must match.
    return kX86[(cpu.sha ? 2 : 0) + (cpu.clmul ? 1 : 0)];
  }
#endif
  return kPortable;
}

// Threads that ask at once may each choose; they choose the same.
std::atomic<const Kernels*> chosen{nullptr};

}  // namespace

const Kernels& kernels() {
  const Kernels* known = chosen.load(std::memory_order_acquire);
  if (known == nullptr) {
    known = &choose();
    // Release pairs with the acquire above, so a thread that sees the pointer also sees the table
    // behind it.
    chosen.store(known, std::memory_order_release);
  }
  return *known;
}

}  // namespace hash_code

namespace {

void writeWords(const std::uint32_t* words, int count, bool bigEndian,
                unsigned char* bytes) {
  for (int word = 0; word < count; ++word)
    for (int i = 0; i < 4; ++i)
      *bytes++ = static_cast<unsigned char>(words[word] >>
                                            (bigEndian ? 24 - 8 * i : 8 * i));
}

}  // namespace

void Crc32::add(const unsigned char* bytes, std::size_t size) {
  state = hash_code::kernels().crc32(state, bytes, size);
}

template <typename Hash>
void BlockHash<Hash>::add(const unsigned char* bytes, std::size_t size) {
  // An empty piece may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size == 0) return;
  const std::size_t filled = length % 64;
  length += size;
  Hash& hash = static_cast<Hash&>(*this);
  // With 60 bytes waiting and 100 added, 4 complete the block, 64 are compressed from the caller's
  // memory and 32 are kept, matching the new length 160 % 64.
  if (filled > 0) {
    const std::size_t taken = size < 64 - filled ? size : 64 - filled;
    std::memcpy(block + filled, bytes, taken);
    bytes += taken;
    size -= taken;
    if (filled + taken < 64) return;
    hash.compress(block, 1);
  }
  if (size >= 64) hash.compress(bytes, size / 64);
  std::memcpy(block, bytes + size / 64 * 64, size % 64);
}

template <typename Hash>
void BlockHash<Hash>::finishBlocks() {
  std::size_t filled = length % 64;
  // At most 63 bytes are waiting, so the marker always fits.
  block[filled++] = 0x80;
  Hash& hash = static_cast<Hash&>(*this);
  // The length needs the last 8 bytes: 55 waiting bytes still fit in one block with it, 56 take a
  // second.
  if (filled > 56) {
    std::memset(block + filled, 0, 64 - filled);
    hash.compress(block, 1);
    filled = 0;
  }
  std::memset(block + filled, 0, 56 - filled);
  const std::uint64_t bits = length * 8;
  for (int i = 0; i < 8; ++i)
    block[56 + i] = static_cast<unsigned char>(
        bits >> (Hash::kBigEndian ? 56 - 8 * i : 8 * i));
  hash.compress(block, 1);
}

// The template bodies are in this file alone, so other files link to these instantiations.
template class BlockHash<Md5>;
template class BlockHash<Sha1>;
template class BlockHash<Sha256>;

void Md5::compress(const unsigned char* blocks, std::size_t count) {
  hash_code::md5Portable(state, blocks, count);
}

void Md5::finish(unsigned char digest[kDigestSize]) {
  finishBlocks();
  writeWords(state, 4, kBigEndian, digest);
  *this = Md5();
}

void Sha1::compress(const unsigned char* blocks, std::size_t count) {
  hash_code::kernels().sha1(state, blocks, count);
}

void Sha1::finish(unsigned char digest[kDigestSize]) {
  finishBlocks();
  writeWords(state, 5, kBigEndian, digest);
  *this = Sha1();
}

void Sha256::compress(const unsigned char* blocks, std::size_t count) {
  hash_code::kernels().sha256(state, blocks, count);
}

void Sha256::finish(unsigned char digest[kDigestSize]) {
  finishBlocks();
  writeWords(state, 8, kBigEndian, digest);
  *this = Sha256();
}

const char* digestCode() { return hash_code::kernels().name; }

void toHex(const unsigned char* bytes, std::size_t size, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first: 0xB0 becomes "b0".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  text[2 * size] = '\0';
}

}  // namespace d88
