// Words for what the imaging machine recorded about a sector, shared by every
// program that reports it.
#pragma once

#include "d88/d88_layout.h"

namespace d88 {

// The usual name of a sector status (0xB0: "data CRC error"), or null for a
// value without one.
const char* statusName(int status);

// Describes a flagged sector's deleted-data mark and status, for instance
// "deleted data", "data CRC error (status b0)" or "status 90", joined by
// ", " when both are set. Writes at most capacity bytes, NUL included.
void describeFlags(const SectorHeader& header, char* text, int capacity);

}  // namespace d88
