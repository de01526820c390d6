// Starting the real binary and the few file system facts that differ between
// POSIX systems and Windows.
#include <cerrno>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixture {
namespace {

std::string programOf(const RunOptions& options) {
  return options.program.empty() ? toolPath() : options.program;
}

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

std::wstring wide(const std::string& text) {
  std::wstring out(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
  out.resize(length > 0 ? length - 1 : 0);
  return out;
}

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
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine's calls between a handle and the host's descriptor of its file.
using HandleToDescriptor = LONG(__cdecl*)(HANDLE, unsigned, int*, unsigned*);
using DescriptorToHandle = LONG(__cdecl*)(int, unsigned, unsigned, HANDLE*);

template <typename Call>
Call wineCall(const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll"), name)));
}

// The file's handle made again from the host's descriptor, as Wine makes
// the standard input that a POSIX shell hands down: its file's identity
// cannot be read from it.
HANDLE asFromTheHost(HANDLE file) {
  const auto toDescriptor =
      wineCall<HandleToDescriptor>("wine_server_handle_to_fd");
  const auto toHandle =
      wineCall<DescriptorToHandle>("wine_server_fd_to_handle");
  constexpr unsigned kInherit = 2;  // OBJ_INHERIT
  int descriptor = -1;
  HANDLE made = INVALID_HANDLE_VALUE;
  if (toDescriptor == nullptr || toHandle == nullptr ||
      toDescriptor(file, GENERIC_READ, &descriptor, nullptr) != 0 ||
      toHandle(descriptor, GENERIC_READ | SYNCHRONIZE, kInherit, &made) != 0)
    made = INVALID_HANDLE_VALUE;
  CloseHandle(file);
  return made;
}

// The standard input: the file, or a pipe that a thread of its own feeds
// the bytes (`feeder`), or none.
HANDLE standardInput(const RunOptions& options, std::thread* feeder) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!options.stdinPath.empty()) {
    const HANDLE file =
        CreateFileW(wide(options.stdinPath).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return options.stdinFromTheHost ? asFromTheHost(file) : file;
  }
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  if (!options.input || !CreatePipe(&reader, &writer, &inherit, 0))
    return INVALID_HANDLE_VALUE;
  SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
  *feeder = std::thread([writer, bytes = *options.input] {
    std::size_t sent = 0;
    DWORD wrote = 0;
    while (sent < bytes.size() &&
           WriteFile(writer, bytes.data() + sent,
                     static_cast<DWORD>(bytes.size() - sent), &wrote, nullptr))
      sent += wrote;
    CloseHandle(writer);
  });
  return reader;
}

// File size and memory limits, other users and the probe are not offered
// here; the tests that need them skip on Windows.
ToolRun startAndWait(const TempDir& dir, const std::vector<std::string>& argv,
                     const fs::path& outPath, const fs::path& errPath,
                     const RunOptions& options) {
  std::string commandLine;
  for (const std::string& arg : argv)
    commandLine += (commandLine.empty() ? "" : " ") + quoted(arg);
  std::wstring wideCommandLine = wide(commandLine);
  std::thread feeder;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = standardInput(options, &feeder);
  startup.hStdOutput = inheritableFile(outPath);
  startup.hStdError =
      options.oneStream ? startup.hStdOutput : inheritableFile(errPath);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(wide(programOf(options)).c_str(), wideCommandLine.data(),
                     nullptr, nullptr, TRUE, 0, nullptr,
                     dir.work.wstring().c_str(), &startup, &process);
  CloseHandle(startup.hStdOutput);
  if (!options.oneStream) CloseHandle(startup.hStdError);
  // The reader's end closed here, a feeder whose bytes are not all read
  // ends when the run does.
  if (startup.hStdInput != INVALID_HANDLE_VALUE) CloseHandle(startup.hStdInput);
  if (!started) {
    if (feeder.joinable()) feeder.join();
    return {-1, "", ""};
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  if (feeder.joinable()) feeder.join();
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  const std::string out = options.stdoutPath.empty() ? textOf(outPath) : "";
  return {static_cast<int>(status), out,
          options.oneStream ? "" : textOf(errPath)};
}

#else

constexpr int kNobody = 65534;

std::string readAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, got);
  return text;
}

