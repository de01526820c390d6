/*
 * Dumps a chosen sector or a whole track in two steps. A first walk of the track fills a
 * TrackCensus with the copies of each R and the place of the sector sought; from it the code
 * either words what is missing or picks a DumpForm and hands it the data. A single sector is then
 * read straight from the offset noted, while a track is walked again with one buffer for all
 * sectors. Both entry points differ only in how they get the disk selected and meet in
 * dumpSelected.
 */
#include "d88info/sector_dump.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "d88/sector_flags.h"
#include "d88info/open_disk.h"
#include "d88info/renderer.h"
#include "system/hex_dump.h"

namespace {

using listing::format;
using listing::Json;

struct Found {
  d88::SectorHeader header;
  std::int64_t offset;
  int copy;  // its rank among the track's sectors with its R, from 1
};

// What a first walk of the track finds: how many sectors it holds of each
// R, their range, and the sector --sector chose.
struct TrackCensus {
  // Indexed by R, 0 to 255. The two bounds below start outside that range, so that the first
  // sector met sets both.
  int copies[256] = {};
  int count = 0;
  int lowestR = 256;
  int highestR = -1;
  const SectorChoice* choice = nullptr;
  bool found = false;
  Found chosen{};
};

// Called for each sector in stored order, so the count after adding is the sector's rank: with R
// 1, 2, 1 on the track the third sector is copy 2 of R 1.
bool countSector(void* context, const d88::SectorHeader& header,
                 std::int64_t offset) {
  auto& census = *static_cast<TrackCensus*>(context);
  const int copy = ++census.copies[header.r];
  ++census.count;
  census.lowestR = std::min(census.lowestR, header.r);
  census.highestR = std::max(census.highestR, header.r);
  const SectorChoice& choice = *census.choice;
  if (header.r == choice.r && copy == choice.copy) {
    census.found = true;
    census.chosen = {header, offset, copy};
  }
  // Goes on after the sector sought was found, because the form also tells how many copies there
  // are in all.
  return true;
}

// The tests go from the widest lack to the narrowest: the bounds mean nothing until a sector was
// counted, so the empty track must be ruled out first.
std::string heldWords(const D88Image& image, const SectorChoice& choice,
                      const TrackCensus& census) {
  if (!image.hasTrack(choice.track))
    return format("the disk has no track %d", choice.track);
  if (census.count == 0) return "the track holds no sectors";
  if (census.lowestR == census.highestR)
    return format("the track holds R %d", census.lowestR);
  return format("the track holds R %d-%d", census.lowestR, census.highestR);
}

std::string missingWords(const char* path, const D88Image& image,
                         const SectorChoice& choice,
                         const TrackCensus& census) {
  // Must come first: an r of -1, the whole track, would index before the start of the copies.
  if (choice.r < 0)
    return format("no sectors on track %d in ", choice.track) + path + " (" +
           heldWords(image, choice, census) + ")";
  // The R is there but not as often as asked: copy 3 of an R held twice says "the track holds 2
  // copies".
  const int copies = census.copies[choice.r];
  if (copies > 0)
    return format("no copy %d of R %d on track %d in ", choice.copy, choice.r,
                  choice.track) +
           path +
           format(" (the track holds %d %s)", copies,
                  copies == 1 ? "copy" : "copies");
  return format("no sector R %d on track %d in ", choice.r, choice.track) +
         path + " (" + heldWords(image, choice, census) + ")";
}

// What each form writes of a sector, handed its data as the file holds it.
class DumpForm {
 public:
  explicit DumpForm(std::FILE* out) : out(out) {}
  virtual ~DumpForm() = default;
  DumpForm(const DumpForm&) = delete;
  DumpForm& operator=(const DumpForm&) = delete;
  virtual void begin(const char*, const SectorChoice&) {}
  // The length is what could be read and may be below the header's dataSize when the file ends
  // inside the sector; data holds only that many bytes worth using, and only during the call,
  // since the buffer is used again.
  virtual void sector(const Found& found, int copies, int track,
                      const unsigned char* data, int length) = 0;
  virtual void end() {}

