/*
 * Re-reads a finished cut and compares it with its JSON manifest. The manifest is parsed and its
 * shape checked, then each image is opened and digested, and only then are the files read, because
 * their pieces are compared with sectors of the images already open. The images, their paths and
 * their open state sit in shared tables indexed in manifest order, which is the number a piece
 * gives for its image. A mismatch does not end the run: it goes through one reporting function
 * that prints a line and raises the count on which the final verdict and the exit status depend.
 */
#include "d88cut/verify.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88cut/json_reader.h"
#include "d88cut/messages.h"
#include "d88cut/salvage.h"
#include "system/image_input.h"
#include "system/system.h"

namespace {

using Kind = JsonNode::Kind;

// A file read whole into memory it owns.
struct FileBytes {
  unsigned char* bytes = nullptr;
  std::size_t size = 0;

  FileBytes() = default;
  ~FileBytes() { std::free(bytes); }
  // The destructor frees the buffer, so a copy would free it a second time.
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
};

constexpr std::size_t kLargestManifest = std::size_t{16} << 20;

// 0, or why the file could not be read (EFBIG past kLargestManifest, a
// limit for the manifest that serves the cut files as well).
int readWholeFile(const char* path, FileBytes* file) {
  // The buffer starts at 64 KiB and doubles whenever it is full. The end is seen only when a read
  // returns 0, which needs free room, so a file of exactly 16 MiB grows the buffer to 32 MiB and
  // ends in EFBIG. An empty file gives size 0 and no error.
  std::FILE* stream = openForReading(path);
  if (stream == nullptr) return errno;
  std::size_t capacity = 0;
  int error = 0;
  for (;;) {
    if (file->size == capacity) {
      capacity = capacity == 0 ? 1 << 16 : 2 * capacity;
      auto* grown =
          static_cast<unsigned char*>(std::realloc(file->bytes, capacity));
      // The old block stays in file->bytes when realloc fails, so the destructor still frees it.
      if (grown == nullptr) {
        error = ENOMEM;
        break;
      }
      file->bytes = grown;
    }
    // A manifest of five files is some tens of kilobytes.
    if (capacity > kLargestManifest) {
      error = EFBIG;
      break;
    }
    const std::size_t got =
        std::fread(file->bytes + file->size, 1, capacity - file->size, stream);
    file->size += got;
    if (got == 0) {
      // EIO stands in when errno is 0, since a result of 0 would tell the caller that the read
      // succeeded.
      if (std::ferror(stream)) error = errno != 0 ? errno : EIO;
      break;
    }
  }
  std::fclose(stream);
  return error;
}

// Gives -1 when there is no integer under the key. Callers lean on this: sizes, offsets and ID
// bytes are never negative, so their range checks and comparisons reject an absent value without a
// separate test.
long long integerOf(const JsonNode* object, const char* key) {
  const JsonNode* node = jsonOfKind(jsonMember(object, key), Kind::integer);
  return node != nullptr ? node->integer : -1;
}

// Never null, so the result can go straight to strcmp or a %s. The text is the node's own, not a
// copy.
const char* textOf(const JsonNode* object, const char* key) {
  const JsonNode* node = jsonOfKind(jsonMember(object, key), Kind::string);
  return node != nullptr ? node->text : "";
}

// The first of size and digests that differs from the record, with both
// values; false when none does.
bool firstDifference(const d88::Digests& got, const JsonNode* recorded,
                     char* text, int capacity) {
  // The size goes first, so a file of 90 bytes recorded with 100 is told as "size 90, recorded
  // 100" rather than by a digest. The text is written only when the result is true.
  if (got.size != integerOf(recorded, "size")) {
    std::snprintf(text, capacity, "size %lld, recorded %lld", got.size,
                  integerOf(recorded, "size"));
    return true;
  }
  const struct {
    const char* key;
    const char* value;
  } digests[] = {
      {"crc32", got.crc32}, {"sha1", got.sha1}, {"sha256", got.sha256}};
  for (const auto& digest : digests) {
    const char* want = textOf(recorded, digest.key);
    if (std::strcmp(want, digest.value) == 0) continue;
    std::snprintf(text, capacity, "%s %s, recorded %s", digest.key,
                  digest.value, want);
    return true;
  }
  return false;
}

// What a verification found so far.
struct Verdict {
  int differences = 0;
  int files = 0;
  int pieces = 0;
};

// printf's own interface, so that the compiler checks every format.
void differs(Verdict* verdict, const char* format, ...) D88CUT_PRINTF(2, 3);

// NOLINTNEXTLINE(cert-dcl50-cpp)
void differs(Verdict* verdict, const char* format, ...) {
  // One buffer serves every call, and vsnprintf cuts a longer line to fit it.
  static char line[1 << 14];
  va_list arguments;
  va_start(arguments, format);
  // NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
  std::vsnprintf(line, sizeof line, format, arguments);
  // NOLINTEND(clang-analyzer-valist.Uninitialized)
  va_end(arguments);
  printProgress("verify ... %s\n", line);
  ++verdict->differences;
}

// The images as recorded: each opened again and compared whole.
struct Images {
  // The three arrays share one index. Their bound holds because isManifest refuses more than
  // kMaxDumps images before any is opened.
  D88Image readers[kMaxDumps];
  bool opened[kMaxDumps] = {};
  const char* paths[kMaxDumps] = {};
  int count = 0;
};

// Takes the next slot before trying to open the image, so one that fails still uses up its number
// and the pieces of later images keep pointing at the right reader.
void checkImage(Images* images, const JsonNode* recorded, Verdict* verdict) {
  const int index = images->count++;
  const char* path = textOf(recorded, "path");
  images->paths[index] = path;
  int error;
  switch (openImage(&images->readers[index], path, &error)) {
    case ImageOpening::opened:
      break;
    case ImageOpening::tooLarge:
      differs(verdict, "%s: cannot be read: larger than 256 MiB", path);
      return;
    default:
      differs(verdict, "%s: cannot be read: %s", path, std::strerror(error));
      return;
  }
  // Set before the digests are compared, so the pieces of an image that has changed are still
  // checked one by one, which shows whether the change touches them.
  images->opened[index] = true;
  d88::Digests digests;
  char difference[256];
  if (!d88::digestImage(images->readers[index], &digests))
    differs(verdict, "%s: cannot be read: %s", path,
            std::strerror(images->readers[index].getLastError()));
  else if (firstDifference(digests, recorded, difference, sizeof difference))
    differs(verdict, "%s: the image is not the one recorded (%s)", path,
            difference);
}

bool inByteRange(long long value) { return value >= 0 && value <= 255; }

// The sector ID a piece names, when each of its bytes is one.
bool pieceId(const JsonNode* piece, d88::SectorId* id) {
  const long long c = integerOf(piece, "c"), h = integerOf(piece, "h"),
                  r = integerOf(piece, "r"), n = integerOf(piece, "n");
  if (!inByteRange(c) || !inByteRange(h) || !inByteRange(r) || !inByteRange(n))
    return false;
  *id = {static_cast<int>(c), static_cast<int>(h), static_cast<int>(r),
         static_cast<int>(n)};
  return true;
}

// The piece's sector is still where the record says, with its ID and
// flags, and its bytes are the file's.
void checkPiece(Images* images, const JsonNode* piece, const char* name,
                const FileBytes& file, Verdict* verdict) {
  ++verdict->pieces;
  const long long image = integerOf(piece, "image");
  const long long at = integerOf(piece, "at");
  const long long length = integerOf(piece, "length");
  const long long from = integerOf(piece, "from");
  const long long offset = integerOf(piece, "offset");
  d88::SectorId id;
  // The image number is tested before it indexes anything, and values absent from the record
  // arrive here as -1. The piece must also end within the file as read: in a file of 100 bytes, a
  // piece at 90 of length 20 is refused.
  if (image < 0 || image >= images->count || !pieceId(piece, &id) || at < 0 ||
      length <= 0 || from < 0 || offset < 0 ||
      static_cast<unsigned long long>(at + length) > file.size) {
    differs(verdict, "%s: the record's piece at %lld is no piece of a sector",
            name, at);
    return;
  }
  // checkImage has already reported this image, so its pieces add no further lines.
  if (!images->opened[image]) return;
  D88Image& reader = images->readers[image];
  const char* path = images->paths[image];
  unsigned char bytes[d88::kSectorHeaderSize];
  const bool there =
      reader.readBytesAt(offset, bytes, sizeof bytes) == sizeof bytes;
  const d88::SectorHeader header = d88::parseSectorHeader(bytes);
  // The span must lie within the sector's data: with a dataSize of 1024, from 512 and length 512
  // pass, while length 513 does not. This also keeps length within the data buffer read into
  // below.
  if (!there || !header.hasId(id) || from + length > header.dataSize) {
    differs(verdict, "%s: C %d H %d R %d N %d is not at offset %lld of %s",
            name, id.c, id.h, id.r, id.n, offset, path);
    return;
  }
  // Differing flags are reported without returning, so the data is compared as well.
  if (header.deletedMark != integerOf(piece, "deleted") ||
      header.status != integerOf(piece, "status"))
    differs(verdict,
            "%s: C %d H %d R %d N %d of %s has deleted %02x status %02x, "
            "recorded deleted %02llx status %02llx",
            name, id.c, id.h, id.r, id.n, path, header.deletedMark,
            header.status, integerOf(piece, "deleted"),
            integerOf(piece, "status"));
  // A sector holds at most 65,535 bytes of data.
  static unsigned char data[1 << 16];
  const int got = reader.readBytesAt(offset + d88::kSectorHeaderSize + from,
                                     data, static_cast<int>(length));
  long long first = -1;
  long long last = -1;
  for (long long i = 0; i < length; ++i) {
    // After a short read, bytes from got onwards count as different. Testing i < got first matters
    // because data is static and may still hold an earlier piece's bytes there.
    if (i < got && file.bytes[at + i] == data[i]) continue;
    if (first < 0) first = at + i;
    last = at + i;
  }
  // The range runs from the first differing byte to the last, and bytes between them may agree.
  // For a piece at 256 that differs at its bytes 3 and 9, the line says 103-109, in hexadecimal
  // file offsets.
  if (first >= 0)
    differs(verdict,
            "%s: bytes %llx-%llx differ from C %d H %d R %d N %d of %s", name,
            first, last, id.c, id.h, id.r, id.n, path);
}

// Whether the pieces and fill ranges, in file order, account for each byte
// of the file once.
bool coversEveryByte(const JsonNode* recorded, std::size_t size) {
  // Merges the two lists, with at as the first byte not yet accounted for. Pieces at 0 and 512 and
  // a fill at 256, each 256 long, are taken as piece, fill, piece and reach 768, which must be the
  // file's size. A gap, an overlap or an entry out of order leaves neither list's head at that
  // position, and the result is false.
  const JsonNode* pieces =
      jsonOfKind(jsonMember(recorded, "pieces"), Kind::array);
  const JsonNode* fill = jsonOfKind(jsonMember(recorded, "fill"), Kind::array);
  if (pieces == nullptr || fill == nullptr) return false;
  const JsonNode* piece = pieces->first;
  const JsonNode* range = fill->first;
  unsigned long long at = 0;
  while (piece != nullptr || range != nullptr) {
    // A reference to the chosen list's pointer, so that stepping next moves that list on and
    // leaves the other where it is. It is null when the head piece does not fit and the fill
    // ranges are used up.
    const JsonNode*& next =
        piece != nullptr && integerOf(piece, "at") == static_cast<long long>(at)
            ? piece
            : range;
    if (next == nullptr ||
        integerOf(next, "at") != static_cast<long long>(at) ||
        integerOf(next, "length") <= 0)
      return false;
    at += static_cast<unsigned long long>(integerOf(next, "length"));
    next = next->next;
  }
  return at == size;
}

// A file recorded as written: there, the bytes recorded, and each piece
// still what its sector holds.
void checkFile(Images* images, const JsonNode* recorded, const char* directory,
               Verdict* verdict) {
  // Files with any other result are neither looked for nor counted.
  const char* result = textOf(recorded, "result");
  if (std::strcmp(result, "whole") != 0 && std::strcmp(result, "part") != 0)
    return;
  ++verdict->files;
  const char* name = textOf(recorded, "name");
  char path[4352];
  std::snprintf(path, sizeof path, "%s%s%s",
                directory != nullptr ? directory : "",
                directory != nullptr ? "/" : "", name);
  FileBytes file;
  const int error = readWholeFile(path, &file);
  if (error == ENOENT) {
    differs(verdict, "%s: missing", name);
    return;
  }
  if (error != 0) {
    differs(verdict, "%s: cannot be read: %s", name, std::strerror(error));
    return;
  }
  d88::Digests digests;
  d88::digestBytes(file.bytes, file.size, &digests);
  char difference[256];
  // A digest mismatch does not end the check, because the pieces below can show which bytes
  // changed.
  if (firstDifference(digests, recorded, difference, sizeof difference))
    differs(verdict, "%s: not the file recorded (%s)", name, difference);
  if (!coversEveryByte(recorded, file.size))
    differs(verdict, "%s: the record does not account for each byte once",
            name);
  const JsonNode* pieces =
      jsonOfKind(jsonMember(recorded, "pieces"), Kind::array);
  for (const JsonNode* piece = pieces != nullptr ? pieces->first : nullptr;
       piece != nullptr; piece = piece->next)
    checkPiece(images, piece, name, file, verdict);
}

// A manifest is an object with an array of images (at most a salvage's
// dumps) and one of files.
bool isManifest(const JsonNode* root) {
  // verifyManifest follows the images and files members without testing them for null, so both
  // must be proved arrays here.
  const JsonNode* images = jsonOfKind(jsonMember(root, "images"), Kind::array);
  if (images == nullptr ||
      jsonOfKind(jsonMember(root, "files"), Kind::array) == nullptr)
    return false;
  int count = 0;
  for (const JsonNode* image = images->first; image != nullptr;
       image = image->next)
    if (++count > kMaxDumps || image->kind != Kind::object) return false;
  // The five files, in the order they are cut.
  static const char* const kFiles[] = {"DRIVER", "MUS00", "MUS01", "1A00",
                                       "GAME"};
  // The names must match one for one: a list that ends early fails inside the loop, and a sixth
  // entry fails at the final test.
  const JsonNode* file = jsonMember(root, "files")->first;
  for (const char* name : kFiles) {
    if (file == nullptr || std::strcmp(textOf(file, "name"), name) != 0)
      return false;
    file = file->next;
  }
  return file == nullptr;
}

// The manifest and the images it names, too large for the stack; here rather
// than static in the function, which would need the C++ runtime's guards.
JsonDocument document;
Images images;

}  // namespace

