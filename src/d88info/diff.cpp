/*
 * Compares one disk of two images and writes the differences as they are found, as lines of words
 * or as a single JSON object. diffImages opens both disks, starts a DiffReport with the
 * containers' differences, and hands its visit function to diffDisks, which calls it for each
 * difference; end or failed then finishes the output. The functions above the class turn one
 * Difference into words or JSON. The report's running count serves three ends: the commas of the
 * JSON array, the total in words and the exit status.
 */
#include "d88info/diff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "d88/d88_image.h"
#include "d88/disk_diff.h"
#include "d88info/open_disk.h"
#include "system/hex_dump.h"
#include "system/image_input.h"
#include "system/json_text.h"
#include "system/system.h"

namespace {

using Json = nlohmann::ordered_json;
using d88::Difference;
using d88::DifferenceKind;

// At least two digits: 0 gives "00" and 16 gives "10".
std::string hexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
  return text;
}

// The number is padded to three places so that the lines stay aligned: track 7 gives "track   7:
// ".
std::string trackLabel(int track) {
  char text[16];
  std::snprintf(text, sizeof text, "track %3d: ", track);
  return text;
}

// The kinds told of a track, not of one of its sectors.
bool isWholeTrack(DifferenceKind kind) {
  // For these kinds wordsOf and jsonOf leave out the sector ID, so a new kind told of a whole
  // track has to be added here too.
  return kind == DifferenceKind::trackOnlyInA ||
         kind == DifferenceKind::trackOnlyInB ||
         kind == DifferenceKind::sameAs || kind == DifferenceKind::notCompared;
}

// The same ID's later copies on a track are named by their rank.
std::string sectorWords(const Difference& d) {
  std::string words = "C " + std::to_string(d.id.c) + " H " +
                      std::to_string(d.id.h) + " R " + std::to_string(d.id.r) +
                      " N " + std::to_string(d.id.n);
  // `copy` counts from 0, the words from 1: the second sector with an ID has copy 1 and reads
  // "(copy 2)".
  if (d.copy > 0) words += " (copy " + std::to_string(d.copy + 1) + ")";
  return words;
}

std::string recordWords(const d88::SectorRecord& record, const char* image) {
  return "deleted " + hexByte(record.deletedMark) + " status " +
         hexByte(record.status) + " in " + image;
}

std::string sectorCount(int sectors) {
  return std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors");
}

std::string differenceCount(long long count) {
  return std::to_string(count) + (count == 1 ? " difference" : " differences");
}

// Gives only what follows the track and ID, which wordsOf puts in front. The switch has no
// default, and the empty string after it is for a value that is none of the kinds.
std::string whatDiffers(const Difference& d) {
  switch (d.kind) {
    case DifferenceKind::onlyInA:
      return "only in A";
    case DifferenceKind::onlyInB:
      return "only in B";
    case DifferenceKind::trackOnlyInA:
      return "track only in A (" + sectorCount(d.sectors) + ")";
    case DifferenceKind::trackOnlyInB:
      return "track only in B (" + sectorCount(d.sectors) + ")";
    case DifferenceKind::flags:
      return "flags differ: " + recordWords(d.a, "A") + ", " +
             recordWords(d.b, "B");
    case DifferenceKind::dataSize:
      return "data size " + std::to_string(d.a.dataSize) + " in A, " +
             std::to_string(d.b.dataSize) + " in B";
    case DifferenceKind::sameAs:
      // Points back to lines already written for the earlier track instead of repeating them.
      return "same as track " + std::to_string(d.sameAs) + " in both (its " +
             differenceCount(d.differences) + " above)";
    case DifferenceKind::notCompared:
      return "more than " + sectorCount(d.sectors) +
             ": the rest of A's and those only in B are not compared";
    case DifferenceKind::data:
      // The range runs from the first to the last differing byte and may hold equal ones between,
      // hence the separate count: if only bytes 3 and 10 differ, this gives "bytes 3-10 (2
      // bytes)".
      if (d.firstByte == d.lastByte)
        return "data differs in byte " + std::to_string(d.firstByte);
      return "data differs in bytes " + std::to_string(d.firstByte) + "-" +
             std::to_string(d.lastByte) + " (" +
             std::to_string(d.bytesDiffering) + " bytes)";
  }
  return "";
}

// A's and B's rows of the bytes that differ, over the length both hold.
void writeDataRows(std::FILE* out, const Difference& d) {
  // The order of the copies must match that of the labels. With 256 bytes in A and 128 in B, only
  // the first 128 are compared, as the shorter copy has no more.
  const unsigned char* const copies[] = {d.dataA, d.dataB};
  const char* const labels[] = {"A", "B"};
  writeDifferingRows(out, copies, labels, 2,
                     std::min(d.a.dataSize, d.b.dataSize));
}

