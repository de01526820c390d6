// d88info --same IMAGE...: the disks of the images grouped by their data
// (data_sha1, the same in any container), and the pairs of groups whose
// disks differ in a few tracks only, by the tracks' own data digests.
#pragma once

#include <cstdio>
#include <vector>

#include "d88info/listing.h"

// At most this many tracks apart, two disks are named as nearly the same.
constexpr int kFewTracks = 16;

// Writes the groups and the near pairs on out, in words or as one JSON
// object. An image that cannot be read is told on the standard error and
// left out. 0 when every image was read, else 1.
int listSameData(const std::vector<const char*>& images, ListingForm form,
                 std::FILE* out);