int verifyManifest(const char* manifestPath, const char* directory) {
  FileBytes text;
  const int error = readWholeFile(manifestPath, &text);
  if (error != 0) {
    printError("cannot read %s: %s\n", manifestPath, std::strerror(error));
    return 1;
  }
  // The root is looked at only once parsing has succeeded.
  if (!document.parse(reinterpret_cast<const char*>(text.bytes), text.size) ||
      !isManifest(document.root())) {
    printError("cannot read %s: not a d88cut manifest\n", manifestPath);
    return 1;
  }
  Verdict verdict;
  // Images come before files, since checkPiece needs the readers, paths and open flags filled in
  // here.
  for (const JsonNode* image = jsonMember(document.root(), "images")->first;
       image != nullptr; image = image->next)
    checkImage(&images, image, &verdict);
  for (const JsonNode* file = jsonMember(document.root(), "files")->first;
       file != nullptr; file = file->next)
    checkFile(&images, file, directory, &verdict);
  if (verdict.differences == 0)
    printProgress("verified: %d files, %d pieces, every byte as recorded\n",
                  verdict.files, verdict.pieces);
  else
    printProgress("%d difference%s\n", verdict.differences,
                  verdict.differences == 1 ? "" : "s");
  // finishStandardOutput stands first so that it runs even when differences were found. If it
  // fails, the status is 1 although everything matched.
  return finishStandardOutput() && verdict.differences == 0 ? 0 : 1;
}
