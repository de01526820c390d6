/*
 * Turns the outcome of opening an image and selecting a disk into either a ready image or a filled
 * Trouble. openDisk opens the image and hands over to selectOpenDisk, which tests for a foreign
 * format first, then the disk number, then read errors. Found is written on failure alone.
 */
#include "d88info/open_disk.h"

#include <cstring>

namespace {

Trouble openFailure(const char* path, ImageOpening opening, int error) {
  if (opening == ImageOpening::cannotOpen)
    return trouble(path, "cannot open", std::strerror(error));
  return trouble(path, "cannot read",
                 opening == ImageOpening::tooLarge ? "larger than 256 MiB"
                                                   : std::strerror(error));
}

// Disk 4 asked of an image holding 2 gives the reason "it holds 2"; an image with none leaves the
// reason empty.
Trouble noDisk(const char* path, int disk, const D88Image& image) {
  if (image.getDiskCount() == 0)
    return {path, "no disk", "", std::string("no disk in ") + path};
  const std::string holds = "it holds " + std::to_string(image.getDiskCount());
  return {
      path, "no disk", holds,
      "no disk " + std::to_string(disk) + " in " + path + " (" + holds + ")"};
}

}  // namespace

// The result keeps the path pointer itself, so the path must outlive it.
Trouble trouble(const char* path, const char* error, const std::string& why) {
  return {path, error, why, std::string(error) + " " + path + ": " + why};
}

std::string reasonOf(int error) {
  return error != 0 ? std::strerror(error) : "the file ended early";
}

bool openDisk(D88Image& image, const char* path, int disk, Trouble* found,
              InputIdentity* identity) {
  int error;
  const ImageOpening opening = openImage(&image, path, &error, identity);
  if (opening != ImageOpening::opened) {
    *found = openFailure(path, opening, error);
    return false;
  }
  return selectOpenDisk(image, path, disk, found);
}

bool selectOpenDisk(D88Image& image, const char* path, int disk,
                    Trouble* found) {
  if (image.getForeignFormat() != nullptr) {
    *found = trouble(
        path, "cannot read",
        std::string("not a D88 image (") + image.getForeignFormat() + ")");
    return false;
  }
  const int disks = image.getDiskCount();
  if (disk < disks && image.selectDisk(disk)) return true;
  // A disk in range that cannot be selected is a read failure, and so is a count of 0 with an
  // error behind it. Otherwise the number is past the last disk.
  const bool unreadable =
      disk < disks || (disks == 0 && image.getLastError() != 0);
  *found = unreadable
               ? trouble(path, "cannot read", reasonOf(image.getLastError()))
               : noDisk(path, disk, image);
  return false;
}
