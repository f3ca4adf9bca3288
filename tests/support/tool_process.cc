// POSIX: fork, redirect, exec, wait. Windows: CreateProcessW with the
// standard handles inherited. Output goes to files in a temporary folder,
// read once the child has ended, so that nothing can block on a full pipe.
#include "support/tool_process.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "platform/files.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

namespace vorbask::testing {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A child's output: on Windows, text written in text mode ends its lines with
// "\r\n"; they read as "\n" so that tests compare one form.
std::string ReadOutput(const std::filesystem::path& path) {
  std::string text = ReadFile(path);
#if defined(_WIN32)
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  text = lines;
#endif
  return text;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

bool ToolRunsUnderEmulator() { return std::string_view(VORBASK_TOOL_LAUNCHER).size() > 0; }

std::filesystem::path ToolPath() {
#if defined(_WIN32)
  return TestBinaryDirectory() / "vorbask.exe";
#else
  return TestBinaryDirectory() / "vorbask";
#endif
}

#if defined(_WIN32)

namespace {

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring Wide(const std::string& utf8) { return platform::PathFromUtf8(utf8).wstring(); }

// Sets the changes in this process for as long as it lives (the child
// inherits this process's environment), then restores what was there.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<EnvironmentChange>& changes) {
    for (const auto& [name, value] : changes) {
      const std::wstring wideName = Wide(name);
      std::vector<wchar_t> old(32768);
      const DWORD length =
          GetEnvironmentVariableW(wideName.c_str(), old.data(), static_cast<DWORD>(old.size()));
      saved_.emplace_back(wideName,
                          length > 0 ? std::optional<std::wstring>(old.data()) : std::nullopt);
      SetEnvironmentVariableW(wideName.c_str(), value ? Wide(*value).c_str() : nullptr);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

HANDLE OpenInherited(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  const TempDir scratch;
  WriteFile(scratch.path() / "in", options.input);
  std::wstring line = Quote(ToolPath().wstring());
  for (const std::string& arg : args) {
    line += L" " + Quote(Wide(arg));
  }
  const HANDLE in = OpenInherited(scratch.path() / "in", false);
  const HANDLE out = OpenInherited(scratch.path() / "out", true);
  const HANDLE err = OpenInherited(scratch.path() / "err", true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = options.workingDirectory.wstring();
  ToolRun run;
  BOOL started = FALSE;
  DWORD startError = 0;
  {
    const ScopedEnvironment scoped(options.environment);
    // Starting a process can fail for a moment on a loaded system: try
    // again before calling the run a failure, and say why if it still fails.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      if (attempt > 0) Sleep(200);
      started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               directory.empty() ? nullptr : directory.c_str(), &startup, &process);
      if (!started) startError = GetLastError();
    }
  }
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  run.out = ReadOutput(scratch.path() / "out");
  run.err = ReadOutput(scratch.path() / "err");
  if (!started) run.err += "the tool could not be started: error " + std::to_string(startError);
  return run;
}

#else

namespace {

// The tool and its arguments; a Linux build under an emulator starts the
// tool through the same emulator (VORBASK_TOOL_LAUNCHER), since the system
// may not run its binaries directly.
std::vector<char*> ArgumentVector(const std::vector<std::string>& args,
                                  std::vector<std::string>* storage) {
  storage->clear();
  const std::string launcher = VORBASK_TOOL_LAUNCHER;
  if (!launcher.empty()) storage->push_back(launcher);
  storage->push_back(ToolPath().string());
  storage->insert(storage->end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : *storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecTool(char* const* argv, char* const* environment, const char* directory,
                           int in, int out, int err, bool withoutReadPrivilege) {
  if (directory != nullptr && chdir(directory) != 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (withoutReadPrivilege) {
    // Dropped from the bounding set, they are not granted again at exec, even
    // to root. Fails harmlessly without the privilege to drop them.
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
  }
  execvpe(argv[0], argv, environment);
  _exit(127);
}

// This process's environment with the changes applied, as exec takes it.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<EnvironmentChange>& changes) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      const bool changed = std::any_of(changes.begin(), changes.end(),
                                       [&](const EnvironmentChange& c) { return c.first == name; });
      if (!changed) entries_.push_back(text);
    }
    for (const auto& [name, value] : changes) {
      if (value) entries_.push_back(name + "=" + *value);
    }
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

int WaitStatus(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  const TempDir scratch;
  WriteFile(scratch.path() / "in", options.input);
  std::vector<std::string> storage;
  const std::vector<char*> argv = ArgumentVector(args, &storage);
  ChildEnvironment environment(options.environment);
  const std::string directory = options.workingDirectory.string();
  const int in = open((scratch.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
  const std::filesystem::path outPath =
      options.outputFile.empty() ? scratch.path() / "out" : options.outputFile;
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = open((scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ToolRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    ExecTool(argv.data(), environment.get(), directory.empty() ? nullptr : directory.c_str(), in,
             out, err, options.withoutReadPrivilege);
  }
  close(in);
  close(out);
  close(err);
  if (pid > 0) run.status = WaitStatus(pid);
  run.out = ReadOutput(scratch.path() / "out");
  run.err = ReadOutput(scratch.path() / "err");
  return run;
}

InteractiveTool::InteractiveTool(const std::vector<std::string>& args,
                                 const std::filesystem::path& directory, bool errorOnTerminal) {
  outFile_ = scratch_.path() / "out";
  errFile_ = scratch_.path() / "err";
  std::vector<std::string> storage;
  const std::vector<char*> argv = ArgumentVector(args, &storage);
  const std::string dir = directory.string();
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  const int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (errorOnTerminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(terminal_);
    unlockpt(terminal_);
    close(err);
    err = open(ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  pid_ = fork();
  if (pid_ == 0) ExecTool(argv.data(), environ, dir.c_str(), pipeEnds[0], out, err, false);
  close(pipeEnds[0]);
  close(out);
  close(err);
  input_ = pipeEnds[1];
}

InteractiveTool::~InteractiveTool() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitStatus(pid_);
  }
  if (input_ >= 0) close(input_);
  if (terminal_ >= 0) close(terminal_);
}

void InteractiveTool::Write(const std::string& text) {
  const ssize_t written = write(input_, text.data(), text.size());
  (void)written;
}

void InteractiveTool::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void InteractiveTool::Interrupt() { kill(pid_, SIGINT); }

std::string InteractiveTool::OutputSoFar() const { return ReadFile(outFile_); }

ToolRun InteractiveTool::Wait() {
  CloseInput();
  ToolRun run;
  run.status = WaitStatus(pid_);
  pid_ = -1;
  run.out = ReadFile(outFile_);
  if (terminal_ >= 0) {
    // The child is gone: everything it wrote waits in the terminal's buffer.
    fcntl(terminal_, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = read(terminal_, buffer, sizeof buffer)) > 0;) {
      run.err.append(buffer, static_cast<size_t>(got));
    }
  } else {
    run.err = ReadFile(errFile_);
  }
  return run;
}

#endif

}  // namespace vorbask::testing
