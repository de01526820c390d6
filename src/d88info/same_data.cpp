/*
 * Reads every disk of the images given into one list of digests, groups the disks by data SHA-1,
 * then compares one disk of each group with one of each other group, track by track. Groups and
 * pairs hold pointers into that list, so it must be complete before grouping starts and outlive
 * the printing. Only digests are kept; an image is closed to this code once its disks are read.
 */
#include "d88info/same_data.h"

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "d88/data_identity.h"
#include "d88info/open_disk.h"
#include "d88info/renderer.h"
#include "system/json_text.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

using Json = nlohmann::ordered_json;

// One disk of one image, by its data and each track's.
struct DataDisk {
  const char* path;
  int disk;
  // The whole disk's digest in hex, the key disks are grouped by and the data_sha1 printed.
  std::string sha1;
  std::unique_ptr<d88::DiskDigests> digests;
};

// Every disk of the image; false, with why, when it cannot be read.
bool readDisks(const char* path, std::vector<DataDisk>* disks,
               std::string* problem) {
  const auto image = std::make_unique<D88Image>();
  Trouble found;
  if (!openDisk(*image, path, 0, &found)) {
    *problem = found.words;
    return false;
  }
  std::vector<DataDisk> read;
  for (int disk = 0; disk < image->getDiskCount(); ++disk) {
    auto digests = std::make_unique<d88::DiskDigests>();
    if (!image->selectDisk(disk) || !d88::digestDisk(*image, digests.get())) {
      *problem =
          trouble(path, "cannot read", reasonOf(image->getLastError())).words;
      return false;
    }
    // The digest is turned to hex before the pointer is moved from: the members of a braced list
    // are evaluated from left to right.
    read.push_back(
        {path, disk, listing::digestHex(digests->disk), std::move(digests)});
  }
  // Handed over only once the last disk was read, so that an image failing at its third disk
  // leaves none of its first two in the groups.
  for (DataDisk& disk : read) disks->push_back(std::move(disk));
  return true;
}

// The tracks whose data differ between two disks, one listed and the other
// not counting as differing.
std::vector<int> tracksApart(const DataDisk& a, const DataDisk& b) {
  std::vector<int> tracks;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const bool listedA = a.digests->listed[track];
    const bool listedB = b.digests->listed[track];
    // A track on neither disk is the same on both. The digests are compared only where both list
    // the track, and differing sector counts already set it apart.
    if (listedA != listedB ||
        (listedA &&
         (a.digests->sectors[track] != b.digests->sectors[track] ||
          std::memcmp(a.digests->tracks[track], b.digests->tracks[track],
                      d88::Sha1::kDigestSize) != 0)))
      tracks.push_back(track);
  }
  return tracks;
}

// The disks by their data, each group in the order its first disk came.
std::vector<std::vector<const DataDisk*>> groupsOf(
    const std::vector<DataDisk>& disks) {
  std::vector<std::vector<const DataDisk*>> groups;
  for (const DataDisk& disk : disks) {
    // The first member stands for its group, since all its members share one SHA-1. Groups are
    // searched from the front, which keeps them in order of arrival.
    auto group = groups.begin();
    while (group != groups.end() && (*group)[0]->sha1 != disk.sha1) ++group;
    if (group == groups.end())
      groups.push_back({&disk});
    else
      group->push_back(&disk);
  }
  return groups;
}

struct NearPair {
  const DataDisk* a;
  const DataDisk* b;
  std::vector<int> tracks;
};

// Compares the first disk of each group only, as the others hold the same data. With j starting at
// i + 1 each two groups meet once, and the earlier one is named first. Exactly kFewTracks tracks
// apart still counts as near; one more does not.
std::vector<NearPair> nearPairs(
    const std::vector<std::vector<const DataDisk*>>& groups) {
  std::vector<NearPair> pairs;
  for (std::size_t i = 0; i < groups.size(); ++i)
    for (std::size_t j = i + 1; j < groups.size(); ++j) {
      std::vector<int> tracks = tracksApart(*groups[i][0], *groups[j][0]);
      if (static_cast<int>(tracks.size()) <= kFewTracks)
        pairs.push_back({groups[i][0], groups[j][0], std::move(tracks)});
    }
  return pairs;
}

std::string diskWords(const DataDisk& disk) {
  return escapedForTerminal(disk.path) + " disk " + std::to_string(disk.disk);
}

std::string trackWords(const std::vector<int>& tracks) {
  std::string words;
  for (const int track : tracks)
    words += (words.empty() ? "" : ", ") + std::to_string(track);
  return words;
}

// A group of one is no finding and is skipped here, whereas inJson lists it, so the JSON accounts
// for each disk read.
std::string inWords(const std::vector<std::vector<const DataDisk*>>& groups,
                    const std::vector<NearPair>& pairs) {
  std::string text;
  for (const auto& group : groups) {
    if (group.size() < 2) continue;
    text += "same data:";
    // Compares pointers, not contents: an image given twice has two entries, and the second still
    // gets its comma.
    for (const DataDisk* disk : group)
      text += (disk == group[0] ? " " : ", ") + diskWords(*disk);
    text += "\n";
  }
  for (const NearPair& pair : pairs)
    text += diskWords(*pair.a) + " and " + diskWords(*pair.b) +
            ": same data except track" +
            (pair.tracks.size() == 1 ? " " : "s ") + trackWords(pair.tracks) +
            "\n";
  return text.empty() ? "no two disks hold the same data\n" : text;
}

Json diskJson(const DataDisk& disk) {
  return {{"file", disk.path}, {"disk", disk.disk}, {"data_sha1", disk.sha1}};
}

std::string inJson(const std::vector<std::vector<const DataDisk*>>& groups,
                   const std::vector<NearPair>& pairs) {
  Json same = Json::array();
  for (const auto& group : groups) {
    Json members = Json::array();
    for (const DataDisk* disk : group) members.push_back(diskJson(*disk));
    same.push_back(members);
  }
  Json near = Json::array();
  for (const NearPair& pair : pairs)
    near.push_back({{"disks", {diskJson(*pair.a), diskJson(*pair.b)}},
                    {"tracks", pair.tracks}});
  return jsonText(Json{{"same", same}, {"near", near}}) + "\n";
}

}  // namespace

int listSameData(const std::vector<const char*>& images, ListingForm form,
                 std::FILE* out) {
  std::vector<DataDisk> disks;
  int status = 0;
  // A failing image is told at once and the rest go on; the status stays 1 even when later images
  // are read.
  for (const char* path : images) {
    std::string problem;
    if (readDisks(path, &disks, &problem)) continue;
    writeText(stderr,
              ("d88info: " + escapedForTerminal(problem) + "\n").c_str());
    status = 1;
  }
  const auto groups = groupsOf(disks);
  const auto pairs = nearPairs(groups);
  writeText(out, (form == ListingForm::json ? inJson(groups, pairs)
                                            : inWords(groups, pairs))
                     .c_str());
  return status;
}
