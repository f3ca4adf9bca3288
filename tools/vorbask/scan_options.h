// The options of `vorbask scan`, its definition and its help.
#ifndef VORBASK_TOOLS_SCAN_OPTIONS_H_
#define VORBASK_TOOLS_SCAN_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/archive_scan.h"
#include "tools/vorbask/command.h"

namespace vorbask::tool {

struct ScanOptions {
  std::optional<std::string> library;  // absent: the module's default library
  int jobs = 0;                        // 0: one per processor
  bool followSymlinks = false;
  std::vector<std::string> filesFrom;           // lists of paths; "-" is standard input
  char listDelimiter = '\n';                    // '\0' with --null
  std::vector<std::string> exclude;             // --exclude: patterns of files not to scan
  std::vector<std::string> excludeDirectories;  // --exclude-dir
  std::optional<uint64_t> maxFileSize;          // --max-filesize, in bytes
  bool oneFileSystem = false;
  bool infectedOnly = false;
  bool json = false;
  bool showMatches = false;
  bool hideSkipped = false;
  bool failOnSkipped = false;
  bool progress = true;
  bool summary = true;
  ArchiveSettings archives;
  std::vector<std::string> paths;  // the operands; "-" is standard input
};

// A size as --max-filesize takes it: a number of bytes, or of KiB, MiB or
// GiB with the suffix K, M or G (KB, KiB... too, in either case). nullopt for
// anything else, and for 0.
std::optional<uint64_t> ParseSize(std::string_view text);

// Runs `vorbask scan` (scan_command.cc); kScanCommand, beside its options
// and help, is its definition.
int RunScanCommand(const Arguments& args);

// The options as parsed; false with a one-line reason for a usage error.
bool ReadScanOptions(const ParsedArguments& parsed, ScanOptions* options, std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SCAN_OPTIONS_H_
