// The texts that `vorbask scan` prints: per-file lines (text or JSON), the
// progress line and the summary. Pure formatting; scan_report.h decides when
// and where they are written.
#ifndef VORBASK_SCANNER_SCAN_OUTPUT_H_
#define VORBASK_SCANNER_SCAN_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "scanner/scan_result.h"

namespace vorbask::tool {

// Running totals of a scan. Members of archives count apart from files in
// membersScanned; bytes, detections, skipped and errors count both (an
// archive not read to its end is one more skipped or error).
struct ScanTotals {
  uint64_t filesScanned = 0;    // clean or with detections
  uint64_t membersScanned = 0;  // the same, inside archives
  uint64_t bytesScanned = 0;
  uint64_t detections = 0;
  uint64_t filesWithDetections = 0;  // files with a detection in them or in a member
  // Files without a detection, by their overall verdict (see OverallStatus).
  uint64_t filesWithErrors = 0;
  uint64_t filesNotSearchedWhole = 0;  // skipped, or something in them skipped
  uint64_t skipped = 0;
  uint64_t errors = 0;

  void Count(const FileResult& result);

 private:
  // One file or member: its own bytes and, for an archive, how it ended.
  // Returns whether its own bytes were scanned.
  bool CountOne(const FileResult& result);
};

// text with control characters (below 0x20, and 0x7F) written as \xHH, so
// that a name cannot break a line in two or drive the terminal.
std::string EscapeControl(std::string_view text);

// What the per-file output shows.
struct LineSettings {
  bool infectedOnly = false;  // detections only; errors to standard error
  bool hideSkipped = false;   // nothing for skipped files or members
  bool showMatches = false;   // the signatures found, under each detection
};

// The text lines of one file and then of its members, each ending in '\n'.
// *toOutput gets what goes to standard output, *toError what goes to
// standard error: in the normal mode everything is on standard output; with
// infectedOnly only detections are, errors go to standard error and the rest
// is not shown. An archive that was not read to its end has a line of its
// own saying why (in place of its OK line).
void TextLines(const FileResult& result, const LineSettings& settings, std::string* toOutput,
               std::string* toError);

// The JSON object of one file, on one line ending in '\n'; empty for a
// skipped file with hideSkipped. For an archive, its status and detections
// are those of the whole file (docs/scan-json.md) and "members" lists the
// members' own results.
std::string JsonLine(const FileResult& result, const LineSettings& settings);

// 1536 -> "1.5 KiB".
std::string HumanBytes(uint64_t bytes);

// "12 files scanned, 30 members, 1 skipped, 3.4 MiB, 25.0 MiB/s: CURRENT",
// cut to fit columns - 1 (the current path is shortened from the left, where
// it is least telling; members are shown once there are some). It counts
// what the summary counts, under the same names.
std::string ProgressLine(const ScanTotals& totals, double seconds, std::string_view current,
                         int columns);

struct SummaryFacts {
  std::string library;      // how the library was named, for the reader
  std::string libraryDate;  // empty when unknown
  std::string archivesOff;  // why archives were not looked inside; empty when they were
  double seconds = 0;
  bool interrupted = false;
};

std::string SummaryText(const ScanTotals& totals, const SummaryFacts& facts);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_SCAN_OUTPUT_H_
