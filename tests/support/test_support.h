// Helpers shared by the tests: byte comparison with a hex dump, scratch
// directories, whole-file I/O, and running the real d88cut binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "d88/hash.h"
#include "d88_builder.h"

namespace fixture {

namespace fs = std::filesystem;

// On a mismatch, names the first differing offset and dumps a few bytes of
// both sides around it.
::testing::AssertionResult sameBytes(const Bytes& actual,
                                     const Bytes& expected);

Bytes bytesOf(const std::string& text);
Bytes concat(std::initializer_list<Bytes> parts);

void writeFile(const fs::path& path, const Bytes& bytes);
std::optional<Bytes> readFile(const fs::path& path);

// A fresh directory, removed with everything in it at destruction. `work` is
// where the tool runs; `root` holds what the test keeps beside it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  fs::path root;
  fs::path work;

  // The names of the entries in `work`, sorted.
  std::vector<std::string> workEntries() const;
};

// What a run printed, with Windows' CR LF line ends read as LF. A run ended
// by a signal has status -1 and the signal's number in `signal`.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
  int signal = 0;
};

// How to start the tool beyond its arguments. File size and memory limits,
// other users and the system probe exist only where the system has them.
struct RunOptions {
  std::string stdoutPath;         // the standard output goes here when given
  bool oneStream = false;         // both streams into one pipe, read as `out`
  bool stdoutClosed = false;      // into a pipe whose reader has gone
  bool stderrOnTerminal = false;  // a pseudo-terminal, read as `err`
  bool stdinOnTerminal = false;   // a pseudo-terminal nobody types into
  std::vector<std::string> environment;  // NAME=VALUE settings of the run
  std::optional<Bytes> input;  // fed to the standard input through a pipe
  std::string stdinPath;       // the standard input reads this file instead
  // On Windows under Wine, that file as the host's descriptor, as a POSIX
  // shell hands it down: the handle does not tell which file it is.
  bool stdinFromTheHost = false;
  long fileSizeLimit = 0;    // bytes any file may grow to; 0: no limit
  long memoryLimit = 0;      // bytes of address space; 0: no limit
  int ignoredSignal = 0;     // a signal the run starts with set to ignore
  bool asOtherUser = false;  // as an unprivileged user when run as root
  // NAME=VALUE settings of tests/support/system_probe.cpp, which is then
  // preloaded into the run.
  std::vector<std::string> probe;
  std::string program;  // the binary to run; empty: d88cut
};

// Whether runs can take the system probe.
bool haveSystemProbe();

// Whether runs can take RunOptions::stdinFromTheHost.
bool haveStandardInputFromTheHost();

// Runs d88cut in dir.work with these arguments after the program name.
ToolRun runTool(const TempDir& dir, const std::vector<std::string>& args,
                const RunOptions& options = {});

// Runs d88cut in dir.work with exactly this argument vector; an empty vector
// starts it with no arguments at all, not even a program name.
ToolRun runToolWithArgv(const TempDir& dir,
                        const std::vector<std::string>& argv,
                        const RunOptions& options = {});

// The user id a run as another user takes when the tests run as root; -1
// when runs keep the tests' own user. Files it must write belong to it.
int otherUser();

// The paths of the d88cut and d88info binaries under test; d88info's is
// empty where the build has no d88info (it needs nlohmann-json).
std::string toolPath();

std::string infoPath();

// Makes `link` a second name for the file `target`: a symbolic link where
// the system allows one to anybody, else a hard link. On failure, says why.
bool makeLink(const fs::path& target, const fs::path& link,
              std::string* whyNot);

// The digests of the bytes, in lower-case hexadecimal (CRC-32 as 8 digits).
std::string crc32Of(const Bytes& bytes);
std::string sha1Of(const Bytes& bytes);
std::string sha256Of(const Bytes& bytes);

// A disk named by its data, computed from the builder's description: SHA-1
// over each track in ascending order (its number, then the SHA-1 of its
// sectors in stored order, each as C, H, R, N, density, deleted mark,
// status, data length in 4 bytes little-endian, and data).
std::string dataSha1Of(const Disk& disk);
std::string trackDataSha1Of(const std::vector<Sector>& sectors);

// Whether a program can be started with an empty argument vector. Windows
// always passes a command line, and its C runtime fills an empty one in.
bool canStartWithoutArguments();

// Names that hold what a terminal acts on, and how every line for people
// shows them; the record writes them in JSON as `json`.
struct HostileName {
  const char* label;
  std::string name;
  std::string shown;
  std::string json;
  bool utf8;  // Windows takes only UTF-8 names
};
const std::vector<HostileName>& hostileNames();

// Whether the row can be a run's argument, and a file's name that the tests
// can write (on Windows they write files by names of the ANSI code page).
bool canPass(const HostileName& row);
bool canNameAFile(const HostileName& row);

// Whether the text holds no control raw (a C0 control but the line end,
// DEL, a C1 control in UTF-8 or as a bare byte).
bool holdsNoControl(const std::string& text);

// A test that runs d88info in a scratch directory of its own.
class InfoRun : public ::testing::Test {
 protected:
  ToolRun info(const std::vector<std::string>& args, RunOptions options = {});
  // Writes the bytes to a file of that name beside the run; its path.
  std::string save(const std::string& name, const Bytes& bytes);

  TempDir dir;
};

// A hash's digest, finished, in lower-case hex.
template <typename Hash>
std::string hexDigest(Hash* hash) {
  unsigned char digest[Hash::kDigestSize];
  hash->finish(digest);
  char text[2 * Hash::kDigestSize + 1];
  d88::toHex(digest, sizeof digest, text);
  return text;
}

}  // namespace fixture