 protected:
  std::FILE* out;
};

class RawForm : public DumpForm {
 public:
  // Binary mode keeps the platform from translating bytes that look like line ends.
  explicit RawForm(std::FILE* out) : DumpForm(out) { setBinaryMode(out); }
  void sector(const Found&, int, int, const unsigned char* data,
              int length) override {
    std::fwrite(data, 1, static_cast<std::size_t>(length), out);
  }
};

class HexForm : public DumpForm {
 public:
  using DumpForm::DumpForm;
  void sector(const Found& found, int copies, int track,
              const unsigned char* data, int length) override {
    const d88::SectorHeader& h = found.header;
    // The blank line goes between sectors, not before the first or after the last.
    if (written++ > 0) std::fputc('\n', out);
    std::string line =
        format("track %d: C %d H %d R %d N %d", track, h.c, h.h, h.r, h.n);
    if (copies > 1) line += format(" (copy %d of %d)", found.copy, copies);
    line += format(" at offset %lld, %d bytes", listing::asLong(found.offset),
                   h.dataSize);
    // Said only when the file ends early, so that the dump below is not taken for the full size in
    // the header.
    if (length < h.dataSize) line += format(" (%d in the file)", length);
    line += ", " + (h.flagged() ? listing::flagWords(h) : "not flagged");
    std::fprintf(out, "%s\n", line.c_str());
    writeHexDump(out, data, length);
  }

