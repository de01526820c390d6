// Times whole runs of programs on one image, interleaved, each run in a
// fresh directory under a memory file system, and prints the median wall
// time of each program in microseconds.
// Usage: time_runs RUNS SCRATCH IMAGE PROGRAM...
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double runOnce(const std::string& program, const std::string& image,
               const fs::path& directory) {
  fs::create_directories(directory);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0 ||
        freopen("/dev/null", "w", stdout) == nullptr)
      _exit(127);
    execl(program.c_str(), program.c_str(), image.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  fs::remove_all(directory);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "Usage: time_runs RUNS SCRATCH IMAGE PROGRAM...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const fs::path scratch = argv[2];
  const std::string image = fs::absolute(argv[3]).string();
  std::vector<std::vector<double>> times(argc - 4);
  for (int run = 0; run < runs; ++run)
    for (int p = 0; p < argc - 4; ++p)
      times[p].push_back(runOnce(fs::absolute(argv[4 + p]).string(), image,
                                 scratch / std::to_string(run * 100 + p)));
  for (auto& samples : times) {
    std::sort(samples.begin(), samples.end());
    std::printf("%.1f\n", samples[samples.size() / 2]);
  }
  return 0;
}
