/*
 * Turns per-file scan results into the text or JSON lines written to standard output and standard
 * error, and turns the running totals into the progress line and the closing summary.
 * ScanTotals::Count folds each result into counters, which ProgressLine and SummaryText later
 * read. TextLines and JsonLine format one FileResult at a time, and LineSettings decides what each
 * of them leaves out. Text output passes paths, names and reasons through EscapeControl, while
 * JSON output quotes them with JsonString instead.
 */
#include "tools/vorbask/scan_output.h"

#include <cstdio>

#include "tools/vorbask/json_text.h"

namespace vorbask::tool {
namespace {

const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::kClean:
      return "clean";
    case FileStatus::kDetected:
      return "detected";
    case FileStatus::kSkipped:
      return "skipped";
    case FileStatus::kError:
      return "error";
  }
  // Reached only when status holds a value outside the four enumerators, since the switch returns
  // for each named one.
  return "error";
}

std::string Rate(uint64_t bytes, double seconds) {
  // A zero or negative elapsed time would divide into infinity, so the rate is shown as a dash, as
  // at the very start of a scan.
  if (seconds <= 0) return "-";
  // Bytes per second are truncated to whole bytes and then formatted: 3 MiB in 2 s gives 1572864,
  // shown as "1.5 MiB/s".
  return HumanBytes(static_cast<uint64_t>(static_cast<double>(bytes) / seconds)) + "/s";
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Drops whole UTF-8 characters from the front of text until it is at most
// width bytes long, marking the cut with "...".
std::string ShortenFromLeft(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  // Too narrow for the marker plus any text, so dots fill the whole width: width 2 gives "..", and
  // width 0 gives an empty string.
  if (width <= 3) return std::string(width, '.');
  // Keeps the last width-3 bytes so that, with the three dots, the result is exactly width bytes;
  // a 20-byte path at width 10 starts at byte 13.
  size_t start = text.size() - (width - 3);
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  // Skipping continuation bytes (10xxxxxx) only moves start forward, so the result may come out
  // shorter than width, but it never begins in the middle of a character.
  return "..." + std::string(text.substr(start));
}

// "    sig 1 \"abc\": 2 occurrences, first at 40 (UTF-16)".
std::string MatchLine(const SignatureMatch& match) {
  // Indented under the detection line that TextLines writes. The label is escaped because it goes
  // to a terminal as it stands.
  return "    " + EscapeControl(match.label) + ": " +
         Plural(match.count, "occurrence", "occurrences") + ", first at " +
         std::to_string(match.firstOffset) + (match.firstUtf16 ? " (UTF-16)" : "") + "\n";
}

std::string JsonMatches(const std::vector<SignatureMatch>& matches) {
  std::string out = "[";
  for (const SignatureMatch& m : matches) {
    // Any text past the opening bracket means an object has already been written, so a comma is
    // put before the next one.
    if (out.size() > 1) out += ",";
    out += "{\"signature\":" + std::to_string(m.id) + ",\"pattern\":" + JsonString(m.pattern) +
           ",\"count\":" + std::to_string(m.count) +
           ",\"offset\":" + std::to_string(m.firstOffset) + ",\"form\":\"" +
           (m.firstUtf16 ? "utf16" : "bytes") + "\"}";
  }
  return out + "]";
}

}  // namespace

// Clean and detected files both count as scanned and add their size, or 0 when the size is
// unknown. Skipped and failed files only raise their own counter and add no bytes.
void ScanTotals::Count(const FileResult& result) {
  switch (result.status) {
    case FileStatus::kClean:
    case FileStatus::kDetected:
      ++filesScanned;
      bytesScanned += result.size.value_or(0);
      detections += result.detections.size();
      // A file counts once here however many detections it has.
      filesWithDetections += result.detections.empty() ? 0 : 1;
      break;
    case FileStatus::kSkipped:
      ++skipped;
      break;
    case FileStatus::kError:
      ++errors;
      break;
  }
}

std::string EscapeControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL become \xNN, so a path cannot move the cursor or change the
    // terminal's state; a tab becomes \x09. Bytes 0x80 and up pass through, so UTF-8 stays whole.
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      // The four characters plus the terminator fit in the 8-byte buffer.
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Only appends to the two strings and writes nothing itself, so the caller decides when and where
// the text goes.
void TextLines(const FileResult& result, const LineSettings& settings, std::string* toOutput,
               std::string* toError) {
  const std::string path = EscapeControl(result.path);
  switch (result.status) {
    case FileStatus::kDetected:
      // Writes one line per detection, then one indented line for each of its signature matches.
      for (const Detection& d : result.detections) {
        const std::string name = d.name.empty() ? "(no name)" : EscapeControl(d.name);
        *toOutput += path + ": " + name + " (level " + std::to_string(d.level) + ")\n";
        for (const SignatureMatch& m : d.matches) *toOutput += MatchLine(m);
      }
      break;
    case FileStatus::kClean:
      // With infectedOnly set, a clean file produces nothing.
      if (!settings.infectedOnly) *toOutput += path + ": OK\n";
      break;
    case FileStatus::kSkipped:
      if (!settings.infectedOnly && !settings.hideSkipped) {
        *toOutput += path + ": SKIPPED (" + EscapeControl(result.reason) + ")\n";
      }
      break;
    // Errors are never dropped. With infectedOnly set they go to standard error, which leaves
    // standard output holding detections alone.
    case FileStatus::kError:
      *(settings.infectedOnly ? toError : toOutput) +=
          path + ": ERROR (" + EscapeControl(result.reason) + ")\n";
      break;
  }
}

