// d88info's listing for the page, in the same module as d88cut: the image at
// path in the human form on the standard output, or d88info's message on the
// standard error.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "d88info/listing.h"

extern "C" EMSCRIPTEN_KEEPALIVE int d88webList(const char* path) {
  std::string problem;
  const bool listed = listImage(path, ListingForm::human, stdout, &problem);
  std::fflush(stdout);
  if (listed) return 0;
  std::fprintf(stderr, "d88info: %s\n", problem.c_str());
  return 1;
}
