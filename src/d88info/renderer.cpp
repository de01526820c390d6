/*
 * Turns the image's names, digests, track sets and flags into the strings both renderers print.
 * Each helper here returns text or a list of its own, except nameBytes, which points into the
 * image. The name helpers read the disk the image has selected, so the caller selects it first.
 */
#include "d88info/renderer.h"

#include <cstdarg>
#include <cstring>

#include "d88/sector_flags.h"
#include "d88info/shift_jis.h"

namespace listing {

// NOLINTNEXTLINE(cert-dcl50-cpp)
std::string format(const char* pattern, ...) {
  FormattedText text;
  va_list arguments;
  va_start(arguments, pattern);
  text.addList(pattern, arguments);
  va_end(arguments);
  return text.text();
}

const unsigned char* nameBytes(const D88Image& image) {
  return reinterpret_cast<const unsigned char*>(image.getDiskName());
}

std::string nameHex(const D88Image& image) {
  std::string hex;
  // The name is read up to its first zero byte, so an empty name gives an empty string.
  for (const unsigned char* at = nameBytes(image); *at != 0; ++at)
    hex += format("%02x", *at);
  return hex;
}

std::string digestHex(const unsigned char (&digest)[d88::Sha1::kDigestSize]) {
  char text[2 * d88::Sha1::kDigestSize + 1];
  d88::toHex(digest, sizeof digest, text);
  return text;
}

std::string diskName(const D88Image& image) {
  return shiftJisToUtf8(nameBytes(image), std::strlen(image.getDiskName()));
}

std::vector<int> tracksOf(const d88::TrackSet& set) {
  std::vector<int> tracks;
  for (int track = 0; track < d88::kTrackCount; ++track)
    if (set.has(track)) tracks.push_back(track);
  return tracks;
}

std::string flagWords(const d88::SectorHeader& header) {
  char what[96];
  d88::describeFlags(header, what, sizeof what);
  return what;
}

// Expects ascending numbers. For 30, 32, 33, 34, 35 the first pass writes "30"; the second
// stretches last to 35, writes "32-35" and moves i there, so that no track is named twice.
std::string trackRanges(const std::vector<int>& tracks) {
  std::string words;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::size_t last = i;
    while (last + 1 < tracks.size() && tracks[last + 1] == tracks[last] + 1)
      ++last;
    words += (words.empty() ? "" : ", ") + std::to_string(tracks[i]);
    if (last > i) words += "-" + std::to_string(tracks[last]);
    i = last;
  }
  return words;
}

}  // namespace listing