 private:
  int written = 0;
};

std::string hexOf(const unsigned char* data, int length) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * static_cast<std::size_t>(length));
  // High half first: the byte 0xE5 becomes "e5".
  for (int i = 0; i < length; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

// One line: the image, disk and track, and each sector chosen with the
// members a listing gives it and its data in hex, written as it comes.
class JsonForm : public DumpForm {
 public:
  using DumpForm::DumpForm;
  void begin(const char* path, const SectorChoice& choice) override {
    std::string head = jsonText(
        Json{{"file", path}, {"disk", choice.disk}, {"track", choice.track}});
    // Takes off the object's closing brace so that the sectors can follow as its last member;
    // end() puts it back after the array. This relies on jsonText ending its text with that brace.
    head.pop_back();
    std::fputs((head + ",\"sectors\":[").c_str(), out);
  }
  void sector(const Found& found, int, int, const unsigned char* data,
              int length) override {
    const d88::SectorHeader& h = found.header;
    const Json sector = {
        {"c", h.c},
        {"h", h.h},
        {"r", h.r},
        {"n", h.n},
        {"copy", found.copy},
        {"density", h.density},
        {"deleted", h.deletedMark},
        {"status", h.status},
        {"data_size", h.dataSize},
        {"offset", found.offset},
        {"flags", h.flagged() ? Json(listing::flagWords(h)) : Json(nullptr)},
        {"data_hex", hexOf(data, length)}};
    // The comma goes before each sector but the first, as nobody knows yet whether another will
    // come.
    if (written++ > 0) std::fputc(',', out);
    std::fputs(jsonText(sector).c_str(), out);
  }
  void end() override { std::fputs("]}\n", out); }

 private:
  int written = 0;
};

// Raw wins over the form asked for, so raw with JSON writes bare bytes.
std::unique_ptr<DumpForm> makeForm(const SectorChoice& choice, ListingForm form,
                                   std::FILE* out) {
  if (choice.raw) return std::make_unique<RawForm>(out);
  if (form == ListingForm::json) return std::make_unique<JsonForm>(out);
  return std::make_unique<HexForm>(out);
}

// A second walk of the track, handing each sector to the form with its
// data as the file holds it.
struct TrackDump {
  D88Image& image;
  const TrackCensus& census;
  DumpForm& form;
  int track;
  unsigned char* data;
  // Counts copies again during the second walk, which meets the sectors in the same order as the
  // first and so gives them the same ranks.
  int seen[256];
  int error;
};

bool dumpSector(void* context, const d88::SectorHeader& header,
                std::int64_t offset) {
  auto& dump = *static_cast<TrackDump*>(context);
  // The data follow the header, so reading starts one header past the sector's offset.
  const int length = dump.image.readBytesAt(offset + d88::kSectorHeaderSize,
                                            dump.data, header.dataSize);
  // A short read is a failure only with an error number set. Without one the file has simply
  // ended, and the sector is handed on with the bytes it has.
  if (length < header.dataSize && dump.image.getLastError() != 0) {
    dump.error = dump.image.getLastError();
    // Stops the walk; the error is kept in the dump, where dumpChosen looks for it.
    return false;
  }
  const Found found{header, offset, ++dump.seen[header.r]};
  dump.form.sector(found, dump.census.copies[header.r], dump.track, dump.data,
                   length);
  return true;
}

// Hands the sectors chosen to the form; 0, or the system's error number
// when the file cannot be read.
int dumpChosen(D88Image& image, const SectorChoice& choice,
               const TrackCensus& census, DumpForm& form) {
  // Sized for the largest data a sector can have, so one buffer serves each sector in turn.
  std::vector<unsigned char> data(d88::kLargestDataSize);
  if (choice.r >= 0) {
    d88::SectorHeader header;
    const Found& found = census.chosen;
    // The census kept the offset, so the sector is read without walking the track again.
    const int length = image.readSectorAt(found.offset, &header, data.data(),
                                          found.header.dataSize);
    if (length < found.header.dataSize && image.getLastError() != 0)
      return image.getLastError();
    form.sector(found, census.copies[choice.r], choice.track, data.data(),
                length);
    return 0;
  }
  // The empty braces zero the counts in seen, so that the first copy of each R gets rank 1.
  TrackDump dump{image, census, form, choice.track, data.data(), {}, 0};
  image.visitSectorHeaders(choice.track, dumpSector, &dump);
  // An error met while reading data comes first; otherwise the walk's own, read from the image, is
  // returned.
  return dump.error != 0 ? dump.error : image.getLastError();
}

// Tells a disk number the image does not have, a wrong choice, from an image that cannot be read.
// It goes by the exact text "no disk" in the trouble, so the two must change together.
DumpStatus troubleStatus(const Trouble& trouble, std::string* problem) {
  *problem = trouble.words;
  return trouble.error == "no disk" ? kNoSuchSector : kCannotDump;
}

// Dumps what was chosen of the disk selected: a first walk finds it and
// counts each R's copies, a second (for a track) hands on each sector, so
// that the memory stays the same however many sectors the track holds.
DumpStatus dumpSelected(D88Image& image, const char* path,
                        const SectorChoice& choice, ListingForm form,
                        std::FILE* out, std::string* problem) {
  TrackCensus census;
  census.choice = &choice;
  const D88Image::Walk walk =
      image.visitSectorHeaders(choice.track, countSector, &census);
  if (walk.end == D88Image::WalkEnd::readError) {
    *problem = std::string("cannot read ") + path + ": " +
               reasonOf(image.getLastError());
    return kCannotDump;
  }
  // For one sector the test is whether it was found, for a track whether it holds any. A track
  // that exists but is empty therefore ends here too.
  if (choice.r >= 0 ? !census.found : census.count == 0) {
    *problem = missingWords(path, image, choice, census);
    return kNoSuchSector;
  }
  // Made only now, so that a choice that is not there writes nothing to out and leaves its mode as
  // it was.
  const std::unique_ptr<DumpForm> dump = makeForm(choice, form, out);
  dump->begin(path, choice);
  const int error = dumpChosen(image, choice, census, *dump);
  if (error != 0) {
    *problem = std::string("cannot read ") + path + ": " + reasonOf(error);
    return kCannotDump;
  }
  dump->end();
  return kDumped;
}

}  // namespace

DumpStatus dumpSectors(const char* path, const SectorChoice& choice,
                       ListingForm form, std::FILE* out, std::string* problem) {
  const auto image = std::make_unique<D88Image>();
  Trouble trouble{};
  if (!openDisk(*image, path, choice.disk, &trouble))
    return troubleStatus(trouble, problem);
  return dumpSelected(*image, path, choice, form, out, problem);
}

DumpStatus dumpOpenSectors(D88Image& image, const char* name,
                           const SectorChoice& choice, ListingForm form,
                           std::FILE* out, std::string* problem) {
  Trouble trouble{};
  if (!selectOpenDisk(image, name, choice.disk, &trouble))
    return troubleStatus(trouble, problem);
  return dumpSelected(image, name, choice, form, out, problem);
}
