// The options of `vorbask scan` and their help text.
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

enum class ParseOutcome { kRun, kHelp, kUsageError };

ParseOutcome ParseScanOptions(const Arguments& args, ScanOptions* options, std::string* error);

// The text of `vorbask scan --help`.
extern const char kScanHelp[];

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SCAN_OPTIONS_H_