// Runs in the child between fork and exec: only system calls from here on.
void enterChild(const TempDir& dir, const fs::path& outPath,
                const fs::path& errPath, const RunOptions& options, int merged,
                int input, const char* terminal) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  const int out = merged >= 0 ? merged : ::open(outPath.c_str(), flags, 0600);
  const int err = options.oneStream ? merged
                  : options.stderrOnTerminal
                      ? ::open(terminal, O_RDWR | O_NOCTTY)
                      : ::open(errPath.c_str(), flags, 0600);
  if (options.stdinOnTerminal) input = ::open(terminal, O_RDWR | O_NOCTTY);
  if (out < 0 || err < 0 || chdir(dir.work.c_str()) != 0 || dup2(out, 1) < 0 ||
      dup2(err, 2) < 0 || (input >= 0 && dup2(input, 0) < 0))
    _exit(127);
  // The tool meets a closed pipe as a shell would hand it over.
  signal(SIGPIPE, SIG_DFL);
  if (options.ignoredSignal != 0) signal(options.ignoredSignal, SIG_IGN);
  // A signal that dumps core ends the run without leaving a core file.
  const rlimit noCore{0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(127);
  const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                     static_cast<rlim_t>(options.fileSizeLimit)};
  if (options.fileSizeLimit > 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0)
    _exit(127);
  const rlimit memory{static_cast<rlim_t>(options.memoryLimit),
                      static_cast<rlim_t>(options.memoryLimit)};
  if (options.memoryLimit > 0 && setrlimit(RLIMIT_AS, &memory) != 0) _exit(127);
  if (options.asOtherUser && otherUser() >= 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
       setuid(kNobody) != 0))
    _exit(127);
  for (const std::string& setting : options.environment)
    if (putenv(const_cast<char*>(setting.c_str())) != 0) _exit(127);
  if (options.probe.empty()) return;
  if (setenv("LD_PRELOAD", SYSTEM_PROBE_PATH, 1) != 0) _exit(127);
  for (const std::string& setting : options.probe)
    if (putenv(const_cast<char*>(setting.c_str())) != 0) _exit(127);
}

// The controlling side of a new pseudo-terminal, and the name of the other.
int openTerminal(std::string* name) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0) return -1;
  if (grantpt(controller) != 0 || unlockpt(controller) != 0) {
    close(controller);
    return -1;
  }
  *name = ptsname(controller);
  return controller;
}

// What the run wrote to the terminal, its line ends made LF again.
std::string readTerminal(int controller) {
  std::string text;
  char chunk[4096];
  fcntl(controller, F_SETFL, O_NONBLOCK);
  ssize_t got;
  while ((got = read(controller, chunk, sizeof chunk)) > 0)
    text.append(chunk, got);
  close(controller);
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
    text.erase(at, 1);
  return text;
}

// Another user may not reach the build tree (a clone in a home of mode
// 0700), nor files made under a strict umask: the program runs from a copy
// in the test's own directory, and that directory and the files in it are
// opened to everybody for reading.
std::string reachableProgram(const TempDir& dir, const RunOptions& options) {
  const std::string program = programOf(options);
  if (!options.asOtherUser || otherUser() < 0) return program;
  const fs::path copy = dir.root / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  fs::permissions(dir.root, fs::perms(0755));
  for (const auto& entry : fs::directory_iterator(dir.root))
    if (entry.is_regular_file())
      fs::permissions(entry.path(),
                      fs::perms::group_read | fs::perms::others_read,
                      fs::perm_options::add);
  return copy.string();
}

