// What the page asks of the module: room for the bytes of each image (or of
// each dump of one disk, to salvage from), then d88info's listing of each
// and d88cut's run on them, both over the readers that indexed those bytes,
// the plan's outcomes as data, and the run's manifest.
#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "d88/sector_flags.h"
#include "d88cut/extraction_plan.h"
#include "d88cut/manifest.h"
#include "d88cut/messages.h"
#include "d88cut/run.h"
#include "d88info/listing.h"
#include "d88info/sector_dump.h"
#include "system/image_input.h"
#include "system/json_text.h"
#include "system/system.h"

namespace {

using Json = nlohmann::ordered_json;

// An image as the page put it: its bytes, the reader that reads them where
// they lie, and the name its messages give it.
struct PageImage {
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::string name;
  D88Image reader;

  PageImage() = default;
  ~PageImage() {
    reader.open(nullptr);
    std::free(bytes);
  }
  PageImage(const PageImage&) = delete;
  PageImage& operator=(const PageImage&) = delete;
};

// One choice of the page: its images in the order given, and the run on
// them with its record. Every choice gets its own, so that nothing of one
// reaches another's files in the one instance that serves them all.
struct Choice {
  std::unique_ptr<PageImage> images[kMaxDumps];
  D88Image* readers[kMaxDumps] = {};
  const char* names[kMaxDumps] = {};
  int count = 0;
  CutRequest request = {};
  PlanRecord record = {};
  PlanRun run = {};
};

std::unique_ptr<Choice> choice;

const char* salvageName(SalvageStop why) {
  switch (why) {
    case SalvageStop::none:
      return "none";
    case SalvageStop::disagree:
      return "disagree";
    case SalvageStop::lost:
      return "lost";
  }
  return "";
}

// The words of a stopped line.
std::string stopWords(const PlanStop& stop) {
  FormattedText words;
  describeStop(stop, choice->names, choice->count, &words);
  return words.text();
}

// The words of the salvaged line, or null.
Json salvagedJson(const FileOutcome& file) {
  FormattedText words;
  return describeSalvaged(file, choice->names, choice->count, &words)
             ? Json(words.text())
             : Json(nullptr);
}

// For a sector whole in no dump, each dump's own reason, in its words.
Json dumpStopsJson(const PlanStop& stop) {
  Json dumps = Json::array();
  if (stop.salvage != SalvageStop::lost) return dumps;
  for (int i = 0; i < choice->count; ++i) {
    PlanStop own = stop;
    own.salvage = SalvageStop::none;
    own.at = stop.dumpStops[i];
    own.hint = stop.dumpHints[i];
    dumps.push_back({{"image", i}, {"why", stopWords(own)}});
  }
  return dumps;
}

Json tierJson(unsigned tier) {
  Json dumps = Json::array();
  for (int i = 0; i < choice->count; ++i)
    if ((tier & 1u << i) != 0) dumps.push_back(i);
  return dumps;
}

// The sectors a run sought from where it stopped to its end, none of which
// it gave, stepping as the run steps.
Json soughtJson(const PlanStop& stop, int runLength) {
  Json sought = Json::array();
  int track = stop.at.track;
  d88::SectorId id = stop.at.id;
  const int length = d88::nominalSectorLength(id.n);
  for (int left = runLength - stop.bytes; left > 0; left -= length) {
    sought.push_back(
        {{"track", track}, {"c", id.c}, {"h", id.h}, {"r", id.r}, {"n", id.n}});
    choice->readers[0]->stepToNextSector(&track, &id.c, &id.h, &id.r);
  }
  return sought;
}

Json stopJson(const PlanStop& stop, int runLength) {
  return {{"track", stop.at.track},
          {"c", stop.at.id.c},
          {"h", stop.at.id.h},
          {"r", stop.at.id.r},
          {"n", stop.at.id.n},
          {"why", stopWords(stop)},
          {"bytes", stop.bytes},
          {"wanted", runLength},
          {"salvage", salvageName(stop.salvage)},
          {"tier", stop.salvage == SalvageStop::disagree ? tierJson(stop.tier)
                                                         : Json::array()},
          {"dumps", dumpStopsJson(stop)},
          {"sought", soughtJson(stop, runLength)}};
}

// A sector a file's bytes came from: the image, where its header starts in
// that image's file, and the track and ID its read asked for.
Json sectorJson(int image, std::int64_t offset) {
  Json sector = {{"image", image}, {"offset", offset}};
  const PlanRecord& record = choice->record;
  for (int i = 0; i < record.readCount; ++i) {
    const SectorRead& read = record.reads[i];
    if (read.image != image || read.offset != offset) continue;
    sector.update({{"track", read.track},
                   {"c", read.id.c},
                   {"h", read.id.h},
                   {"r", read.id.r},
                   {"n", read.id.n}});
    break;
  }
  return sector;
}

Json digestsJson(const FileOutcome& file, const FileRecord& kept) {
  if (file.result == FileResult::notFound) return nullptr;
  const d88::Digests& digests = kept.digests;
  return {{"size", digests.size},
          {"crc32", digests.crc32},
          {"sha1", digests.sha1},
          {"sha256", digests.sha256}};
}

Json fileJson(const FileOutcome& file, const FileRecord& kept) {
  Json flagged = Json::array();
  for (int i = 0; i < file.flaggedCount; ++i) {
    const d88::SectorHeader& s = file.flagged[i];
    char flags[96];
    d88::describeFlags(s, flags, sizeof flags);
    flagged.push_back({{"c", s.c},
                       {"h", s.h},
                       {"r", s.r},
                       {"n", s.n},
                       {"deleted", s.deletedMark},
                       {"status", s.status},
                       {"flags", flags},
                       {"offset", file.flaggedOffsets[i]},
                       {"image", file.flaggedSources[i]}});
  }
  // A file put together from runs takes an equal share from each.
  const int runLength =
      file.pieced ? file.bytesWanted / kGamePieceCount : file.bytesWanted;
  Json stops = Json::array();
  for (int i = 0; i < file.stopCount; ++i)
    stops.push_back(stopJson(file.stops[i], runLength));
  Json sectors = Json::array();
  for (int i = 0; i < file.sectorCount; ++i)
    sectors.push_back(sectorJson(file.sectorSources[i], file.sectorOffsets[i]));
  return {{"name", file.name},
          {"result", fileResultName(file.result)},
          {"read", file.bytesRead},
          {"wanted", file.bytesWanted},
          {"sectors", sectors},
          {"flagged", flagged},
          {"stops", stops},
          {"salvaged", salvagedJson(file)},
          {"digests", digestsJson(file, kept)},
          {"filler", file.filler >= 0 ? Json(file.filler) : Json(nullptr)},
          {"write_error", file.writeError != 0
                              ? Json(writeErrorText(file.writeError))
                              : Json(nullptr)}};
}

// What `write` writes to a stream, into text; false, with the system's
// reason there instead, when no stream could be had.
template <typename Write>
bool writtenText(Write write, std::string* text) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) {
    *text = std::strerror(errno);
    return false;
  }
  write(out);
  std::fclose(out);
  text->assign(buffer, length);
  std::free(buffer);
  return true;
}

}  // namespace

