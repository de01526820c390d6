// d88info's listing of many images, on one worker or several (-j N): each
// image's output is gathered and written whole, in the order the images
// were given, so that runs writing into one file (xargs -P, a shell's &)
// never tear a line of up to kWholeOutput bytes: such a line leaves the
// program in one write. An image's output past that is written as it
// comes, once every earlier image's is out, so that a worker holds at most
// about kWholeOutput bytes of it.
#pragma once

#include <cstddef>
#include <vector>

#include "d88info/listing.h"

constexpr std::size_t kWholeOutput = std::size_t{1} << 20;

// The most workers -j takes.
constexpr int kMaxWorkers = 64;

// Lists the images on `workers` workers onto the standard output, each
// image's refusal on the standard error after what it wrote. 0 when every
// image was listed, else 1.
int listInOrder(const std::vector<const char*>& images, ListingForm form,
                const ListingOptions& options, int workers);
