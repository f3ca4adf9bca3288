#include "tools/vorbask/scan_options.h"

#include <charconv>

namespace vorbask::tool {
namespace {

enum OptionId {
  kLibrary,
  kJobs,
  kFilesFrom,
  kNull,
  kFollowSymlinks,
  kInfected,
  kJson,
  kNoProgress,
  kNoSummary,
};

// More threads than this buy nothing and cost a library copy each.
constexpr int kMaxJobs = 256;

bool ParseJobs(const std::string& text, int* jobs) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return false;
  if (value < 1 || value > kMaxJobs) return false;
  *jobs = value;
  return true;
}

constexpr OptionDefinition kOptions[] = {
    {kLibrary, "library", 'l', "LIBRARY",
     "the signature library file (default: qzdata.vlb beside the vorbask module)"},
    {kJobs, "jobs", 'j', "N",
     "scan with N threads (1 to 256; default: one per processor). Each thread loads its own "
     "copy of the library and its search tables: about 1.3 MiB with the default library, 7 MiB "
     "with one of 20,000 signatures (bench/handle_memory measures it)"},
    {kFilesFrom, "files-from", 0, "FILE",
     "also scan the paths listed in FILE, one per line (\"-\": standard input); may be given "
     "more than once",
     true},
    {kNull, "null", '0', nullptr,
     "the lists of --files-from are separated by NUL characters instead of line breaks (find "
     "-print0)"},
    {kFollowSymlinks, "follow-symlinks", 0, nullptr,
     "follow symbolic links met inside directories; without it they are reported as skipped. "
     "Links named on the command line are always followed. Each directory is scanned once, so "
     "link loops end."},
    {kInfected, "infected", 'i', nullptr,
     "print only detections; errors go to standard error (not with --json)"},
    {kJson, "json", 0, nullptr,
     "print one JSON object per file instead of text lines (the format is described in "
     "docs/scan-json.md)"},
    {kNoProgress, "no-progress", 0, nullptr,
     "no progress line (it is shown only when standard error is a terminal)"},
    {kNoSummary, "no-summary", 0, nullptr, "no summary at the end"},
};

constexpr HelpSection kSections[] = {
    {"Output",
     "On standard output, one line per file or detection:\n"
     "  PATH: NAME (level N)   a detection; level 1 certain, 2 probable\n"
     "  PATH: OK               scanned, nothing found\n"
     "  PATH: SKIPPED (WHY)    not scanned: empty, larger than 2147483647 bytes,\n"
     "                         a symbolic link not followed, not a regular file...\n"
     "  PATH: ERROR (WHY)      could not be read or scanned\n"
     "\n"
     "Control characters in paths and names are printed as \\xHH. Lines come in the order of "
     "the paths given (the operands, then the lists) and, within a directory, of the names, "
     "whatever the number of threads.\n"
     "\n"
     "A summary (files, bytes, detections, skipped, errors, time, throughput) is printed on "
     "standard error at the end, and after Ctrl-C, which stops the scan once the files under "
     "way are done."},
    {"Exit status",
     "0 nothing found, 1 something found, 2 an error occurred (a file could not be read, the "
     "library could not be loaded, bad usage, Ctrl-C); 2 wins over 1. Skipped files do not "
     "change the status."},
};

}  // namespace

const CommandDefinition kScanCommand = {
    "scan",
    "[OPTIONS] PATH...",
    "scan files and directories",
    "Scans files with a signature library and prints what its rules detect. Directories are "
    "scanned recursively; \"-\" scans standard input.",
    kOptions,
    kSections,
    RunScanCommand,
};

bool ReadScanOptions(const ParsedArguments& parsed, ScanOptions* options, std::string* error) {
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kLibrary:
        options->library = option.value;
        break;
      case kJobs:
        if (!ParseJobs(option.value, &options->jobs)) {
          *error = "--jobs needs a number from 1 to " + std::to_string(kMaxJobs);
          return false;
        }
        break;
      case kFilesFrom:
        options->filesFrom.push_back(option.value);
        break;
      case kNull:
        options->listDelimiter = '\0';
        break;
      case kFollowSymlinks:
        options->followSymlinks = true;
        break;
      case kInfected:
        options->infectedOnly = true;
        break;
      case kJson:
        options->json = true;
        break;
      case kNoProgress:
        options->progress = false;
        break;
      case kNoSummary:
        options->summary = false;
        break;
    }
  }
  options->paths = parsed.operands;
  if (options->paths.empty() && options->filesFrom.empty()) {
    *error = "nothing to scan: name files or directories, \"-\" or --files-from";
    return false;
  }
  int readers = 0;
  for (const std::string& path : options->paths) readers += path == "-";
  for (const std::string& list : options->filesFrom) readers += list == "-";
  if (readers > 1) {
    *error = "standard input (\"-\") can be read only once";
    return false;
  }
  if (options->infectedOnly && options->json) {
    *error = "--infected and --json cannot be combined";
    return false;
  }
  return true;
}

}  // namespace vorbask::tool
