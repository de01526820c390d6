#include "d88info/sector_dump.h"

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

struct TrackSectors {
  std::vector<Found> all;
  int lowestR = 256;
  int highestR = -1;
};

bool collect(void* context, const d88::SectorHeader& header,
             std::int64_t offset) {
  auto& track = *static_cast<TrackSectors*>(context);
  int copy = 1;
  for (const Found& earlier : track.all) copy += earlier.header.r == header.r;
  track.all.push_back({header, offset, copy});
  if (header.r < track.lowestR) track.lowestR = header.r;
  if (header.r > track.highestR) track.highestR = header.r;
  return true;
}

int copiesOf(const TrackSectors& track, int r) {
  int copies = 0;
  for (const Found& found : track.all) copies += found.header.r == r;
  return copies;
}

std::string heldWords(const D88Image& image, const SectorChoice& choice,
                      const TrackSectors& track) {
  if (!image.hasTrack(choice.track))
    return format("the disk has no track %d", choice.track);
  if (track.all.empty()) return "the track holds no sectors";
  if (track.lowestR == track.highestR)
    return format("the track holds R %d", track.lowestR);
  return format("the track holds R %d-%d", track.lowestR, track.highestR);
}

std::string missingWords(const char* path, const D88Image& image,
                         const SectorChoice& choice,
                         const TrackSectors& track) {
  const int copies = copiesOf(track, choice.r);
  if (copies > 0)
    return format("no copy %d of R %d on track %d in ", choice.copy, choice.r,
                  choice.track) +
           path +
           format(" (the track holds %d %s)", copies,
                  copies == 1 ? "copy" : "copies");
  return format("no sector R %d on track %d in ", choice.r, choice.track) +
         path + " (" + heldWords(image, choice, track) + ")";
}

// The sectors chosen, in stored order.
std::vector<Found> chosen(const SectorChoice& choice,
                          const TrackSectors& track) {
  if (choice.r < 0) return track.all;
  for (const Found& found : track.all)
    if (found.header.r == choice.r && found.copy == choice.copy) return {found};
  return {};
}

// What each form writes of a sector, handed its data as the file holds it.
class DumpForm {
 public:
  explicit DumpForm(std::FILE* out) : out(out) {}
  virtual ~DumpForm() = default;
  DumpForm(const DumpForm&) = delete;
  DumpForm& operator=(const DumpForm&) = delete;
  virtual void begin(const char*, const SectorChoice&) {}
  virtual void sector(const Found& found, int copies, int track,
                      const unsigned char* data, int length) = 0;
  virtual void end() {}

 protected:
  std::FILE* out;
};

class RawForm : public DumpForm {
 public:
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
    if (written++ > 0) std::fputc('\n', out);
    std::string line =
        format("track %d: C %d H %d R %d N %d", track, h.c, h.h, h.r, h.n);
    if (copies > 1) line += format(" (copy %d of %d)", found.copy, copies);
    line += format(" at offset %lld, %d bytes", listing::asLong(found.offset),
                   h.dataSize);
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
  for (int i = 0; i < length; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

// One line: the image, disk and track, and each sector chosen with the
// members a listing gives it and its data in hex.
class JsonForm : public DumpForm {
 public:
  using DumpForm::DumpForm;
  void begin(const char* path, const SectorChoice& choice) override {
    line = {{"file", path}, {"disk", choice.disk}, {"track", choice.track}};
  }
  void sector(const Found& found, int, int, const unsigned char* data,
              int length) override {
    const d88::SectorHeader& h = found.header;
    sectors.push_back(
        {{"c", h.c},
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
         {"data_hex", hexOf(data, length)}});
  }
  void end() override {
    line["sectors"] = std::move(sectors);
    std::fprintf(out, "%s\n", jsonText(line).c_str());
  }

 private:
  Json line;
  Json sectors = Json::array();
};

std::unique_ptr<DumpForm> makeForm(const SectorChoice& choice, ListingForm form,
                                   std::FILE* out) {
  if (choice.raw) return std::make_unique<RawForm>(out);
  if (form == ListingForm::json) return std::make_unique<JsonForm>(out);
  return std::make_unique<HexForm>(out);
}

// Hands each sector chosen to the form with its data; false, with the
// problem, when the file cannot be read.
bool dumpEach(D88Image& image, const SectorChoice& choice,
              const TrackSectors& track, const std::vector<Found>& sectors,
              DumpForm& form, std::string* problem) {
  std::vector<unsigned char> data(d88::kLargestDataSize);
  for (const Found& found : sectors) {
    d88::SectorHeader header;
    const int length = image.readSectorAt(found.offset, &header, data.data(),
                                          found.header.dataSize);
    if (length < found.header.dataSize && image.getLastError() != 0) {
      *problem = reasonOf(image.getLastError());
      return false;
    }
    form.sector(found, copiesOf(track, found.header.r), choice.track,
                data.data(), length);
  }
  return true;
}

DumpStatus troubleStatus(const Trouble& trouble, std::string* problem) {
  *problem = trouble.words;
  return trouble.error == "no disk" ? kNoSuchSector : kCannotDump;
}

// Dumps what was chosen of the disk selected.
DumpStatus dumpSelected(D88Image& image, const char* path,
                        const SectorChoice& choice, ListingForm form,
                        std::FILE* out, std::string* problem) {
  TrackSectors track;
  const D88Image::Walk walk =
      image.visitSectorHeaders(choice.track, collect, &track);
  if (walk.end == D88Image::WalkEnd::readError) {
    *problem = std::string("cannot read ") + path + ": " +
               reasonOf(image.getLastError());
    return kCannotDump;
  }
  const std::vector<Found> sectors = chosen(choice, track);
  if (sectors.empty() && choice.r >= 0) {
    *problem = missingWords(path, image, choice, track);
    return kNoSuchSector;
  }
  const std::unique_ptr<DumpForm> dump = makeForm(choice, form, out);
  dump->begin(path, choice);
  if (!dumpEach(image, choice, track, sectors, *dump, problem)) {
    *problem = std::string("cannot read ") + path + ": " + *problem;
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
