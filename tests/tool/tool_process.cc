// POSIX: fork, redirect, exec, wait. Windows: CreateProcessW with the output
// handles inherited. Output goes to files in a temporary folder, which are
// read once the child has ended, so that nothing can block on a full pipe.
#include "tool_process.h"

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace vorbask::testing {
namespace {

// The file's text with line ends as '\n' (a Windows child writes "\r\n").
std::string ReadText(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as written. Every '\r' is then removed, not only those before a
  // newline.
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  std::erase(text, '\r');
  return text;
}

#if defined(_WIN32)

// The first call only measures the length in UTF-16 units; the second fills a buffer of exactly
// that size. An empty input gives length 0 and an empty result.
std::wstring Wide(const std::string& utf8) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// One argument quoted the way the C runtime splits a command line.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  // Backslashes are counted rather than copied, because their meaning depends on what follows.
  // Before a quote, n of them become 2n+1: a\"b (one backslash) becomes a\\\"b inside the quotes.
  // Anywhere else they stay as counted.
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The handle is inheritable so the child can take it as a standard handle; read and write sharing
// lets other opens of the same file succeed meanwhile.
HANDLE InheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets the changes in this process for as long as it lives (the child
// inherits this process's environment), then restores what was there.
class ScopedEnvironment {
 public:
  // Each previous value is saved before it is changed, as nullopt when the lookup returns a length
  // of zero, so the destructor can set it back or remove it.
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
  // Runs when Spawn's inner block ends, right after CreateProcessW, so the test process goes back
  // to its own environment before the next run.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
  }
  // Not copyable: two copies would each restore the same variables.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

int Spawn(const std::vector<std::string>& args, const std::vector<EnvironmentChange>& environment,
          const std::filesystem::path& out, const std::filesystem::path& err) {
  const std::filesystem::path tool = BinaryFolder() / "vorbask.exe";
  std::wstring commandLine = Quote(tool.wstring());
  for (const std::string& arg : args) commandLine += L" " + Quote(Wide(arg));
  const HANDLE outFile = InheritableFile(out, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE errFile = InheritableFile(err, GENERIC_WRITE, CREATE_ALWAYS);
  // Standard input is the NUL device, so a tool that reads it sees end of file at once instead of
  // waiting.
  const HANDLE inFile = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inFile;
  startup.hStdOutput = outFile;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process{};
  BOOL started;
  {
    // The changes are in place only while CreateProcessW runs; the child gets the environment as
    // it stands at that moment.
    const ScopedEnvironment scoped(environment);
    started = CreateProcessW(tool.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &process);
  }
  // This process's copies of the handles are closed whether or not the child started; the child
  // keeps the inherited ones.
  CloseHandle(outFile);
  CloseHandle(errFile);
  CloseHandle(inFile);
  // -1 when the tool could not be started at all, before any wait.
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

#else

int Spawn(const std::vector<std::string>& args, const std::vector<EnvironmentChange>& environment,
          const std::filesystem::path& out, const std::filesystem::path& err) {
  // Under an emulator the tool starts through the same emulator.
  std::vector<std::string> command;
  const std::string launcher = VORBASK_TOOL_LAUNCHER;
  if (!launcher.empty()) command.push_back(launcher);
  command.push_back((BinaryFolder() / "vorbask").string());
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of command, so command must stay alive until execvp. data() gives
  // the writable char* that execvp's signature asks for.
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) return -1;
  // Only the child runs this block. It opens the three files and puts them onto descriptors 0, 1
  // and 2 before exec.
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 and 127 follow the shell's usage for "could not run" and "not found", so a failed setup
    // shows up as a status the tool's own 0 to 2 never use.
    if (input < 0 || output < 0 || error < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(error, 2);
    // setenv and unsetenv change only the child's copy after fork, so the test process's
    // environment is unaffected.
    for (const auto& [name, value] : environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // execvp searches PATH only when argv[0] has no slash. The tool path is absolute, because
    // BinaryFolder canonicalises, but a bare launcher name is looked up.
    execvp(argv[0], argv.data());
    // Reached only when exec failed.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A death by signal becomes 128 plus the signal number, the shell's usage, so it cannot be
  // mistaken for a normal exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

}  // namespace

std::filesystem::path BinaryFolder() {
#if defined(_WIN32)
  wchar_t path[MAX_PATH];
  // The full path of this test executable; its parent is the folder the tool is expected in.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
#else
  // /proc/self/exe is the link to the running executable; canonical resolves it to the real file
  // before parent_path is taken.
  return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}

ToolRun RunTool(const std::vector<std::string>& args,
                const std::vector<EnvironmentChange>& environment) {
  // A fresh temporary folder for each run. Both files are read into the result before the folder
  // goes out of scope at return.
  const TempDir outputs;
  const std::filesystem::path out = outputs.path() / "stdout.txt";
  const std::filesystem::path err = outputs.path() / "stderr.txt";
  ToolRun run;
  run.exitCode = Spawn(args, environment, out, err);
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

}  // namespace vorbask::testing
