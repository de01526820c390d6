// Opening the image a program was given: "-" is the standard input, read
// from where it stands when it is a regular file; a regular file is read by
// position, and an image that opens but cannot be positioned (a pipe, a
// FIFO, a terminal) is read whole into memory first, then read as if it were
// a file.
#pragma once

#include <cstddef>

#include "d88/d88_image.h"
#include "system/system.h"

// The longest stream read into memory.
constexpr std::size_t kLargestStream = std::size_t{256} << 20;

// What the streams one run reads into memory may hold together: the bytes
// still left to them.
struct StreamBudget {
  std::size_t left = kLargestStream;
};

// Reads the stream to its end, at most one byte more than limit: the bytes,
// which the caller frees, and in *size how many (limit + 1 when the stream
// holds more). Null, with errno set, when a read fails or memory runs out.
unsigned char* readWhole(std::FILE* stream, std::size_t limit,
                         std::size_t* size);

// Reads the file at the UTF-8 path whole, at most `limit` bytes: the bytes,
// which the caller frees, and in *size how many. Null, with errno set
// (EFBIG past the limit), when it cannot be opened or read.
unsigned char* readFileWhole(const char* path, std::size_t limit,
                             std::size_t* size);

enum class ImageOpening { opened, cannotOpen, cannotRead, tooLarge };

// Which file the image was read from, taken from the open stream so that
// every road to it (a path, a link, the standard input, /dev/fd/N) names it;
// and whether it is a regular file, which an output's name may lead to.
struct InputIdentity {
  bool known;
  bool regularFile;
  FileIdentity file;
};

// Opens the image at path in `image`; `error` is the system's reason when it
// cannot be opened or read, else 0; `identity`, when given, is filled in
// once the image opened. The bytes of a stream read whole belong to the
// image, which frees them when it closes; with a budget, a stream longer
// than what is left of it is tooLarge, and one read takes its length from it.
ImageOpening openImage(D88Image* image, const char* path, int* error,
                       InputIdentity* identity = nullptr,
                       StreamBudget* budget = nullptr);
