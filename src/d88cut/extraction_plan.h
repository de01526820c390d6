// The fixed plan that cuts DRIVER, MUS00, MUS01, 1A00 and GAME out of the
// selected disk of `image` into the current directory.
#pragma once

#include "d88/d88_image.h"

constexpr int kWorkBufferSize = 80 * 16 * 256;

// The tool's one reader, defined with main.
extern D88Image image;

// Every read of the plan lands here. It is never cleared between steps, so a
// short read leaves what an earlier step put behind it.
extern unsigned char workBuffer[kWorkBufferSize];

// Runs the plan once. imagePath names the open image, which is never written.
// True when all five files were written whole from the image.
bool runExtractionPlan(const char* imagePath);
