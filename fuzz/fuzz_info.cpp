// d88info's listing of an image made of the input bytes, in both forms. The
// JSON is always one line holding one object that names the file, with its
// disks and problems or the reason it could not be listed; neither form
// grows faster than the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "d88/d88_image.h"
#include "d88info/listing.h"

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

constexpr char kName[] = "input.d88";

std::string listed(const std::uint8_t* data, std::size_t size, ListingForm form,
                   bool map, bool* ok) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) std::abort();
  const auto image = std::make_unique<D88Image>();
  image->openMemory(data, size);
  std::string problem;
  ListingOptions options;
  options.map = map;
  *ok = listOpenImage(*image, kName, form, out, &problem, options);
  std::string text = textOf(out);
  std::fclose(out);
  if (*ok != problem.empty()) std::abort();  // a problem must be told
  if (text.size() > kBytesPerImageByte * size + kFixedBytes) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  bool ok = false;
  listed(data, size, ListingForm::human, true, &ok);
  const std::string json = listed(data, size, ListingForm::json, false, &ok);
  if (json.empty() || json.back() != '\n' || json.find('\n') != json.size() - 1)
    std::abort();
  const nlohmann::json image = nlohmann::json::parse(json);
  if (image.at("file") != kName) std::abort();
  if (ok != !image.contains("error")) std::abort();
  if (ok && (!image.at("disks").is_array() || !image.at("problems").is_array()))
    std::abort();
  return 0;
}
