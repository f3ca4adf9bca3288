#include "tools/vorbask/scan_options.h"

#include <charconv>

#include "tools/vorbask/option_parser.h"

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
  kHelp,
};

constexpr OptionDefinition kDefinitions[] = {
    {kLibrary, "library", 'l', true},
    {kJobs, "jobs", 'j', true},
    {kFilesFrom, "files-from", 0, true},
    {kNull, "null", '0', false},
    {kFollowSymlinks, "follow-symlinks", 0, false},
    {kInfected, "infected", 'i', false},
    {kJson, "json", 0, false},
    {kNoProgress, "no-progress", 0, false},
    {kNoSummary, "no-summary", 0, false},
    {kHelp, "help", 'h', false},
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

}  // namespace

const char kScanHelp[] =
    R"(usage: vorbask scan [OPTIONS] PATH...

Scans files with a signature library and prints what its rules detect.
Directories are scanned recursively; "-" scans standard input.

Options:
  -l, --library LIBRARY  the signature library file (default: qzdata.vlb
                         beside the vorbask module)
  -j, --jobs N           scan with N threads (1 to 256; default: one per
                         processor). Each thread loads its own copy of the
                         library and its search tables: about 1.3 MiB with
                         the default library, 7 MiB with one of 20,000
                         signatures (bench/handle_memory measures it)
      --files-from FILE  also scan the paths listed in FILE, one per line
                         ("-": standard input); may be given more than once
  -0, --null             the lists of --files-from are separated by NUL
                         characters instead of line breaks (find -print0)
      --follow-symlinks  follow symbolic links met inside directories; without
                         it they are reported as skipped. Links named on the
                         command line are always followed. Each directory is
                         scanned once, so link loops end.
  -i, --infected         print only detections; errors go to standard error
                         (not with --json)
      --json             print one JSON object per file instead of text lines
                         (the format is described in docs/scan-json.md)
      --no-progress      no progress line (it is shown only when standard
                         error is a terminal)
      --no-summary       no summary at the end
  -h, --help             show this help

Output, on standard output, one line per file or detection:
  PATH: NAME (level N)   a detection; level 1 certain, 2 probable
  PATH: OK               scanned, nothing found
  PATH: SKIPPED (WHY)    not scanned: empty, larger than 2147483647 bytes,
                         a symbolic link not followed, not a regular file...
  PATH: ERROR (WHY)      could not be read or scanned
Control characters in paths and names are printed as \xHH. Lines come in
the order of the paths given (the operands, then the lists) and, within a
directory, of the names, whatever the number of threads.
A summary (files, bytes, detections, skipped, errors, time, throughput) is
printed on standard error at the end, and after Ctrl-C, which stops the scan
once the files under way are done.

Exit status: 0 nothing found, 1 something found, 2 an error occurred (a file
could not be read, the library could not be loaded, bad usage, Ctrl-C);
2 wins over 1. Skipped files do not change the status.
)";

ParseOutcome ParseScanOptions(const Arguments& args, ScanOptions* options, std::string* error) {
  ParsedArguments parsed;
  if (!ParseArguments(args, kDefinitions, &parsed, error)) return ParseOutcome::kUsageError;
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kLibrary:
        options->library = option.value;
        break;
      case kJobs:
        if (!ParseJobs(option.value, &options->jobs)) {
          *error = "--jobs needs a number from 1 to " + std::to_string(kMaxJobs);
          return ParseOutcome::kUsageError;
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
      case kHelp:
        return ParseOutcome::kHelp;
    }
  }
  options->paths = std::move(parsed.operands);
  if (options->paths.empty() && options->filesFrom.empty()) {
    *error = "nothing to scan: name files or directories, \"-\" or --files-from";
    return ParseOutcome::kUsageError;
  }
  int readers = 0;
  for (const std::string& path : options->paths) readers += path == "-";
  for (const std::string& list : options->filesFrom) readers += list == "-";
  if (readers > 1) {
    *error = "standard input (\"-\") can be read only once";
    return ParseOutcome::kUsageError;
  }
  if (options->infectedOnly && options->json) {
    *error = "--infected and --json cannot be combined";
    return ParseOutcome::kUsageError;
  }
  return ParseOutcome::kRun;
}

}  // namespace vorbask::tool
