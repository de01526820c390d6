// d88info's listing of an image made of the input bytes, in both forms. The
// JSON must parse back as one object naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "d88info/listing.h"
#include "memory_file.h"

namespace {

std::string textOf(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
    text.append(chunk, got);
  return text;
}

std::string listed(const char* path, ListingForm form) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) std::abort();
  std::string problem;
  const bool ok = listImage(path, form, out, &problem);
  std::string text = textOf(out);
  std::fclose(out);
  if (ok == problem.empty() && (ok || text.empty())) return text;
  std::abort();  // a problem and a listing, or neither
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const MemoryFile file(data, size);
  listed(file.path(), ListingForm::human);
  const std::string json = listed(file.path(), ListingForm::json);
  if (json.empty()) return 0;
  if (json.back() != '\n' || json.find('\n') != json.size() - 1) std::abort();
  const nlohmann::json image = nlohmann::json::parse(json);
  if (image.at("file") != file.path() || !image.at("disks").is_array())
    std::abort();
  return 0;
}
