// Figures for the reader: the plan's sector look-ups, walking a hostile track
// beside a plain sequential read of the same bytes, and indexing a long chain
// of disks. Each runs several times; the ratios at the end use the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "d88_builder.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

constexpr int kHostileSectors = 65535;

std::string writeImage(const std::string& name, const Bytes& bytes) {
  const fs::path path = fs::temp_directory_path() / ("d88cut-bench-" + name);
  return fixture::saveBytes(path.string(), bytes) ? path.string() : "";
}

// One track of 65,535 sector headers, all with the same ID and dataSize bytes
// of data: a search for any other record walks every one of them.
const std::string& hostileImage(int dataSize) {
  static std::map<int, std::string> paths;
  auto& path = paths[dataSize];
  if (path.empty()) {
    fixture::Disk disk;
    disk.tracks[0].assign(kHostileSectors,
                          {0, 0, 1, 1, Bytes(dataSize, 0xE5), {}, {}});
    path = writeImage("hostile-" + std::to_string(dataSize) + ".d88",
                      fixture::build({disk}));
  }
  return path;
}

void planLookups(benchmark::State& state) {
  static const std::string path =
      writeImage("standard.d88", fixture::build({fixture::standardDisk(80)}));
  D88Image image;
  image.open(path.c_str());
  image.selectDisk(0);
  static unsigned char buffer[16384];
  const struct {
    int track, r, length;
  } regions[] = {{16, 1, 4096}, {16, 1, 1024}, {30, 1, 1024}, {84, 7, 2048},
                 {18, 1, 4096}, {20, 1, 4096}, {22, 1, 4096}, {24, 1, 4096}};
  for (auto _ : state)
    for (const auto& region : regions)
      benchmark::DoNotOptimize(image.readSectors(region.track, region.track / 2,
                                                 region.track % 2, region.r, 1,
                                                 buffer, region.length));
  state.SetItemsProcessed(state.iterations() * 96);
  state.SetLabel("sectors");
}

void trackWalk(benchmark::State& state) {
  D88Image image;
  image.open(hostileImage(static_cast<int>(state.range(0))).c_str());
  image.selectDisk(0);
  unsigned char sector[256];
  for (auto _ : state)
    benchmark::DoNotOptimize(image.readSector(0, 0, 0, 2, 1, sector, 256));
  state.SetItemsProcessed(state.iterations() * kHostileSectors);
  state.SetLabel("headers");
}

// The floor: the same bytes read front to back, a header and its data at a
// time, with nothing looked at.
void sequentialRead(benchmark::State& state) {
  const int dataSize = static_cast<int>(state.range(0));
  std::FILE* file = std::fopen(hostileImage(dataSize).c_str(), "rb");
  std::vector<unsigned char> bytes(16 + dataSize);
  for (auto _ : state) {
    std::fseek(file, d88::kDiskHeaderSize, SEEK_SET);
    for (int i = 0; i < kHostileSectors; ++i) {
      benchmark::DoNotOptimize(std::fread(bytes.data(), 1, 16, file));
      if (dataSize > 0)
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, dataSize, file));
    }
  }
  std::fclose(file);
  state.SetItemsProcessed(state.iterations() * kHostileSectors);
  state.SetLabel("headers");
}

void openChain(benchmark::State& state) {
  static const std::string path =
      writeImage("chain.d88", fixture::build(std::vector<fixture::Disk>(64)));
  D88Image image;
  for (auto _ : state) benchmark::DoNotOptimize(image.open(path.c_str()));
  state.SetItemsProcessed(state.iterations() * 64);
  state.SetLabel("disks");
}

// Prints the console report, then how many times the floor each walk costs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[nameOf(run)] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"0", "256"}) {
      const double walk = medians[std::string("trackWalk/") + size];
      const double floor = medians[std::string("sequentialRead/") + size];
      if (floor > 0)
        std::printf(
            "walking a track, %s-byte data: %.2f x the sequential read\n", size,
            walk / floor);
    }
  }

 private:
  static std::string nameOf(const Run& run) {
    const std::string& args = run.run_name.args;
    return run.run_name.function_name + (args.empty() ? "" : "/" + args);
  }

  std::map<std::string, double> medians;
};

}  // namespace

BENCHMARK(planLookups)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(trackWalk)->Arg(0)->Arg(256)->Repetitions(5)->ReportAggregatesOnly(
    true);
BENCHMARK(sequentialRead)
    ->Arg(0)
    ->Arg(256)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(openChain)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
