// An image checked against the DATs given with --dat: every entry that is
// the file, by its SHA-1, or by its CRC-32 and size where the entry has no
// SHA-1; and where none is, the entries that are the file with one thing of
// its container changed (the write-protect byte, the media byte, the bytes
// after its last disk), which a collection may have stored otherwise.
// Found as values; the renderers put them into words or JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "dat/dat.h"

// A DAT as the command line names it, and what it holds.
struct NamedDat {
  std::string path;
  std::unique_ptr<dat::Dat> dat;
};

using Dats = std::vector<NamedDat>;

// Reads the DAT at the path into *named. False, with d88info's words for
// why without the program's name ("cannot read DAT PATH: WHY"), when it
// cannot be opened or read or is no DAT.
bool loadDat(const char* path, NamedDat* named, std::string* problem);

enum class MatchBy { sha1, crc32, variant };

// What an image differs in from the one a DAT names, and that one's value.
enum class Change { writeProtect, mediaType, trailingBytes };

struct Difference {
  Change what;
  int there;  // the byte there; for trailingBytes, the bytes left there (0)
};

struct DatMatch {
  const NamedDat* dat;
  const dat::Rom* rom;
  MatchBy by;
  std::vector<Difference> except;  // for a variant
};

// What checking an image against the DATs found.
struct DatCheck {
  const Dats* dats;
  std::vector<DatMatch> matches;
};

// The entries of the DATs that the image is, in the order of the DATs and
// of their entries; when none is the file as it is, those that one of its
// variants is. `file` holds the file's digests. False when the image could
// not be read for a variant.
bool checkImage(D88Image& image, const d88::Digests& file, const Dats& dats,
                DatCheck* check);
