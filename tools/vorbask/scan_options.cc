#include "tools/vorbask/scan_options.h"

#include <cctype>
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
  kRecursive,
  kExclude,
  kExcludeDir,
  kMaxFileSize,
  kOneFileSystem,
  kShowMatches,
  kHideSkipped,
  kFailOnSkipped,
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
    {kRecursive, "recursive", 'r', nullptr,
     "accepted for the habit of other scanners: directories are always scanned recursively"},
    {kExclude, "exclude", 0, "GLOB",
     "do not scan files whose name matches GLOB (*, ?, [...]; a GLOB with a / is matched against "
     "the whole path as printed, with / as the separator, and its * also matches /). Excluded "
     "files are not reported. May be given more than once",
     true},
    {kExcludeDir, "exclude-dir", 0, "GLOB",
     "do not enter directories whose name (or, for a GLOB with a /, path) matches GLOB; "
     "directories named on the command line too. May be given more than once",
     true},
    {kMaxFileSize, "max-filesize", 0, "SIZE",
     "skip files larger than SIZE bytes, or KiB, MiB, GiB with the suffix K, M, G (20M); they "
     "are reported as skipped, with the reason. Standard input and pipes are read up to SIZE"},
    {kOneFileSystem, "one-file-system", 0, nullptr,
     "do not enter directories on another file system than the directory named on the command "
     "line they were found in (mount points such as /proc or a network share); they are not "
     "reported"},
    {kInfected, "infected", 'i', nullptr,
     "print only detections; errors go to standard error (not with --json)"},
    {kJson, "json", 0, nullptr,
     "print one JSON object per file instead of text lines (the format is described in "
     "docs/scan-json.md)"},
    {kShowMatches, "show-matches", 0, nullptr,
     "under each detection, list the signatures that its rule refers to (through other rules "
     "too) which were found: their id and pattern, how many times they occur, and the offset of "
     "the first occurrence, marked (UTF-16) when it is the pattern's UTF-16 form. The files "
     "with detections are searched a second time for this, by the module's engine; clean "
     "files cost nothing more"},
    {kHideSkipped, "hide-skipped", 0, nullptr,
     "print no line (or JSON object) for skipped files; the summary still counts them"},
    {kFailOnSkipped, "fail-on-skipped", 0, nullptr,
     "exit with status 2 when any file was skipped, so that a script cannot take \"skipped\" "
     "for \"clean\""},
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
     "With --show-matches, each detection is followed by a line for each signature found that "
     "its rule refers to:\n"
     "  PATH: NAME (level N)\n"
     "      sig ID PATTERN: N occurrences, first at OFFSET (UTF-16)\n"
     "\n"
     "Control characters in paths and names are printed as \\xHH. Lines come in the order of "
     "the paths given (the operands, then the lists) and, within a directory, of the names, "
     "whatever the number of threads.\n"
     "\n"
     "A summary (files scanned, bytes, detections, skipped, errors, time, throughput) is "
     "printed on standard error at the end, and after Ctrl-C, which stops the scan once the "
     "files under way are done. On a terminal, a progress line shows the same counts while the "
     "scan runs."},
    {"Exit status",
     "0 nothing found, 1 something found, 2 an error occurred (a file could not be read, the "
     "library could not be loaded, bad usage, Ctrl-C); 2 wins over 1. Skipped files do not "
     "change the status, unless --fail-on-skipped is given."},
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

std::optional<uint64_t> ParseSize(std::string_view text) {
  uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end == text.data() || value == 0) return std::nullopt;
  std::string unit(end, text.data() + text.size());
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int> kUnits[] = {
      {"", 0},    {"B", 0},    {"K", 10}, {"KB", 10}, {"KIB", 10}, {"M", 20},
      {"MB", 20}, {"MIB", 20}, {"G", 30}, {"GB", 30}, {"GIB", 30},
  };
  for (const auto& [name, shift] : kUnits) {
    if (unit != name) continue;
    if (value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
  }
  return std::nullopt;
}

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
      case kRecursive:
        break;
      case kExclude:
        options->exclude.push_back(option.value);
        break;
      case kExcludeDir:
        options->excludeDirectories.push_back(option.value);
        break;
      case kMaxFileSize:
        options->maxFileSize = ParseSize(option.value);
        if (!options->maxFileSize) {
          *error = "--max-filesize needs a size of at least 1 byte, such as 4096, 512K or 20M";
          return false;
        }
        break;
      case kOneFileSystem:
        options->oneFileSystem = true;
        break;
      case kShowMatches:
        options->showMatches = true;
        break;
      case kHideSkipped:
        options->hideSkipped = true;
        break;
      case kFailOnSkipped:
        options->failOnSkipped = true;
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
