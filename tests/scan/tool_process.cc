/*
 * Runs the vorbask binary from the test binary directory as a child process for tests, giving it
 * input and collecting its exit status, standard output and standard error. RunTool writes the
 * input to a file in a scratch directory, opens that file and two output files as the child's
 * standard handles, waits for the child, then reads the output files back. On Windows it builds
 * one quoted command line; elsewhere it forks and execs. InteractiveTool (POSIX only) keeps the
 * child running with a pipe as its stdin: Write and CloseInput feed it, Interrupt signals it, and
 * Wait closes input, reaps it and collects both streams.
 */
#include "scan/tool_process.h"

#include <fstream>
#include <iterator>
#include <sstream>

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

#include <cerrno>
#endif

namespace vorbask::testing {
namespace {

// A file that cannot be opened gives an empty string, because the iterators over the unopened
// stream compare equal at once.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Creates or truncates the file; binary mode keeps Windows from translating newlines.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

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
  // An empty argument still gets quotes, since without them it would vanish from the child's argv.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each one doubles and one more escapes
    // the quote, so a\"b becomes a\\\"b inside the quotes.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

HANDLE OpenInherited(const std::filesystem::path& path, bool write) {
  // The handle is inheritable, so CreateProcessW, called with bInheritHandles TRUE, passes it to
  // the child.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  const TempDir scratch;
  WriteFile(scratch.path() / "in", options.input);
  // With no application name, CreateProcessW finds the program from the first token, so the path
  // is quoted like any argument.
  std::wstring line = Quote(ToolPath().wstring());
  for (const std::string& arg : args) {
    // Each argument is read as UTF-8 and converted to UTF-16, so non-ASCII arguments reach the
    // tool intact.
    line += L" " + Quote(std::filesystem::path(std::u8string(arg.begin(), arg.end())).wstring());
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
  // If the process cannot start, no wait happens, and out and err are read from the empty files
  // that CREATE_ALWAYS made.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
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
  run.out = ReadFile(scratch.path() / "out");
  run.err = ReadFile(scratch.path() / "err");
  return run;
}

#else

namespace {

std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& args,
                                  std::vector<std::string>* storage) {
  // The argv pointers point into storage's strings, so storage must outlive argv and stay
  // unchanged. argv[0] is the program path, which execv also runs, and the list ends in null as
  // execv requires.
  storage->assign(1, program);
  storage->insert(storage->end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : *storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecTool(char* const* argv, const char* directory, int in, int out, int err,
                           bool withoutReadPrivilege) {
  // Exit code 126 marks a failed chdir, apart from 127 for a failed exec.
  if (directory != nullptr && chdir(directory) != 0) _exit(126);
  // The dup2 copies lack O_CLOEXEC, so they survive exec while the original descriptors close.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (withoutReadPrivilege) {
    // Dropped from the bounding set, they are not granted again at exec, even
    // to root. Fails harmlessly without the privilege to drop them.
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
  }
  // execv does not search PATH; argv[0] must be the full path from ToolPath.
  execv(argv[0], argv);
  _exit(127);
}

int WaitStatus(int pid) {
  int status = 0;
  // waitpid is retried when a signal interrupts it. A child killed by a signal, such as the
  // destructor's SIGKILL, gives -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  const TempDir scratch;
  WriteFile(scratch.path() / "in", options.input);
  std::vector<std::string> storage;
  const std::vector<char*> argv = ArgumentVector(ToolPath().string(), args, &storage);
  const std::string directory = options.workingDirectory.string();
  // O_CLOEXEC keeps these descriptors out of any other process started later; the child gets them
  // through dup2.
  const int in = open((scratch.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open((scratch.path() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = open((scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ToolRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    ExecTool(argv.data(), directory.empty() ? nullptr : directory.c_str(), in, out, err,
             options.withoutReadPrivilege);
  }
  // The parent closes its copies whether or not fork succeeded; a negative pid means no child, and
  // status is left unset.
  close(in);
  close(out);
  close(err);
  if (pid > 0) run.status = WaitStatus(pid);
  run.out = ReadFile(scratch.path() / "out");
  run.err = ReadFile(scratch.path() / "err");
  return run;
}

InteractiveTool::InteractiveTool(const std::vector<std::string>& args,
                                 const std::filesystem::path& directory, bool errorOnTerminal) {
  // The process id and a per-process counter give each instance a scratch directory of its own.
  static int counter = 0;
  scratch_ = std::filesystem::temp_directory_path() /
             ("vorbask-tool-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(scratch_);
  outFile_ = scratch_ / "out";
  errFile_ = scratch_ / "err";
  std::vector<std::string> storage;
  const std::vector<char*> argv = ArgumentVector(ToolPath().string(), args, &storage);
  const std::string dir = directory.string();
  int pipeEnds[2];
  // If no pipe can be made, the constructor returns without starting a child.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  const int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // Stderr goes to the slave side of a pseudo-terminal, so the tool sees a terminal there. The
  // master stays in terminal_ for Wait to read.
  if (errorOnTerminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(terminal_);
    unlockpt(terminal_);
    close(err);
    err = open(ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  pid_ = fork();
  // The child's stdin is the pipe's read end, and it keeps its read privileges.
  if (pid_ == 0) ExecTool(argv.data(), dir.c_str(), pipeEnds[0], out, err, false);
  // The parent keeps none of the child's ends, only the pipe's write end.
  close(pipeEnds[0]);
  close(out);
  close(err);
  // The child sees end of input only once CloseInput closes this end.
  input_ = pipeEnds[1];
}

InteractiveTool::~InteractiveTool() {
  if (pid_ > 0) {
    // A child that Wait has not reaped is killed and reaped here, so it does not linger.
    kill(pid_, SIGKILL);
    WaitStatus(pid_);
  }
  if (input_ >= 0) close(input_);
  if (terminal_ >= 0) close(terminal_);
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

void InteractiveTool::Write(const std::string& text) {
  // A write into a full pipe blocks until the child reads.
  const ssize_t written = write(input_, text.data(), text.size());
  (void)written;
}

void InteractiveTool::CloseInput() {
  if (input_ >= 0) close(input_);
  // The -1 stops Wait and the destructor from closing the descriptor again.
  input_ = -1;
}

void InteractiveTool::Interrupt() { kill(pid_, SIGINT); }

// Reads what the child has written to its stdout file so far, which may be partial.
std::string InteractiveTool::OutputSoFar() const { return ReadFile(outFile_); }

ToolRun InteractiveTool::Wait() {
  // Input is closed first so that a tool reading to end of input can finish; otherwise waitpid
  // could block for good.
  CloseInput();
  ToolRun run;
  run.status = WaitStatus(pid_);
  // The -1 tells the destructor that the child is already reaped.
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
