// d88cut --verify over a real image, cut once with its record, and records
// forged from any bytes: the input is a record whole when its first byte is
// even, else edits of the genuine record (each three bytes put one byte at a
// position). Run in a scratch directory; what the check prints is dropped,
// a sanitizer's report kept.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d88_builder.h"
#include "d88cut/manifest.h"
#include "d88cut/run.h"
#include "d88cut/verify.h"

extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

char scratch[] = "/tmp/d88cut-fuzz-XXXXXX";
const char* const kMade[] = {"DRIVER",      "MUS00",   "MUS01",
                             "1A00",        "GAME",    "record.json",
                             "forged.json", "disk.d88"};

void removeScratchDirectory() {
  for (const char* name : kMade) unlink(name);
  rmdir(scratch);
}

// Both standard streams go to /dev/null while a check runs.
int quiet = -1;
int savedOut = -1;
int savedErr = -1;

void silence() {
  std::fflush(nullptr);
  dup2(quiet, 1);
  dup2(quiet, 2);
}

void speak() {
  std::fflush(nullptr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
}

// The image cut in the scratch directory with its record there; the
// record's text.
std::vector<unsigned char> cutWithRecord() {
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) std::abort();
  std::atexit(removeScratchDirectory);
  quiet = open("/dev/null", O_WRONLY);
  savedOut = dup(1);
  savedErr = dup(2);
  if (quiet < 0 || savedOut < 0 || savedErr < 0) std::abort();
  if (__sanitizer_set_report_fd != nullptr)
    __sanitizer_set_report_fd(
        reinterpret_cast<void*>(static_cast<std::intptr_t>(savedErr)));
  if (!fixture::saveBytes("disk.d88",
                          fixture::build({fixture::standardDisk(43)})))
    std::abort();
  static D88Image image;
  static PlanRun run;
  static PlanRecord record;
  if (!image.open("disk.d88")) std::abort();
  D88Image* opened[] = {&image};
  const char* names[] = {"disk.d88"};
  run.record = &record;
  const CutRequest request{opened, names, 1,       nullptr, 0,
                           -1,     false, false,   false,   nullptr,
                           0,      false, nullptr, nullptr, nullptr};
  char path[4096];
  if (getcwd(path, sizeof path - 16) == nullptr) std::abort();
  std::snprintf(path + std::strlen(path), 16, "/record.json");
  // The cut takes the signals a run ends by; libFuzzer's own come back.
  const int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM,
                          SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
  struct sigaction kept[sizeof kSignals / sizeof *kSignals];
  for (std::size_t i = 0; i < sizeof kSignals / sizeof *kSignals; ++i)
    sigaction(kSignals[i], nullptr, &kept[i]);
  silence();
  cutOpenImages(request, &run);
  const int error = writeManifest(path, nullptr, request, &run);
  speak();
  for (std::size_t i = 0; i < sizeof kSignals / sizeof *kSignals; ++i)
    sigaction(kSignals[i], &kept[i], nullptr);
  std::FILE* stream = std::fopen("record.json", "rb");
  if (error != 0 || stream == nullptr) std::abort();
  std::vector<unsigned char> text;
  for (int c; (c = std::fgetc(stream)) != EOF;)
    text.push_back(static_cast<unsigned char>(c));
  std::fclose(stream);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const std::vector<unsigned char> genuine = cutWithRecord();
  if (size == 0) return 0;
  std::vector<unsigned char> forged;
  if (data[0] % 2 == 0) {
    forged.assign(data + 1, data + size);
  } else {
    forged = genuine;
    for (std::size_t i = 1; i + 3 <= size; i += 3)
      forged[(data[i] << 8 | data[i + 1]) % forged.size()] = data[i + 2];
  }
  std::FILE* stream = std::fopen("forged.json", "wb");
  if (stream == nullptr) std::abort();
  std::fwrite(forged.data(), 1, forged.size(), stream);
  std::fclose(stream);
  silence();
  const int status = verifyManifest("forged.json", nullptr);
  speak();
  // The genuine record verifies.
  if (data[0] % 2 == 1 && size < 4 && status != 0) std::abort();
  return 0;
}
