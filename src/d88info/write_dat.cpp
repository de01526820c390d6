/*
 * Turns a list of disk images into one XML document on a stream. writeDat emits the header, hands
 * each path to gameOf, which opens and digests the image and has game format the result, then
 * writes the closing tag. An entry reaches the stream only as a complete string, so an image that
 * fails leaves no half-written element behind.
 */
#include "d88info/write_dat.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88info/open_disk.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// Text as XML's elements and attributes take it, whatever its bytes.
std::string xmlText(const std::string& text) {
  return escaped(text, escapeForXml);
}

// The file name without its extension: "Game (1986).d88" is "Game (1986)".
std::string stemOf(const std::string& fileName) {
  // Only the last dot counts: "a.b.d88" gives "a.b", while ".d88" stays whole rather than becoming
  // empty.
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName
                                              : fileName.substr(0, dot);
}

// Today in UTC, as DATs give their version.
std::string today() {
  const std::time_t now = std::time(nullptr);
  const std::tm* parts = std::gmtime(&now);
  char date[16] = "";
  // Without a broken-down time the date stays empty, and so does the version element.
  if (parts != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d", parts);
  return date;
}

std::string header(const char* name) {
  const std::string shown = xmlText(name);
  return "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
         "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n"
         "<datafile>\n"
         "\t<header>\n"
         "\t\t<name>" +
         shown +
         "</name>\n"
         "\t\t<description>" +
         shown +
         "</description>\n"
         "\t\t<version>" +
         today() +
         "</version>\n"
         "\t</header>\n";
}

std::string game(const char* path, const d88::Digests& digests) {
  const std::string file = baseName(path);
  // The extension is cut before escaping, so the search for the dot sees the name's own
  // characters.
  const std::string set = xmlText(stemOf(file));
  return "\t<game name=\"" + set + "\">\n\t\t<description>" + set +
         "</description>\n\t\t<rom name=\"" + xmlText(file) + "\" size=\"" +
         std::to_string(digests.size) + "\" crc=\"" + digests.crc32 +
         "\" md5=\"" + digests.md5 + "\" sha1=\"" + digests.sha1 +
         "\"/>\n\t</game>\n";
}

// The image's game; false, with why, when it cannot be read. Only a D88
// image with a disk goes into the DAT.
bool gameOf(const char* path, std::string* entry, std::string* problem) {
  const auto image = std::make_unique<D88Image>();
  Trouble found;
  if (!openDisk(*image, path, 0, &found)) {
    *problem = found.words;
    return false;
  }
  d88::Digests digests;
  // MD5 is asked for explicitly because game writes it beside the other digests.
  if (!d88::digestImage(*image, &digests, d88::WithMd5::yes)) {
    *problem =
        trouble(path, "cannot read", reasonOf(image->getLastError())).words;
    return false;
  }
  *entry = game(path, digests);
  return true;
}

}  // namespace

int writeDat(const char* name, const std::vector<const char*>& paths,
             std::FILE* out) {
  int status = 0;
  writeText(out, header(name).c_str());
  for (const char* path : paths) {
    std::string entry, problem;
    if (gameOf(path, &entry, &problem)) {
      writeText(out, entry.c_str());
      continue;
    }
    // Flushed first, so that the message follows the entries already written when both streams
    // share a terminal.
    std::fflush(out);
    writeText(stderr, ("d88info: " + problem + "\n").c_str());
    // One failure marks the whole run, but the loop goes on and the document is still closed.
    status = 1;
  }
  writeText(out, "</datafile>\n");
  return status;
}
