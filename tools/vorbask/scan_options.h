// The options of `vorbask scan`, its definition and its help.
#ifndef VORBASK_TOOLS_SCAN_OPTIONS_H_
#define VORBASK_TOOLS_SCAN_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/vorbask/command.h"

namespace vorbask::tool {

struct ScanOptions {
  std::optional<std::string> library;  // absent: the module's default library
  int jobs = 0;                        // 0: one per processor
  bool followSymlinks = false;
  std::vector<std::string> filesFrom;  // lists of paths; "-" is standard input
  char listDelimiter = '\n';           // '\0' with --null
  bool infectedOnly = false;
  bool json = false;
  bool progress = true;
  bool summary = true;
  std::vector<std::string> paths;  // the operands; "-" is standard input
};

// Runs `vorbask scan` (scan_command.cc); kScanCommand, beside its options
// and help, is its definition.
int RunScanCommand(const Arguments& args);

// The options as parsed; false with a one-line reason for a usage error.
bool ReadScanOptions(const ParsedArguments& parsed, ScanOptions* options, std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SCAN_OPTIONS_H_