// A pipe fed the bytes by a writer process of its own, for the child's
// standard input, however many there are; the writer's id goes to *writer.
int pipeFeeding(const Bytes& bytes, pid_t* writer) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  *writer = fork();
  if (*writer == 0) {
    close(ends[0]);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t wrote =
          write(ends[1], bytes.data() + sent, bytes.size() - sent);
      if (wrote <= 0) _exit(1);
      sent += static_cast<std::size_t>(wrote);
    }
    _exit(0);
  }
  close(ends[1]);
  return ends[0];
}

ToolRun startAndWait(const TempDir& dir, const std::vector<std::string>& argv,
                     const fs::path& outPath, const fs::path& errPath,
                     const RunOptions& options) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int merged[2] = {-1, -1};
  if ((options.oneStream || options.stdoutClosed) && pipe(merged) != 0)
    return {-1, "", ""};
  if (options.stdoutClosed) close(merged[0]);
  pid_t writer = -1;
  const int input = options.input ? pipeFeeding(*options.input, &writer)
                    : !options.stdinPath.empty()
                        ? ::open(options.stdinPath.c_str(), O_RDONLY)
                        : -1;
  const std::string program = reachableProgram(dir, options);
  std::string terminalName;
  const bool onTerminal = options.stderrOnTerminal || options.stdinOnTerminal;
  const int terminal = onTerminal ? openTerminal(&terminalName) : -1;
  if (onTerminal && terminal < 0) return {-1, "", ""};
  const pid_t child = fork();
  if (child == 0) {
    enterChild(dir, outPath, errPath, options, merged[1], input,
               terminal >= 0 ? terminalName.c_str() : nullptr);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  if (options.stdoutClosed) close(merged[1]);
  if (input >= 0) close(input);
  std::string out;
  if (options.oneStream) {
    close(merged[1]);
    out = readAll(merged[0]);
    close(merged[0]);
  }
  int status = 0;
  const bool waited = child > 0 && waitpid(child, &status, 0) == child;
  if (writer > 0) waitpid(writer, nullptr, 0);
  if (!waited) return {-1, "", ""};
  if (!options.oneStream && options.stdoutPath.empty()) out = textOf(outPath);
  const std::string err = options.oneStream          ? ""
                          : options.stderrOnTerminal ? readTerminal(terminal)
                                                     : textOf(errPath);
  if (!options.stderrOnTerminal && terminal >= 0) close(terminal);
  if (WIFSIGNALED(status)) return {-1, out, err, WTERMSIG(status)};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

#endif

}  // namespace

std::string toolPath() { return D88CUT_PATH; }

bool haveStandardInputFromTheHost() {
#ifdef _WIN32
  return wineCall<DescriptorToHandle>("wine_server_fd_to_handle") != nullptr;
#else
  return false;
#endif
}

bool haveSystemProbe() {
#ifdef SYSTEM_PROBE_PATH
  return true;
#else
  return false;
#endif
}
std::string infoPath() {
#ifdef D88INFO_PATH
  return D88INFO_PATH;
#else
  return "";
#endif
}

ToolRun runTool(const TempDir& dir, const std::vector<std::string>& args,
                const RunOptions& options) {
  std::vector<std::string> argv{programOf(options)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runToolWithArgv(dir, argv, options);
}

ToolRun runToolWithArgv(const TempDir& dir,
                        const std::vector<std::string>& argv,
                        const RunOptions& options) {
  const fs::path outPath = options.stdoutPath.empty()
                               ? dir.root / "stdout"
                               : fs::path(options.stdoutPath);
  return startAndWait(dir, argv, outPath, dir.root / "stderr", options);
}

ToolRun InfoRun::info(const std::vector<std::string>& args,
                      RunOptions options) {
  options.program = infoPath();
  return runTool(dir, args, options);
}

std::string InfoRun::save(const std::string& name, const Bytes& bytes) {
  const std::string path = (dir.root / name).string();
  writeFile(path, bytes);
  return path;
}

int otherUser() {
#ifdef _WIN32
  return -1;
#else
  return geteuid() == 0 ? kNobody : -1;
#endif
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

}  // namespace fixture
