// What an image holds, as d88info shows it: every disk the reader indexes,
// each track whose table entry is in range, and its sectors as stored.
#pragma once

#include <cstdio>
#include <string>

enum class ListingForm { human, json };

// Lists the image at path on out: compact text for people, or one JSON
// object on one line. False when the image cannot be opened or read, or
// holds no disk; `problem` then says so in d88info's words, without the
// program's name.
bool listImage(const char* path, ListingForm form, std::FILE* out,
               std::string* problem);
