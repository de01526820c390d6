// Opening one disk of an image for a d88info command that reads it by its
// sectors (--diff, --sector): the image opened as the listing opens it, the
// disk selected, and what stood in the way in d88info's words.
#pragma once

#include <string>

#include "d88/d88_image.h"
#include "system/image_input.h"

// Why an image could not be read: its path, the JSON "error" and "reason"
// (empty for none), and the whole message without the program's name.
struct Trouble {
  const char* path;
  std::string error;
  std::string reason;
  std::string words;
};

// The trouble `error` with the path, for the reason `why`.
Trouble trouble(const char* path, const char* error, const std::string& why);

// A file that shrinks while it is read ends early without a system error.
std::string reasonOf(int error);

// Opens the image and selects the disk; false, with the trouble, when it
// cannot. `identity`, when given, says which file the image is.
bool openDisk(D88Image& image, const char* path, int disk, Trouble* found,
              InputIdentity* identity = nullptr);

// The same for an image already open, under the name given.
bool selectOpenDisk(D88Image& image, const char* path, int disk,
                    Trouble* found);
