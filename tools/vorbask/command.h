// The tool's subcommands. Each takes its arguments (without the program and
// command names) and returns the process exit status.
#ifndef VORBASK_TOOLS_COMMAND_H_
#define VORBASK_TOOLS_COMMAND_H_

#include <string>
#include <vector>

namespace vorbask::tool {

using Arguments = std::vector<std::string>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 2;

int BuildCommand(const Arguments& args);
int CheckCommand(const Arguments& args);
int DumpCommand(const Arguments& args);
int PackCommand(const Arguments& args);
int UnpackCommand(const Arguments& args);
int ScanCommand(const Arguments& args);
int ExplainCommand(const Arguments& args);

// Prints "vorbask: <message>" on stderr and returns kExitFailure.
int Fail(const std::string& message);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_COMMAND_H_
