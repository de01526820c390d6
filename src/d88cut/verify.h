// Checking a cut later against its manifest: the images and the files are
// read again, and each piece's sector is compared with the file's bytes.
// Nothing is written.
#pragma once

// Reads the manifest and checks everything it says, the files being in
// `directory` (null: the folder the manifest names, else the current one)
// and the images where the manifest names them. One line per difference on
// the standard output, then the verdict. The exit status: 0 when every byte
// of every file was found as recorded.
int verifyManifest(const char* manifestPath, const char* directory);
