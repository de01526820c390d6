// Between d88info's walk of an image (listing.cpp) and what it writes: the
// walk hands the image, each disk, track, sector and finding to a renderer
// as it comes, and the renderer writes them in its form, text for people
// (text_renderer.cpp) or JSON (json_renderer.cpp). Below it, the words and
// numbers both forms share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88/diagnosis.h"
#include "d88info/dat_matches.h"
#include "d88info/listing.h"
#include "system/formatted_text.h"
#include "system/json_text.h"
#include "system/system.h"

namespace listing {

using Json = nlohmann::ordered_json;
using Problems = std::vector<d88::Problem>;

// What d88info writes as its walk goes, in one form or another.
class Renderer {
 public:
  explicit Renderer(ListingOutput& out) : out(out) {}
  virtual ~Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The file's digests are null when it could not be read to its end; what
  // checking it against the DATs found, null when it was checked against
  // none.
  virtual void image(const char* path, const D88Image& image,
                     const Problems& problems, const d88::Digests* file,
                     const DatCheck* check) = 0;
  // Each data digest in lower-case hexadecimal.
  // The known disks whose data it is, null when none are known.
  virtual void disk(const D88Image& image, const Problems& own,
                    const std::string& dataSha1,
                    const std::vector<SameData>* same) = 0;
  virtual void missingTrack(const D88Image& image,
                            const d88::Problem& problem) = 0;
  // A track whose entry is that of an earlier one, which is not walked again.
  virtual void sameTrack(const D88Image& image, int track, int sameAs,
                         const std::string& dataSha1) = 0;
  virtual void beginTrack(const D88Image& image, int track,
                          const std::string& dataSha1) = 0;
  virtual void sector(const d88::SectorHeader& header, std::int64_t offset,
                      d88::SectorLook look) = 0;
  virtual void trackFacts(const d88::TrackFacts& facts) = 0;
  // Whether each flagged sector is to be handed to flaggedSector after the
  // track's facts.
  virtual bool listsFlaggedSectors() const { return false; }
  virtual void flaggedSector(const d88::SectorHeader&) {}
  virtual void trackProblem(const D88Image& image,
                            const d88::Problem& problem) = 0;
  virtual void endTrack() = 0;
  // False when memory ran out.
  virtual bool endDisk(D88Image& image, const Problems& problems) = 0;
  virtual void endImage(const D88Image& image, const Problems& problems) = 0;
  // Ends what is open of the image, saying why.
  virtual void failed(const char* error, const Json& reason) = 0;

 protected:
  void write(const std::string& text) { out.write(text); }

 private:
  ListingOutput& out;
};

std::unique_ptr<Renderer> makeJsonRenderer(ListingOutput& out);
// With a map of each disk's sectors after it when asked.
std::unique_ptr<Renderer> makeTextRenderer(ListingOutput& out, bool map);

// printf's own interface, so that the compiler checks every format.
std::string format(const char* pattern, ...) D88CUT_PRINTF(1, 2);

const unsigned char* nameBytes(const D88Image& image);
// The selected disk's name bytes in hexadecimal.
std::string nameHex(const D88Image& image);
// A SHA-1 in lower-case hexadecimal.
std::string digestHex(const unsigned char (&digest)[d88::Sha1::kDigestSize]);
// The selected disk's name, from Shift_JIS.
std::string diskName(const D88Image& image);
std::vector<int> tracksOf(const d88::TrackSet& set);
// Track numbers in words, consecutive ones as ranges: "30, 32-35".
std::string trackRanges(const std::vector<int>& tracks);
// The words d88info prints for a flagged sector.
std::string flagWords(const d88::SectorHeader& header);

// Text from a DAT, as it stands there.
inline std::string textOf(const dat::Text& text) {
  return std::string(text.at, static_cast<std::size_t>(text.length));
}

inline long long asLong(std::int64_t value) {
  return static_cast<long long>(value);
}

}  // namespace listing