std::string wordsOf(const Difference& d) {
  const std::string label = trackLabel(d.track);
  if (isWholeTrack(d.kind)) return label + whatDiffers(d);
  return label + sectorWords(d) + ": " + whatDiffers(d);
}

// A whole track and a single sector share a kind name here; the member "whole_track" that jsonOf
// adds tells them apart.
const char* jsonKind(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::onlyInA:
    case DifferenceKind::trackOnlyInA:
      return "only-in-a";
    case DifferenceKind::onlyInB:
    case DifferenceKind::trackOnlyInB:
      return "only-in-b";
    case DifferenceKind::flags:
      return "flags";
    case DifferenceKind::dataSize:
      return "data-size";
    case DifferenceKind::data:
      return "data";
    case DifferenceKind::sameAs:
      return "same-as";
    case DifferenceKind::notCompared:
      return "not-compared";
  }
  return "";
}

// What each kind carries beside its track and ID.
Json numbersOf(const Difference& d) {
  switch (d.kind) {
    case DifferenceKind::flags:
      return {{"a_deleted", d.a.deletedMark},
              {"a_status", d.a.status},
              {"b_deleted", d.b.deletedMark},
              {"b_status", d.b.status}};
    case DifferenceKind::dataSize:
      return {{"a_size", d.a.dataSize}, {"b_size", d.b.dataSize}};
    case DifferenceKind::data:
      return {{"first", d.firstByte},
              {"last", d.lastByte},
              {"bytes", d.bytesDiffering}};
    default:
      // An empty object and not null, because jsonOf passes the result to update, which throws on
      // anything but an object.
      return Json::object();
  }
}

Json jsonOf(const Difference& d) {
  // The ordered JSON type keeps members as they were added, so "kind" and "track" come first in
  // each object.
  Json object = {{"kind", jsonKind(d.kind)}, {"track", d.track}};
  if (d.kind == DifferenceKind::sameAs) {
    object.update({{"same_as", d.sameAs}, {"differences", d.differences}});
    return object;
  }
  if (d.kind == DifferenceKind::notCompared) {
    object["sectors_held"] = d.sectors;
    return object;
  }
  if (isWholeTrack(d.kind)) {
    object.update({{"whole_track", true}, {"sectors", d.sectors}});
    return object;
  }
  // Reached only by differences of a single sector; the whole-track kinds have returned above.
  object.update({{"c", d.id.c}, {"h", d.id.h}, {"r", d.id.r}, {"n", d.id.n}});
  // Left out for the first sector with an ID; otherwise counted from 1, as in the words.
  if (d.copy > 0) object["copy"] = d.copy + 1;
  object.update(numbersOf(d));
  return object;
}

// The parts of the disks' containers that may differ, in words and in JSON.
struct ContainerPart {
  // A pointer to the flag's member, so that begin can test all the parts in one loop.
  bool d88::ContainerDifferences::*differs;
  const char* words;
  const char* json;
};

// The order of the rows is the order in which the parts are named in both forms.
constexpr ContainerPart kContainerParts[] = {
    {&d88::ContainerDifferences::name, "name", "name"},
    {&d88::ContainerDifferences::writeProtect, "write protection",
     "write-protect"},
    {&d88::ContainerDifferences::mediaType, "media type", "media-type"},
    {&d88::ContainerDifferences::tableEntries, "table size", "table-size"},
    {&d88::ContainerDifferences::trackOffsets, "track offsets",
     "track-offsets"},
    {&d88::ContainerDifferences::diskSize, "disk size", "disk-size"},
};

// Why an image cannot be compared: its JSON members (no reason: null) and
// d88info's words.
// What d88info writes of a comparison, in one form or the other, as the
// differences are found.
class DiffReport {
 public:
  DiffReport(std::FILE* out, ListingForm form, bool bytes)
      : out(out), json(form == ListingForm::json), bytes(bytes) {}

  // Comes first, and once; then visit for each difference, then either end or failed, which in
  // JSON closes what begin opened.
  void begin(const Json& names, const d88::ContainerDifferences& containers);
  // Static because diffDisks takes a plain function and a context pointer; the context is the
  // DiffReport itself.
  static void visit(void* report, const Difference& d);
  DiffStatus end();
  void failed(const Trouble& trouble);
  // For an image that could not be opened: it takes the place of a whole report, so it needs no
  // object.
  static void unopened(std::FILE* out, const Json& names,
                       const Trouble& trouble);

