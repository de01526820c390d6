// d88info: lists what D88 floppy-disk images hold: their disks, tracks and
// sectors, and the sectors the imaging machine flagged.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88info/listing.h"
#include "system/system.h"
#include "system/terminal_text.h"

namespace {

constexpr char kUsage[] = "Usage: d88info [--json] [--map] IMAGE...\n";

constexpr char kHelp[] =
    "Lists the disks, tracks and sectors of D88 floppy-disk images, and what\n"
    "is wrong with each.\n"
    "\n"
    "  --json     one JSON object per image, each on a line of its own\n"
    "  --map      after each disk, a character for each of its sectors\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of options: every later argument is an image\n";

int usageError(const char* message, const char* argument) {
  std::fprintf(stderr, "d88info: %s '%s'\n%s", message,
               escapedForTerminal(argument).c_str(), kUsage);
  return 2;
}

struct Arguments {
  ListingForm form = ListingForm::human;
  bool map = false;
  std::vector<const char*> images;
};

// -1 when the arguments are good; otherwise the status to exit with.
int parseArguments(int argc, char** argv, Arguments* arguments) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      arguments->images.push_back(argv[i]);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--json") {
      arguments->form = ListingForm::json;
    } else if (argument == "--map") {
      arguments->map = true;
    } else if (argument == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    } else if (argument == "--version") {
      std::printf("d88info %s\n", D88CUT_VERSION);
      return 0;
    } else {
      return usageError("unknown option", argv[i]);
    }
  }
  if (!arguments->images.empty()) return -1;
  std::fputs(kUsage, stderr);
  return 2;
}

// Whatever was asked, output that did not reach the standard output is a
// failure.
int finish(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "d88info: cannot write standard output: %s\n",
               std::strerror(errno));
  return 1;
}

}  // namespace

int programMain(int argc, char** argv) {
  Arguments arguments;
  const int early = parseArguments(argc, argv, &arguments);
  if (early >= 0) return finish(early);
  int status = 0;
  for (const char* image : arguments.images) {
    std::string problem;
    if (!listImage(image, arguments.form, stdout, &problem, arguments.map)) {
      std::fflush(stdout);
      writeText(stderr, ("d88info: " + problem + "\n").c_str());
      status = 1;
    }
  }
  return finish(status);
}
