/*
 * Gives the tests digests of byte vectors and built disks, a byte comparison that explains itself,
 * whole-file reading and writing, scratch directories, and names holding control characters. Each
 * digest starts from a fresh hash object, is fed once or sector by sector, and ends as lower-case
 * hex. The disk and single-track digests share one routine that lays out a sector, so they agree
 * on its form. Apart from the constant table of names, nothing is kept between calls.
 */
#include "test_support.h"

#include <cstdio>
#include <random>
#include <sstream>

#include "d88/hash.h"

namespace fixture {
namespace {

// Shows up to eight bytes before `at` and eight from it on, with the byte at `at` in brackets.
// With `at` 3 the window starts at 0 and ends before 11. When `at` equals the size, as for the
// shorter side of a comparison, only the last bytes appear and none is bracketed.
std::string hexAround(const Bytes& bytes, std::size_t at) {
  std::ostringstream out;
  const std::size_t from = at < 8 ? 0 : at - 8;
  for (std::size_t i = from; i < bytes.size() && i < at + 8; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out << (i == at ? "[" : " ") << hex << (i == at ? "]" : "");
  }
  return out.str();
}

}  // namespace

std::string crc32Of(const Bytes& bytes) {
  d88::Crc32 crc;
  crc.add(bytes.data(), bytes.size());
  char text[9];
  // Padding to eight digits keeps leading zeros: 0x1a2b gives 00001a2b. The ninth char holds the
  // terminator.
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc.digest()));
  return text;
}

std::string sha1Of(const Bytes& bytes) {
  d88::Sha1 sha1;
  sha1.add(bytes.data(), bytes.size());
  return hexDigest(&sha1);
}

std::string sha256Of(const Bytes& bytes) {
  d88::Sha256 sha256;
  sha256.add(bytes.data(), bytes.size());
  return hexDigest(&sha256);
}

namespace {

// Adds to a hash the caller owns and finishes, so the same layout serves one track or each track
// of a disk.
void addTrack(d88::Sha1* sha1, const std::vector<Sector>& sectors) {
  for (const Sector& s : sectors) {
    const std::size_t length = s.data.size();
    // The length goes in low byte first, so 512 bytes give 0, 2, 0, 0. Hashing it before the data
    // keeps the border between sectors part of the digest.
    const unsigned char fields[11] = {static_cast<unsigned char>(s.c),
                                      static_cast<unsigned char>(s.h),
                                      static_cast<unsigned char>(s.r),
                                      static_cast<unsigned char>(s.n),
                                      static_cast<unsigned char>(s.density),
                                      static_cast<unsigned char>(s.deletedMark),
                                      static_cast<unsigned char>(s.status),
                                      static_cast<unsigned char>(length),
                                      static_cast<unsigned char>(length >> 8),
                                      0,
                                      0};
    sha1->add(fields, sizeof fields);
    sha1->add(s.data.data(), s.data.size());
  }
}

}  // namespace

std::string trackDataSha1Of(const std::vector<Sector>& sectors) {
  d88::Sha1 sha1;
  addTrack(&sha1, sectors);
  return hexDigest(&sha1);
}

std::string dataSha1Of(const Disk& disk) {
  d88::Sha1 whole;
  for (const auto& [track, sectors] : disk.tracks) {
    d88::Sha1 sha1;
    addTrack(&sha1, sectors);
    unsigned char digest[d88::Sha1::kDigestSize];
    // The raw digest bytes, not their hex text, go into the outer hash, after the track number as
    // one byte.
    sha1.finish(digest);
    const auto number = static_cast<unsigned char>(track);
    whole.add(&number, 1);
    whole.add(digest, sizeof digest);
  }
  return hexDigest(&whole);
}

::testing::AssertionResult sameBytes(const Bytes& actual,
                                     const Bytes& expected) {
  // Only the common length is compared, so neither vector is read past its end. For 1 2 3 against
  // 1 2, `at` is 2, equal to the common length, and the differing sizes still make it a failure.
  const std::size_t common = std::min(actual.size(), expected.size());
  const auto diff =
      std::mismatch(actual.begin(), actual.begin() + common, expected.begin());
  const std::size_t at = diff.first - actual.begin();
  if (at == common && actual.size() == expected.size())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "first difference at offset " << at << " (got " << actual.size()
         << " bytes, want " << expected.size()
         << ")\n  got: " << hexAround(actual, at)
         << "\n want: " << hexAround(expected, at);
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A failed assertion leaves only this function; the calling test runs on with the failure
// recorded.
void writeFile(const fs::path& path, const Bytes& bytes) {
  ASSERT_TRUE(saveBytes(path.string(), bytes)) << path;
}

// A file that cannot be opened gives nullopt, while an empty one gives an empty vector. Binary
// mode keeps line ends as stored on Windows.
std::optional<Bytes> readFile(const fs::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  Bytes bytes;
  unsigned char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

// A name no other test process holds: the directory is made only if it did
// not exist, whatever the random device of the system is worth.
TempDir::TempDir() {
  std::random_device random;
  do {
    root =
        fs::temp_directory_path() /
        ("d88cut-test-" + std::to_string(random()) + std::to_string(random()));
  } while (!fs::create_directory(root));
  work = root / "work";
  fs::create_directories(work);
}

TempDir::~TempDir() {
  // The overload taking an error code reports a failed removal there instead of throwing out of a
  // destructor.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::vector<std::string> TempDir::workEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting makes the result comparable with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<HostileName>& hostileNames() {
  // Some literals are split because a hex escape takes in every hex digit after it: the 3 and 1 of
  // 31m would otherwise join \x9b.
  static const std::vector<HostileName> names = {
      {"an OSC title and a clear-screen", "title\x1b]0;owned\x07\x1b[2J",
       "title\\x1b]0;owned\\x07\\x1b[2J",
       "title\\u001b]0;owned\\u0007\\u001b[2J", true},
      {"DEL and a C1 CSI",
       "del\x7f"
       "csi\xc2\x9b"
       "31m",
       "del\\x7fcsi\\x9b31m", "del\\u007fcsi\\u009b31m", true},
      {"a line end and a carriage return", "line\nend\r", "line\\x0aend\\x0d",
       "line\\u000aend\\u000d", true},
      {"a bare C1 byte",
       "bare\x9b"
       "31m",
       "bare\\x9b31m", "bare\\ufffd31m", false},
  };
  return names;
}

#ifdef _WIN32
bool canPass(const HostileName& row) { return row.utf8; }
bool canNameAFile(const HostileName&) { return false; }
#else
bool canPass(const HostileName&) { return true; }
bool canNameAFile(const HostileName&) { return true; }
#endif

bool holdsNoControl(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Where char is signed, a byte such as 0x9B would be negative and miss the range checks below.
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = byte == 0xC2 && at + 1 < text.size() &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1 ||
        (byte >= 0x80 && byte <= 0x9F))
      return false;
  }
  return true;
}

}  // namespace fixture