// Starts a choice of images: what the page put before, and the run on it,
// are let go.
extern "C" EMSCRIPTEN_KEEPALIVE void d88webChoose() {
  choice = std::make_unique<Choice>();
  choice->run.record = &choice->record;
}

// Room for the choice's next image of `size` bytes, which the page fills and
// then hands to d88webOpen. Null when the image is refused before a byte of
// it is read, the reason then told on the standard error in d88cut's words:
// an image held in memory is refused above the size at which the tools stop
// reading a stream, and a salvage reads at most kMaxDumps dumps. The size
// comes as a double, for files beyond 4 GiB.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* d88webReserve(double size,
                                                             const char* name) {
  if (choice->count == kMaxDumps) {
    printError("d88cut: --salvage takes at most %d dumps\n", kMaxDumps);
    return nullptr;
  }
  if (size > static_cast<double>(kLargestStream)) {
    printError("cannot read %s: larger than %zu MiB\n", name,
               kLargestStream >> 20);
    return nullptr;
  }
  auto image = std::make_unique<PageImage>();
  image->size = static_cast<std::size_t>(size);
  image->name = name;
  // A byte more, so that an empty image gets room too and null means only
  // that memory ran out.
  image->bytes = static_cast<unsigned char*>(std::malloc(image->size + 1));
  if (image->bytes == nullptr) {
    printError("cannot read %s: %s\n", name, std::strerror(ENOMEM));
    return nullptr;
  }
  const int index = choice->count++;
  choice->names[index] = image->name.c_str();
  choice->readers[index] = &image->reader;
  choice->images[index] = std::move(image);
  return choice->images[index]->bytes;
}

