// Opening the image a program was given: "-" is the standard input, and an
// image that opens but cannot be positioned (a pipe, a FIFO, a terminal) is
// read whole into memory first, then read as if it were a file.
#pragma once

#include <cstddef>

#include "d88/d88_image.h"

// The longest stream read into memory.
constexpr std::size_t kLargestStream = std::size_t{256} << 20;

enum class ImageOpening { opened, cannotOpen, cannotRead, tooLarge };

// Opens the image at path in `image`; `error` is the system's reason when it
// cannot be opened or read, else 0. A stream read whole stays in memory until
// the next call.
ImageOpening openImage(D88Image* image, const char* path, int* error);
