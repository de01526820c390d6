/*
 * Loads DATs and looks an image up in them. loadDat fills a NamedDat from a file, and checkImage
 * then works in two rounds: it looks up the digests the caller already has, and only when no DAT
 * knows them does it try variants of the file. variantsOf lists these, each with one thing of the
 * container changed, and identify hashes one by patching the bytes as they are read, so the image
 * itself is never altered. Both rounds end in lookUp, which appends DatMatch values that point
 * into the caller's Dats.
 */
#include "d88info/dat_matches.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88/d88_layout.h"
#include "d88/hash.h"
#include "system/image_input.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// Larger than any DAT of a platform's software, and than most of a whole
// emulator's.
constexpr std::size_t kLargestDat = std::size_t{512} << 20;

std::string placeWords(const dat::ReadError& error) {
  if (error.line == 0) return error.why;
  return "line " + std::to_string(error.line) + ", column " +
         std::to_string(error.column) + ": " + error.why;
}

// A byte of the file read as another value.
struct ByteChange {
  // Counted from the start of the file, not of the disk.
  std::int64_t offset;
  unsigned char value;
};

// The file with one thing of its container changed: some bytes, or its
// length.
struct Variant {
  std::vector<ByteChange> changes;
  // Equal to the file's size except where the trailing bytes are cut off.
  std::int64_t length;
  Difference difference;
};

struct DiskBytes {
  std::int64_t offset;
  int writeProtect;
  int mediaType;
};

constexpr int kMediaBytes[] = {0x00, 0x10, 0x20, 0x30, 0x40};

// Selects the disks one after another, so the caller's selection is lost; a disk that cannot be
// selected is left out. An image with media byte 0x00 and bytes after its last disk gives six
// variants: one for write protection, four for media, one for the length.
std::vector<Variant> variantsOf(D88Image& image) {
  std::vector<DiskBytes> disks;
  for (int i = 0; i < image.getDiskCount(); ++i)
    if (image.selectDisk(i))
      disks.push_back({image.getDiskOffset(), image.getWriteProtect(),
                       image.getMediaType()});
  std::vector<Variant> variants;
  const std::int64_t size = image.getFileSize();
  if (!disks.empty()) {
    // Every disk's byte is flipped in the same variant: 0x00 becomes 0x10, and anything else
    // becomes 0x00.
    Variant protect{{}, size, {Change::writeProtect, 0}};
    for (const DiskBytes& disk : disks)
      protect.changes.push_back(
          {disk.offset + d88::kWriteProtectOffset,
           static_cast<unsigned char>(disk.writeProtect == 0 ? 0x10 : 0x00)});
    // One value is told for the whole image, that of the first disk.
    protect.difference.there = protect.changes[0].value;
    variants.push_back(protect);
    for (const int media : kMediaBytes) {
      if (media == disks[0].mediaType) continue;
      Variant other{{}, size, {Change::mediaType, media}};
      for (const DiskBytes& disk : disks)
        other.changes.push_back({disk.offset + d88::kMediaTypeOffset,
                                 static_cast<unsigned char>(media)});
      variants.push_back(other);
    }
  }
  // Nothing is patched here: the shorter length alone makes identify stop before the trailing
  // bytes.
  if (image.getIndexEnd() < size)
    variants.push_back({{}, image.getIndexEnd(), {Change::trailingBytes, 0}});
  return variants;
}

// Digests as hex text with the closing null: 8 + 1 and 40 + 1 characters.
struct Identity {
  char crc32[9];
  char sha1[41];
  long long size;
};

// The variant's CRC-32 and SHA-1. False when the file could not be read.
bool identify(D88Image& image, const Variant& variant, Identity* identity) {
  d88::Crc32 crc;
  d88::Sha1 sha1;
  unsigned char piece[1 << 16];
  for (std::int64_t at = 0; at < variant.length;) {
    const int wanted = static_cast<int>(
        std::min<std::int64_t>(sizeof piece, variant.length - at));
    if (image.readBytesAt(at, piece, wanted) < wanted) return false;
    // A change falls into the one piece that covers its offset: offset 70000 is byte 4464 of the
    // second piece, which starts at 65536.
    for (const ByteChange& change : variant.changes)
      if (change.offset >= at && change.offset < at + wanted)
        piece[change.offset - at] = change.value;
    crc.add(piece, static_cast<std::size_t>(wanted));
    sha1.add(piece, static_cast<std::size_t>(wanted));
    at += wanted;
  }
  unsigned char digest[d88::Sha1::kDigestSize];
  sha1.finish(digest);
  d88::toHex(digest, sizeof digest, identity->sha1);
  std::snprintf(identity->crc32, sizeof identity->crc32, "%08x",
                static_cast<unsigned>(crc.digest()));
  identity->size = variant.length;
  return true;
}

