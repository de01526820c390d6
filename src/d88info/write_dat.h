// d88info --write-dat: a Logiqx XML DAT of the images given, as collection
// managers read it: a header with the DAT's name, a description and the
// date as its version, then one game per image, named by its file name
// without its extension, holding one rom with the file's name, size,
// CRC-32, MD5 and SHA-1.
#pragma once

#include <cstdio>
#include <vector>

// Writes the DAT named `name` of the images at the paths on out. An image
// that cannot be read is left out, d88info's words for why on the standard
// error. 0 when every image is in the DAT, else 1.
int writeDat(const char* name, const std::vector<const char*>& paths,
             std::FILE* out);