// Builds one newline-terminated JSON object per result, or an empty string for a skipped file when
// hideSkipped is set. It ignores infectedOnly, so clean files still get a record.
std::string JsonLine(const FileResult& result, const LineSettings& settings) {
  if (result.status == FileStatus::kSkipped && settings.hideSkipped) return {};
  std::string line = "{\"path\":" + JsonString(result.path);
  // An unknown size is written as null rather than 0, so a reader can tell an empty file from one
  // whose size was never learned.
  line += ",\"size\":" + (result.size ? std::to_string(*result.size) : std::string("null"));
  line += ",\"status\":\"" + std::string(StatusName(result.status)) + "\"";
  line += ",\"detections\":[";
  for (size_t i = 0; i < result.detections.size(); ++i) {
    const Detection& d = result.detections[i];
    if (i > 0) line += ",";
    line += "{\"name\":" + JsonString(d.name) + ",\"level\":" + std::to_string(d.level);
    // Matches are listed only with showMatches; otherwise each detection carries just its name and
    // level.
    if (settings.showMatches) line += ",\"matches\":" + JsonMatches(d.matches);
    line += "}";
  }
  line += "]";
  // Only the two statuses that carry a reason emit one.
  if (result.status == FileStatus::kSkipped || result.status == FileStatus::kError) {
    line += ",\"reason\":" + JsonString(result.reason);
  }
  line += "}\n";
  return line;
}

std::string HumanBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  // Below 1 KiB the exact count is shown, without a decimal.
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1024 until the value is below 1024 or has reached PiB. So 1536 gives "1.5 KiB", and
  // anything of 1024 PiB or more stays in PiB.
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string ProgressLine(const ScanTotals& totals, double seconds, std::string_view current,
                         int columns) {
  std::string line = Plural(totals.filesScanned, "file", "files") + " scanned";
  if (totals.skipped > 0) line += ", " + std::to_string(totals.skipped) + " skipped";
  if (totals.errors > 0) line += ", " + Plural(totals.errors, "error", "errors");
  line += ", " + HumanBytes(totals.bytesScanned) + ", " + Rate(totals.bytesScanned, seconds);
  if (totals.detections > 0) line += ", " + Plural(totals.detections, "detection", "detections");
  // One column is left unused. Columns of 1 or fewer give width 0, and the resize below then
  // empties the line.
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  // The current path is added only if ": " and at least one byte of it fit. At 80 columns with a
  // 60-byte line, the path gets 79-60-2 = 17 bytes.
  if (!current.empty() && line.size() + 2 < width) {
    line += ": " + ShortenFromLeft(EscapeControl(current), width - line.size() - 2);
  }
  // The counts alone may be wider than the terminal, so they are cut to keep the line on one row
  // that "\r" can draw over.
  if (line.size() > width) line.resize(width);
  return line;
}

std::string SummaryText(const ScanTotals& totals, const SummaryFacts& facts) {
  std::string text = "----------- scan summary -----------\n";
  text += "library:        " + facts.library;
  // The build date is added only when one is known.
  if (!facts.libraryDate.empty()) text += " (built " + facts.libraryDate + ")";
  text += "\n";
  text += "files scanned:  " + std::to_string(totals.filesScanned) + "\n";
  text += "bytes scanned:  " + std::to_string(totals.bytesScanned) + " (" +
          HumanBytes(totals.bytesScanned) + ")\n";
  text += "detections:     " + std::to_string(totals.detections) + " in " +
          Plural(totals.filesWithDetections, "file", "files") + "\n";
  text += "skipped:        " + std::to_string(totals.skipped) + "\n";
  text += "errors:         " + std::to_string(totals.errors) + "\n";
  char time[64];
  std::snprintf(time, sizeof time, "%.3f s", facts.seconds);
  text += "time:           " + std::string(time) + " (" + Rate(totals.bytesScanned, facts.seconds) +
          ")\n";
  // Marks a summary whose totals cover only part of what was named.
  if (facts.interrupted) text += "interrupted:    the scan was stopped before its end\n";
  return text;
}

}  // namespace vorbask::tool