 private:
  void write(const std::string& text) { writeText(out, text.c_str()); }
  void close(const Json& ending);

  std::FILE* out;
  bool json;
  bool bytes;
  // Differences so far, including those a repeated track stands for.
  long long count = 0;
  // Names of the differing container parts, gathered by begin but written by close, after the
  // differences.
  Json container = Json::array();
};

Json troubleJson(const Trouble& trouble) {
  return {{"error", trouble.error},
          {"file", trouble.path},
          {"reason",
           trouble.reason.empty() ? Json(nullptr) : Json(trouble.reason)}};
}

void DiffReport::begin(const Json& names,
                       const d88::ContainerDifferences& containers) {
  std::string words;
  for (const ContainerPart& part : kContainerParts) {
    if (!(containers.*part.differs)) continue;
    container.push_back(part.json);
    words += (words.empty() ? "" : ", ") + std::string(part.words);
  }
  if (json) {
    // Removing the closing brace leaves the object open for more members:
    // {"a":"x.d88","b":"y.d88","disk":0,"differences":[ and visit goes on from there.
    std::string text = jsonText(names);
    text.pop_back();
    write(text + ",\"differences\":[");
  } else if (!words.empty()) {
    write("containers differ: " + words + "\n");
  }
}

void DiffReport::visit(void* context, const Difference& d) {
  DiffReport& report = *static_cast<DiffReport*>(context);
  if (report.json)
    report.write((report.count > 0 ? "," : "") + jsonText(jsonOf(d)));
  else
    report.write(wordsOf(d) + "\n");
  if (report.bytes && d.kind == DifferenceKind::data)
    writeDataRows(report.out, d);
  // A repeated track is one line but counts for all it stands for: if its twin had 16 differences,
  // 16 more are added here.
  report.count += d.kind == DifferenceKind::sameAs ? d.differences : 1;
}

// Closes the JSON object with the container's differences and the ending
// members.
void DiffReport::close(const Json& ending) {
  Json rest = {{"container", container}};
  rest.update(ending);
  // The bracket ends the differences, and the opening brace of `rest` is cut off so that its
  // members join the object begun earlier: ],"container":["name"]}
  write("]," + jsonText(rest).substr(1) + "\n");
}

DiffStatus DiffReport::end() {
  if (json)
    close(Json::object());
  else if (count == 0)
    write("the same sectors\n");
  else
    write(differenceCount(count) + "\n");
  // Differences between the containers do not count: two disks that differ only in name still give
  // kSameSectors.
  return count == 0 ? kSameSectors : kSectorsDiffer;
}

void DiffReport::failed(const Trouble& trouble) {
  // In words nothing is added here, since diffImages hands the reason back through `problem`. In
  // JSON the object has to be closed even now, and the differences already written stay in it.
  if (json) close(troubleJson(trouble));
}

void DiffReport::unopened(std::FILE* out, const Json& names,
                          const Trouble& trouble) {
  // Nothing has been streamed yet, so the line is built whole, without "differences" or
  // "container".
  Json line = names;
  line.update(troubleJson(trouble));
  writeText(out, (jsonText(line) + "\n").c_str());
}

}  // namespace

DiffStatus diffImages(const char* pathA, const char* pathB, int disk,
                      ListingForm form, std::FILE* out, std::string* problem,
                      bool bytes) {
  const Json names = {{"a", pathA}, {"b", pathB}, {"disk", disk}};
  // The readers and their windows are large: they live on the heap.
  const auto a = std::make_unique<D88Image>();
  const auto b = std::make_unique<D88Image>();
  Trouble found{};
  // B is not opened when A fails, so `found` tells of the first image that failed.
  if (!openDisk(*a, pathA, disk, &found) ||
      !openDisk(*b, pathB, disk, &found)) {
    if (form == ListingForm::json) DiffReport::unopened(out, names, found);
    *problem = found.words;
    return kCannotCompare;
  }
  DiffReport report(out, form, bytes);
  // Must come before diffDisks, whose first call of visit may already write into the array opened
  // here.
  report.begin(names, d88::compareContainers(*a, *b));
  const d88::DiffOutcome outcome =
      d88::diffDisks(*a, *b, DiffReport::visit, &report);
  if (outcome.end == d88::DiffEnd::compared) return report.end();
  // The outcome tells which side failed, and the message names that side's path.
  found = trouble(outcome.end == d88::DiffEnd::failedInA ? pathA : pathB,
                  "cannot read", reasonOf(outcome.error));
  report.failed(found);
  *problem = found.words;
  return kCannotCompare;
}
