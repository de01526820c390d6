// What the page asks of the module beside d88cut's own run: d88info's listing
// of the image, and the plan's outcomes as data.
#include <emscripten.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "d88cut/extraction_plan.h"
#include "d88info/listing.h"

namespace {

using Json = nlohmann::ordered_json;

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
                       {"status", s.status}});
  }
  Json stops = Json::array();
  for (int i = 0; i < file.stopCount; ++i) {
    const D88Image::StopPoint& stop = file.stops[i];
    char text[128];
    stops.push_back({{"track", stop.track},
                     {"c", stop.c},
                     {"h", stop.h},
                     {"r", stop.r},
                     {"n", stop.n},
                     {"why", describeStop(stop, text, sizeof text)},
                     {"bytes", file.stopBytes[i]}});
  }
  return {{"name", file.name},
          {"result", resultName(file.result)},
          {"read", file.bytesRead},
          {"wanted", file.bytesWanted},
          {"flagged", flagged},
          {"stops", stops},
          {"write_error", file.writeError != 0
                              ? Json(writeErrorText(file.writeError))
                              : Json(nullptr)}};
}

}  // namespace

// The image at path in d88info's human form on the standard output, or
// d88info's message on the standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webList(const char* path) {
  std::string problem;
  const bool listed = listImage(path, ListingForm::human, stdout, &problem);
  std::fflush(stdout);
  if (listed) return 0;
  std::fprintf(stderr, "d88info: %s\n", problem.c_str());
  return 1;
}

// The five files of the last run, as JSON: an array of objects in the order
// cut, each with its name, result, the bytes read and wanted, the flagged
// sectors read, where its runs stopped, and why it was not written.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webOutcomes() {
  static std::string text;
  Json files = Json::array();
  for (const FileOutcome& file : lastPlanOutcome().files)
    files.push_back(fileJson(file));
  text = files.dump();
  return text.c_str();
}
