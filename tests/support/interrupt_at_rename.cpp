// Preloaded into d88cut by a test: stops the run with SIGTERM at the moment a
// finished temporary is about to become MUS01, the middle of a run made
// certain rather than hit by timing.
#include <dlfcn.h>

#include <csignal>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  if (std::strcmp(to, "MUS01") == 0) std::raise(SIGTERM);
  using Rename = int (*)(const char*, const char*);
  const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return next(from, to);
}
