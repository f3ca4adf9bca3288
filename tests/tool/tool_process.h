// Runs the command-line tool built beside the test as a child process and
// collects its exit status and output. Works natively, under qemu (the tool
// is started through the same emulator) and under wine (a Windows process
// starting another).
#ifndef VORBASK_TESTS_TOOL_TOOL_PROCESS_H_
#define VORBASK_TESTS_TOOL_TOOL_PROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorbask::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// An environment variable for the child: a value, or nullopt to remove it.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

// The folder that holds this test executable (and the tool, the module and
// the default library).
std::filesystem::path BinaryFolder();

// Runs `vorbask args...` and waits for it.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::vector<EnvironmentChange>& environment = {});

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_TOOL_TOOL_PROCESS_H_
