#include "d88cut/verify.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88/hash.h"
#include "d88cut/messages.h"
#include "d88cut/salvage.h"
#include "json/json_reader.h"
#include "system/image_input.h"
#include "system/system.h"

namespace {

using json::Kind;
using json::Value;

// A record of five files is some tens of kilobytes, a cut file 16 KiB at
// most: one limit serves both.
constexpr std::size_t kLargestRecord = std::size_t{16} << 20;
constexpr std::size_t kPathCapacity = 4096;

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

// Reads the stream whole and closes it. 0, or why it could not be read
// (EFBIG past kLargestRecord).
int readWholeFile(std::FILE* stream, FileBytes* file) {
  file->bytes = readWhole(stream, kLargestRecord, &file->size);
  const int error = file->bytes == nullptr        ? errno
                    : file->size > kLargestRecord ? EFBIG
                                                  : 0;
  std::fclose(stream);
  return error;
}

// One verification: the record, the images it names, where the files are,
// and what was found. Made for each run, too large for the stack.
struct Verification {
  json::Document record;
  D88Image readers[kMaxDumps];
  bool opened[kMaxDumps] = {};
  char paths[kMaxDumps][kPathCapacity] = {};
  int imageCount = 0;
  char folder[kPathCapacity] = {};  // empty: the current directory
  unsigned char sector[1 << 16];    // a sector holds at most 65,535 bytes
  int differences = 0;
  int files = 0;
  int pieces = 0;
};

// printf's own interface, so that the compiler checks every format.
void differs(Verification* run, const char* format, ...) D88CUT_PRINTF(2, 3);

// NOLINTNEXTLINE(cert-dcl50-cpp)
void differs(Verification* run, const char* format, ...) {
  printProgress("verify ... ");
  va_list arguments;
  va_start(arguments, format);
  printProgressList(format, arguments);
  va_end(arguments);
  printProgress("\n");
  ++run->differences;
}

// What cannot be checked at all keeps the record from being verified.
void cannotVerify(Verification* run, const char* path, const char* why) {
  printError("cannot verify %s: %s\n", path, why);
  ++run->differences;
}

long long integerOf(const json::Document& record, Value object,
                    const char* key) {
  long long value;
  return record.integer(record.member(object, key), &value) ? value : -1;
}

// Whether count bytes from first lie within size bytes, without a sum that
// could wrap.
bool fits(unsigned long long first, unsigned long long count,
          unsigned long long size) {
  return first <= size && count <= size - first;
}

// The first of size and digests that differs from the record, with both
// values; false when none does.
bool firstDifference(const json::Document& record, const d88::Digests& got,
                     Value recorded, char* text, int capacity) {
  const long long size = integerOf(record, recorded, "size");
  if (got.size != size) {
    std::snprintf(text, capacity, "size %lld, recorded %lld", got.size, size);
    return true;
  }
  const struct {
    const char* key;
    const char* value;
  } digests[] = {
      {"crc32", got.crc32}, {"sha1", got.sha1}, {"sha256", got.sha256}};
  for (const auto& digest : digests) {
    const Value want = record.member(recorded, digest.key);
    if (record.stringIs(want, digest.value)) continue;
    char wanted[72];
    if (!record.copyString(want, wanted, sizeof wanted))
      std::snprintf(wanted, sizeof wanted, "no digest");
    std::snprintf(text, capacity, "%s %s, recorded %s", digest.key,
                  digest.value, wanted);
    return true;
  }
  return false;
}

void reportUnopened(Verification* run, const char* path, int error) {
  if (error == kNotRegularFile)
    cannotVerify(run, path, "not a regular file");
  else
    differs(run, "%s: cannot be read: %s", path, std::strerror(error));
}

// An image read from the standard input is given there again, unless that
// is a terminal, where nobody would know the run waits for it.
bool openStandardInput(Verification* run, D88Image* reader) {
  if (isTerminal(stdin)) {
    cannotVerify(run, "-",
                 "the image was read from the standard input; give it again "
                 "there");
    return false;
  }
  int error;
  switch (openImage(reader, "-", &error)) {
    case ImageOpening::opened:
      return true;
    case ImageOpening::tooLarge:
      differs(run, "-: cannot be read: larger than 256 MiB");
      return false;
    default:
      differs(run, "-: cannot be read: %s", std::strerror(error));
      return false;
  }
}

bool openRecordedImage(Verification* run, int index) {
  const char* path = run->paths[index];
  D88Image* reader = &run->readers[index];
  if (std::strcmp(path, "-") == 0) return openStandardInput(run, reader);
  int error;
  std::FILE* stream = openRegularFile(path, &error);
  if (stream == nullptr) {
    reportUnopened(run, path, error);
    return false;
  }
  reader->openStream(stream);
  return true;
}

// The disk the files were cut from, selected for their pieces, is the one
// recorded by its data. False when it is not there to select.
bool checkDisk(Verification* run, int index, Value recorded) {
  const json::Document& record = run->record;
  D88Image& reader = run->readers[index];
  const char* path = run->paths[index];
  const long long disk = integerOf(record, recorded, "disk");
  if (disk < 0 || disk >= reader.getDiskCount() ||
      !reader.selectDisk(static_cast<int>(disk))) {
    differs(run, "%s: holds no disk %lld, the one recorded", path, disk);
    return false;
  }
  unsigned char data[d88::Sha1::kDigestSize];
  char hex[2 * sizeof data + 1];
  if (!d88::diskDataSha1(reader, data)) {
    differs(run, "%s: cannot be read: %s", path,
            std::strerror(reader.getLastError()));
    return true;
  }
  d88::toHex(data, sizeof data, hex);
  const Value want = record.member(recorded, "data_sha1");
  if (record.stringIs(want, hex)) return true;
  char wanted[72];
  if (!record.copyString(want, wanted, sizeof wanted))
    std::snprintf(wanted, sizeof wanted, "no digest");
  differs(run,
          "%s: disk %lld is not the one recorded (data_sha1 %s, "
          "recorded %s)",
          path, disk, hex, wanted);
  return true;
}

// The image as recorded: the whole file, and the disk by its data.
void checkImage(Verification* run, Value recorded) {
  const int index = run->imageCount++;
  const char* path = run->paths[index];
  if (!openRecordedImage(run, index)) return;
  D88Image& reader = run->readers[index];
  d88::Digests digests;
  char difference[256];
  if (!d88::digestImage(reader, &digests))
    differs(run, "%s: cannot be read: %s", path,
            std::strerror(reader.getLastError()));
  else if (firstDifference(run->record, digests, recorded, difference,
                           sizeof difference))
    differs(run, "%s: the image is not the one recorded (%s)", path,
            difference);
  run->opened[index] = checkDisk(run, index, recorded);
}

// What a piece of a file says: which bytes of the file came from which
// bytes of which sector, and where that sector lies.
struct PieceClaim {
  unsigned long long at, length, from, offset;
  int image, track, deleted, status;
  d88::SectorId id;
};

bool inRange(long long value, long long low, long long high) {
  return value >= low && value <= high;
}

// The piece's claims, when each is a number within its bounds.
bool readClaim(const json::Document& record, Value piece, int imageCount,
               PieceClaim* claim) {
  const long long at = integerOf(record, piece, "at");
  const long long length = integerOf(record, piece, "length");
  const long long from = integerOf(record, piece, "from");
  const long long offset = integerOf(record, piece, "offset");
  const long long image = integerOf(record, piece, "image");
  const long long track = integerOf(record, piece, "track");
  long long bytes[6];
  const char* const kBytes[] = {"c", "h", "r", "n", "deleted", "status"};
  for (int i = 0; i < 6; ++i) {
    bytes[i] = integerOf(record, piece, kBytes[i]);
    if (!inRange(bytes[i], 0, 255)) return false;
  }
  if (at < 0 || length <= 0 || from < 0 || offset < 0 ||
      !inRange(image, 0, imageCount - 1) ||
      !inRange(track, 0, d88::kTrackCount - 1))
    return false;
  *claim = {static_cast<unsigned long long>(at),
            static_cast<unsigned long long>(length),
            static_cast<unsigned long long>(from),
            static_cast<unsigned long long>(offset),
            static_cast<int>(image),
            static_cast<int>(track),
            static_cast<int>(bytes[4]),
            static_cast<int>(bytes[5]),
            {static_cast<int>(bytes[0]), static_cast<int>(bytes[1]),
             static_cast<int>(bytes[2]), static_cast<int>(bytes[3])}};
  return true;
}

// Where length bytes of the file, from at, differ from `expected` (zeros
// when null): the first and last such byte of the file. False when none.
bool differingBytes(const FileBytes& file, unsigned long long at,
                    const unsigned char* expected, unsigned long long length,
                    unsigned long long* first, unsigned long long* last) {
  bool found = false;
  for (unsigned long long i = 0; i < length; ++i) {
    if (file.bytes[at + i] == (expected != nullptr ? expected[i] : 0)) continue;
    if (!found) *first = at + i;
    *last = at + i;
    found = true;
  }
  return found;
}

// Whether the sector lies in the track the piece names, its header and the
// bytes taken from its data both.
bool onClaimedTrack(D88Image& reader, const PieceClaim& claim) {
  std::int64_t start;
  std::int64_t end;
  if (!reader.getTrackExtent(claim.track, &start, &end) ||
      claim.offset < static_cast<unsigned long long>(start) ||
      !fits(claim.offset, d88::kSectorHeaderSize,
            static_cast<unsigned long long>(end)))
    return false;
  const unsigned long long data = static_cast<unsigned long long>(end) -
                                  claim.offset - d88::kSectorHeaderSize;
  return fits(claim.from, claim.length, data);
}

// The piece's sector is still where the record says, in the track it
// names, with its ID and flags, and its bytes are the file's.
void checkPiece(Verification* run, Value piece, const char* name,
                const FileBytes& file) {
  ++run->pieces;
  PieceClaim claim;
  if (!readClaim(run->record, piece, run->imageCount, &claim) ||
      !fits(claim.at, claim.length, file.size)) {
    differs(run, "%s: the record's piece at %lld is no piece of a sector", name,
            integerOf(run->record, piece, "at"));
    return;
  }
  if (!run->opened[claim.image]) return;
  D88Image& reader = run->readers[claim.image];
  const char* path = run->paths[claim.image];
  const d88::SectorId& id = claim.id;
  if (!onClaimedTrack(reader, claim)) {
    differs(run,
            "%s: C %d H %d R %d N %d at offset %llu is not on track %d "
            "of %s",
            name, id.c, id.h, id.r, id.n, claim.offset, claim.track, path);
    return;
  }
  d88::SectorHeader header;
  const int got = reader.readSectorAt(static_cast<std::int64_t>(claim.offset),
                                      &header, run->sector, sizeof run->sector);
  if (!header.hasId(id) ||
      !fits(claim.from, claim.length, static_cast<unsigned long long>(got))) {
    differs(run, "%s: C %d H %d R %d N %d is not at offset %llu of %s", name,
            id.c, id.h, id.r, id.n, claim.offset, path);
    return;
  }
  if (header.deletedMark != claim.deleted || header.status != claim.status)
    differs(run,
            "%s: C %d H %d R %d N %d of %s has deleted %02x status %02x, "
            "recorded deleted %02x status %02x",
            name, id.c, id.h, id.r, id.n, path, header.deletedMark,
            header.status, claim.deleted, claim.status);
  unsigned long long first = 0;
  unsigned long long last = 0;
  if (differingBytes(file, claim.at, run->sector + claim.from, claim.length,
                     &first, &last))
    differs(run, "%s: bytes %llu-%llu differ from C %d H %d R %d N %d of %s",
            name, first, last, id.c, id.h, id.r, id.n, path);
}

// Bytes no sector gave are zero, as the record's fill says.
void checkFill(Verification* run, Value range, const char* name,
               const FileBytes& file) {
  const long long at = integerOf(run->record, range, "at");
  const long long length = integerOf(run->record, range, "length");
  if (at < 0 || length <= 0 ||
      !fits(static_cast<unsigned long long>(at),
            static_cast<unsigned long long>(length), file.size)) {
    differs(run, "%s: the record's fill at %lld is not within the file", name,
            at);
    return;
  }
  unsigned long long first = 0;
  unsigned long long last = 0;
  if (differingBytes(file, static_cast<unsigned long long>(at), nullptr,
                     static_cast<unsigned long long>(length), &first, &last))
    differs(run,
            "%s: bytes %llu-%llu are not the zeros the record's fill "
            "says",
            name, first, last);
}

// Whether the pieces and fill ranges, in file order, account for each byte
// of the file once.
bool coversEveryByte(const json::Document& record, Value file,
                     std::size_t size) {
  Value piece = record.first(record.member(file, "pieces"));
  Value range = record.first(record.member(file, "fill"));
  unsigned long long at = 0;
  while (piece || range) {
    const long long position = static_cast<long long>(at);
    Value& next =
        piece && integerOf(record, piece, "at") == position ? piece : range;
    const long long length = integerOf(record, next, "length");
    if (!next || integerOf(record, next, "at") != position || length <= 0 ||
        !fits(at, static_cast<unsigned long long>(length), size))
      return false;
    at += static_cast<unsigned long long>(length);
    next = record.next(next);
  }
  return at == size;
}

// The words of a file's result that say it was written: today's, and the
// first records' "part".
bool writtenResult(const json::Document& record, Value result) {
  return record.stringIs(result, "whole") ||
         record.stringIs(result, "in part") || record.stringIs(result, "part");
}

bool knownResult(const json::Document& record, Value result) {
  const char* const kUnwritten[] = {"not found", "not written", "none",
                                    "refused"};
  for (const char* word : kUnwritten)
    if (record.stringIs(result, word)) return true;
  return writtenResult(record, result);
}

// A file recorded whole holds no byte that no read gave.
void checkWhole(Verification* run, Value recorded, const char* name) {
  const json::Document& record = run->record;
  const Value range = record.first(record.member(recorded, "fill"));
  if (range && record.stringIs(record.member(recorded, "result"), "whole"))
    differs(run, "%s: recorded whole, but the record has fill at %lld", name,
            integerOf(record, range, "at"));
}

// The file as the run finds it; false, with what was found said, when it
// cannot be read.
bool readRecordedFile(Verification* run, const char* name, const char* path,
                      FileBytes* file) {
  int error;
  std::FILE* stream = openRegularFile(path, &error);
  if (stream != nullptr) error = readWholeFile(stream, file);
  if (error == 0) return true;
  if (error == ENOENT)
    differs(run, "%s: missing", path);
  else if (error == kNotRegularFile)
    cannotVerify(run, path, "not a regular file");
  else
    differs(run, "%s: cannot be read: %s", name, std::strerror(error));
  return false;
}

// A file recorded as written: there, the bytes recorded, each of them
// accounted for once, none filled when it is recorded whole, each piece still what its sector holds and each fill
// range zeros.
void checkFile(Verification* run, Value recorded) {
  const json::Document& record = run->record;
  if (!writtenResult(record, record.member(recorded, "result"))) return;
  ++run->files;
  char name[8];
  record.copyString(record.member(recorded, "name"), name, sizeof name);
  const std::size_t folded = std::strlen(run->folder);
  const bool separated = folded == 0 || run->folder[folded - 1] == '/';
  char path[kPathCapacity + sizeof name + 1];
  std::snprintf(path, sizeof path, "%s%s%s", run->folder, separated ? "" : "/",
                name);
  FileBytes file;
  if (!readRecordedFile(run, name, path, &file)) return;
  d88::Digests digests;
  d88::digestBytes(file.bytes, file.size, &digests);
  char difference[256];
  if (firstDifference(record, digests, recorded, difference, sizeof difference))
    differs(run, "%s: not the file recorded (%s)", name, difference);
  if (!coversEveryByte(record, recorded, file.size))
    differs(run, "%s: the record does not account for each byte once", name);
  checkWhole(run, recorded, name);
  for (Value piece = record.first(record.member(recorded, "pieces")); piece;
       piece = record.next(piece))
    checkPiece(run, piece, name, file);
  for (Value range = record.first(record.member(recorded, "fill")); range;
       range = record.next(range))
    checkFill(run, range, name, file);
}

// The images of a record, at most a salvage's dumps, each with a path the
// system can be given; their paths kept.
bool readImagePaths(Verification* run, Value images) {
  int count = 0;
  for (Value image = run->record.first(images); image;
       image = run->record.next(image)) {
    if (count == kMaxDumps ||
        !run->record.copyString(run->record.member(image, "path"),
                                run->paths[count], kPathCapacity))
      return false;
    ++count;
  }
  return true;
}

// A record is an object with an array of images and one of the five
// files, in the order they are cut, each with a result d88cut writes; the
// folder of the files, when it names one, is a path.
bool isManifest(Verification* run) {
  const json::Document& record = run->record;
  const Value root = record.root();
  const Value images = record.member(root, "images");
  const Value files = record.member(root, "files");
  if (record.kind(images) != Kind::array || record.kind(files) != Kind::array ||
      !readImagePaths(run, images))
    return false;
  const Value output = record.member(root, "output");
  if (output && record.kind(output) != Kind::null &&
      !record.copyString(output, run->folder, sizeof run->folder))
    return false;
  static const char* const kFiles[] = {"DRIVER", "MUS00", "MUS01", "1A00",
                                       "GAME"};
  Value file = record.first(files);
  for (const char* name : kFiles) {
    if (!record.stringIs(record.member(file, "name"), name) ||
        !knownResult(record, record.member(file, "result")))
      return false;
    file = record.next(file);
  }
  return !file;
}

// Reads the record, strictly: false, with why said, when it is none.
bool readRecord(Verification* run, const char* path, FileBytes* text) {
  std::FILE* stream = openForReading(path);
  const int error = stream != nullptr ? readWholeFile(stream, text) : errno;
  if (error != 0) {
    printError("cannot read %s: %s\n", path, std::strerror(error));
    return false;
  }
  json::Error wrong;
  if (!run->record.parse(reinterpret_cast<const char*>(text->bytes), text->size,
                         &wrong)) {
    printError("cannot read %s: line %llu, column %llu: %s\n", path,
               static_cast<unsigned long long>(wrong.line),
               static_cast<unsigned long long>(wrong.column),
               json::describe(wrong.problem));
    return false;
  }
  if (isManifest(run)) return true;
  printError("cannot read %s: not a d88cut manifest\n", path);
  return false;
}

int verify(Verification* run, const char* manifestPath, const char* directory) {
  FileBytes text;
  if (!readRecord(run, manifestPath, &text)) return 1;
  if (directory != nullptr &&
      std::snprintf(run->folder, sizeof run->folder, "%s", directory) >=
          static_cast<int>(sizeof run->folder)) {
    printError("cannot verify %s: %s\n", directory,
               std::strerror(ENAMETOOLONG));
    return 1;
  }
  const json::Document& record = run->record;
  for (Value image = record.first(record.member(record.root(), "images"));
       image; image = record.next(image))
    checkImage(run, image);
  for (Value file = record.first(record.member(record.root(), "files")); file;
       file = record.next(file))
    checkFile(run, file);
  if (run->differences == 0)
    printProgress("verified: %d files, %d pieces, every byte as recorded\n",
                  run->files, run->pieces);
  else
    printProgress("%d difference%s\n", run->differences,
                  run->differences == 1 ? "" : "s");
  return finishStandardOutput() && run->differences == 0 ? 0 : 1;
}

}  // namespace

int verifyManifest(const char* manifestPath, const char* directory) {
  void* memory = std::malloc(sizeof(Verification));
  if (memory == nullptr) {
    printError("cannot verify %s: %s\n", manifestPath, std::strerror(ENOMEM));
    return 1;
  }
  auto* run = new (memory) Verification();
  const int status = verify(run, manifestPath, directory);
  run->~Verification();
  std::free(memory);
  return status;
}
