// What the page asks of the module: room for an image's bytes, then
// d88info's listing of the image and d88cut's run on it, both over the one
// reader that indexed those bytes, and the plan's outcomes as data.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "d88/sector_flags.h"
#include "d88cut/extraction_plan.h"
#include "d88cut/messages.h"
#include "d88cut/run.h"
#include "d88info/listing.h"
#include "system/image_input.h"

namespace {

using Json = nlohmann::ordered_json;

// The image's bytes as the page put them, for as long as the instance
// lives: the reader reads them where they lie.
unsigned char* imageBytes = nullptr;
std::size_t imageSize = 0;

// The one reader of those bytes, the name its cut's messages give it, and
// what became of the files of its cut.
D88Image pageImage;
const char* cutName = "";
PlanOutcome cutOutcome;

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* resultName(FileResult result) {
  switch (result) {
    case FileResult::whole:
      return "whole";
    case FileResult::inPart:
      return "in part";
    case FileResult::notFound:
      return "not found";
    case FileResult::notWritten:
      return "not written";
  }
  return "";
}

Json fileJson(const FileOutcome& file) {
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
                       {"offset", file.flaggedOffsets[i]}});
  }
  // A file put together from runs takes an equal share from each.
  const int runLength =
      file.pieced ? file.bytesWanted / kGamePieceCount : file.bytesWanted;
  Json stops = Json::array();
  for (int i = 0; i < file.stopCount; ++i) {
    const PlanStop& stop = file.stops[i];
    static char text[4096];
    stops.push_back(
        {{"track", stop.at.track},
         {"c", stop.at.id.c},
         {"h", stop.at.id.h},
         {"r", stop.at.id.r},
         {"n", stop.at.id.n},
         {"why", describeStop(stop, &cutName, 1, text, sizeof text)},
         {"bytes", stop.bytes},
         {"wanted", runLength}});
  }
  Json sectors = Json::array();
  for (int i = 0; i < file.sectorCount; ++i)
    sectors.push_back(file.sectorOffsets[i]);
  return {{"name", file.name},
          {"result", resultName(file.result)},
          {"read", file.bytesRead},
          {"wanted", file.bytesWanted},
          {"sectors", sectors},
          {"flagged", flagged},
          {"stops", stops},
          {"write_error", file.writeError != 0
                              ? Json(writeErrorText(file.writeError))
                              : Json(nullptr)}};
}

}  // namespace

// Room for an image of `size` bytes, which the page fills and then hands to
// d88webOpen. Null when the image is refused before a byte of it is read,
// the reason then told on the standard error in d88cut's words: an image
// held in memory is refused above the size at which the tools stop reading
// a stream. The size comes as a double, for files beyond 4 GiB.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* d88webReserve(double size,
                                                             const char* name) {
  if (size > static_cast<double>(kLargestStream)) {
    printError("cannot read %s: larger than %zu MiB\n", name,
               kLargestStream >> 20);
    return nullptr;
  }
  imageSize = static_cast<std::size_t>(size);
  // A byte more, so that an empty image gets room too and null means only
  // that memory ran out.
  imageBytes = static_cast<unsigned char*>(std::malloc(imageSize + 1));
  if (imageBytes == nullptr)
    printError("cannot read %s: %s\n", name, std::strerror(ENOMEM));
  return imageBytes;
}

// Indexes the `arrived` bytes the page put into the reserved room, once:
// the listings and the run below all read through this reader.
extern "C" EMSCRIPTEN_KEEPALIVE void d88webOpen(std::size_t arrived) {
  pageImage.openMemory(imageBytes, arrived < imageSize ? arrived : imageSize);
}

// The open image in d88info's human form on the standard output, or
// d88info's message on the standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webList(const char* name) {
  std::string problem;
  const bool ok =
      listOpenImage(pageImage, name, ListingForm::human, stdout, &problem);
  std::fflush(stdout);
  if (ok) return 0;
  std::fprintf(stderr, "d88info: %s\n", problem.c_str());
  return 1;
}

// The open image as d88info's JSON line, for the page's map: its disks,
// tracks, sectors and problems. Never empty: a listing that cannot be put
// together is a JSON line that says why, as d88info's lines do.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webInfo(const char* name) {
  static std::string text;
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) {
    text = jsonText({{"file", name},
                     {"error", "cannot read"},
                     {"reason", std::strerror(errno)}});
    return text.c_str();
  }
  std::string problem;
  listOpenImage(pageImage, name, ListingForm::json, out, &problem);
  std::fclose(out);
  text.assign(buffer, length);
  std::free(buffer);
  return text.c_str();
}

// d88cut's run on disk `disk` of the open image into the current directory
// (-1: as d88cut runs without --disk), with its messages on the module's two
// streams; the exit status d88cut would give.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webCut(const char* name, int disk) {
  cutName = name;
  D88Image* images[] = {&pageImage};
  return cutOpenImages({images, &cutName, 1, nullptr, 0, disk, false, false},
                       &cutOutcome);
}

// The five files of the last run, as JSON: an array of objects in the order
// cut, each with its name, result, the bytes read and wanted, the flagged
// sectors read (with the tools' words for their flags), where its runs
// stopped (with the stopped line's words, and the bytes each run gave of
// those it sought), and why it was not written; empty when the plan did not
// run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webOutcomes() {
  static std::string text;
  Json files = Json::array();
  for (const FileOutcome& file : cutOutcome.files)
    if (file.name != nullptr) files.push_back(fileJson(file));
  text = files.dump();
  return text.c_str();
}
