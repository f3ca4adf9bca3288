// Runs the built vorbask tool as a child process, the way a user runs it,
// with its output and exit status captured. Works natively, under qemu (a
// Linux build under an emulator starts the tool through the same emulator)
// and under wine (a Windows test process starts the Windows tool).
#ifndef VORBASK_TESTS_SUPPORT_TOOL_PROCESS_H_
#define VORBASK_TESTS_SUPPORT_TOOL_PROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vorbask::testing {

// The tool beside the test executable.
std::filesystem::path ToolPath();

// An environment variable for the child: a value, or nullopt to remove it.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

struct ToolOptions {
  std::filesystem::path workingDirectory;  // empty: the test's own
  std::string input;                       // the whole of standard input
  std::vector<EnvironmentChange> environment;
  // POSIX: standard output goes to this file (such as /dev/full) instead of
  // being captured.
  std::filesystem::path outputFile;
  // POSIX: run the tool without the privilege of reading any file (root's
  // CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), so that file modes bind it.
  bool withoutReadPrivilege = false;
};

struct ToolRun {
  int status = -1;  // the exit status; -1 when the tool did not exit normally
  std::string out;  // on Windows with "\r\n" read as "\n"
  std::string err;
};

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// Whether the tool is started through an emulator (a Linux cross build).
bool ToolRunsUnderEmulator();

#if !defined(_WIN32)

// A tool process whose standard input is a pipe written while it runs, and
// whose standard error is, when asked, a terminal (pseudo-terminal) read
// while it runs. POSIX only.
class InteractiveTool {
 public:
  InteractiveTool(const std::vector<std::string>& args, const std::filesystem::path& directory,
                  bool errorOnTerminal);
  ~InteractiveTool();
  InteractiveTool(const InteractiveTool&) = delete;
  InteractiveTool& operator=(const InteractiveTool&) = delete;

  void Write(const std::string& text);
  void CloseInput();
  // Sends the signal of Ctrl-C.
  void Interrupt();
  // What the tool has written to standard output so far.
  std::string OutputSoFar() const;
  // Waits for the end; the captured streams are complete afterwards.
  ToolRun Wait();

 private:
  int pid_ = -1;
  int input_ = -1;
  int terminal_ = -1;  // master side of the pseudo-terminal, or -1
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
  TempDir scratch_;
  std::string terminalText_;
};

#endif

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_TOOL_PROCESS_H_
