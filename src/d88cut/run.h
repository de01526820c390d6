// A run of the plan on the open image, told in d88cut's words on the console
// as it goes, as the program and the page both run it.
#pragma once

#include "system/system.h"

// Selects the image's first disk and runs the plan, then makes the outputs
// durable. `name` is what messages call the image; `identity` says which
// file it is, so that it is never written (null when not known). The exit
// status: 0 when all five files were cut whole and every message was
// written.
int cutOpenImage(const char* name, const FileIdentity* identity);
