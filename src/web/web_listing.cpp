// What the page asks of the module: d88info's listing of an image and
// d88cut's run on it, both over the image's bytes as the page holds them,
// and the plan's outcomes as data.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "d88cut/extraction_plan.h"
#include "d88cut/run.h"
#include "d88info/listing.h"

namespace {

using Json = nlohmann::ordered_json;

// The reader of d88webCut's image, and what became of its files.
D88Image cutImage;
PlanOutcome cutOutcome;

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
    flagged.push_back({{"c", s.c},
                       {"h", s.h},
                       {"r", s.r},
                       {"n", s.n},
                       {"deleted", s.deletedMark},
                       {"status", s.status},
                       {"offset", file.flaggedOffsets[i]}});
  }
  Json stops = Json::array();
  for (int i = 0; i < file.stopCount; ++i) {
    const D88Image::StopPoint& stop = file.stops[i];
    char text[160];
    stops.push_back(
        {{"track", stop.track},
         {"c", stop.id.c},
         {"h", stop.id.h},
         {"r", stop.id.r},
         {"n", stop.id.n},
         {"why", describeStop(stop, file.stopHints[i], text, sizeof text)},
         {"bytes", file.stopBytes[i]}});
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

// d88info's listing of the image's bytes, in either form.
bool listBytes(const unsigned char* bytes, std::size_t size, const char* name,
               ListingForm form, std::FILE* out, std::string* problem) {
  const auto listed = std::make_unique<D88Image>();
  listed->openMemory(bytes, size);
  return listOpenImage(*listed, name, form, out, problem);
}

}  // namespace

// The image in d88info's human form on the standard output, or d88info's
// message on the standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webList(const unsigned char* bytes,
                                               std::size_t size,
                                               const char* name) {
  std::string problem;
  const bool ok =
      listBytes(bytes, size, name, ListingForm::human, stdout, &problem);
  std::fflush(stdout);
  if (ok) return 0;
  std::fprintf(stderr, "d88info: %s\n", problem.c_str());
  return 1;
}

// The image as d88info's JSON line, for the page's map: its disks, tracks,
// sectors and problems.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webInfo(
    const unsigned char* bytes, std::size_t size, const char* name) {
  static std::string text;
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) return "";
  std::string problem;
  listBytes(bytes, size, name, ListingForm::json, out, &problem);
  std::fclose(out);
  text.assign(buffer, length);
  std::free(buffer);
  return text.c_str();
}

// d88cut's run on the image into the current directory, with its messages
// on the module's two streams; the exit status d88cut would give.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webCut(const unsigned char* bytes,
                                              std::size_t size,
                                              const char* name) {
  cutImage.openMemory(bytes, size);
  return cutOpenImage(cutImage, {name, nullptr, -1, false}, &cutOutcome);
}

// The five files of the last run, as JSON: an array of objects in the order
// cut, each with its name, result, the bytes read and wanted, the flagged
// sectors read, where its runs stopped, and why it was not written; empty
// when the plan did not run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webOutcomes() {
  static std::string text;
  Json files = Json::array();
  for (const FileOutcome& file : cutOutcome.files)
    if (file.name != nullptr) files.push_back(fileJson(file));
  text = files.dump();
  return text.c_str();
}
