/*
 * Builds the whole record as JSON text in memory and only then writes it out. writeManifest fixes
 * the order of the keys and passes one FormattedText through the put helpers, which append to it.
 * Results come from the run's outcome, digests and pieces from its plan record, paired by index.
 * An image that cannot be digested, or a shortage of memory, ends the call before the destination
 * is touched.
 */
#include "d88cut/manifest.h"

#include <cerrno>
#include <cstring>

#include "d88/data_identity.h"
#include "d88cut/messages.h"
#include "d88cut/output_file.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// A JSON string; bytes that are no UTF-8 become U+FFFD, as JSON must be.
void putString(FormattedText* text, const char* value) {
  const std::size_t length = std::strlen(value);
  // The first call only measures. For abc, size is 3, five bytes are reserved and the quotes land
  // at 0 and 4; the closing one takes the spare byte counted in the second call's size + 1.
  const std::size_t size = escapeForJson(value, length, nullptr, 0);
  char* room = text->reserve(size + 2);
  if (room == nullptr) return;
  room[0] = '"';
  escapeForJson(value, length, room + 1, size + 1);
  room[size + 1] = '"';
  text->grow(size + 2);
}

// The buffer holds the digits of at most 32 bytes and a terminator, so size must not exceed 32.
void putHex(FormattedText* text, const unsigned char* bytes, std::size_t size) {
  char hex[2 * 32 + 1];
  d88::toHex(bytes, size, hex);
  text->add("\"%s\"", hex);
}

void putDigests(FormattedText* text, const d88::Digests& digests) {
  text->add(
      "\"size\": %lld, \"crc32\": \"%s\", \"sha1\": \"%s\", \"sha256\": "
      "\"%s\"",
      digests.size, digests.crc32, digests.sha1, digests.sha256);
}

// The whole file's size and digests, and the selected disk's by its data.
bool putImage(FormattedText* text, D88Image& image, const char* path) {
  d88::Digests digests;
  unsigned char data[d88::Sha1::kDigestSize];
  // Both digests are taken before any text is added, so a false return leaves no half-written
  // object.
  if (!d88::digestImage(image, &digests) || !d88::diskDataSha1(image, data))
    return false;
  text->add("{\"path\": ");
  putString(text, path);
  text->add(", ");
  putDigests(text, digests);
  text->add(", \"disk\": %d, \"data_sha1\": ", image.getSelectedDisk());
  putHex(text, data, sizeof data);
  text->add("}");
  return true;
}

void putPiece(FormattedText* text, const Piece& piece,
              const PlanRecord& record) {
  // The read is an index here, so the caller must have ruled out a negative one.
  const SectorRead& read = record.reads[piece.read];
  text->add(
      "{\"at\": %d, \"length\": %d, \"from\": %d, \"image\": %d, \"track\": "
      "%d, \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, \"offset\": %lld, "
      "\"deleted\": %d, \"status\": %d",
      piece.at, piece.length, piece.from, read.image, read.track, read.id.c,
      read.id.h, read.id.r, read.id.n, static_cast<long long>(read.offset),
      read.deletedMark, read.status);
  text->add("%s", read.preferred ? ", \"preferred\": true}" : "}");
}

// Pieces and fill ranges, each in file order.
void putProvenance(FormattedText* text, const FileRecord& file,
                   const PlanRecord& record) {
  text->add(", \"pieces\": [");
  const char* separator = "";
  for (int i = 0; i < file.pieceCount; ++i) {
    // A negative read marks a fill range. With reads 3, -1, 4 this pass writes the first and third
    // and the next pass the second; the separator changes only after an entry is written, so a
    // skipped one leaves no stray comma.
    if (file.pieces[i].read < 0) continue;
    text->add("%s", separator);
    putPiece(text, file.pieces[i], record);
    separator = ", ";
  }
  text->add("], \"fill\": [");
  separator = "";
  for (int i = 0; i < file.pieceCount; ++i) {
    if (file.pieces[i].read >= 0) continue;
    text->add("%s{\"at\": %d, \"length\": %d}", separator, file.pieces[i].at,
              file.pieces[i].length);
    separator = ", ";
  }
  text->add("]");
}

void putFile(FormattedText* text, const FileOutcome& file,
             const FileRecord& kept, const PlanRecord& record) {
  text->add("{\"name\": \"%s\", \"result\": \"%s\"", file.name,
            fileResultName(file.result));
  if (file.result == FileResult::notWritten) {
    text->add(", \"reason\": ");
    putString(text, writeErrorText(file.writeError));
  }
  // A file not found keeps the same keys, null or empty, without reading kept. One that was not
  // written goes on and still gets its digests and pieces.
  if (file.result == FileResult::notFound) {
    text->add(
        ", \"size\": null, \"crc32\": null, \"sha1\": null, \"sha256\": null, "
        "\"pieces\": [], \"fill\": []}");
    return;
  }
  text->add(", ");
  putDigests(text, kept.digests);
  putProvenance(text, kept, record);
  text->add("}");
}

}  // namespace

const char* fileResultName(FileResult result) {
  switch (result) {
    case FileResult::whole:
      return "whole";
    case FileResult::inPart:
      return "in part";
    case FileResult::notFound:
      return "not found";
    case FileResult::notWritten:
      return "not written";
  }
  return "";
}

int writeManifest(const char* path, const char* output,
                  const CutRequest& request, PlanRun* run) {
  const PlanRecord& record = *run->record;
  FormattedText text;
  text.add("{\"d88cut\": \"%s\", \"output\": ", D88CUT_VERSION);
  if (output != nullptr)
    putString(&text, output);
  else
    text.add("null");
  text.add(", \"images\": [");
  for (int i = 0; i < request.imageCount; ++i) {
    if (i > 0) text.add(", ");
    // EIO stands in when the image has no error number, since returning 0 would report success.
    if (!putImage(&text, *request.images[i], request.names[i]))
      return request.images[i]->getLastError() != 0
                 ? request.images[i]->getLastError()
                 : EIO;
  }
  text.add("], \"files\": [");
  for (int i = 0; i < kPlanFiles; ++i) {
    if (i > 0) text.add(", ");
    putFile(&text, run->outcome.files[i], record.files[i], record);
  }
  text.add("]}\n");
  // putString returns quietly when it gets no room, so the failure is reported here.
  if (text.failed()) return ENOMEM;
  const char* name;
  // Enters the record's directory and leaves its bare name in name; the replacement and the sync
  // below both act on the current directory, so they must follow.
  const int entered = enterDirectoryOf(path, &name);
  if (entered != 0) return entered;
  const int error = replaceRecord(
      &run->outputs, name, reinterpret_cast<const unsigned char*>(text.text()),
      static_cast<int>(text.length()));
  return error != 0 ? error : syncCurrentDirectory();
}