// Indexes the `arrived` bytes the page put into the room reserved last,
// once: the listings and the run below all read through this reader.
extern "C" EMSCRIPTEN_KEEPALIVE void d88webOpen(std::size_t arrived) {
  PageImage& image = *choice->images[choice->count - 1];
  image.reader.openMemory(image.bytes, std::min(arrived, image.size));
}

// Image `index` in d88info's human form on the standard output, or
// d88info's message on the standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webList(int index) {
  std::string problem;
  const bool ok = listOpenImage(*choice->readers[index], choice->names[index],
                                ListingForm::human, stdout, &problem);
  std::fflush(stdout);
  if (ok) return 0;
  std::fprintf(stderr, "d88info: %s\n", problem.c_str());
  return 1;
}

// Image `index` as d88info's JSON line, for the page's map: its disks,
// tracks, sectors and problems. Never empty: a listing that cannot be put
// together is a JSON line that says why, as d88info's lines do.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webInfo(int index) {
  static std::string text;
  const char* name = choice->names[index];
  const auto list = [&](std::FILE* out) {
    std::string problem;
    listOpenImage(*choice->readers[index], name, ListingForm::json, out,
                  &problem);
  };
  if (!writtenText(list, &text))
    text =
        jsonText({{"file", name}, {"error", "cannot read"}, {"reason", text}});
  return text.c_str();
}

// What `d88info --sector TRACK R --copy COPY --disk DISK` prints of image
// `index`: the sector's line and its bytes as a hex dump, or d88info's
// message when it has no such sector.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webSector(int index, int disk,
                                                         int track, int r,
                                                         int copy) {
  static std::string text;
  SectorChoice sector;
  sector.disk = disk;
  sector.track = track;
  sector.r = r;
  sector.copy = copy;
  std::string problem;
  DumpStatus status = kCannotDump;
  const auto dump = [&](std::FILE* out) {
    status = dumpOpenSectors(*choice->readers[index], choice->names[index],
                             sector, ListingForm::human, out, &problem);
  };
  if (!writtenText(dump, &text))
    problem = std::string("cannot read ") + choice->names[index] + ": " + text;
  if (status != kDumped) text = "d88info: " + problem + "\n";
  return text.c_str();
}

// d88cut's run on disk `disk` of the choice's images into the current
// directory (-1: as d88cut runs without --disk), keeping a record for the
// manifest, with its messages on the module's two streams: several images
// are dumps of one disk, salvaged from in the order given. The exit status
// d88cut would give.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webCut(int disk) {
  choice->request = {
      choice->readers, choice->names, choice->count, nullptr, 0, disk,
      false,           false,         false,         nullptr, 0, false,
      nullptr,         nullptr,       nullptr};
  return cutOpenImages(choice->request, &choice->run);
}

// The run's manifest, written to `path` as d88cut --manifest writes it; 0,
// or 1 with d88cut's message when it could not be written.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webManifest(const char* path) {
  const int error = writeManifest(path, nullptr, choice->request, &choice->run);
  if (error == 0) return 0;
  printError("cannot write %s: %s\n", baseName(path), writeErrorText(error));
  return 1;
}

// The five files of the run, as JSON: an array of objects in the order cut,
// each with its name, result, the bytes read and wanted, the sectors read
// (each with its image, offset, track and ID), the flagged ones (with the
// tools' words for their flags), where its runs stopped (with the stopped
// line's words, the bytes each run gave of those it sought and, for a
// salvage, why: the dumps that disagree, or each dump's own reason), the
// digests of its bytes, the one value every byte of it holds (or null), and
// why it was not written; empty when the plan did not run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webOutcomes() {
  static std::string text;
  Json files = Json::array();
  const PlanRun& run = choice->run;
  if (run.outcome.ran)
    for (int i = 0; i < kPlanFiles; ++i)
      files.push_back(fileJson(run.outcome.files[i], run.record->files[i]));
  text = jsonText(files);
  return text.c_str();
}