// Each entry of the DAT that is the file so named, in the DAT's order.
void lookUp(const NamedDat& named, const Identity& identity, MatchBy by,
            std::vector<DatMatch>* matches) {
  const dat::Dat& list = *named.dat;
  const int* sha1First;
  const int* crc32First;
  const int sha1s = list.withSha1(identity.sha1, &sha1First);
  const int crc32s = list.withCrc32(identity.crc32, identity.size, &crc32First);
  std::vector<int> found(sha1First, sha1First + sha1s);
  found.insert(found.end(), crc32First, crc32First + crc32s);
  // The two lists of indices are merged and sorted to get back the DAT's order.
  std::sort(found.begin(), found.end());
  for (const int index : found) {
    const dat::Rom& rom = list.rom(index);
    // An entry without a SHA-1 can only have been found by its CRC-32 and size; a variant stays a
    // variant either way.
    const MatchBy how =
        by != MatchBy::variant && rom.sha1[0] == '\0' ? MatchBy::crc32 : by;
    // Keeps addresses inside the Dats, which must outlive the match and not be resized meanwhile.
    matches->push_back({&named, &rom, how, {}});
  }
}

}  // namespace

bool loadDat(const char* path, NamedDat* named, std::string* problem) {
  named->path = path;
  named->dat = std::make_unique<dat::Dat>();
  // Put together before the read, so that no allocation for it comes between a failure and the
  // look at errno.
  const std::string prefix =
      "cannot read DAT " + escapedForTerminal(path) + ": ";
  std::size_t size = 0;
  unsigned char* bytes = readFileWhole(path, kLargestDat, &size);
  if (bytes == nullptr) {
    *problem = prefix + (errno == EFBIG ? std::string("larger than 512 MiB")
                                        : std::strerror(errno));
    return false;
  }
  dat::ReadError why{};
  const bool read =
      named->dat->read(reinterpret_cast<const char*>(bytes), size, &why);
  // The buffer is released here whether or not the text was a DAT.
  std::free(bytes);
  if (read) return true;
  *problem = prefix + escapedForTerminal(placeWords(why));
  return false;
}

bool checkImage(D88Image& image, const d88::Digests& file, const Dats& dats,
                DatCheck* check) {
  check->dats = &dats;
  std::vector<DatMatch>* matches = &check->matches;
  Identity asItIs{};
  std::snprintf(asItIs.crc32, sizeof asItIs.crc32, "%s", file.crc32);
  std::snprintf(asItIs.sha1, sizeof asItIs.sha1, "%s", file.sha1);
  asItIs.size = file.size;
  for (const NamedDat& named : dats)
    lookUp(named, asItIs, MatchBy::sha1, matches);
  // Relies on `check` arriving without matches: older ones would end the search here.
  if (!matches->empty()) return true;
  for (const Variant& variant : variantsOf(image)) {
    // Hashing a variant reads the image through again, so it is skipped when no DAT may hold an
    // entry of its length.
    const bool wanted =
        std::any_of(dats.begin(), dats.end(), [&](const NamedDat& named) {
          return named.dat->mayHoldSize(variant.length);
        });
    Identity identity;
    if (!wanted) continue;
    if (!identify(image, variant, &identity)) return false;
    // Marks where this variant's matches begin, so that the difference is set on those and not on
    // an earlier variant's.
    const std::size_t before = matches->size();
    for (const NamedDat& named : dats)
      lookUp(named, identity, MatchBy::variant, matches);
    for (std::size_t i = before; i < matches->size(); ++i)
      (*matches)[i].except = {variant.difference};
  }
  return true;
}
