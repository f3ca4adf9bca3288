/*
 * Defines the scan command's options, help text and help sections, and turns the parsed options
 * into ScanOptions. ReadScanOptions takes the options in the order parsed, so a later value of a
 * single-valued option replaces an earlier one while list options accumulate; archive limits go
 * through ReadArchiveOption and sizes through ParseSize. Compile-time helpers write the archive
 * limit defaults in decimal and static_asserts confirm that the help strings state them, so a
 * changed default without matching help text fails the build.
 */
#include "tools/vorbask/scan_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "archive/archive_formats.h"
#include "scanner/default_library.h"
#include "scanner/engine_handle.h"
#include "tools/vorbask/composed_text.h"

namespace vorbask::tool {
namespace {

// The ids that kOptions gives each option and that ReadScanOptions and ReadArchiveOption switch
// on; LongName maps an id back to its long name.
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
  kNoArchives,
  kMaxArchiveDepth,
  kMaxArchiveMembers,
  kMaxMemberSize,
  kMaxArchiveSize,
  kMaxArchiveRatio,
};

// More threads than this buy nothing and cost a handle's scan state each.
constexpr int kMaxJobs = 256;

// The whole text must be read by from_chars: a leading '+', whitespace, trailing characters or an
// overflow of Number all fail, and so does a value outside [lowest, highest]. *number is written
// only on success. Example: "12x" stops at x, so end is not the text's end and it fails.
template <typename Number>
bool ParseNumber(const std::string& text, Number lowest, Number highest, Number* number) {
  Number value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return false;
  if (value < lowest || value > highest) return false;
  *number = value;
  return true;
}

// The help of the archive options states their defaults, as archive_limits.h
// sets them; the checks below keep the two in step.
constexpr char kMaxArchiveDepthHelp[] =
    "open archives nested at most N deep: the file itself is 1, an archive inside it 2 "
    "(default 16)";
constexpr char kMaxArchiveMembersHelp[] =
    "read at most N entries of one archive, directories included; the rest of a larger archive "
    "is not read (default 10000)";
constexpr char kMaxMemberSizeHelp[] =
    "scan members of at most SIZE once unpacked; larger ones are skipped (default 100M)";
constexpr char kMaxArchiveSizeHelp[] =
    "unpack at most SIZE from one file, members of archives inside it included; the rest is "
    "not read (default 400M)";
constexpr char kMaxArchiveRatioHelp[] =
    "stop reading an archive once it has unpacked more than N times its own size and more than "
    "1M: a compression bomb, refused while it expands (default 250)";
// The "Archives" section names the formats of archive_formats.h.
constexpr TextPiece kArchivesPieces[] = {
    {"Archives (", archive::kArchiveFormats},
    {") and compressed files (", archive::kCompressionFormats},
    {"; an archive compressed as a whole too, such as tar.gz) are scanned as stored and opened: "
     "each member is scanned like a file, shown as ARCHIVE//MEMBER, and archives inside archives "
     "are opened in turn. What a compressed file decompresses to is scanned whole as one member "
     "(FILE.gz//FILE), even when it holds an archive. Nothing is written to disk. A member that "
     "is not scanned (a limit, encryption, an unsupported method, damage), and an archive not "
     "read to its end, show as SKIPPED or ERROR with the reason, and the file or archive holding "
     "them never shows OK; the rest of the archive is still scanned. The summary counts members "
     "apart from files.\n"
     "\n"
     "SIZE is a number of bytes, or of KiB, MiB or GiB with the suffix K, M or G.\n"
     "\n"
     "Memory: a member, or the decompressed stream of a compressed archive, is held in memory "
     "while the archives inside it are opened, and all that one thread holds at once, nested "
     "archives together, is at most 64M of unpacked members, whatever the limits. A member "
     "beyond that is searched whole in pieces as it unpacks, and one that may hold an archive "
     "shows as SKIPPED (archives not looked inside); the archive inside a compressed archive "
     "is read from it again as it unpacks. Add the decompressors' working memory "
     "(docs/scan.md).\n"
     "\n"
     "A vorbask built without archive support (the Windows and 32-bit Linux builds) scans archives "
     "as stored, says so in the summary, and refuses the limits above."},
};
// Joined at compile time from kArchivesPieces, sized by ComposedSize over the same pieces; the
// static_assert on kMostHeldBytes below reads this text through data().
constexpr auto kArchivesText = Compose<ComposedSize(kArchivesPieces)>(kArchivesPieces);

// The decimal digits of value, at compile time.
struct Decimal {
  // Room for the 20 digits of the largest uint64_t; view() uses size, so no terminator is needed.
  char digits[24] = {};
  size_t size = 0;
  constexpr std::string_view view() const { return {digits, size}; }
};

// Writes the least significant digit first and shifts those already written one place right before
// putting each new one at the front, so the result reads most significant first. The do-while
// writes a single '0' for value 0. Example: 256 gives "6", then "56", then "256".
constexpr Decimal DecimalOf(uint64_t value) {
  Decimal out;
  do {
    for (size_t i = out.size; i > 0; --i) out.digits[i] = out.digits[i - 1];
    out.digits[0] = static_cast<char>('0' + value % 10);
    ++out.size;
    value /= 10;
  } while (value != 0);
  return out;
}

// Whether text says "(default VALUE)" or "(VALUE with the defaults)", VALUE
// being count with the suffix M when given.
constexpr bool StatesDefault(std::string_view text, uint64_t count, std::string_view suffix,
                             std::string_view before = "(default ", std::string_view after = ")") {
  // Only the first occurrence of before is looked at; the text after it must start with the
  // digits, then suffix, then after. Example: for kMaxMemberSizeHelp with count 100 and suffix
  // "M", the rest after "(default " is "100M)", which matches.
  const size_t at = text.find(before);
  if (at == std::string_view::npos) return false;
  const std::string_view rest = text.substr(at + before.size());
  const Decimal digits = DecimalOf(count);
  const std::string_view number = digits.view();
  return rest.starts_with(number) && rest.substr(number.size()).starts_with(suffix) &&
         rest.substr(number.size() + suffix.size()).starts_with(after);
}

// The range of --jobs, named from kMaxJobs.
constexpr Decimal kMaxJobsDigits = DecimalOf(kMaxJobs);
// The upper bound in the --jobs help comes from kMaxJobsDigits, so changing kMaxJobs changes the
// help too.
constexpr TextPiece kJobsPieces[] = {
    {"scan with N threads (1 to "},
    {kMaxJobsDigits.view()},
    {"; default: one per processor this process may run on). The threads share the library's "
     "tables, built once; each thread adds only what its scans write (docs/performance.md, "
     "\"Memory per handle\", gives the figures)"},
};
constexpr auto kJobsHelp = Compose<ComposedSize(kJobsPieces)>(kJobsPieces);

// A default-constructed ArchiveLimits: its members are the values each help string below is
// checked against.
constexpr archive::ArchiveLimits kDefaultLimits;
static_assert(StatesDefault(kMaxArchiveDepthHelp, kDefaultLimits.maxDepth, ""));
static_assert(StatesDefault(kMaxArchiveMembersHelp, kDefaultLimits.maxEntries, ""));
// A byte limit is stated in whole M, so the assert also requires an exact multiple of kMebibyte;
// shifting right by 20 gives the count written before "M".
static_assert(kDefaultLimits.maxMemberBytes % archive::kMebibyte == 0 &&
              StatesDefault(kMaxMemberSizeHelp, kDefaultLimits.maxMemberBytes >> 20, "M"));
static_assert(kDefaultLimits.maxFileBytes % archive::kMebibyte == 0 &&
              StatesDefault(kMaxArchiveSizeHelp, kDefaultLimits.maxFileBytes >> 20, "M"));
static_assert(StatesDefault(kMaxArchiveRatioHelp, kDefaultLimits.maxRatio, ""));
// Checks the second figure of the ratio help, the byte allowance between "and more than " and the
// colon.
static_assert(StatesDefault(kMaxArchiveRatioHelp, archive::kRatioAllowanceBytes >> 20, "M",
                            "and more than ", ":"));
// Checks the figure in the composed Archives section, between "at most " and " of unpacked
// members".
static_assert(archive::kMostHeldBytes % archive::kMebibyte == 0 &&
              StatesDefault(kArchivesText.data(), archive::kMostHeldBytes >> 20, "M", "at most ",
                            " of unpacked members"));

// Each entry gives an OptionId its long name, short letter (0 for none), value name (nullptr for a
// flag) and help. The trailing true appears on exactly the three options whose help says they may
// be given more than once.
constexpr OptionDefinition kOptions[] = {
    {kLibrary, "library", 'l', "LIBRARY", kLibraryOptionHelp},
    {kJobs, "jobs", 'j', "N", kJobsHelp.data()},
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
    {kNoArchives, "no-archives", 0, nullptr,
     "scan archives and compressed files only as they are stored, without looking inside"},
    {kMaxArchiveDepth, "max-archive-depth", 0, "N", kMaxArchiveDepthHelp},
    {kMaxArchiveMembers, "max-archive-members", 0, "N", kMaxArchiveMembersHelp},
    {kMaxMemberSize, "max-member-size", 0, "SIZE", kMaxMemberSizeHelp},
    {kMaxArchiveSize, "max-archive-size", 0, "SIZE", kMaxArchiveSizeHelp},
    {kMaxArchiveRatio, "max-archive-ratio", 0, "N", kMaxArchiveRatioHelp},
    {kInfected, "infected", 'i', nullptr,
     "print only detections; errors go to standard error (not with --json)"},
    {kJson, "json", 0, nullptr,
     "print one JSON object per file instead of text lines (the format is described in "
     "docs/scan-json.md)"},
    {kShowMatches, "show-matches", 0, nullptr,
     "under each detection, list the signatures that its rule refers to (through other rules "
     "too) which were found: their id, their name (from the names file beside the library, "
     "LIBRARY.names, when it is there) and pattern, how many times they occur, and the offset of "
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

// The help sections for the scan command; the Archives text is the composed one checked above.
constexpr HelpSection kSections[] = {
    {"Output",
     "On standard output, one line per file or detection:\n"
     "  PATH: NAME (level N)   a detection; level 1 certain, 2 probable\n"
     "  PATH: OK               scanned, nothing found\n"
     "  PATH: SKIPPED (WHY)    not scanned: empty, larger than --max-filesize,\n"
     "                         a symbolic link not followed, not a regular file...\n"
     "  PATH: ERROR (WHY)      could not be read or scanned\n"
     "\n"
     "A member of an archive has lines of its own, after its archive's, with the path "
     "ARCHIVE//MEMBER (ARCHIVE//INNER//MEMBER inside an archive inside an archive).\n"
     "\n"
     "With --show-matches, each detection is followed by a line for each signature found that "
     "its rule refers to:\n"
     "  PATH: NAME (level N)\n"
     "      sig ID [SOURCE-NAME] PATTERN: N occurrences, first at OFFSET (UTF-16)\n"
     "\n"
     "Control characters in paths and names are printed as \\xHH. Lines come in the order of "
     "the paths given (the operands, then the lists) and, within a directory, of the names, "
     "whatever the number of threads.\n"
     "\n"
     "A summary (files scanned, bytes, detections, skipped, errors, time, throughput) is "
     "printed on standard error at the end, and after Ctrl-C, which stops the scan once the "
     "files under way are done. On a terminal, a progress line shows the same counts while the "
     "scan runs."},
    {"Archives", kArchivesText.data()},
    {"Exit status",
     "0 nothing found, 1 something found, 2 an error occurred (a file or member could not be "
     "read, the "
     "library could not be loaded, bad usage, Ctrl-C); 2 wins over 1. Skipped files do not "
     "change the status, unless --fail-on-skipped is given. A file is infected when any of its "
     "members is."},
};

// The option named by id, for messages.
std::string LongName(int id) {
  // A linear search of kOptions; an id not in the table gives "?", so the message still reads.
  for (const OptionDefinition& definition : kOptions) {
    if (definition.id == id) return "--" + std::string(definition.longName);
  }
  return "?";
}

// A size from 1 byte to highest, as ParseSize reads it.
bool ParseSizeUpTo(const std::string& text, uint64_t highest, uint64_t* bytes) {
  // ParseSize already refuses zero, a missing number, an unknown unit and overflow, so only the
  // upper bound is added here; *bytes is left unchanged on failure.
  const std::optional<uint64_t> size = ParseSize(text);
  if (!size || *size > highest) return false;
  *bytes = *size;
  return true;
}

// Reads an archive limit into settings; false with *error set.
bool ReadArchiveOption(const ParsedOption& option, ArchiveSettings* settings, std::string* error) {
  // Checked before the value, so on a build without archive support any archive limit fails with
  // this message, whatever it says.
  if (!archive::ArchiveSupportBuilt()) {
    *error = LongName(option.id) + ": this vorbask was built without archive support";
    return false;
  }
  archive::ArchiveLimits& limits = settings->limits;
  // ok stays false and range stays empty for an id outside the five cases below.
  bool ok = false;
  std::string range;
  switch (option.id) {
    case kMaxArchiveDepth:
      ok = ParseNumber<uint32_t>(option.value, 1, kDeepestArchives, &limits.maxDepth);
      range = "a number from 1 to " + std::to_string(kDeepestArchives);
      break;
    case kMaxArchiveMembers:
      ok = ParseNumber<uint64_t>(option.value, 1, kMostArchiveMembers, &limits.maxEntries);
      range = "a number from 1 to " + std::to_string(kMostArchiveMembers);
      break;
    case kMaxMemberSize:
      ok = ParseSizeUpTo(option.value, kMaxMemberLength, &limits.maxMemberBytes);
      range = "a size from 1 byte to " + std::to_string(kMaxMemberLength) + " bytes";
      break;
    case kMaxArchiveSize:
      ok = ParseSizeUpTo(option.value, kMostArchiveBytes, &limits.maxFileBytes);
      // The upper bound is shown in whole G, kMostArchiveBytes shifted right by 30.
      range = "a size from 1 byte to " + std::to_string(kMostArchiveBytes >> 30) + "G";
      break;
    case kMaxArchiveRatio:
      ok = ParseNumber<uint64_t>(option.value, 1, kHighestArchiveRatio, &limits.maxRatio);
      range = "a number from 1 to " + std::to_string(kHighestArchiveRatio);
      break;
    default:
      break;
  }
  // A failed parse leaves the limit at its earlier value, since ParseNumber and ParseSizeUpTo
  // write only on success.
  if (!ok) *error = LongName(option.id) + " needs " + range;
  return ok;
}

}  // namespace

// Ties the command's name, usage line, summary, description, options and sections to
// RunScanCommand.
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

// Reads leading decimal digits, then compares the rest, upper-cased, exactly with the names in
// kUnits, each of which sets a power-of-two shift. No digits, zero, an unknown unit (such as
// "10X", or "10 M" with its space) or a value the shift would overflow gives nullopt. Example:
// "512k" reads 512 with unit "K", shift 10, giving 524288.
std::optional<uint64_t> ParseSize(std::string_view text) {
  uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // end == text.data() catches text with no leading digit, such as "" or "K"; a leading '-' is
  // refused by from_chars for an unsigned value.
  if (failure != std::errc() || end == text.data() || value == 0) return std::nullopt;
  std::string unit(end, text.data() + text.size());
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int> kUnits[] = {
      {"", 0},    {"B", 0},    {"K", 10}, {"KB", 10}, {"KIB", 10}, {"M", 20},
      {"MB", 20}, {"MIB", 20}, {"G", 30}, {"GB", 30}, {"GIB", 30},
  };
  for (const auto& [name, shift] : kUnits) {
    if (unit != name) continue;
    // Shifting would drop high bits when value exceeds UINT64_MAX >> shift: with shift 30,
    // anything above 2^34 - 1 fails.
    if (value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
  }
  return std::nullopt;
}

// The first bad value returns false with *error, leaving *options partly filled. The checks that
// need every option (something to scan, one reader of standard input, --infected against --json)
// come after the loop, so the order of options on the command line does not matter to them.
bool ReadScanOptions(const ParsedArguments& parsed, ScanOptions* options, std::string* error) {
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kLibrary:
        options->library = option.value;
        break;
      case kJobs:
        // Number is deduced from the literal 1, kMaxJobs and options->jobs, which must share one
        // type; "0" or "-2" parse but fail the range.
        if (!ParseNumber(option.value, 1, kMaxJobs, &options->jobs)) {
          *error = "--jobs needs a number from 1 to " + std::to_string(kMaxJobs);
          return false;
        }
        break;
      case kFilesFrom:
        options->filesFrom.push_back(option.value);
        break;
      case kNull:
        // A single delimiter serves every --files-from list, wherever --null stands among them.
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
      // Accepted and ignored.
      case kRecursive:
        break;
      case kExclude:
        options->exclude.push_back(option.value);
        break;
      case kExcludeDir:
        options->excludeDirectories.push_back(option.value);
        break;
      case kMaxFileSize:
        // ParseSize refuses zero, so "--max-filesize 0" is a usage error rather than a limit that
        // skips every file.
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
      case kNoArchives:
        options->archives.lookInside = false;
        break;
      case kMaxArchiveDepth:
      case kMaxArchiveMembers:
      case kMaxMemberSize:
      case kMaxArchiveSize:
      case kMaxArchiveRatio:
        if (!ReadArchiveOption(option, &options->archives, error)) return false;
        break;
    }
  }
  // Copied after the loop, so the checks below see both the operands and the lists.
  options->paths = parsed.operands;
  if (options->paths.empty() && options->filesFrom.empty()) {
    *error = "nothing to scan: name files or directories, \"-\" or --files-from";
    return false;
  }
  int readers = 0;
  // A bool adds as 0 or 1, so "-" is counted among both operands and lists. Example: "scan -
  // --files-from -" counts 2 and fails, since standard input can be read only once.
  for (const std::string& path : options->paths) readers += path == "-";
  for (const std::string& list : options->filesFrom) readers += list == "-";
  if (readers > 1) {
    *error = "standard input (\"-\") can be read only once";
    return false;
  }
  // Tested after the loop, so either option may come first.
  if (options->infectedOnly && options->json) {
    *error = "--infected and --json cannot be combined";
    return false;
  }
  return true;
}

}  // namespace vorbask::tool
