// d88info --raw-image: a disk as a raw sector image, for emulators, file
// system tools and writers that take one: its tracks in order from 0 to the
// last that holds sectors, each track's sectors by record number from R 1
// to its highest, each 128 << N bytes. Every sector that is not there whole
// is filled and named, so that nobody takes the raw image for a perfect one.
#pragma once

#include <cstdio>
#include <string>

struct RawImageRequest {
  const char* out = nullptr;  // replaced as d88cut replaces its files
  int disk = 0;
  int fill = 0xE5;  // what a missing or short sector is filled with
};

// Writes the raw image of the image at path. Each sector missing, short,
// long or flagged gets a line on `report` ("raw ... track T R r: missing,
// filled"), then a line with the count. 0 when every sector was whole; 1
// when some were filled, or nothing could be written: `problem` then says
// why in d88info's words, without its name.
int writeRawImage(const char* path, const RawImageRequest& request,
                  std::FILE* report, std::string* problem);
