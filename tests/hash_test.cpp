// The checksums against the standard test vectors, and on random bytes
// against the system's own tools, in pieces of every size.
#include "d88/hash.h"

#include <cstdio>
#include <random>
#include <string>

#include "test_support.h"

using namespace fixture;

namespace {

// The three checksums as lower-case hex text, the form in which both the published vectors and the
// system's tools give them. digestsOf fills it, and the tests compare it member by member, so a
// mismatch prints as readable digits.
struct Digests {
  std::string crc32, sha1, sha256;
};

// The bytes hashed in pieces of `piece` bytes (0: all at once).
Digests digestsOf(const Bytes& bytes, std::size_t piece = 0) {
  d88::Crc32 crc;
  d88::Sha1 sha1;
  d88::Sha256 sha256;
  // Piece 0 becomes a step one longer than the data, so the loop runs once and the step is never
  // zero. Empty input skips the loop, and the digests are those of objects that were given no
  // bytes.
  const std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    // The last piece may be short: 1,000,000 bytes in pieces of 63 make 15,873 full pieces and
    // then one of a single byte.
    const std::size_t size = std::min(step, bytes.size() - at);
    crc.add(bytes.data() + at, size);
    sha1.add(bytes.data() + at, size);
    sha256.add(bytes.data() + at, size);
  }
  // Eight digits and the terminator. The zero padding matters, since the empty message must read
  // "00000000" and not "0".
  char crcText[9];
  std::snprintf(crcText, sizeof crcText, "%08x",
                static_cast<unsigned>(crc.digest()));
  unsigned char digest1[d88::Sha1::kDigestSize];
  unsigned char digest256[d88::Sha256::kDigestSize];
  sha1.finish(digest1);
  sha256.finish(digest256);
  // Two digits for each byte and one place for the terminator, which the conversion to std::string
  // below relies on.
  char hex1[2 * sizeof digest1 + 1];
  char hex256[2 * sizeof digest256 + 1];
  d88::toHex(digest1, sizeof digest1, hex1);
  d88::toHex(digest256, sizeof digest256, hex256);
  return {crcText, hex1, hex256};
}

TEST(HashTest, GivesTheStandardVectors) {
  const struct {
    Bytes message;
    Digests want;
  } cases[] = {
      {bytesOf(""),
       {"00000000", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}},
      {bytesOf("abc"),
       {"352441c2", "a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
      {bytesOf("123456789"),
       {"cbf43926", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
        "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"}},
      // 448 bits: the padding takes a block of its own.
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       {"171a3f5f", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"}},
      {Bytes(1000000, 'a'),
       {"dc25bfbc", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}},
  };
  // SHA-1 and SHA-256 work on 64-byte blocks, so pieces of 63, 64 and 65 end just before, on and
  // just after a block's edge.
  for (const auto& row : cases)
    for (std::size_t piece : {0, 1, 63, 64, 65}) {
      const Digests got = digestsOf(row.message, piece);
      EXPECT_EQ(got.crc32, row.want.crc32)
          << row.message.size() << "/" << piece;
      EXPECT_EQ(got.sha1, row.want.sha1) << row.message.size() << "/" << piece;
      EXPECT_EQ(got.sha256, row.want.sha256)
          << row.message.size() << "/" << piece;
    }
}

#ifndef _WIN32
// What a shell command prints for the file, its first word.
std::string firstWord(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char text[256] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  pclose(pipe);
  if (!read) return "";
  std::string word(text);
  // The sum tools print the digest, spaces and the file's name. A failed command gives an empty
  // word, which matches no digest.
  return word.substr(0, word.find_first_of(" \n"));
}

bool haveCommand(const char* name) {
  return std::system(
             (std::string("command -v ") + name + " >/dev/null").c_str()) == 0;
}

// gzip ends its stream with the data's CRC-32, little-endian.
TEST(HashTest, AgreesWithTheSystemsToolsOnRandomBytes) {
  for (const char* tool : {"sha1sum", "sha256sum", "gzip", "od"})
    if (!haveCommand(tool)) GTEST_SKIP() << "no " << tool << " here";
  TempDir dir;
  std::mt19937 random(20261220);
  // With 55 bytes the padding mark and the 8-byte length still fit in one 64-byte block; with 56
  // they need a second.
  for (std::size_t size : {1u, 55u, 56u, 64u, 1000u, 65537u}) {
    Bytes bytes(size);
    for (unsigned char& byte : bytes)
      byte = static_cast<unsigned char>(random());
    const std::string path = (dir.root / "random").string();
    writeFile(path, bytes);
    const Digests got = digestsOf(bytes, 7);
    EXPECT_EQ(got.sha1, firstWord("sha1sum '" + path + "'")) << size;
    EXPECT_EQ(got.sha256, firstWord("sha256sum '" + path + "'")) << size;
    // A CRC of 352441c2 is stored as c2 41 24 35; awk prints the four bytes in reverse to restore
    // it.
    EXPECT_EQ(got.crc32, firstWord("gzip -c '" + path +
                                   "' | tail -c 8 | od -An -tx1 -N4 | "
                                   "awk '{ print $4 $3 $2 $1 }'"))
        << size;
  }
}
#endif

}  // namespace
