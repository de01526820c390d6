/*
 * Picks out the known disks whose data digest equals a given disk's and tells how their containers
 * differ from its own. sameDataAs does the matching and, where a known disk came with its
 * container, has it compared field by field into a set of ContainerPart bits. partNames and
 * partWords later turn such a set into text through one shared table, so a new bit needs a row
 * there to be shown.
 */
#include "d88info/known_disks.h"

#include "d88/diagnosis.h"
#include "d88info/renderer.h"

namespace {

// Each track the listing walks and its table entry, as d88info --json
// gives them.
std::vector<std::pair<int, long long>> tracksOf(const D88Image& image) {
  std::vector<std::pair<int, long long>> tracks;
  // These are the tests by which the listing's walk passes over a track; were the two to part, an
  // unchanged disk would show kTrackPlacesDiffer.
  for (int track = 0; track < image.getTableEntries(); ++track)
    if (image.hasTrack(track) && !d88::liesPastFileEnd(image, track))
      tracks.emplace_back(track, image.getTrackOffset(track));
  return tracks;
}

unsigned differences(const D88Image& image, const KnownDisk& known) {
  unsigned differs = 0;
  if (known.nameBytes != listing::nameHex(image)) differs |= kNameDiffers;
  if (known.writeProtect != image.getWriteProtect())
    differs |= kWriteProtectDiffers;
  if (known.mediaType != image.getMediaType()) differs |= kMediaByteDiffers;
  if (known.tableEntries != image.getTableEntries())
    differs |= kTableSizeDiffers;
  if (known.tracks != tracksOf(image)) differs |= kTrackPlacesDiffer;
  return differs;
}

struct Part {
  ContainerPart part;
  const char* name;
  const char* words;
};

constexpr Part kParts[] = {
    {kNameDiffers, "name", "name"},
    {kWriteProtectDiffers, "write-protect", "write protection"},
    {kMediaByteDiffers, "media-type", "media byte"},
    {kTableSizeDiffers, "table-entries", "table size"},
    {kTrackPlacesDiffer, "track-places", "track order or padding"},
};

std::vector<const char*> partsOf(unsigned differs, bool words) {
  std::vector<const char*> parts;
  for (const Part& part : kParts)
    if ((differs & part.part) != 0)
      parts.push_back(words ? part.words : part.name);
  return parts;
}

}  // namespace

std::vector<SameData> sameDataAs(const D88Image& image,
                                 const std::string& dataSha1,
                                 const KnownDisks& disks) {
  std::vector<SameData> same;
  // Each match points into disks, so that vector must outlive the result and not grow meanwhile.
  // Bits of 0 mean equal containers only where known.container is set.
  for (const KnownDisk& known : disks)
    if (known.dataSha1 == dataSha1)
      same.push_back(
          {&known, known.container ? differences(image, known) : 0u});
  return same;
}

std::vector<const char*> partNames(unsigned differs) {
  return partsOf(differs, false);
}

std::vector<const char*> partWords(unsigned differs) {
  return partsOf(differs, true);
}
