// d88info's listing of an image made of the input bytes, in both forms. The
// JSON is always one line holding one object that names the file, with its
// disks and problems or the reason it could not be listed; neither form
// grows faster than the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "d88info/listing.h"
#include "memory_file.h"

namespace {

// Far above what any image makes, far below what a listing that repeats
// itself would: a tripwire for output out of proportion, not the measure.
constexpr std::size_t kBytesPerImageByte = 64;
constexpr std::size_t kFixedBytes = 4096;

std::string textOf(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
    text.append(chunk, got);
  return text;
}

std::string listed(const char* path, ListingForm form, bool map,
                   std::size_t size, bool* ok) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) std::abort();
  std::string problem;
  *ok = listImage(path, form, out, &problem, map);
  std::string text = textOf(out);
  std::fclose(out);
  if (*ok != problem.empty()) std::abort();  // a problem must be told
  if (text.size() > kBytesPerImageByte * size + kFixedBytes) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const MemoryFile file(data, size);
  bool ok = false;
  listed(file.path(), ListingForm::human, true, size, &ok);
  const std::string json =
      listed(file.path(), ListingForm::json, false, size, &ok);
  if (json.empty() || json.back() != '\n' ||
      json.find('\n') != json.size() - 1)
    std::abort();
  const nlohmann::json image = nlohmann::json::parse(json);
  if (image.at("file") != file.path()) std::abort();
  if (ok != !image.contains("error")) std::abort();
  if (ok && (!image.at("disks").is_array() || !image.at("problems").is_array()))
    std::abort();
  return 0;
}
