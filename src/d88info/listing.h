// What an image holds, as d88info shows it: every disk the reader indexes,
// each track its table names and its sectors as stored, and what is wrong
// with the image, each disk and each track, as the reader library's
// diagnosis (d88/diagnosis.h) finds it, rendered in words or in JSON as
// the walk goes. A listing holds no track's sectors: its memory follows
// the IDs of a track, never its sectors.
#pragma once

#include <cstdio>
#include <string>

#include "d88/d88_image.h"
#include "d88info/dat_matches.h"
#include "d88info/known_disks.h"

enum class ListingForm { human, json };

// Where a listing's text goes: a stream, or what a caller gathers.
class ListingOutput {
 public:
  ListingOutput() = default;
  virtual ~ListingOutput() = default;
  ListingOutput(const ListingOutput&) = delete;
  ListingOutput& operator=(const ListingOutput&) = delete;

  virtual void write(const std::string& text) = 0;
};

// A stream as a listing's output, written as writeText writes.
class StreamOutput : public ListingOutput {
 public:
  explicit StreamOutput(std::FILE* out) : out(out) {}
  void write(const std::string& text) override;

 private:
  std::FILE* out;
};

struct ListingOptions {
  bool map = false;  // after each disk, a character for each of its sectors
  // The whole file's CRC-32, SHA-1 and SHA-256, which read every byte of it.
  bool fileDigests = true;
  // The DATs each image is checked against, which need its digests, and
  // what checks it (checkImage): handed in, so that a listing without DATs
  // (the page's) carries no DAT reader.
  const Dats* dats = nullptr;
  bool (*check)(D88Image& image, const d88::Digests& file, const Dats& dats,
                DatCheck* found) = nullptr;
  // The disks of a known collection that each disk is held to by its data.
  const KnownDisks* known = nullptr;
};

// Lists the image at path on out: compact text for people (with a map of
// every track's sectors when asked), or one JSON object on one line, every
// finding beside what it concerns, with the image's digests and each disk's
// and track's by its data. False when the image cannot be opened or read,
// is of another format, holds no disk, or memory runs out; `problem` then
// says so in d88info's words, without the program's name. In JSON such an
// image still gets its line, saying why.
// The path "-" is the standard input; an image that cannot be positioned is
// read whole first.
bool listImage(const char* path, ListingForm form, std::FILE* out,
               std::string* problem, const ListingOptions& options = {});

bool listImage(const char* path, ListingForm form, ListingOutput& out,
               std::string* problem, const ListingOptions& options = {});

// The same for an image already open, under the name given.
bool listOpenImage(D88Image& image, const char* name, ListingForm form,
                   std::FILE* out, std::string* problem,
                   const ListingOptions& options = {});
bool listOpenImage(D88Image& image, const char* name, ListingForm form,
                   ListingOutput& out, std::string* problem,
                   const ListingOptions& options = {});
