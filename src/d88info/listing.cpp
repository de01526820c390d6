// d88info's walk of an image: the diagnosis asked image, disk and track in
// turn, each answer handed to a renderer as it comes.
#include "d88info/listing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88/diagnosis.h"
#include "d88info/renderer.h"
#include "system/image_input.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

using d88::Problem;
using d88::ProblemKind;
using listing::Json;
using listing::Problems;
using listing::Renderer;

// Zero means that no system error is on record and becomes null, which failureWords later turns
// into "the file ended early".
Json reasonJson(int reason) {
  return reason != 0 ? Json(std::strerror(reason)) : Json(nullptr);
}

// The image's, a disk's or a track's problems, gathered.
void gather(void* context, const Problem& problem) {
  // The context must point to a Problems list; the problem is copied into it.
  static_cast<Problems*>(context)->push_back(problem);
}

// Why a listing ended early.
struct ListingFailure {
  // Null stands for no failure, which is how listIndexed tells a complete listing from a broken
  // one.
  const char* error;
  Json reason;
};

ListingFailure outOfMemory() { return {"cannot list", "out of memory"}; }

// d88info's walk of one disk: the diagnosis asked track by track, each
// answer handed to the renderer as it comes.
class DiskWalk {
 public:
  DiskWalk(D88Image& image, Renderer& renderer, const KnownDisks* known)
      : image(image), renderer(renderer), known(known) {}

  // False, with the failure, when the disk could not be listed whole.
  bool list(ListingFailure* failure);

 private:
  bool listTrack(int track, ListingFailure* failure);
  // The track's data digest in hexadecimal; empty for a track without
  // sectors.
  std::string trackDigest(int track) const {
    return digests.sectors[track] > 0
               ? listing::digestHex(digests.tracks[track])
               : std::string();
  }
  void listFlaggedSectors(int track);

  D88Image& image;
  Renderer& renderer;
  const KnownDisks* known;
  d88::TrackDiagnosis diagnosis;
  d88::DiskDigests digests{};
};

bool DiskWalk::list(ListingFailure* failure) {
  Problems problems;
  d88::diagnoseDisk(image, gather, &problems);
  d88::digestDisk(image, &digests);
  Problems fromData;
  d88::diagnoseDiskData(image, digests, gather, &fromData);
  const auto isMissing = [](const Problem& problem) {
    return problem.kind == ProblemKind::missingTrack;
  };
  // Told with the disk, before the tracks it lacks.
  problems.insert(std::find_if(problems.begin(), problems.end(), isMissing),
                  fromData.begin(), fromData.end());
  const auto missing =
      std::find_if(problems.begin(), problems.end(), isMissing);
  const std::string dataSha1 = listing::digestHex(digests.disk);
  const std::vector<SameData> same = known != nullptr
                                         ? sameDataAs(image, dataSha1, *known)
                                         : std::vector<SameData>();
  renderer.disk(image, Problems(problems.begin(), missing), dataSha1,
                known != nullptr ? &same : nullptr);
  auto nextMissing = missing;
  for (int track = 0; track < image.getTableEntries(); ++track) {
    if (nextMissing != problems.end() && nextMissing->track == track) {
      renderer.missingTrack(image, *nextMissing++);
      continue;
    }
    if (!image.hasTrack(track) || d88::liesPastFileEnd(image, track)) continue;
    if (!listTrack(track, failure)) return false;
  }
  // The map asks the looks again: what the walk held of the IDs of its
  // last track is given back first.
  diagnosis.release();
  if (renderer.endDisk(image, problems)) return true;
  *failure = outOfMemory();
  return false;
}

bool DiskWalk::listTrack(int track, ListingFailure* failure) {
  // Negative when no earlier track has the same entry.
  const int sameAs = d88::firstWithEntry(image, track);
  if (sameAs >= 0) {
    renderer.sameTrack(image, track, sameAs, trackDigest(track));
    return true;
  }
  renderer.beginTrack(image, track, trackDigest(track));
  auto onSector = [](void* context, const d88::SectorHeader& header,
                     std::int64_t offset, d88::SectorLook look) {
    static_cast<Renderer*>(context)->sector(header, offset, look);
  };
  // The sectors reach the renderer while the examination runs, so they are already written when it
  // turns out to have failed.
  const bool examined = diagnosis.examine(image, track, onSector, &renderer);
  const d88::TrackFacts& facts = diagnosis.facts();
  if (examined) {
    renderer.trackFacts(facts);
    if (facts.flagged > 0 && renderer.listsFlaggedSectors())
      listFlaggedSectors(track);
  }
  // The callback takes a single pointer but needs the renderer and the image, so both are bundled
  // here.
  struct Context {
    Renderer& renderer;
    const D88Image& image;
  } context{renderer, image};
  auto onProblem = [](void* to, const Problem& problem) {
    auto* c = static_cast<Context*>(to);
    c->renderer.trackProblem(c->image, problem);
  };
  // When the examination failed, the problems are not asked for. The track is left open here, and
  // the JSON form closes it in failed.
  if (!examined || !diagnosis.problems(image, onProblem, &context)) {
    *failure = outOfMemory();
    return false;
  }
  renderer.endTrack();
  // A read error is looked at after endTrack, so that the sectors read and the problems found are
  // still listed as a closed track before the listing stops.
  if (facts.walk.end != D88Image::WalkEnd::readError) return true;
  *failure = {"cannot read", reasonJson(image.getLastError())};
  return false;
}

