// The checksums against the standard test vectors, and on random bytes
// against the system's own tools, in pieces of many sizes and in the one
// pass that takes them all; run once on the code this CPU gets and once on
// the portable code.
#include "d88/hash.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "d88/data_identity.h"
#include "test_support.h"

using namespace fixture;

namespace {

struct Digests {
  std::string crc32, md5, sha1, sha256;
};

// The bytes hashed in pieces of `piece` bytes (0: all at once).
Digests digestsOf(const Bytes& bytes, std::size_t piece = 0) {
  d88::Crc32 crc;
  d88::Md5 md5;
  d88::Sha1 sha1;
  d88::Sha256 sha256;
  const std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const std::size_t size = std::min(step, bytes.size() - at);
    crc.add(bytes.data() + at, size);
    md5.add(bytes.data() + at, size);
    sha1.add(bytes.data() + at, size);
    sha256.add(bytes.data() + at, size);
  }
  char crcText[9];
  std::snprintf(crcText, sizeof crcText, "%08x",
                static_cast<unsigned>(crc.digest()));
  return {crcText, hexDigest(&md5), hexDigest(&sha1), hexDigest(&sha256)};
}

// The same through the one pass that takes all four.
Digests onePassOf(const Bytes& bytes) {
  d88::Digests got;
  d88::digestBytes(bytes.data(), bytes.size(), &got, d88::WithMd5::yes);
  return {got.crc32, got.md5, got.sha1, got.sha256};
}

void expectDigests(const Digests& got, const Digests& want,
                   const std::string& what) {
  EXPECT_EQ(got.crc32, want.crc32) << what;
  EXPECT_EQ(got.md5, want.md5) << what;
  EXPECT_EQ(got.sha1, want.sha1) << what;
  EXPECT_EQ(got.sha256, want.sha256) << what;
}

bool portableAsked() {
  const char* value = std::getenv("D88_PORTABLE_DIGESTS");
  return value != nullptr && std::string(value) == "1";
}

TEST(HashTest, GivesTheStandardVectors) {
  const struct {
    Bytes message;
    Digests want;
  } cases[] = {
      {bytesOf(""),
       {"00000000", "d41d8cd98f00b204e9800998ecf8427e",
        "da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}},
      {bytesOf("abc"),
       {"352441c2", "900150983cd24fb0d6963f7d28e17f72",
        "a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
      {bytesOf("123456789"),
       {"cbf43926", "25f9e794323b453885f5181f1b624d0b",
        "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
        "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"}},
      // 448 bits: the padding takes a block of its own.
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       {"171a3f5f", "8215ef0796a20bcaaae116d3876c664a",
        "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"}},
      {Bytes(1000000, 'a'),
       {"dc25bfbc", "7707d6ae4e027c70eea2a935c2296f21",
        "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}},
  };
  for (const auto& row : cases) {
    const std::string what = std::to_string(row.message.size()) + " bytes";
    for (std::size_t piece : {0, 1, 63, 64, 65})
      expectDigests(digestsOf(row.message, piece), row.want,
                    what + " in pieces of " + std::to_string(piece));
    expectDigests(onePassOf(row.message), row.want, what + " in one pass");
  }
}

// A sample the system's tools digested: its file's name and length, and
// what they gave.
struct Sample {
  std::string name;
  std::size_t length;
  Digests want;
};

std::vector<Sample> samplesIn(const fs::path& dir) {
  std::vector<Sample> samples;
  std::FILE* sums = std::fopen((dir / "sums").string().c_str(), "r");
  if (sums == nullptr) return samples;
  char name[64], crc[16], md5[40], sha1[48], sha256[72];
  unsigned long length;
  while (std::fscanf(sums, "%63s %lu %15s %39s %47s %71s", name, &length, crc,
                     md5, sha1, sha256) == 6)
    samples.push_back({name, length, {crc, md5, sha1, sha256}});
  std::fclose(sums);
  return samples;
}

// Random files of every length from 0 to 300 bytes and of several MiB,
// with their CRC-32 (from gzip), MD5, SHA-1 and SHA-256 from the system's
// own tools, made for this run by tests/support/make_digest_samples.sh.
TEST(HashTest, AgreesWithTheSystemsToolsOnRandomBytes) {
  const char* dir = std::getenv("D88_DIGEST_SAMPLES");
  if (dir == nullptr) GTEST_SKIP() << "D88_DIGEST_SAMPLES names no samples";
  const std::vector<Sample> samples = samplesIn(dir);
  ASSERT_FALSE(samples.empty()) << "no sums in " << dir;
  for (const Sample& sample : samples) {
    const std::optional<Bytes> bytes = readFile(fs::path(dir) / sample.name);
    ASSERT_TRUE(bytes.has_value()) << sample.name;
    ASSERT_EQ(bytes->size(), sample.length) << sample.name;
    for (std::size_t piece : {0, 1, 7, 63, 64, 65, 4096}) {
      if (piece == 1 && sample.length > 65536) continue;
      expectDigests(digestsOf(*bytes, piece), sample.want,
                    sample.name + " in pieces of " + std::to_string(piece));
    }
    expectDigests(onePassOf(*bytes), sample.want, sample.name + " in one pass");
  }
}

// The code in use: portable when asked; elsewhere the CPU's instructions
// wherever it has them, as the system lists them.
TEST(HashTest, RunsTheCodeAsked) {
  const std::string code = d88::digestCode();
  RecordProperty("digest_code", code);
  if (portableAsked()) {
    EXPECT_EQ(code, "portable");
    return;
  }
#if defined(__x86_64__) && defined(__linux__)
  const std::optional<Bytes> info = readFile("/proc/cpuinfo");
  if (!info.has_value()) GTEST_SKIP() << "no /proc/cpuinfo";
  const std::string text(info->begin(), info->end());
  const std::string flags = text.substr(text.find("\nflags"));
  const auto has = [&](const char* flag) {
    return flags.substr(0, flags.find('\n', 1)).find(std::string(" ") + flag) !=
           std::string::npos;
  };
  std::string want;
  if (has("sha_ni") && has("ssse3") && has("sse4_1")) want = "sha";
  if (has("pclmulqdq")) want += want.empty() ? "clmul" : " clmul";
  EXPECT_EQ(code, want.empty() ? "portable" : want);
#endif
}

}  // namespace
