#include "d88cut/manifest.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "d88/data_identity.h"
#include "d88cut/messages.h"
#include "d88cut/output_file.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// Text that grows as it is written; `failed` once memory ran out.
struct Text {
  char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  bool failed = false;

  Text() = default;
  ~Text() { std::free(bytes); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
};

bool reserve(Text* text, std::size_t more) {
  if (text->failed) return false;
  if (text->length + more + 1 <= text->capacity) return true;
  std::size_t capacity = text->capacity == 0 ? 1 << 16 : text->capacity;
  while (capacity < text->length + more + 1) capacity *= 2;
  auto* grown = static_cast<char*>(std::realloc(text->bytes, capacity));
  if (grown == nullptr) {
    text->failed = true;
    return false;
  }
  text->bytes = grown;
  text->capacity = capacity;
  return true;
}

// printf's own interface, so that the compiler checks every format.
void put(Text* text, const char* format, ...) D88CUT_PRINTF(2, 3);

// NOLINTNEXTLINE(cert-dcl50-cpp)
void put(Text* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  // NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  if (length > 0 && reserve(text, static_cast<std::size_t>(length))) {
    std::vsnprintf(text->bytes + text->length, text->capacity - text->length,
                   format, again);
    text->length += static_cast<std::size_t>(length);
  }
  // NOLINTEND(clang-analyzer-valist.Uninitialized)
  va_end(again);
  va_end(arguments);
}

// A JSON string; bytes that are no UTF-8 become U+FFFD, as JSON must be.
void putString(Text* text, const char* value) {
  const std::size_t length = std::strlen(value);
  const std::size_t size = escapeForJson(value, length, nullptr, 0);
  if (!reserve(text, size + 2)) return;
  text->bytes[text->length++] = '"';
  escapeForJson(value, length, text->bytes + text->length, size + 1);
  text->length += size;
  text->bytes[text->length++] = '"';
}

void putHex(Text* text, const unsigned char* bytes, std::size_t size) {
  char hex[2 * 32 + 1];
  d88::toHex(bytes, size, hex);
  put(text, "\"%s\"", hex);
}

void putDigests(Text* text, const d88::Digests& digests) {
  put(text,
      "\"size\": %lld, \"crc32\": \"%s\", \"sha1\": \"%s\", \"sha256\": "
      "\"%s\"",
      digests.size, digests.crc32, digests.sha1, digests.sha256);
}

// The whole file's size and digests, and the selected disk's by its data.
bool putImage(Text* text, D88Image& image, const char* path) {
  d88::Digests digests;
  unsigned char data[d88::Sha1::kDigestSize];
  if (!d88::digestImage(image, &digests) || !d88::diskDataSha1(image, data))
    return false;
  put(text, "{\"path\": ");
  putString(text, path);
  put(text, ", ");
  putDigests(text, digests);
  put(text, ", \"disk\": %d, \"data_sha1\": ", image.getSelectedDisk());
  putHex(text, data, sizeof data);
  put(text, "}");
  return true;
}

void putPiece(Text* text, const Piece& piece, const PlanRecord& record) {
  const SectorRead& read = record.reads[piece.read];
  put(text,
      "{\"at\": %d, \"length\": %d, \"from\": %d, \"image\": %d, \"track\": "
      "%d, \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, \"offset\": %lld, "
      "\"deleted\": %d, \"status\": %d",
      piece.at, piece.length, piece.from, read.image, read.track, read.id.c,
      read.id.h, read.id.r, read.id.n, static_cast<long long>(read.offset),
      read.deletedMark, read.status);
  put(text, "%s", read.preferred ? ", \"preferred\": true}" : "}");
}

// Pieces and fill ranges, each in file order.
void putProvenance(Text* text, const FileRecord& file,
                   const PlanRecord& record) {
  put(text, ", \"pieces\": [");
  const char* separator = "";
  for (int i = 0; i < file.pieceCount; ++i) {
    if (file.pieces[i].read < 0) continue;
    put(text, "%s", separator);
    putPiece(text, file.pieces[i], record);
    separator = ", ";
  }
  put(text, "], \"fill\": [");
  separator = "";
  for (int i = 0; i < file.pieceCount; ++i) {
    if (file.pieces[i].read >= 0) continue;
    put(text, "%s{\"at\": %d, \"length\": %d}", separator, file.pieces[i].at,
        file.pieces[i].length);
    separator = ", ";
  }
  put(text, "]");
}

void putFile(Text* text, const FileOutcome& file, const FileRecord& kept,
             const PlanRecord& record) {
  put(text, "{\"name\": \"%s\", \"result\": \"%s\"", file.name,
      fileResultName(file.result));
  if (file.result == FileResult::notWritten) {
    put(text, ", \"reason\": ");
    putString(text, writeErrorText(file.writeError));
  }
  if (file.result == FileResult::notFound) {
    put(text,
        ", \"size\": null, \"crc32\": null, \"sha1\": null, \"sha256\": null, "
        "\"pieces\": [], \"fill\": []}");
    return;
  }
  put(text, ", ");
  putDigests(text, kept.digests);
  putProvenance(text, kept, record);
  put(text, "}");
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
  Text text;
  put(&text, "{\"d88cut\": \"%s\", \"output\": ", D88CUT_VERSION);
  if (output != nullptr)
    putString(&text, output);
  else
    put(&text, "null");
  put(&text, ", \"images\": [");
  for (int i = 0; i < request.imageCount; ++i) {
    if (i > 0) put(&text, ", ");
    if (!putImage(&text, *request.images[i], request.names[i]))
      return request.images[i]->getLastError() != 0
                 ? request.images[i]->getLastError()
                 : EIO;
  }
  put(&text, "], \"files\": [");
  for (int i = 0; i < kPlanFiles; ++i) {
    if (i > 0) put(&text, ", ");
    putFile(&text, run->outcome.files[i], record.files[i], record);
  }
  put(&text, "]}\n");
  if (text.failed) return ENOMEM;
  static char directory[4096];
  std::snprintf(directory, sizeof directory, "%s", path);
  const char* name = baseName(path);
  directory[name - path] = '\0';
  const int entered = directory[0] != '\0' ? enterDirectory(directory) : 0;
  if (entered != 0) return entered;
  const int error = replaceRecord(
      &run->outputs, name, reinterpret_cast<const unsigned char*>(text.bytes),
      static_cast<int>(text.length));
  return error != 0 ? error : syncCurrentDirectory();
}
