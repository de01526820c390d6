// Starting the real binary and the few file system facts that differ between
// POSIX systems and Windows.
#include <cerrno>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixture {
namespace {

std::string textOf(const fs::path& path) {
  const Bytes bytes = readFile(path).value_or(Bytes{});
  std::string text(bytes.begin(), bytes.end());
#ifdef _WIN32
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
    text.erase(at, 1);
#endif
  return text;
}

#ifdef _WIN32

// Quotes an argument so that the C runtime's parser gives it back unchanged.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

HANDLE inheritableFile(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.string().c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int startAndWait(const TempDir& dir, const std::vector<std::string>& argv,
                 const fs::path& outPath, const fs::path& errPath) {
  std::string commandLine;
  for (const std::string& arg : argv)
    commandLine += (commandLine.empty() ? "" : " ") + quoted(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = inheritableFile(outPath);
  startup.hStdError = inheritableFile(errPath);
  PROCESS_INFORMATION process{};
  const std::string workDir = dir.work.string();
  const BOOL started =
      CreateProcessA(toolPath().c_str(), commandLine.data(), nullptr, nullptr,
                     TRUE, 0, nullptr, workDir.c_str(), &startup, &process);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}

#else

int startAndWait(const TempDir& dir, const std::vector<std::string>& argv,
                 const fs::path& outPath, const fs::path& errPath) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    const int out = ::open(outPath.c_str(), flags, 0600);
    const int err = ::open(errPath.c_str(), flags, 0600);
    if (out < 0 || err < 0 || chdir(dir.work.c_str()) != 0 ||
        dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(127);
    execv(toolPath().c_str(), args.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

std::string toolPath() { return D88CUT_PATH; }

ToolRun runTool(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{toolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runToolWithArgv(dir, argv);
}

ToolRun runToolWithArgv(const TempDir& dir,
                        const std::vector<std::string>& argv,
                        const std::string& stdoutPath) {
  const fs::path outPath =
      stdoutPath.empty() ? dir.root / "stdout" : fs::path(stdoutPath);
  const fs::path errPath = dir.root / "stderr";
  const int status = startAndWait(dir, argv, outPath, errPath);
  return {status, stdoutPath.empty() ? textOf(outPath) : "", textOf(errPath)};
}

bool makeLink(const fs::path& target, const fs::path& link,
              std::string* whyNot) {
  std::error_code error;
#ifdef _WIN32
  // Symbolic links need a privilege on Windows; hard links do not. A
  // relative target is taken from the link's directory, as for a symlink.
  fs::create_hard_link(link.parent_path() / target, link, error);
#else
  fs::create_symlink(target, link, error);
#endif
  if (error) *whyNot = error.message();
  return !error;
}

bool canStartWithoutArguments() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

int directoryWriteError() {
#ifdef _WIN32
  return EACCES;
#else
  return EISDIR;
#endif
}

}  // namespace fixture