void DiskWalk::listFlaggedSectors(int track) {
  struct Context {
    Renderer& renderer;
    // Keeps this second pass within the sectors of the first: with 16 walked, the callback returns
    // false at the sixteenth and the visit ends.
    int left;  // the sectors the diagnosis walked
  } context{renderer, diagnosis.facts().walk.visited};
  image.visitSectorHeaders(
      track,
      [](void* to, const d88::SectorHeader& header, std::int64_t) {
        auto* c = static_cast<Context*>(to);
        if (header.flagged()) c->renderer.flaggedSector(header);
        return --c->left > 0;
      },
      &context);
}

// d88info's words for an image it could not list. A file that shrinks while
// it is read ends early without a system error.
std::string failureWords(const char* error, const char* path,
                         const Json& reason) {
  // This failure has no further reason to tell, so the one passed in is ignored.
  if (std::strcmp(error, "no disk") == 0)
    return "no disk in " + escapedForTerminal(path);
  // The reason must be a string here, as get throws on a null; listOpenImage passes the foreign
  // format's name.
  if (std::strcmp(error, "not a D88 image") == 0)
    return "cannot read " + escapedForTerminal(path) + ": not a D88 image (" +
           reason.get<std::string>() + ")";
  return std::string(error) + " " + escapedForTerminal(path) + ": " +
         (reason.is_string() ? reason.get<std::string>()
                             : std::string("the file ended early"));
}

// An image that cannot be listed: its line in JSON, and d88info's words.
bool refuse(const char* path, ListingForm form, ListingOutput* out,
            const char* error, const Json& reason, std::string* problem) {
  if (form == ListingForm::json && out != nullptr) {
    const Json line = {{"file", path}, {"error", error}, {"reason", reason}};
    out->write(jsonText(line) + "\n");
  }
  *problem = failureWords(error, path, reason);
  return false;
}

bool listIndexed(D88Image& image, const char* name, Renderer& renderer,
                 const ListingOptions& options, std::string* problem) {
  Problems problems;
  d88::diagnoseImage(image, gather, &problems);
  d88::Digests file;
  const bool digested = (options.fileDigests || options.dats != nullptr) &&
                        d88::digestImage(image, &file);
  DatCheck check;
  const bool checked = digested && options.dats != nullptr &&
                       options.check(image, file, *options.dats, &check);
  renderer.image(name, image, problems, digested ? &file : nullptr,
                 checked ? &check : nullptr);
  ListingFailure failure{};
  for (int index = 0; index < image.getDiskCount(); ++index) {
    if (!image.selectDisk(index)) {
      failure = {"cannot read", reasonJson(image.getLastError())};
      break;
    }
    if (!DiskWalk(image, renderer, options.known).list(&failure)) break;
  }
  if (failure.error == nullptr) {
    renderer.endImage(image, problems);
    return true;
  }
  renderer.failed(failure.error, failure.reason);
  *problem = failureWords(failure.error, name, failure.reason);
  return false;
}

// Whether the open image holds disks to list; else it is refused.
bool holdsDisks(D88Image& image, const char* name, ListingForm form,
                ListingOutput* out, std::string* problem) {
  if (image.getForeignFormat() != nullptr)
    return refuse(name, form, out, "not a D88 image", image.getForeignFormat(),
                  problem);
  if (image.getDiskCount() == 0)
    return refuse(name, form, out,
                  image.getLastError() != 0 ? "cannot read" : "no disk",
                  reasonJson(image.getLastError()), problem);
  return true;
}

// Opens the image at path; else it is refused.
bool openToList(D88Image* image, const char* path, ListingForm form,
                ListingOutput* out, std::string* problem) {
  int error;
  switch (openImage(image, path, &error)) {
    case ImageOpening::cannotOpen:
      return refuse(path, form, out, "cannot open", reasonJson(error), problem);
    case ImageOpening::cannotRead:
      return refuse(path, form, out, "cannot read", reasonJson(error), problem);
    case ImageOpening::tooLarge:
      return refuse(path, form, out, "cannot read", Json("larger than 256 MiB"),
                    problem);
    case ImageOpening::opened:
      break;
  }
  return true;
}

}  // namespace

bool listOpenImage(D88Image& image, const char* name, ListingForm form,
                   ListingOutput& out, std::string* problem,
                   const ListingOptions& options) {
  if (!holdsDisks(image, name, form, &out, problem)) return false;
  std::unique_ptr<Renderer> renderer;
  try {
    renderer = form == ListingForm::json
                   ? listing::makeJsonRenderer(out)
                   : listing::makeTextRenderer(out, options.map);
    return listIndexed(image, name, *renderer, options, problem);
  } catch (const std::bad_alloc&) {
    const ListingFailure failure = outOfMemory();
    if (renderer != nullptr) renderer->failed(failure.error, failure.reason);
    *problem = failureWords(failure.error, name, failure.reason);
    return false;
  }
}

bool listOpenImage(D88Image& image, const char* name, ListingForm form,
                   std::FILE* out, std::string* problem,
                   const ListingOptions& options) {
  StreamOutput stream(out);
  return listOpenImage(image, name, form, stream, problem, options);
}

bool listImage(const char* path, ListingForm form, ListingOutput& out,
               std::string* problem, const ListingOptions& options) {
  try {
    // The reader and its window are large: they live on the heap, not on a
    // stack that may be small (the page's).
    const auto image = std::make_unique<D88Image>();
    return openToList(image.get(), path, form, &out, problem) &&
           listOpenImage(*image, path, form, out, problem, options);
  } catch (const std::bad_alloc&) {
    const ListingFailure failure = outOfMemory();
    return refuse(path, form, &out, failure.error, failure.reason, problem);
  }
}

bool listImage(const char* path, ListingForm form, std::FILE* out,
               std::string* problem, const ListingOptions& options) {
  StreamOutput stream(out);
  return listImage(path, form, stream, problem, options);
}

void StreamOutput::write(const std::string& text) {
  writeText(out, text.c_str());
}
